// The pass sequence shared by the Gaussian filters and their region-keeping forms: which axes
// are filtered and in which order the kernels are built.
#pragma once

#include <cstdint>

#include "imaging/core/image.h"

namespace detail {

// Sigma 0, -0.0 and NaN mean no filtering.
inline bool GaussianZeroSigma(double sigma) {
    return !(sigma < 0 || sigma > 0);
}

// With both axes the y kernel is built first, then the x kernel; both(kx, ky) runs x then y,
// one(k) a single pass.
template <class MakeX, class MakeY, class Both, class One>
QelImage<QelReal> GaussianPasses(bool runX, bool runY, const MakeX& makeX, const MakeY& makeY,
                                 const Both& both, const One& one) {
    if (runX && runY) {
        const QelImage<QelReal> ky = makeY();
        const QelImage<QelReal> kx = makeX();
        return both(kx, ky);
    }
    if (runX) return one(makeX());
    return one(makeY());
}

// The one-sigma forms: y only when the region is less than 2 pixels wide, x only when it is
// less than 2 high, else both.
template <class T, class MakeX, class MakeY, class Both, class One>
QelImage<QelReal> GaussianOneSigma(const QelImage<T>& image, const MakeX& makeX, const MakeY& makeY,
                                   const Both& both, const One& one) {
    const QelRoDRef& r = image.GetRoD();
    const bool narrow = std::int64_t(r.EndX()) - r.BeginX() + 1 < 2;
    const bool low = std::int64_t(r.EndY()) - r.BeginY() + 1 < 2;
    return GaussianPasses(!narrow, narrow || !low, makeX, makeY, both, one);
}

}  // namespace detail
