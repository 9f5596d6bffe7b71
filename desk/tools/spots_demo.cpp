// An interpreter library for screenshots: instead of running scripts it finds the bright spots
// of a synthetic picture (five soft blobs of different heights on a flat dark ground) by their
// histogram valleys, which shows the "Labels" window and the "Histogramas" book in the host, and
// ends. With the argument "contrast" it finds them by contrast times area instead, which shows
// the "QelBrightSpotsContrast" window.
#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/spots/contrast_tree.h"
#include "imaging/ops/spots/valley_spots.h"
#include "services/kernel/interpreter.h"
#include "services/kernel/paths.h"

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
            double s = 25;
            for (const Blob& b : blobs) {
                const double d2 = (x - b.x) * (x - b.x) + (y - b.y) * (y - b.y);
                s += b.height * std::exp(-d2 / (2 * b.radius * b.radius / 4));
            }
            v[y * W + x] = static_cast<QelByte>(s > 255 ? 255 : s);
        }
    const QelImage<QelByte> picture(QelRect{0, 0, 0, 0, W - 1, H - 1, 0, 0}, 1, v.data());
    std::string name, argument;
    const bool contrast = KvGetCmdArg(name, argument) == 1 && argument == "contrast";
    const QelImage<QelLong> spots = contrast ? QelBrightSpotsContrast(picture, 2000, QelCon8)
                                             : QelBrightSpotsValley(picture, 0, QelCon8);
    QelLong found = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (spots(x, y, 0, 0, 0) > found) found = spots(x, y, 0, 0, 0);
    *record->output << "SpotsDemo: " << found << (contrast ? " contrast" : "") << " spots"
                    << std::endl;
    return 0;
}
