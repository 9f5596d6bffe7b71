// Pictures for the filter benchmarks, made once per side (and pixel type):
//  - SmoothPicture: uniform noise blurred by a running mean of four pixels along x, so that
//    edges and matches exist;
//  - Landscape: slow waves and noise, bytes, with many regional maxima of every height.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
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

inline const std::vector<std::uint8_t>& Landscape(int side) {
    static std::map<int, std::vector<std::uint8_t>> cache;
    std::vector<std::uint8_t>& v = cache[side];
    if (v.empty()) {
        v.resize(std::size_t(side) * side);
        std::mt19937 rng(7);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const double s = 120 + 50 * std::sin(x * 0.013) * std::cos(y * 0.011) +
                                 30 * std::sin((x + y) * 0.031) + int(rng() % 21) - 10;
                v[std::size_t(y) * side + x] = static_cast<std::uint8_t>(std::clamp(s, 0.0, 255.0));
            }
    }
    return v;
}

}  // namespace kvbench
