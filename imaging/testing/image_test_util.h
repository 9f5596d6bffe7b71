// Test support shared by the image library's test programs: small images from literal values,
// their pixels back in sweep order, random pixels, thrown messages and the pool size.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/convert.h"
#include "imaging/core/image.h"
#include "imaging/core/sweep.h"
#include "services/exception.h"
#include "services/task.h"
#include "services/tests/pool_size.h"
#include "services/tests/thrown_message.h"

namespace qel_test {

// Pixels as stored: bool images as bytes, so that a vector of them has data().
template <class T>
using Pixels = std::vector<QelStoredPixel<T>>;

// A w x h image of c channels over the box starting at (x0, y0), pixels in sweep order (x
// fastest, channel outermost).
template <class T>
QelImage<T> Image(int w, int h, int c, const Pixels<T>& pixels, int x0 = 0, int y0 = 0) {
    const QelRect box{x0, y0, 0, 0, x0 + w - 1, y0 + h - 1, 0, 0};
    return QelImage<T>(box, c, reinterpret_cast<const T*>(pixels.data()));
}

// The same over any box.
template <class T>
QelImage<T> Image(const QelRect& box, int c, const Pixels<T>& pixels) {
    return QelImage<T>(box, c, reinterpret_cast<const T*>(pixels.data()));
}

// A one-row image of the values, in one channel, or in c channels (the values channel by
// channel, as the image stores them).
template <class T>
QelImage<T> Row(const Pixels<T>& pixels, int c = 1) {
    return Image<T>(static_cast<int>(pixels.size()) / c, 1, c, pixels);
}

// The region's pixels in sweep order.
template <class T>
Pixels<T> Read(const QelImage<T>& image) {
    using S = QelStoredPixel<T>;
    Pixels<T> out;
    for (QelGenericSweep1 s(image.GetRoD(), image.GetRaster()); s.GetStart1(); s.Next())
        for (auto* p = static_cast<const S*>(s.GetStart1()); p <= s.GetEnd1(); ++p)
            out.push_back(*p);
    return out;
}

// Random pixels of every value the type holds (doubles in [-1000, 1000]).
template <class T>
Pixels<T> Random(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    Pixels<T> out(n);
    for (auto& v : out) {
        if constexpr (std::is_same_v<T, QelBool>)
            v = gen() & 1;
        else if constexpr (std::is_integral_v<T>)
            v = static_cast<T>(gen());
        else if constexpr (std::is_same_v<T, QelComplex>)
            v = QelComplex(std::uniform_real_distribution<double>(-1000, 1000)(gen),
                           std::uniform_real_distribution<double>(-1000, 1000)(gen));
        else
            v = std::uniform_real_distribution<double>(-1000, 1000)(gen);
    }
    return out;
}

inline constexpr double Inf = std::numeric_limits<double>::infinity();
inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Doubles as their bits, for comparing results exactly: NaN included, -0.0 apart from 0.0.
inline std::vector<std::uint64_t> Bits(const std::vector<double>& values) {
    std::vector<std::uint64_t> out;
    for (double v : values) out.push_back(std::bit_cast<std::uint64_t>(v));
    return out;
}

using ::PoolSize;
using ::ThrownMessage;

// A region's bounds: begin x, y, z, t, then end x, y, z, t.
inline std::vector<int> Bounds(const QelRoDRef& r) {
    return {r.BeginX(), r.BeginY(), r.BeginZ(), r.BeginT(), r.EndX(), r.EndY(), r.EndZ(), r.EndT()};
}

}  // namespace qel_test
