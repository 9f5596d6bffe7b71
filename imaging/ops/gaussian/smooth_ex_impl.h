// The region-keeping averages of smooth_ex.h; only smooth_ex_inst_*.cpp and the region-keeping
// Gaussian filters include this file.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/core/convert.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/convolution/shared_conv_rows.h"
#include "imaging/ops/gaussian/box_means.h"
#include "imaging/ops/gaussian/one_axis_kernel.h"
#include "imaging/ops/gaussian/smooth_ex.h"
#include "imaging/ops/stats/sums.h"
#include "services/kernel/exception.h"
#include "services/platform/cpu.h"

namespace detail {

// Wrapping long sums, plain double sums.
template <class R>
R WeightAdd(R a, R b) {
    if constexpr (std::is_integral_v<R>)
        return static_cast<R>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
    else
        return a + b;
}

// Reflected accumulation over a part: for each (b, w) in order, sum(x) += w · image(x - b) and
// weight(x) += w wherever x - b lies in the image's box; then sum / weight (0 stays 0.0 for
// masks). Row by row: the row's weights (the same for every channel, and for every row that
// all shifts reach), then each channel's sums from 0 in shift order: shift by shift at the
// columns that not every shift reaches, all shifts at once in blocks of pixels (ConvRun, the
// same terms in the same order) at the others. Wide: ConvRun's AVX2 form.
template <class R, class T, bool Mask, bool Wide>
void AccumulatePart(const QelRect& p, const QelImage<T>& image, QelImage<R>& result,
                    const std::vector<QelBasePoint<int>>& shifts, const std::vector<R>& weights) {
    using S = QelStoredPixel<T>;
    using A = ConvArith<R, S>;
    const QelRect box = image.GetRoD().Rect();
    const std::ptrdiff_t w = static_cast<std::ptrdiff_t>(p.EndX) - p.BeginX + 1;
    const std::size_t count = shifts.size();
    const QelRaster& in = image.GetRaster();
    const QelRaster& out = result.GetRaster();
    // Each shift's columns inside (from the part's first column), the middle columns that
    // every shift reaches, and the shifts as offsets of image(x - b) from image(x).
    std::vector<std::ptrdiff_t> from(count), to(count);
    std::ptrdiff_t ma = 0, mb = w - 1;
    std::vector<QelDisplacementValue<R>> entries(count);
    for (std::size_t k = 0; k < count; ++k) {
        const QelBasePoint<int>& b = shifts[k];
        from[k] = static_cast<std::ptrdiff_t>(
            std::max<std::int64_t>(0, std::int64_t(box.BeginX) + b.x - p.BeginX));
        to[k] = static_cast<std::ptrdiff_t>(
            std::min<std::int64_t>(w - 1, std::int64_t(box.EndX) + b.x - p.BeginX));
        ma = std::max(ma, from[k]), mb = std::min(mb, to[k]);
        entries[k] = {-in.Displacement(b, 0), weights[k]};
    }
    std::vector<R> weight(static_cast<std::size_t>(w)), full;
    std::vector<char> inside(count);
    for (int t = p.BeginT; t <= p.EndT; ++t)
        for (int z = p.BeginZ; z <= p.EndZ; ++z)
            for (int y = p.BeginY; y <= p.EndY; ++y) {
                bool all = true;
                for (std::size_t k = 0; k < count; ++k) {
                    const QelBasePoint<int>& b = shifts[k];
                    const std::int64_t sy = std::int64_t(y) - b.y, sz = std::int64_t(z) - b.z,
                                       st = std::int64_t(t) - b.t;
                    inside[k] = sy >= box.BeginY && sy <= box.EndY && sz >= box.BeginZ &&
                                sz <= box.EndZ && st >= box.BeginT && st <= box.EndT;
                    all = all && inside[k];
                }
                const auto weigh = [&](std::vector<R>& row) {
                    row.assign(static_cast<std::size_t>(w), R{});
                    for (std::size_t k = 0; k < count; ++k)
                        if (inside[k])
                            for (std::ptrdiff_t i = from[k]; i <= to[k]; ++i)
                                row[i] = WeightAdd(row[i], weights[k]);
                };
                if (!all)
                    weigh(weight);
                else if (full.empty())
                    weigh(full);
                const R* wrow = all ? full.data() : weight.data();
                const bool middle = all && ma <= mb;
                for (int c = 0; c < result.GetCSz(); ++c) {
                    R* o = static_cast<R*>(out.PixelAddress(p.BeginX, y, z, t, c));
                    std::fill(o, o + w, R{});
                    const S* at = static_cast<const S*>(in.PixelAddress(p.BeginX, y, z, t, c));
                    // Shift k over columns lo .. hi.
                    const auto add = [&](std::size_t k, std::ptrdiff_t lo, std::ptrdiff_t hi) {
                        const S* src = at + entries[k].offset;
                        const R wk = weights[k];
                        for (std::ptrdiff_t i = lo; i <= hi; ++i)
                            o[i] = WeightAdd(o[i], A::Store(A::Term(wk, src[i])));
                    };
                    for (std::size_t k = 0; k < count; ++k) {
                        if (!inside[k]) continue;
                        if (middle) {
                            add(k, from[k], ma - 1);
                            add(k, mb + 1, to[k]);
                        } else {
                            add(k, from[k], to[k]);
                        }
                    }
                    if (middle) {
#if defined(__x86_64__)
                        if constexpr (Wide)
                            ConvRunWide<R, S, true>(o + ma, at + ma, mb - ma + 1, entries.data(),
                                                    static_cast<std::ptrdiff_t>(count));
                        else
#endif
                            ConvRun<R, S, true>(o + ma, at + ma, mb - ma + 1, entries.data(),
                                                static_cast<std::ptrdiff_t>(count));
                    }
                    for (std::ptrdiff_t i = 0; i < w; ++i) {
                        if constexpr (Mask) {
                            // No weight: the sum is 0.0 and stays so.
                            const R d = wrow[i] > 0 ? wrow[i] : R{1};
                            o[i] /= d;
                        } else {
                            o[i] = AverageQuotient(o[i], wrow[i]);
                        }
                    }
                }
            }
}

namespace avx2 {
// AccumulatePart in the x86-64-v3 build (smooth_ex_avx2.cpp).
template <class R, class T, bool Mask>
void AccumulatePart(const QelRect& p, const QelImage<T>& image, QelImage<R>& result,
                    const std::vector<QelBasePoint<int>>& shifts, const std::vector<R>& weights);
}  // namespace avx2

// Each pixel's sum and weight take the shifts in order from 0 whatever band holds its row (the
// blocks through ConvRun keep each pixel's order), and it reads the image, not other rows of
// the result: bands of rows change nothing.
template <class R, class T, bool Mask>
void Accumulate(const QelImage<T>& image, QelImage<R>& result,
                const std::vector<QelBasePoint<int>>& shifts, const std::vector<R>& weights) {
    QelRunRowBandParts(
        result.GetRoD(),
        [&](const QelRoDRef& part) {
            if (part.EmptyP()) return;
#if defined(__x86_64__)
            if (VectorBuildP(VectorBuild::Wide))
                return avx2::AccumulatePart<R, T, Mask>(part.Rect(), image, result, shifts,
                                                        weights);
#endif
            AccumulatePart<R, T, Mask, false>(part.Rect(), image, result, shifts, weights);
        },
        QelPartCut::Horizontal);
}

// The n middle pixels o[i] = (Σ in[i + at[k].offset] · at[k].value, k < count, in order) ·
// inverse, the product of each pixel's sum in the same expression (the operations of ConvRun
// then OneAxisPass::Middle), when count is small; false (nothing written) when it is not.
bool SmoothExMiddle(double* o, const double* in, const QelDisplacementValue<double>* at,
                    std::ptrdiff_t count, std::ptrdiff_t n, double inverse);

// The one-dimensional paths: a kernel's taps along its axis over an image's box, each pixel's
// terms and divisor in tap order, the middle pixels divided by the total (double: times its
// reciprocal).
template <class R>
struct OneAxisPass {
    int kb, ke;
    std::vector<R> weights;
    R total, inverse{};
    std::int64_t first, length;                      // the box's begin and extent along the axis
    bool longer;                                     // runs longer than the kernel
    std::vector<QelDisplacementValue<R>> entries;    // tap d at offset d · step
    static constexpr std::ptrdiff_t Stretch = 1024;  // pixels summed, then divided

    OneAxisPass(const OneAxisKernel<R>& k, R sum, const QelRect& box, const QelRaster& raster)
        : kb(k.begin), ke(k.end), weights(k.weights), total(sum) {
        const bool column = k.axis == KernelAxis::Column;
        const std::int64_t step = column ? raster.Displacement(0, 1, 0, 0, 0) : 1;
        for (int d = kb; d <= ke; ++d) entries.push_back({d * step, weights[d - kb]});
        first = column ? box.BeginY : box.BeginX;
        length = column ? std::int64_t(box.EndY) - box.BeginY + 1
                        : std::int64_t(box.EndX) - box.BeginX + 1;
        longer = length - 1 > std::int64_t(ke) - kb;
        if constexpr (!std::is_integral_v<R>) inverse = 1.0 / total;
    }

    // The sum of the taps lo..hi in increasing order.
    R TapSum(std::int64_t lo, std::int64_t hi) const {
        R d{};
        for (std::int64_t i = lo; i <= hi; ++i) d = WeightAdd(d, weights[i - kb]);
        return d;
    }

    void Middle(R* o, std::ptrdiff_t n) const {
        if constexpr (std::is_integral_v<R>)
            for (std::ptrdiff_t i = 0; i < n; ++i) o[i] = AverageQuotient(o[i], total);
        else
            for (std::ptrdiff_t i = 0; i < n; ++i) o[i] *= inverse;
    }

    // A row kernel over one whole row of the box: border pixels from the taps inside, the
    // middle through ConvRun.
    template <class S, std::ptrdiff_t BlockBytes = 64>
    void Row(R* o, const S* row) const {
        using A = ConvArith<R, S>;
        const std::ptrdiff_t n = length;
        const std::ptrdiff_t lead = longer ? std::max<std::ptrdiff_t>(0, -kb) : n;
        const std::ptrdiff_t last = longer ? std::min<std::ptrdiff_t>(n - 1, n - 1 - ke) : n - 1;
        const auto border = [&](std::ptrdiff_t j) {
            const std::int64_t lo = std::max<std::int64_t>(kb, -j);
            const std::int64_t hi = std::min<std::int64_t>(ke, n - 1 - j);
            R sum{};
            for (std::int64_t i = lo; i <= hi; ++i)
                sum = WeightAdd(sum, A::Store(A::Term(weights[i - kb], row[j + i])));
            o[j] = AverageQuotient(sum, TapSum(lo, hi));
        };
        for (std::ptrdiff_t j = 0; j < std::min(lead, n); ++j) border(j);
        bool done = lead > last;
        if constexpr (std::is_same_v<R, QelReal> && std::is_same_v<S, QelReal>)
            done = done || SmoothExMiddle(o + lead, row + lead, entries.data(),
                                          static_cast<std::ptrdiff_t>(entries.size()),
                                          last - lead + 1, inverse);
        // Else the middle in stretches that stay in the first-level cache until divided.
        for (std::ptrdiff_t a = lead; !done && a <= last; a += Stretch) {
            const std::ptrdiff_t m = std::min(Stretch, last - a + 1);
            ConvRun<R, S, false, BlockBytes>(o + a, row + a, m, entries.data(),
                                             static_cast<std::ptrdiff_t>(entries.size()));
            Middle(o + a, m);
        }
        for (std::ptrdiff_t j = std::max(lead, last + 1); j < n; ++j) border(j);
    }

    // A column kernel at row y, w pixels: tap d read at at[d - kb].offset from in (the row's
    // own pixels), only the taps whose rows lie in the box.
    template <class S, std::ptrdiff_t BlockBytes = 64>
    void Column(R* o, const S* in, const QelDisplacementValue<R>* at, int y,
                std::ptrdiff_t w) const {
        const std::int64_t j = std::int64_t(y) - first;
        const std::int64_t lo = std::max<std::int64_t>(kb, -j);
        const std::int64_t hi = std::min<std::int64_t>(ke, length - 1 - j);
        if (lo > hi) {
            // No tap inside: 0 / 0.
            for (std::ptrdiff_t x = 0; x < w; ++x) o[x] = AverageQuotient(R{}, R{});
            return;
        }
        const bool middle = longer && lo == kb && hi == ke;
        if constexpr (std::is_same_v<R, QelReal> && std::is_same_v<S, QelReal>)
            if (middle && SmoothExMiddle(o, in, at, hi - lo + 1, w, inverse)) return;
        const R d = middle ? R{} : TapSum(lo, hi);
        for (std::ptrdiff_t a = 0; a < w; a += Stretch) {
            const std::ptrdiff_t m = std::min(Stretch, w - a);
            ConvRun<R, S, false, BlockBytes>(o + a, in + a, m, at + (lo - kb), hi - lo + 1);
            if (middle)
                Middle(o + a, m);
            else
                for (std::ptrdiff_t x = a; x < a + m; ++x) o[x] = AverageQuotient(o[x], d);
        }
    }
};

// One part (whole rows) of SmoothExRowsColumns: the row path over the rows the part reads into
// a ring of rows, the column path over the ring. BlockBytes: ConvRun's accumulators.
template <std::ptrdiff_t BlockBytes, class T>
void SmoothExRingPart(const QelImage<T>& image, QelImage<QelReal>& result,
                      const OneAxisPass<QelReal>& row, const OneAxisPass<QelReal>& column,
                      const QelRect& p) {
    using S = QelStoredPixel<T>;
    const QelRect box = image.GetRoD().Rect();
    const QelRaster& in = image.GetRaster();
    const QelRaster& out = result.GetRaster();
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(row.length);
    const int rows = column.ke - column.kb + 1;
    std::vector<QelReal> ring(static_cast<std::size_t>(rows * n)), line;
    if constexpr (!std::is_same_v<T, QelReal>) line.resize(static_cast<std::size_t>(n));
    std::vector<QelDisplacementValue<QelReal>> at(column.entries);
    for (int c = 0; c < result.GetCSz(); ++c)
        for (int t = p.BeginT; t <= p.EndT; ++t)
            for (int z = p.BeginZ; z <= p.EndZ; ++z) {
                const std::int64_t lowest =
                    std::max<std::int64_t>(box.BeginY, std::int64_t(p.BeginY) + column.kb);
                const auto slot = [&](std::int64_t r) {
                    return ring.data() + (r - lowest) % rows * n;
                };
                std::int64_t done = lowest;
                for (int y = p.BeginY; y <= p.EndY; ++y) {
                    const std::int64_t highest =
                        std::min<std::int64_t>(box.EndY, std::int64_t(y) + column.ke);
                    for (; done <= highest; ++done) {
                        const S* src = static_cast<const S*>(
                            in.PixelAddress(box.BeginX, static_cast<int>(done), z, t, c));
                        if constexpr (std::is_same_v<T, QelReal>) {
                            row.Row<QelReal, BlockBytes>(slot(done), src);
                        } else {
                            for (std::ptrdiff_t i = 0; i < n; ++i)
                                line[i] = static_cast<QelReal>(src[i]);
                            row.Row<QelReal, BlockBytes>(slot(done), line.data());
                        }
                    }
                    for (int d = column.kb; d <= column.ke; ++d) {
                        const std::int64_t r = std::int64_t(y) + d;
                        at[d - column.kb].offset =
                            r >= lowest && r < done ? slot(r) - ring.data() : 0;
                    }
                    column.Column<QelReal, BlockBytes>(
                        static_cast<QelReal*>(out.PixelAddress(box.BeginX, y, z, t, c)),
                        ring.data(), at.data(), y, n);
                }
            }
}

namespace avx2 {
// SmoothExRingPart in the x86-64-v3 build (smooth_ex_avx2.cpp), with ConvRun's wider blocks.
template <class T>
void SmoothExRingPart(const QelImage<T>& image, QelImage<QelReal>& result,
                      const OneAxisPass<QelReal>& row, const OneAxisPass<QelReal>& column,
                      const QelRect& p);
}  // namespace avx2

// The region-keeping average by a row kernel, then by a column kernel over its result, without
// the image between them: each part (whole rows) runs the row path over the rows it reads into a
// ring of rows, and the column path over the ring. An integer input is converted to double a row
// at a time (the row path converts each term the same way). Each pixel gets the two passes'
// terms, order and divisors, so the values are theirs, whatever the band. A part recomputes the
// ring rows above its first row: parts on the pool are at least four times the column kernel's
// reach, and the calling thread runs one. Nothing when the kernels do not take those paths or
// the region is not a box.
template <class T>
std::optional<QelImage<QelReal>> SmoothExRowsColumns(const QelImage<T>& image,
                                                     const QelImage<QelReal>& kx,
                                                     const QelImage<QelReal>& ky) {
    const OneAxisKernel<QelReal> kr(kx), kc(ky);
    if (kx.GetCSz() != 1 || ky.GetCSz() != 1 || kr.axis != KernelAxis::Row ||
        kc.axis != KernelAxis::Column || image.GetRoD().EmptyP() ||
        !QelIsRoDRect(image.GetRoD().RoD()))
        return std::nullopt;
    const QelRect box = image.GetRoD().Rect();
    QelImage<QelReal> result(image.GetRoD(), image.GetCSz(), QelUndefinedPixels<QelReal>());
    const OneAxisPass<QelReal> row(kr, QelSum<QelReal, QelReal>(kx), box, image.GetRaster());
    const OneAxisPass<QelReal> column(kc, QelSum<QelReal, QelReal>(ky), box, result.GetRaster());
    const int reach = std::max({-column.kb, column.ke, 1});
    QelRunRowBandParts(
        result.GetRoD(),
        [&](const QelRoDRef& part) {
            if (part.EmptyP()) return;
#if defined(__x86_64__)
            if (VectorBuildP(VectorBuild::Wide))
                return avx2::SmoothExRingPart(image, result, row, column, part.Rect());
#endif
            SmoothExRingPart<64>(image, result, row, column, part.Rect());
        },
        QelPartCut::Horizontal, 4 * reach);
    return result;
}

}  // namespace detail

template <QelDeriveExResult R, QelPixelOf<QelGaussianFilterPixels> T>
QelImage<R> QelSmoothEx(const QelImage<T>& image, const QelImage<R>& kernel) {
    using S = QelStoredPixel<T>;
    if (kernel.GetCSz() > 1) throw KvException("QelSmooth: Multichannel kernels are not allowed");
    const R total = QelSum<R, R>(kernel);
    QelImage<R> result(image.GetRoD(), image.GetCSz(), QelUndefinedPixels<R>());
    if (image.GetRoD().EmptyP()) return result;
    const detail::OneAxisKernel<R> k(kernel);

    if (k.axis == detail::KernelAxis::General) {
        // Every pixel of the box whose weight is not 0 (nor NaN), in sweep order.
        std::vector<QelBasePoint<int>> shifts;
        std::vector<R> weights;
        for (QelGenericSweepCoords1 s(kernel.GetRoD(), kernel.GetRaster()); s.GetStart1();
             s.Next()) {
            const R* p = static_cast<const R*>(s.GetStart1());
            for (int i = 0; p + i <= s.GetEnd1(); ++i)
                if (p[i] != R{} && p[i] == p[i])
                    shifts.push_back({s.GetX() + i, s.GetY(), s.GetZ(), s.GetT()}),
                        weights.push_back(p[i]);
        }
        detail::Accumulate<R, T, false>(image, result, shifts, weights);
        return result;
    }

    const detail::OneAxisPass<R> pass(k, total, image.GetRoD().Rect(), image.GetRaster());
    const QelRaster& in = image.GetRaster();
    const QelRaster& out = result.GetRaster();
    if (k.axis == detail::KernelAxis::Row) {
        // Whole rows, each computed alone.
        QelRunRowBandParts(
            result.GetRoD(),
            [&](const QelRoDRef& part) {
                for (QelGenericSweep2 s(part, out, in); s.GetStart1(); s.Next())
                    pass.Row(static_cast<R*>(s.GetStart1()), static_cast<const S*>(s.GetStart2()));
            },
            QelPartCut::Horizontal);
        return result;
    }

    // Each pixel from its own column of the image, its taps in order: the cut changes nothing.
    QelRunCutIndependentParts(result.GetRoD(), [&](const QelRoDRef& part) {
        if (part.EmptyP()) return;
        const QelRect p = part.Rect();
        const std::ptrdiff_t w = static_cast<std::ptrdiff_t>(p.EndX) - p.BeginX + 1;
        for (int c = 0; c < result.GetCSz(); ++c)
            for (int t = p.BeginT; t <= p.EndT; ++t)
                for (int z = p.BeginZ; z <= p.EndZ; ++z)
                    for (int y = p.BeginY; y <= p.EndY; ++y)
                        pass.Column(static_cast<R*>(out.PixelAddress(p.BeginX, y, z, t, c)),
                                    static_cast<const S*>(in.PixelAddress(p.BeginX, y, z, t, c)),
                                    pass.entries.data(), y, w);
    });
    return result;
}

template <QelPixelOf<QelGaussianFilterPixels> T>
QelImage<QelReal> QelSmoothEx(const QelImage<T>& image, const QelImage<QelBool>& mask) {
    if (mask.GetCSz() != 1)
        throw KvException("QelSmoothEx only allows a mask with one or two channels");
    QelImage<QelReal> result(image.GetRoD(), image.GetCSz(), QelUndefinedPixels<QelReal>());
    if constexpr (std::is_integral_v<T>) {
        // A full planar box of integers: exact sums by running sums, divided by their counts.
        const QelRect m = mask.GetRoD().Rect();
        const std::int64_t n =
            (std::int64_t(m.EndX) - m.BeginX + 1) * (std::int64_t(m.EndY) - m.BeginY + 1);
        if (!mask.GetRoD().EmptyP() && m.BeginZ == 0 && m.EndZ == 0 && m.BeginT == 0 &&
            m.EndT == 0 && detail::BoxSumsExactP<T>(n) && detail::FullMaskP(mask)) {
            detail::BoxMeans(image, result,
                             {-std::int64_t(m.EndX), -std::int64_t(m.BeginX), -std::int64_t(m.EndY),
                              -std::int64_t(m.BeginY)},
                             0.0);
            return result;
        }
    }
    std::vector<QelBasePoint<int>> shifts;
    for (QelGenericSweepCoords1 s(mask.GetRoD(), mask.GetRaster()); s.GetStart1(); s.Next()) {
        const auto* p = static_cast<const unsigned char*>(s.GetStart1());
        for (int i = 0; p + i <= s.GetEnd1(); ++i)
            if (p[i]) shifts.push_back({s.GetX() + i, s.GetY(), s.GetZ(), s.GetT()});
    }
    detail::Accumulate<QelReal, T, true>(image, result, shifts,
                                         std::vector<QelReal>(shifts.size(), 1.0));
    return result;
}

#define QEL_INSTANTIATE_SMOOTH_EX(R, T) \
    template QelImage<R> QelSmoothEx(const QelImage<T>&, const QelImage<R>&);
#define QEL_INSTANTIATE_SMOOTH_EX_MASK(T) \
    template QelImage<QelReal> QelSmoothEx(const QelImage<T>&, const QelImage<QelBool>&);
