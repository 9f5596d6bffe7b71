// An interpreter library for screenshots: instead of running scripts it segments a synthetic
// picture (five soft blobs of different heights on a flat dark ground with a little texture)
// by graph growing member 24, which shows the region windows and the merge-score plot in the
// host, and ends.
#include <cmath>
#include <cstdint>
#include <iostream>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/reflections/graph_growing.h"
#include "services/kernel/interpreter.h"

extern "C" std::uint32_t KvdeskMainInterpreterLoop(KvInterpreterStartRecord* record) {
    constexpr int W = 240, H = 180;
    struct Blob {
        double x, y, radius, height;
    };
    const Blob blobs[] = {{50, 45, 16, 170},
                          {150, 40, 22, 120},
                          {200, 120, 14, 200},
                          {90, 130, 20, 90},
                          {160, 150, 10, 140}};
    std::vector<QelByte> v(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double s = 25 + 6 * std::sin(x * 0.45) * std::cos(y * 0.38);
            for (const Blob& b : blobs) {
                const double d2 = (x - b.x) * (x - b.x) + (y - b.y) * (y - b.y);
                s += b.height * std::exp(-d2 / (2 * b.radius * b.radius / 4));
            }
            v[y * W + x] = static_cast<QelByte>(s > 255 ? 255 : s < 0 ? 0 : s);
        }
    const QelImage<QelByte> picture(QelRect{0, 0, 0, 0, W - 1, H - 1, 0, 0}, 1, v.data());
    const QelImage<QelLong> regions = QelReflectionsGraphGrowing24(picture);
    QelLong found = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (regions(x, y, 0, 0, 0) > found) found = regions(x, y, 0, 0, 0);
    *record->output << "GraphDemo: " << found << " regions" << std::endl;
    return 0;
}
