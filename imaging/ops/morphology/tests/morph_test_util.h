// Test support of the dilation and erosion tests: images to cross-check with (random pixels,
// doubles full of ties, NaN and both zeros, views), and a bit-exact comparison.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/testing/image_test_util.h"

namespace morph_test {

// Random pixels; doubles drawn from a few values with NaN and both zeros among them, so that
// windows often tie and meet NaN; small integer ranges tie too.
template <class T>
qel_test::Pixels<T> Pixels(std::size_t n, unsigned seed, bool withNan = true) {
    if constexpr (std::is_same_v<T, QelReal>) {
        std::mt19937 gen(seed);
        const double nan2 = std::bit_cast<double>(std::uint64_t{0x7ff8000000000123});
        const double values[] = {-0.0,   0.0,   1.5, -2.0,          7.0,
                                 -1e300, 1e300, 3.0, qel_test::NaN, -nan2};
        qel_test::Pixels<T> out(n);
        const unsigned kinds = withNan ? 10 : 8;
        for (auto& v : out) v = values[gen() % kinds];
        return out;
    } else {
        auto out = qel_test::Random<T>(n, seed);
        if constexpr (!std::is_same_v<T, QelBool>)
            for (std::size_t i = 0; i < n; i += 3) out[i] = static_cast<T>(out[i] % 5);
        return out;
    }
}

// A random image over a box, c channels.
template <class T>
QelImage<T> RandomImage(const QelRect& box, int c, unsigned seed, bool withNan = true) {
    const std::size_t n = std::size_t(box.EndX - box.BeginX + 1) * (box.EndY - box.BeginY + 1) *
                          (box.EndZ - box.BeginZ + 1) * (box.EndT - box.BeginT + 1) * c;
    return qel_test::Image<T>(box, c, Pixels<T>(n, seed, withNan));
}

// Inputs of several shapes: a plane, a four-axis block of two channels, a channel of a three-
// channel image and a cut of a larger one (views whose rows are longer than their regions).
template <class T>
std::vector<std::pair<std::string, QelImage<T>>> Inputs(unsigned seed, bool withNan = true) {
    std::vector<std::pair<std::string, QelImage<T>>> out;
    out.emplace_back("plane", RandomImage<T>(QelRect{-3, 2, 0, 0, 17, 14, 0, 0}, 1, seed, withNan));
    out.emplace_back("block",
                     RandomImage<T>(QelRect{1, -2, -1, 0, 9, 5, 3, 2}, 2, seed + 1, withNan));
    out.emplace_back(
        "channel",
        RandomImage<T>(QelRect{0, 0, 0, 0, 12, 9, 1, 0}, 3, seed + 2, withNan).Channel(1));
    out.emplace_back("cut",
                     RandomImage<T>(QelRect{-5, -5, 0, 0, 20, 16, 0, 0}, 1, seed + 3, withNan)
                         .Cut(QelRect{-2, -1, 0, 0, 14, 12, 0, 0}));
    return out;
}

// Runs check(type tag, seed) for every pixel type of the family, at one thread and at eight,
// on the processor's build of the hot loops and on the baseline one: the results must not
// depend on either.
template <class Check>
void ForEveryTypePoolSizeAndBuild(unsigned seed, const Check& check) {
    for (bool baseline : {false, true})
        for (int threads : {1, 8}) {
            SCOPED_TRACE(::testing::Message()
                         << threads << " threads" << (baseline ? ", baseline build" : ""));
            const qel_test::PoolSize pool(threads);
            std::optional<qel_test::BaselineVectors> build;
            if (baseline) build.emplace();
            check(std::type_identity<QelBool>(), seed);
            check(std::type_identity<QelByte>(), seed + 1);
            check(std::type_identity<QelShort>(), seed + 2);
            check(std::type_identity<QelLong>(), seed + 3);
            check(std::type_identity<QelReal>(), seed + 4);
        }
}

// A bool image over a box from its pixels in sweep order (elements, masks, connectivities).
inline QelImage<QelBool> Bools(const QelRect& box, int c, const std::vector<int>& bits) {
    std::vector<unsigned char> bytes(bits.begin(), bits.end());
    return QelImage<QelBool>(box, c, reinterpret_cast<const bool*>(bytes.data()));
}

// Same region, channels and stored bits.
template <class T>
::testing::AssertionResult Same(const QelImage<T>& a, const QelImage<T>& b) {
    const bool ae = a.GetRoD().EmptyP(), be = b.GetRoD().EmptyP();
    if (ae != be || (!ae && !(a.GetRoD().Rect() == b.GetRoD().Rect())))
        return ::testing::AssertionFailure() << "regions differ: " << a << " " << b;
    if (a.GetCSz() != b.GetCSz()) return ::testing::AssertionFailure() << "channels differ";
    if (ae) return ::testing::AssertionSuccess();
    const QelRect r = a.GetRoD().Rect();
    for (int c = 0; c < a.GetCSz(); ++c)
        for (int t = r.BeginT; t <= r.EndT; ++t)
            for (int z = r.BeginZ; z <= r.EndZ; ++z)
                for (int y = r.BeginY; y <= r.EndY; ++y)
                    for (int x = r.BeginX; x <= r.EndX; ++x)
                        if (std::memcmp(&a(x, y, z, t, c), &b(x, y, z, t, c), sizeof(T)) != 0) {
                            auto& out = ::testing::AssertionFailure()
                                        << "pixel (" << x << "," << y << "," << z << "," << t
                                        << ") channel " << c << ": ";
                            if constexpr (std::is_same_v<T, QelBool>)
                                return out << int(reinterpret_cast<const unsigned char&>(
                                                  a(x, y, z, t, c)))
                                           << " != "
                                           << int(reinterpret_cast<const unsigned char&>(
                                                  b(x, y, z, t, c)));
                            else
                                return out << +a(x, y, z, t, c) << " != " << +b(x, y, z, t, c);
                        }
    return ::testing::AssertionSuccess();
}

}  // namespace morph_test
