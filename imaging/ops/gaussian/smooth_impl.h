// The plain averages of smooth.h; only smooth_inst_*.cpp include this file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "imaging/core/convert.h"
#include "imaging/ops/convolution/conv.h"
#include "imaging/ops/gaussian/box_means.h"
#include "imaging/ops/gaussian/smooth.h"
#include "imaging/ops/gaussian/smooth_ex.h"
#include "imaging/ops/stats/sums.h"
#include "services/kernel/exception.h"

// Weighted average with an arbitrary kernel: correlates the image with the kernel, then divides
// every correlated pixel by the kernel's sum through detail::AverageQuotient.
template <QelDeriveExResult R, QelPixelOf<QelGaussianFilterPixels> T>
QelImage<R> QelSmooth(const QelImage<T>& image, const QelImage<R>& kernel) {
    // The sum is taken in the result type R, the same type the quotients are computed in.
    const R total = QelSum<R, R>(kernel);
    QelImage<R> c = QelCorr(image, kernel);
    // The correlation is ours: divided in place, pixel by pixel.
    QelRunCutIndependentParts(c.GetRoD(), [&](const QelRoDRef& part) {
        // Each part is swept run by run, and QelRunPixels gives the number of R pixels from o to
        // the run's end.
        for (QelGenericSweep1 s(part, c.GetRaster()); s.GetStart1(); s.Next()) {
            R* o = static_cast<R*>(s.GetStart1());
            const std::ptrdiff_t n = QelRunPixels<R>(o, s.GetEnd1());
            for (std::ptrdiff_t i = 0; i < n; ++i) o[i] = detail::AverageQuotient(o[i], total);
        }
    });
    return c;
}

// Direct mean over the mask: each output pixel sums the source at every offset, so the cost per
// pixel grows with the offset count.
template <class T>
void CTaskSmooth<T>::Execute() {
    using S = QelStoredPixel<T>;
    const double inv = 1.0 / static_cast<double>(offsets->GetLength());
    const std::int64_t* o = offsets->GetStart();
    const std::ptrdiff_t count = offsets->GetLength();
    // Sums are kept in a 256-double stack buffer; a run of 600 pixels is handled as blocks of 256,
    // 256 and 88.
    constexpr std::ptrdiff_t Block = 256;
    double acc[Block];
    for (QelGenericSweep2 s(GetPart(), source->GetRaster(), result->GetRaster()); s.GetStart1();
         s.Next()) {
        const S* in = static_cast<const S*>(s.GetStart1());
        QelReal* out = static_cast<QelReal*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<S>(in, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; k += Block) {
            const std::ptrdiff_t m = std::min(Block, n - k);
            std::fill(acc, acc + m, 0.0);
            for (std::ptrdiff_t j = 0; j < count; ++j) {
                // The offsets are added to an S pointer, so they count stored pixels along the
                // source raster; adding one offset's shifted block at a time sums the offsets in
                // list order.
                const S* p = in + k + o[j];
                for (std::ptrdiff_t i = 0; i < m; ++i) acc[i] += static_cast<double>(p[i]);
            }
            for (std::ptrdiff_t i = 0; i < m; ++i) out[k + i] = acc[i] * inv;
        }
    }
}

// Running-sum mean along each run: the first pixel sums all offsets, and each later one starts
// from its left neighbour's sum, then removes the leaving values and adds the entering ones.
template <class T>
void CTaskSmoothSC<T>::Execute() {
    using S = QelStoredPixel<T>;
    const double inv = 1.0 / static_cast<double>(offsets->GetLength());
    const auto sum = [](const S* p, const QelDisplacementArray& list, double acc) {
        const std::int64_t* o = list.GetStart();
        for (std::ptrdiff_t j = 0; j < list.GetLength(); ++j) acc += static_cast<double>(p[o[j]]);
        return acc;
    };
    const auto minus = [](const S* p, const QelDisplacementArray& list, double acc) {
        const std::int64_t* o = list.GetStart();
        for (std::ptrdiff_t j = 0; j < list.GetLength(); ++j) acc -= static_cast<double>(p[o[j]]);
        return acc;
    };
    for (QelGenericSweep2 s(GetPart(), source->GetRaster(), result->GetRaster()); s.GetStart1();
         s.Next()) {
        const S* in = static_cast<const S*>(s.GetStart1());
        QelReal* out = static_cast<QelReal*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<S>(in, s.GetEnd1());
        double acc = sum(in, *offsets, 0.0);
        out[0] = acc * inv;
        for (std::ptrdiff_t i = 1; i < n; ++i) {
            // With offsets {-1,0,1}, leaving {-1} and entering {+1}, pixel i gets acc − p[i−2] +
            // p[i+1]. The leaving offsets are read from the previous pixel and the entering
            // offsets from the current one.
            acc = sum(in + i, *entering, minus(in + i - 1, *leaving, acc));
            out[i] = acc * inv;
        }
    }
}

// Unweighted mean over the mask's non-zero pixels. It builds the offset lists, shrinks the region
// by the mask's bounds and picks one of three paths.
template <QelPixelOf<QelGaussianFilterPixels> T>
QelImage<QelReal> QelSmooth(const QelImage<T>& image, const QelImage<QelBool>& mask) {
    if (mask.GetCSz() != 1) throw KvException("QelSmooth only allows a mask with one channel");
    QelDisplacementArray all, entering, leaving;
    all.FromNonZeroPixels(image.GetRaster(), mask);
    entering.FromNonZeroPixelsL2RIn(image.GetRaster(), mask);
    leaving.FromNonZeroPixelsL2ROut(image.GetRaster(), mask);
    // Each side moves by its negated mask bound, so BeginX = −1 and EndX = 1 move the left side by
    // +1 and the right side by −1.
    const QelRect m = mask.GetRoD().Rect();
    const QelRoDRef region = QelRoDDisplaceSides(image.GetRoD(), -m.BeginX, -m.BeginY, -m.BeginZ,
                                                 -m.BeginT, -m.EndX, -m.EndY, -m.EndZ, -m.EndT);
    const auto n = static_cast<std::uint32_t>(all.GetLength());
    const auto e = static_cast<std::uint32_t>(entering.GetLength());
    // A full box of integers: exact sums by running sums (a cost independent of the box's
    // size) give the same double sums.
    if constexpr (std::is_integral_v<T>) {
        // The box path needs a non-empty region, a mask flat in z and t, a full mask, and exact
        // integer sums for n terms of T.
        if (!region.EmptyP() && m.BeginZ == m.EndZ && m.BeginT == m.EndT &&
            detail::BoxSumsExactP<T>(n) && detail::FullMaskP(mask)) {
            QelImage<QelReal> result(region, image.GetCSz(), QelUndefinedPixels<QelReal>());
            detail::BoxMeans(image, result,
                             {m.BeginX, m.EndX, m.BeginY, m.EndY, m.BeginZ, m.BeginT},
                             1.0 / static_cast<double>(n));
            return result;
        }
    }
    QelImage<QelReal> result(region, image.GetCSz(), QelUndefinedPixels<QelReal>());
    // An empty region returns the undefined-pixel image without starting any task.
    if (region.EmptyP()) return result;
    // The running sums start at each run's first pixel: whole rows, so that a run never starts
    // where a cut falls.
    if (n > 2 * e)
        QelRunTasks<CTaskSmoothSC<T>>(
            region,
            [&](CTaskSmoothSC<T>& task) {
                // This path runs when n > 2·e, where the direct path costs n reads per pixel. A
                // 5×5 box with 5 entering offsets gives 25 > 10.
                task.source = &image, task.result = &result, task.offsets = &all;
                task.entering = &entering, task.leaving = &leaving;
            },
            QelPartCut::Horizontal);
    else
        QelRunTasks<CTaskSmooth<T>>(region, [&](CTaskSmooth<T>& task) {
            // The direct path has no running state, so the parts may be cut any way.
            task.source = &image, task.result = &result, task.offsets = &all;
        });
    return result;
}

#define QEL_INSTANTIATE_SMOOTH(R, T) \
    template QelImage<R> QelSmooth(const QelImage<T>&, const QelImage<R>&);
// The mask form needs both task classes instantiated alongside the function that runs them.
#define QEL_INSTANTIATE_SMOOTH_MASK(T)                                                  \
    template QelImage<QelReal> QelSmooth(const QelImage<T>&, const QelImage<QelBool>&); \
    template class CTaskSmooth<T>;                                                      \
    template class CTaskSmoothSC<T>;
