// The one-dimensional derivatives of derive_ex.h; only derive_ex_inst_*.cpp include this file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/core/convert.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/convolution/shared_conv_rows.h"
#include "imaging/ops/gaussian/derive_ex.h"
#include "imaging/ops/gaussian/one_axis_kernel.h"
#include "services/kernel/exception.h"

// Allocates the result on the input's region and reads the kernel's axis and taps through
// OneAxisKernel. It then runs the row branch, which clamps at the row ends, or the column branch,
// which drops taps outside the box. Each branch splits its work into parts for the task pool.
template <QelDeriveExResult R, QelPixelOf<QelGaussianFilterPixels> T>
QelImage<R> QelDeriveEx(const QelImage<T>& image, const QelImage<R>& kernel) {
    using S = QelStoredPixel<T>;
    using A = detail::ConvArith<R, S>;
    // The channel test comes before the axis test, so a multichannel general kernel reports the
    // channel message.
    if (kernel.GetCSz() > 1) throw KvException("QelDeriveEx: Multichannel kernels are not allowed");
    QelImage<R> result(image.GetRoD(), image.GetCSz(), QelUndefinedPixels<R>());
    const detail::OneAxisKernel<R> k(kernel);
    if (k.axis == detail::KernelAxis::General)
        throw KvException("QelDeriveEx: Only accepts unidimensional kernels");
    // An empty region returns the undefined-valued result, but only after both kernel tests have
    // passed.
    if (image.GetRoD().EmptyP()) return result;
    const QelRect box = image.GetRoD().Rect();
    const QelRaster& in = image.GetRaster();
    const QelRaster& out = result.GetRaster();
    const int kb = k.begin, ke = k.end;
    const std::ptrdiff_t taps = k.weights.size();

    if (k.axis == detail::KernelAxis::Row) {
        // Offsets of the taps along a row, for the middle stretch of every row.
        std::vector<QelDisplacementValue<R>> entries;
        for (int d = kb; d <= ke; ++d) entries.push_back({d, k.weights[d - kb]});
        const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(box.EndX) - box.BeginX + 1;
        // The middle stretch: pixels whose taps all fall inside the row.
        const std::ptrdiff_t first = std::max<std::ptrdiff_t>(0, -kb);
        const std::ptrdiff_t last = n - 1 - std::max<std::ptrdiff_t>(0, ke);
        // Whole rows, each computed alone.
        QelRunRowBandParts(
            result.GetRoD(),
            [&](const QelRoDRef& part) {
                for (QelGenericSweepCoords2 s(part, out, in); s.GetStart1(); s.Next()) {
                    R* o = static_cast<R*>(s.GetStart1());
                    // Rewinds both pointers to the box's BeginX so that index j is the pixel j
                    // steps from the row's start.
                    const S* row = static_cast<const S*>(s.GetStart2()) - (s.GetX() - box.BeginX);
                    o -= s.GetX() - box.BeginX;
                    const auto clamped = [&](std::ptrdiff_t j) {
                        typename A::Acc acc{};
                        for (std::ptrdiff_t i = 0; i < taps; ++i) {
                            const std::ptrdiff_t p =
                                std::clamp<std::ptrdiff_t>(j + kb + i, 0, n - 1);
                            const auto term = A::Term(k.weights[i], row[p]);
                            // The first term starts the sum, so terms are added in increasing tap
                            // order.
                            acc = i == 0 ? term : acc + term;
                        }
                        // A kernel with no taps writes R{}.
                        o[j] = taps ? A::Store(acc) : R{};
                    };
                    for (std::ptrdiff_t j = 0; j < n && j < first; ++j) clamped(j);
                    if (first <= last)
                        detail::ConvRun<R, S, false>(o + first, row + first, last - first + 1,
                                                     entries.data(), taps);
                    // Starts past the middle stretch so that no pixel is computed twice when first
                    // > last.
                    for (std::ptrdiff_t j = std::max(first, last + 1); j < n; ++j) clamped(j);
                }
            },
            QelPartCut::Horizontal);
        return result;
    }

    // Columns: output row y adds the taps whose rows lie inside, in tap order, across the row.
    const std::int64_t line = in.Displacement(0, 1, 0, 0, 0);
    std::vector<QelDisplacementValue<R>> entries;
    for (int d = kb; d <= ke; ++d) entries.push_back({d * line, k.weights[d - kb]});
    // Each pixel from its own column of the image, its taps in order: the cut changes nothing.
    QelRunCutIndependentParts(result.GetRoD(), [&](const QelRoDRef& part) {
        const QelRect p = part.Rect();
        if (part.EmptyP()) return;
        const std::ptrdiff_t w = static_cast<std::ptrdiff_t>(p.EndX) - p.BeginX + 1;
        for (int c = 0; c < result.GetCSz(); ++c)
            for (int t = p.BeginT; t <= p.EndT; ++t)
                for (int z = p.BeginZ; z <= p.EndZ; ++z)
                    for (int y = p.BeginY; y <= p.EndY; ++y) {
                        // Keeps only the taps whose rows lie in the box. Example: box y 0..9, kb
                        // -2, ke 2, y 1 gives lo -1, hi 2, four taps starting at entry 1.
                        const std::int64_t lo =
                            std::max<std::int64_t>(kb, std::int64_t(box.BeginY) - y);
                        const std::int64_t hi =
                            std::min<std::int64_t>(ke, std::int64_t(box.EndY) - y);
                        R* o = static_cast<R*>(out.PixelAddress(p.BeginX, y, z, t, c));
                        const S* i = static_cast<const S*>(in.PixelAddress(p.BeginX, y, z, t, c));
                        const std::ptrdiff_t count = lo <= hi ? hi - lo + 1 : 0;
                        // Skips the lo - kb leading entries that fall above the box.
                        detail::ConvRun<R, S, false>(o, i, w, entries.data() + (lo - kb), count);
                    }
    });
    return result;
}

// Explicitly instantiates QelDeriveEx for one result type and one pixel type.
#define QEL_INSTANTIATE_DERIVE_EX(R, T) \
    template QelImage<R> QelDeriveEx(const QelImage<T>&, const QelImage<R>&);
