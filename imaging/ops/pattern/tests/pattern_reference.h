// Plain coordinate loops of the pattern costs, for the pattern tests: every placement of the
// placement box, every pattern pixel and channel read by coordinates, in the pattern's sweep
// order (x fastest, channel outermost) unless an order is given.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/testing/image_test_util.h"

namespace pattern_test {

using Point = QelBasePoint<int>;

inline Point P(int x, int y = 0, int z = 0, int t = 0) {
    return Point{x, y, z, t};
}

inline std::vector<int> V(const Point& p) {
    return {p.x, p.y, p.z, p.t};
}

// A pattern pixel and channel.
struct Tap {
    Point q;
    int c;
};

// The taps of a pattern box in sweep order.
inline std::vector<Tap> Taps(const QelRect& b, int channels) {
    std::vector<Tap> taps;
    if (b.BeginX > b.EndX) return taps;
    for (int c = 0; c < channels; ++c)
        for (int t = b.BeginT; t <= b.EndT; ++t)
            for (int z = b.BeginZ; z <= b.EndZ; ++z)
                for (int y = b.BeginY; y <= b.EndY; ++y)
                    for (int x = b.BeginX; x <= b.EndX; ++x) taps.push_back({P(x, y, z, t), c});
    return taps;
}

// The placement box, from the bounds.
inline QelRect PlacementBox(const QelRect& image, const QelRect& pattern, bool keepT = false) {
    return {image.BeginX - pattern.BeginX, image.BeginY - pattern.BeginY,
            image.BeginZ - pattern.BeginZ, image.BeginT - (keepT ? 0 : pattern.BeginT),
            image.EndX - pattern.EndX,     image.EndY - pattern.EndY,
            image.EndZ - pattern.EndZ,     image.EndT - (keepT ? 0 : pattern.EndT)};
}

inline bool EmptyBox(const QelRect& b) {
    return b.BeginX > b.EndX || b.BeginY > b.EndY || b.BeginZ > b.EndZ || b.BeginT > b.EndT;
}

// Calls f(p) for every point of the box in sweep order.
inline void ForBox(const QelRect& b, const std::function<void(const Point&)>& f) {
    if (EmptyBox(b)) return;
    for (int t = b.BeginT; t <= b.EndT; ++t)
        for (int z = b.BeginZ; z <= b.EndZ; ++z)
            for (int y = b.BeginY; y <= b.EndY; ++y)
                for (int x = b.BeginX; x <= b.EndX; ++x) f(P(x, y, z, t));
}

// A bool neighbourhood over the box, true where pick says (everywhere without it).
inline QelImage<QelBool> Neighbourhood(const QelRect& box,
                                       const std::function<bool(const Point&)>& pick = nullptr) {
    QelImage<QelBool> n(box, 1, false);
    ForBox(box, [&](const Point& d) { n(d, 0) = !pick || pick(d); });
    return n;
}

inline Point Add(const Point& a, const Point& b) {
    return P(a.x + b.x, a.y + b.y, a.z + b.z, a.t + b.t);
}

// A pixel read as a number (bool as 0 and 1).
template <class T>
auto Num(const QelImage<T>& image, const Point& p, int c) {
    if constexpr (std::is_floating_point_v<T>)
        return image(p, c);
    else
        return std::int64_t(image(p, c));
}

enum class Kind { L1, L2, Max };

// The map of a kind, as the long maps form it (32-bit two's complement) or in double; a
// rejected placement (reject(tap, image value) true) holds 536870911. The order of the taps is
// theirs.
template <class R, class T>
std::vector<R> Map(const QelImage<T>& image, const QelImage<T>& pattern, Kind kind,
                   const std::vector<Tap>& taps,
                   const std::function<bool(const Tap&, double)>& reject = nullptr) {
    std::vector<R> out;
    ForBox(PlacementBox(image.GetRoD().Rect(), pattern.GetRoD().Rect()), [&](const Point& p) {
        bool rejected = false;
        if constexpr (std::is_floating_point_v<R>) {
            double cost = 0;
            bool first = true;
            for (const Tap& tap : taps) {
                const double v = Num(image, Add(p, tap.q), tap.c);
                const double d = v - Num(pattern, tap.q, tap.c);
                if (reject && reject(tap, v)) rejected = true;
                const double term = kind == Kind::L2 ? d * d : std::fabs(d);
                if (first)
                    cost = term, first = false;
                else if (kind == Kind::Max)
                    cost = term > cost ? term : cost;
                else
                    cost = cost + term;
            }
            out.push_back(rejected ? 536870911.0 : cost);
        } else {
            std::uint32_t cost = 0;
            bool first = true;
            for (const Tap& tap : taps) {
                const std::int64_t v = Num(image, Add(p, tap.q), tap.c);
                const std::uint32_t d =
                    std::uint32_t(v) - std::uint32_t(Num(pattern, tap.q, tap.c));
                if (reject && reject(tap, double(v))) rejected = true;
                const std::uint32_t a = std::int32_t(d) < 0 ? 0u - d : d;
                const std::uint32_t term = kind == Kind::L2 ? d * d : a;
                if (first)
                    cost = term, first = false;
                else if (kind == Kind::Max)
                    cost = std::int32_t(term) > std::int32_t(cost) ? term : cost;
                else
                    cost += term;
            }
            out.push_back(rejected ? 536870911 : static_cast<std::int32_t>(cost));
        }
    });
    return out;
}

// The exact L1 cost of a placement (64 bits, or double), none when a tap rejects it.
template <class T>
double ExactL1(const QelImage<T>& image, const QelImage<T>& pattern, const Point& p,
               const std::vector<Tap>& taps, bool& rejected,
               const std::function<bool(const Tap&, double)>& reject = nullptr) {
    rejected = false;
    if constexpr (std::is_floating_point_v<T>) {
        double cost = 0;
        bool first = true;
        for (const Tap& tap : taps) {
            const double v = image(Add(p, tap.q), tap.c);
            if (reject && reject(tap, v)) rejected = true;
            const double term = std::fabs(v - pattern(tap.q, tap.c));
            cost = first ? term : cost + term;
            first = false;
        }
        return cost;
    } else {
        std::int64_t cost = 0;
        for (const Tap& tap : taps) {
            const std::int64_t v = Num(image, Add(p, tap.q), tap.c);
            if (reject && reject(tap, double(v))) rejected = true;
            cost += std::llabs(v - Num(pattern, tap.q, tap.c));
        }
        return double(cost);
    }
}

// The least exact L1 cost below bound, and the first placement in sweep order that has it.
template <class T>
bool LeastL1(const QelImage<T>& image, const QelImage<T>& pattern, double bound, Point& at,
             double& least, const std::function<bool(const Tap&, double)>& reject = nullptr) {
    const auto taps = Taps(pattern.GetRoD().Rect(), pattern.GetCSz());
    least = bound;
    bool found = false;
    ForBox(PlacementBox(image.GetRoD().Rect(), pattern.GetRoD().Rect()), [&](const Point& p) {
        bool rejected;
        const double cost = ExactL1(image, pattern, p, taps, rejected, reject);
        if (!rejected && cost < least) least = cost, at = p, found = true;
    });
    return found;
}

// Random pixels of a type over a box, values of every kind the type holds (doubles small
// integers and halves, so that ties exist), or drawn from `levels` values when given.
template <class T>
QelImage<T> RandomImage(const QelRect& box, int channels, unsigned seed, int levels = 0) {
    QelImage<T> image(box, channels, T{});
    std::mt19937 gen(seed);
    ForBox(box, [&](const Point& p) {
        for (int c = 0; c < channels; ++c) {
            T v;
            if (levels > 0)
                v = static_cast<T>(gen() % levels);
            else if constexpr (std::is_same_v<T, QelBool>)
                v = gen() & 1;
            else if constexpr (std::is_floating_point_v<T>)
                v = (int(gen() % 2001) - 1000) / 2.0;
            else
                v = static_cast<T>(gen());
            image(p, c) = v;
        }
    });
    return image;
}

// A 200 x 200 short pattern of -32768 over a 200 x 200 x 2 image: plane z 0 holds 32767, costing
// 40000 x 65535 = 2,621,400,000 (-1,673,567,296 in 32 bits), plane z 1 costs 5.
struct WrappingPlanes {
    QelImage<QelShort> image{QelRect{0, 0, 0, 0, 199, 199, 1, 0}, 1, QelShort{32767}};
    QelImage<QelShort> pattern{QelRect{0, 0, 0, 0, 199, 199, 0, 0}, 1, QelShort{-32768}};
    WrappingPlanes() {
        auto plane1 = image.Plane(1);
        plane1.SetPixels(QelShort{-32768});
        image(7, 9, 1, 0, 0) = -32763;
    }
};

}  // namespace pattern_test
