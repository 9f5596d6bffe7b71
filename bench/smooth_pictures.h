// Pictures for the filter benchmarks, made once per side (and pixel type):
//  - SmoothPicture: uniform noise blurred by a running mean of four pixels along x, so that
//    edges and matches exist;
//  - Landscape: slow waves and noise, bytes, with many regional maxima of every height;
//  - RandomDiscs: 4000 filled discs of radius 4 to 40 at random centres, overlapping where they
//    fall so, as bytes 0 and 1: regions of many sizes for the labelling and per-label measures.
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

inline const std::vector<std::uint8_t>& RandomDiscs(int side) {
    static std::map<int, std::vector<std::uint8_t>> cache;
    std::vector<std::uint8_t>& v = cache[side];
    if (v.empty()) {
        v.assign(std::size_t(side) * side, 0);
        std::mt19937 rng(22);
        for (int i = 0; i < 4000; ++i) {
            const int cx = int(rng() % side), cy = int(rng() % side), r = 4 + int(rng() % 37);
            for (int y = std::max(0, cy - r); y <= std::min(side - 1, cy + r); ++y)
                for (int x = std::max(0, cx - r); x <= std::min(side - 1, cx + r); ++x)
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                        v[std::size_t(y) * side + x] = 1;
        }
    }
    return v;
}

}  // namespace kvbench
