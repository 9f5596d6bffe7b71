// The in-place folds of fold.h; only fold_inst.cpp includes this file.
#pragma once

#include <cstddef>

#include "imaging/core/convert.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/morphology/fold.h"
#include "services/kernel/exception.h"
#include "services/platform/cpu.h"

namespace detail {

// Folds one run into the destination element by element: the larger of each pair when Max is true,
// else the smaller. For the maximum, a NaN on either side keeps the destination, since s > d is
// then false; e.g. d = NaN, s = 3 leaves NaN. __restrict promises that d and s do not overlap.
template <bool Max, class S>
KV_VECTOR_BODY inline void FoldRun(S* __restrict d, const S* __restrict s, std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        if constexpr (Max)
            d[i] = s[i] > d[i] ? s[i] : d[i];
        else if constexpr (std::is_floating_point_v<S>)
            d[i] = s[i] >= d[i] ? d[i] : s[i];  // a NaN on either side gives the source
        else
            d[i] = s[i] < d[i] ? s[i] : d[i];
    }
}

template <bool Max, class T>
void FoldInPlace(QelImage<T>& dst, const QelImage<T>& src, const QelRoDRef& region,
                 const char* name) {
    // A source with more channels than the destination is accepted; a source with fewer is refused
    // with the caller's name, e.g. "QelMaxInPlace: the source has fewer channels than the
    // destination (1<3)".
    if (src.GetCSz() < dst.GetCSz())
        throw KvException("%s: the source has fewer channels than the destination (%d<%d)", name,
                          src.GetCSz(), dst.GetCSz());
    using S = QelStoredPixel<T>;
    // Callers have already cut the region to the source's domain, so after this cut every covered
    // pixel exists in both images and nothing outside the destination is written.
    const QelRoDRef covered = QelRoDIntersection(region, dst.GetRoD());
    RunVectorLoop([&]() KV_VECTOR_BODY {
        // The sweep walks covered in runs, giving each run's start and end in dst and the matching
        // start in src; a null start ends the loop.
        for (QelGenericSweep2 s(covered, dst.GetRaster(), src.GetRaster()); s.GetStart1();
             s.Next()) {
            S* d = static_cast<S*>(s.GetStart1());
            FoldRun<Max>(d, static_cast<const S*>(s.GetStart2()), QelRunPixels<S>(d, s.GetEnd1()));
        }
    });
}

}  // namespace detail

template <QelPixelOf<QelMorphologyPixels> T>
void QelMaxInPlace(QelImage<T>& dst, const QelImage<T>& src, const QelRoDRef& part) {
    // Only pixels of part that lie in both the source's and the destination's domains change.
    detail::FoldInPlace<true>(dst, src, QelRoDIntersection(part, src.GetRoD()), "QelMaxInPlace");
}

template <QelPixelOf<QelMorphologyPixels> T>
void QelMinInPlace(QelImage<T>& dst, const QelImage<T>& src, const QelRoDRef& part) {
    detail::FoldInPlace<false>(dst, src, QelRoDIntersection(part, src.GetRoD()), "QelMinInPlace");
}

// Whole-source form, only for the QelFoldWholePixels types: folds src over its full domain where
// it meets dst.
template <QelPixelOf<QelFoldWholePixels> T>
void QelMaxInPlace(QelImage<T>& dst, const QelImage<T>& src) {
    detail::FoldInPlace<true>(dst, src, src.GetRoD(), "QelMaxInPlace");
}
