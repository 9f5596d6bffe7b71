// The synthetic picture of the image-processing demo libraries: five soft blobs of different
// heights on a flat dark ground, 240 x 180, optionally with a faint texture on the ground.
#pragma once

#include <cmath>
#include <vector>

#include "imaging/core/image.h"

inline QelImage<QelByte> DemoBlobs(double texture = 0) {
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
            double s = 25 + texture * std::sin(x * 0.45) * std::cos(y * 0.38);
            for (const Blob& b : blobs) {
                const double d2 = (x - b.x) * (x - b.x) + (y - b.y) * (y - b.y);
                s += b.height * std::exp(-d2 / (2 * b.radius * b.radius / 4));
            }
            v[y * W + x] = static_cast<QelByte>(s > 255 ? 255 : s < 0 ? 0 : s);
        }
    return QelImage<QelByte>(QelRect{0, 0, 0, 0, W - 1, H - 1, 0, 0}, 1, v.data());
}

// The largest label of a label image on the demo picture's box.
inline QelLong DemoLargestLabel(const QelImage<QelLong>& labels) {
    QelLong found = 0;
    const QelRect r = labels.GetRoD().Rect();
    for (int y = r.BeginY; y <= r.EndY; ++y)
        for (int x = r.BeginX; x <= r.EndX; ++x)
            if (labels(x, y, 0, 0, 0) > found) found = labels(x, y, 0, 0, 0);
    return found;
}
