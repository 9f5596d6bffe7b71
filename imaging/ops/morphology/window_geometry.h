// Boxes as four pairs of 64-bit bounds, for the window arithmetic of dilation and erosion: a
// region moved by a box's shifts is computed without wrapping, so a box far off the image gives
// an empty result instead of a region the windows cannot read. Only the family's _impl.h files
// include this file.
#pragma once

#include <cstdint>

#include "imaging/core/raster.h"
#include "imaging/core/region.h"

namespace detail {

struct Bounds4 {
    std::int64_t begin[4] = {0, 0, 0, 0};
    std::int64_t end[4] = {-1, 0, 0, 0};
    bool EmptyP() const {
        for (int a = 0; a < 4; ++a)
            if (begin[a] > end[a]) return true;
        return false;
    }
    std::int64_t Extent(int a) const { return end[a] - begin[a] + 1; }
};

// The bounds of a region (a box) and of a box of shifts.
Bounds4 BoundsOf(const QelRoDRef& region);
Bounds4 BoundsOf(const QelRect& box);

// The box of the bounds; the empty box when a begin passes its end or a bound does not fit in
// 32 bits.
QelRoDRef RegionOf(const Bounds4& bounds);

// The region with, on each axis, its begin moved by db and its end by de.
QelRoDRef MovedSides(const QelRoDRef& region, const std::int64_t db[4], const std::int64_t de[4]);

// The address of the pixel at p (x, y, z, t) in channel c of the raster, as pixels of type S.
template <class S>
inline S* PixelAt(const QelRaster& raster, const std::int64_t p[4], int c) {
    return static_cast<S*>(raster.PixelAddress(static_cast<int>(p[0]), static_cast<int>(p[1]),
                                               static_cast<int>(p[2]), static_cast<int>(p[3]), c));
}

// Elements between neighbours along axis a (1: y, 2: z, 3: t) in the raster's storage block.
inline std::int64_t AxisStep(const QelRaster& raster, int a) {
    return a == 1 ? raster.GetLineSz() : a == 2 ? raster.GetPlaneSz() : raster.GetFrameSz();
}

}  // namespace detail
