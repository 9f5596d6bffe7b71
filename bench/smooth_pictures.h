// Pictures for the filter benchmarks, made once per side (and pixel type):
//  - SmoothPicture: uniform noise blurred by a running mean of four pixels along x, so that
//    edges and matches exist;
//  - Landscape: slow waves and noise, bytes, with many regional maxima of every height;
//  - BoxBlur: a running box mean along rows, then along columns, for smooth reliefs;
//  - SmoothRelief: the same blurred twice by a 41 x 41 box and stretched to 0..255;
//  - RandomDiscs: 4000 filled discs of radius 4 to 40 at random centres, overlapping where they
//    fall so, as bytes 0 and 1: regions of many sizes for the labelling and per-label measures;
//  - BrightDomes: bright domes on a dark noisy ground, for the seeded reflections.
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

// A running box mean of radius r along the rows of a side x side picture, then along its
// columns, clamped at the borders.
inline void BoxBlur(std::vector<float>& v, int side, int r) {
    std::vector<float> line(side);
    const float n = float(2 * r + 1);
    for (int pass = 0; pass < 2; ++pass)
        for (int j = 0; j < side; ++j) {
            const auto at = [&](int i) -> float& {
                return pass == 0 ? v[std::size_t(j) * side + i] : v[std::size_t(i) * side + j];
            };
            for (int i = 0; i < side; ++i) line[i] = at(i);
            double sum = 0;
            for (int i = -r - 1; i < r; ++i) sum += line[std::clamp(i, 0, side - 1)];
            for (int i = 0; i < side; ++i) {
                sum += line[std::min(i + r, side - 1)] - line[std::max(i - r - 1, 0)];
                at(i) = float(sum / n);
            }
        }
}

// Uniform noise blurred twice by a running 41 x 41 box, then stretched to 128 + 40 per standard
// deviation and clamped to 0..255: a smooth relief of many basins (the watershed benchmarks').
inline std::vector<double> SmoothRelief(int side, unsigned seed) {
    const std::size_t plane = std::size_t(side) * side;
    std::mt19937 rng(seed);
    std::vector<float> field(plane);
    for (float& f : field) f = float(rng() % 1000);
    BoxBlur(field, side, 20);
    BoxBlur(field, side, 20);
    double mean = 0, square = 0;
    for (float f : field) mean += f, square += double(f) * f;
    mean /= double(plane);
    const double sigma = std::sqrt(square / double(plane) - mean * mean);
    std::vector<double> v(plane);
    for (std::size_t i = 0; i < plane; ++i)
        v[i] = std::clamp(128 + (field[i] - mean) / sigma * 40, 0.0, 255.0);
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

// 400 bright domes (radius 4 to 24, peak 120 to 250) on a dark noisy ground (one picture, made
// for the first side asked).
inline const std::vector<std::uint8_t>& BrightDomes(int side) {
    static std::vector<std::uint8_t> v;
    if (v.empty()) {
        std::mt19937 rng(96);
        v.resize(std::size_t(side) * side);
        for (auto& p : v) p = std::uint8_t(rng() % 20);
        for (int i = 0; i < 400; ++i) {
            const int cx = int(rng() % side), cy = int(rng() % side), r = 4 + int(rng() % 21);
            const int peak = 120 + int(rng() % 131);
            for (int y = std::max(0, cy - r); y <= std::min(side - 1, cy + r); ++y)
                for (int x = std::max(0, cx - r); x <= std::min(side - 1, cx + r); ++x) {
                    const double d = std::hypot(x - cx, y - cy) / r;
                    if (d > 1) continue;
                    auto& p = v[std::size_t(y) * side + x];
                    p = std::max(p, std::uint8_t(peak * (1 - d * d)));
                }
        }
    }
    return v;
}

}  // namespace kvbench
