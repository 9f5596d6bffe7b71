// Small grey pictures for the seeded-reflection tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace qel_test {

// 16 x 16, row by row: two Gaussian blobs on a floor of 20, peaks 250 at (4, 4) and 200 at
// (11, 10).
inline std::vector<int> TwoBlobs() {
    std::vector<int> v;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            v.push_back(std::min(
                255, int(20 + 230 * std::exp(-((x - 4) * (x - 4) + (y - 4) * (y - 4)) / 8.0) +
                         180 * std::exp(-((x - 11) * (x - 11) + (y - 10) * (y - 10)) / 4.5))));
    return v;
}

}  // namespace qel_test
