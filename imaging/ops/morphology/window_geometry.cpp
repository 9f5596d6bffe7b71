/*
 * Converts regions to four axes of 64-bit bounds and back, and moves a region's sides in 64-bit
 * arithmetic. Any result whose begin passes its end, or whose bounds leave the 32-bit range,
 * becomes the empty box.
 */
#include "imaging/ops/morphology/window_geometry.h"

#include <limits>

namespace detail {

Bounds4 BoundsOf(const QelRoDRef& region) {
    const QelRect r = region.Rect();
    return BoundsOf(r);
}

Bounds4 BoundsOf(const QelRect& r) {
    Bounds4 b;
    b.begin[0] = r.BeginX, b.begin[1] = r.BeginY, b.begin[2] = r.BeginZ, b.begin[3] = r.BeginT;
    b.end[0] = r.EndX, b.end[1] = r.EndY, b.end[2] = r.EndZ, b.end[3] = r.EndT;
    return b;
}

QelRoDRef RegionOf(const Bounds4& b) {
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    for (int a = 0; a < 4; ++a)
        if (b.begin[a] > b.end[a] || b.begin[a] < lo || b.end[a] > hi)
            return QelRoDRef(new QelRoDRect());
    return QelRoDRef(static_cast<int>(b.begin[0]), static_cast<int>(b.begin[1]),
                     static_cast<int>(b.begin[2]), static_cast<int>(b.begin[3]),
                     static_cast<int>(b.end[0]), static_cast<int>(b.end[1]),
                     static_cast<int>(b.end[2]), static_cast<int>(b.end[3]));
}

QelRoDRef MovedSides(const QelRoDRef& region, const std::int64_t db[4], const std::int64_t de[4]) {
    // An empty region stays empty without its bounds being read or moved.
    if (region.EmptyP()) return QelRoDRef(new QelRoDRect());
    Bounds4 b = BoundsOf(region);
    for (int a = 0; a < 4; ++a) b.begin[a] += db[a], b.end[a] += de[a];
    return RegionOf(b);
}

}  // namespace detail
