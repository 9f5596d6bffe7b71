// Pictures for the filter benchmarks: uniform noise blurred by a running mean of four pixels
// along x, so that edges and matches exist. Made once per pixel type and side.
#pragma once

#include <cstddef>
#include <map>
#include <random>
#include <vector>

namespace kvbench {

template <class T>
const std::vector<T>& SmoothPicture(int side) {
    static std::map<int, std::vector<T>> cache;
    std::vector<T>& v = cache[side];
    if (v.empty()) {
        v.resize(std::size_t(side) * side);
        std::mt19937 rng(7);
        std::vector<double> raw(v.size());
        for (double& p : raw) p = std::uniform_real_distribution<double>(0, 255)(rng);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                double s = 0;
                for (int k = 0; k < 4; ++k) s += raw[std::size_t(y) * side + (x + k) % side];
                v[std::size_t(y) * side + x] = static_cast<T>(s / 4);
            }
    }
    return v;
}

}  // namespace kvbench
