// Test support shared by the image library's test programs: small images from literal values,
// their pixels back in sweep order, random pixels, thrown messages, the pool size and the build
// of the hot loops, and operands over the views a vector loop must handle.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "imaging/core/convert.h"
#include "imaging/core/image.h"
#include "imaging/core/sweep.h"
#include "services/kernel/exception.h"
#include "services/kernel/task.h"
#include "services/platform/cpu.h"
#include "services/testing/pool_size.h"
#include "services/testing/thrown_message.h"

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

// Every build of the hot loops, widest first, for tests that run a body on each and compare the
// bits. A build the processor lacks falls to the next narrower one it has.
inline constexpr detail::VectorBuild VectorBuilds[] = {
    detail::VectorBuild::Widest, detail::VectorBuild::Wide, detail::VectorBuild::Baseline};

// Runs the test body with the hot loops' builds capped at cap, and puts the cap back after.
class UseVectorBuild {
public:
    explicit UseVectorBuild(detail::VectorBuild cap) : m_Before(detail::VectorBuildCap()) {
        detail::CapVectorBuild(cap);
    }
    ~UseVectorBuild() { detail::CapVectorBuild(m_Before); }
    UseVectorBuild(const UseVectorBuild&) = delete;
    UseVectorBuild& operator=(const UseVectorBuild&) = delete;

private:
    detail::VectorBuild m_Before;
};

// Runs the test body on the baseline build of the hot loops.
class BaselineVectors : public UseVectorBuild {
public:
    BaselineVectors() : UseVectorBuild(detail::VectorBuild::Baseline) {}
};

// The bytes of the result of f() (an image's pixels in sweep order, or a value), computed once
// on each build of the hot loops: they must be the same bit for bit.
template <class T>
std::string StoredBytes(const QelImage<T>& image) {
    const Pixels<T> pixels = Read(image);
    return std::string(reinterpret_cast<const char*>(pixels.data()),
                       pixels.size() * sizeof(pixels[0]));
}
template <class V>
std::string StoredBytes(const V& value) requires std::is_trivially_copyable_v<V> {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}
template <class F>
void ExpectSameOnBothBuilds(const std::string& what, const F& f) {
    const std::string wide = StoredBytes(f());
    std::string baseline;
    {
        BaselineVectors use;
        baseline = StoredBytes(f());
    }
    EXPECT_TRUE(wide == baseline) << what;
}

// Two operands of random pixels over one of the views that vector loops must handle, with a
// name for failure reports. b's region lies inside a's, so image-image results cover b's region.
template <class T>
struct ViewPair {
    std::string name;
    QelImage<T> a, b;
};

// For each of the widths 1, 15, 17 and 4097 (shorter than, just under and just over a vector,
// and long), three rows: plain images; three-channel images; one channel of each of two
// three-channel images; a cut out of a wider image (rows apart, unaligned start); one time frame
// of a three-frame image; and b one pixel right and down of a's origin (operands at different
// offsets in their rasters).
template <class T>
std::vector<ViewPair<T>> VectorViews(unsigned seed) {
    std::vector<ViewPair<T>> views;
    for (const int w : {1, 15, 17, 4097}) {
        const std::string width = " width " + std::to_string(w);
        const auto random = [&](int ww, int h, int c) {
            return Random<T>(std::size_t(ww) * h * c, seed++);
        };
        views.push_back({"plain" + width, Image<T>(w, 3, 1, random(w, 3, 1)),
                         Image<T>(w, 3, 1, random(w, 3, 1))});
        views.push_back({"channels" + width, Image<T>(w, 3, 3, random(w, 3, 3)),
                         Image<T>(w, 3, 3, random(w, 3, 3))});
        views.push_back({"channel views" + width, Image<T>(w, 3, 3, random(w, 3, 3)).Channel(1),
                         Image<T>(w, 3, 3, random(w, 3, 3)).Channel(2)});
        const QelRect inner{3, 1, 0, 0, w + 2, 3, 0, 0};
        views.push_back({"cut" + width, Image<T>(w + 7, 5, 1, random(w + 7, 5, 1)).Cut(inner),
                         Image<T>(inner, 1, random(w, 3, 1))});
        const QelRect frames{0, 0, 0, 0, w - 1, 2, 0, 2};
        views.push_back({"time frame" + width, Image<T>(frames, 1, random(w, 9, 1)).Frame(1),
                         Image<T>(frames, 1, random(w, 9, 1)).Frame(1)});
        views.push_back({"shifted" + width, Image<T>(w + 1, 4, 1, random(w + 1, 4, 1)),
                         Image<T>(w, 3, 1, random(w, 3, 1), 1, 1)});
    }
    return views;
}

}  // namespace qel_test
