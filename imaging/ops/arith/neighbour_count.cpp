/*
 * Converts the nonzero bytes of a structuring element into displacements within a target raster,
 * one for each set pixel, in sweep order. An element with no set pixel throws, so a returned list
 * is never empty.
 */
#include "imaging/ops/arith/neighbour_count_impl.h"

namespace detail {

std::vector<std::int64_t> ElementOffsets(const QelRaster& target, const QelImage<QelBool>& se) {
    std::vector<std::int64_t> offsets;
    for (QelGenericSweepCoords1 s(se.GetRoD(), se.GetRaster()); s.GetStart1(); s.Next()) {
        const auto* p = static_cast<const unsigned char*>(s.GetStart1());
        const auto* const end = static_cast<const unsigned char*>(s.GetEnd1());
        // `end` points at the last pixel of the run, not past it, so the comparison is `<=`.
        for (int x = s.GetX(); p <= end; ++p, ++x)
            if (*p)
                offsets.push_back(target.Displacement(x, s.GetY(), s.GetZ(), s.GetT(), s.GetC()));
    }
    if (offsets.empty())
        throw KvException(
            "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener como "
            "mínimo un pixel");
    return offsets;
}

}  // namespace detail
