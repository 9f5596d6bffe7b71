#include "imaging/ops/pointwise/finite.h"

#include <cmath>
#include <cstddef>

#include "imaging/core/sweep.h"

namespace {

// True at the first pixel, in sweep order, that Found says decides; false when there is none.
template <class Found>
bool AnyPixel(const QelImage<QelReal>& a, Found found) {
    for (QelGenericSweep1 s(a.GetRoD(), a.GetRaster()); s.GetStart1(); s.Next()) {
        const auto* p = static_cast<const QelReal*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<QelReal>(p, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k)
            if (found(p[k])) return true;
    }
    return false;
}

}  // namespace

bool QelImageHasInf(const QelImage<QelReal>& a) {
    return AnyPixel(a, [](QelReal v) { return std::isinf(v); });
}
bool QelImageHasNaN(const QelImage<QelReal>& a) {
    return AnyPixel(a, [](QelReal v) { return std::isnan(v); });
}
bool QelImageIsFinite(const QelImage<QelReal>& a) {
    return !AnyPixel(a, [](QelReal v) { return !std::isfinite(v); });
}
