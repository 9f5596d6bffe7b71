// The two passes of a Gaussian filter with mirrored taps folded: a kernel whose taps satisfy
// k(-i) = s · k(i) (s = 1 for the smoothing and even-order kernels, -1 for the first
// derivative) adds the two inputs of a pair first and multiplies once,
//     out(x) = k(0) · in(x) + Σ over pairs i > 0 of k(i) · (in(x - i) + s · in(x + i)),
// which is the convolution Σ k(b) · in(x - b) up to the rounding of its other order of terms.
// The row pass writes a ring of as many rows as the column pass spans; each output row sums its
// ring rows the same way. An integer input is converted to double once per pixel (a row at a
// time), so each pair's sum is exact for it.
//
// Only the Gaussian filters, whose order of summation is open, use this form; the convolutions
// keep their list order (row_column_ring.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <vector>

#include "imaging/core/convert.h"
#include "imaging/core/image.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/convolution/kernel.h"
#include "services/platform/cpu.h"

namespace detail {

// The taps of one pass: the centre weight (0: no centre term) and the pairs, by distance.
struct FoldedTaps {
    double centre = 0;
    std::vector<int> distance;
    std::vector<double> weight;
    int sign = 1;
    int reach = 0;  // the largest distance
};

// The taps of a sub-kernel whose factors lie on one axis (x for a row step, y for a column
// step) and mirror each other, or nothing.
inline std::optional<FoldedTaps> FoldTaps(const QelSubKernel<QelReal>& step, bool column) {
    std::vector<std::pair<int, double>> taps;
    for (const QelKernelFactor<QelReal>& f : step.GetFactors(0)) {
        if (f.z != 0 || f.t != 0 || (column ? f.x : f.y) != 0) return std::nullopt;
        taps.push_back({column ? f.y : f.x, f.value});
    }
    const auto at = [&](int d) {
        for (const auto& [i, w] : taps)
            if (i == d) return w;
        return 0.0;
    };
    for (const int sign : {1, -1}) {
        FoldedTaps t;
        t.sign = sign;
        bool mirrored = true;
        for (const auto& [i, w] : taps) {
            if (at(-i) != sign * w) mirrored = false;
            if (i == 0) t.centre = w;
            if (i > 0) t.distance.push_back(i), t.weight.push_back(w);
        }
        if (!mirrored || (t.centre == 0 && t.distance.empty())) continue;
        std::vector<std::size_t> order(t.distance.size());
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return t.distance[a] < t.distance[b]; });
        FoldedTaps sorted = t;
        for (std::size_t k = 0; k < order.size(); ++k)
            sorted.distance[k] = t.distance[order[k]], sorted.weight[k] = t.weight[order[k]];
        sorted.reach = sorted.distance.empty() ? 0 : sorted.distance.back();
        return sorted;
    }
    return std::nullopt;
}

// Where one pass reads: the centre row and, per pair, the row before and the row after (rows
// of the input for the column pass, the same row shifted for the row pass).
struct FoldedRows {
    const double* centre;
    const double* const* before;
    const double* const* after;
};

// The n pixels of one row of a pass, in the order above: the centre term (else the first
// pair), then the pairs by increasing distance. Compiled once, for both builds
// (folded_passes.cpp).
void FoldedPass(double* out, const FoldedRows& rows, const FoldedTaps& taps, std::ptrdiff_t n);

// Both passes over one box part of the result, every channel and plane on its own.
template <class T>
class FoldedGaussianPart {
public:
    FoldedGaussianPart(const QelImage<T>& image, QelImage<QelReal>& result, const FoldedTaps& x,
                       const FoldedTaps& y)
        : m_In(image.GetRaster()), m_Out(result), m_X(x), m_Y(y) {}

    void Run(const QelRect& p) {
        m_Bx = p.BeginX;
        m_W = static_cast<std::ptrdiff_t>(p.EndX) - p.BeginX + 1;
        m_Rows = 2 * m_Y.reach + 1;
        m_Ring.resize(static_cast<std::size_t>(m_Rows * m_W));
        if constexpr (!std::is_same_v<T, QelReal>)
            m_Line.resize(static_cast<std::size_t>(m_W + 2 * m_X.reach));
        m_RowBefore.resize(m_X.distance.size()), m_RowAfter.resize(m_X.distance.size());
        m_ColumnBefore.resize(m_Y.distance.size()), m_ColumnAfter.resize(m_Y.distance.size());
        // The conversion of integer rows runs in the wider build where there is one.
        RunVectorLoop([&]() KV_VECTOR_BODY { Body(p); });
    }

private:
    KV_VECTOR_BODY void Body(const QelRect& p) {
        const QelRaster& out = m_Out.GetRaster();
        for (int c = 0; c < m_Out.GetCSz(); ++c)
            for (int t = p.BeginT; t <= p.EndT; ++t)
                for (int z = p.BeginZ; z <= p.EndZ; ++z) {
                    const int first = p.BeginY - m_Y.reach;
                    for (int r = first; r < p.BeginY + m_Y.reach; ++r) RowPass(r, first, z, t, c);
                    for (int y = p.BeginY; y <= p.EndY; ++y) {
                        RowPass(y + m_Y.reach, first, z, t, c);
                        const double* centre = Slot(y, first);
                        for (std::size_t k = 0; k < m_Y.distance.size(); ++k)
                            m_ColumnBefore[k] = Slot(y - m_Y.distance[k], first),
                            m_ColumnAfter[k] = Slot(y + m_Y.distance[k], first);
                        FoldedPass(static_cast<double*>(out.PixelAddress(m_Bx, y, z, t, c)),
                                   {centre, m_ColumnBefore.data(), m_ColumnAfter.data()}, m_Y, m_W);
                    }
                }
    }

    // Input row r through the row pass into its ring slot.
    KV_VECTOR_BODY void RowPass(int r, int first, int z, int t, int c) {
        using S = QelStoredPixel<T>;
        const S* in = static_cast<const S*>(m_In.PixelAddress(m_Bx - m_X.reach, r, z, t, c));
        const double* line;
        if constexpr (std::is_same_v<T, QelReal>) {
            line = in;
        } else {
            double* l = m_Line.data();
            const std::ptrdiff_t n = m_W + 2 * m_X.reach;
            for (std::ptrdiff_t i = 0; i < n; ++i) l[i] = static_cast<double>(in[i]);
            line = l;
        }
        const double* centre = line + m_X.reach;
        for (std::size_t k = 0; k < m_X.distance.size(); ++k)
            m_RowBefore[k] = centre - m_X.distance[k], m_RowAfter[k] = centre + m_X.distance[k];
        FoldedPass(Slot(r, first), {centre, m_RowBefore.data(), m_RowAfter.data()}, m_X, m_W);
    }

    double* Slot(int row, int first) {
        return m_Ring.data() + static_cast<std::ptrdiff_t>(row - first) % m_Rows * m_W;
    }

    const QelRaster& m_In;
    QelImage<QelReal>& m_Out;
    const FoldedTaps& m_X;
    const FoldedTaps& m_Y;
    int m_Bx = 0;
    std::ptrdiff_t m_W = 0, m_Rows = 0;
    std::vector<double> m_Ring, m_Line;
    std::vector<const double*> m_RowBefore, m_RowAfter, m_ColumnBefore, m_ColumnAfter;
};

// The Gaussian filter of a row-then-column kernel with folded taps, or nothing when its taps do
// not mirror or the image's region is not a box (the caller then convolves).
template <class T>
std::optional<QelImage<QelReal>> FoldedGaussian(const QelImage<T>& image,
                                                const QelKernel<QelReal>& kernel) {
    if (kernel.GetKernels().Size() != 2 || !QelIsRoDRect(image.GetRoD().RoD())) return std::nullopt;
    const QelSubKernel<QelReal>& rowStep = kernel.GetKernels().Front();
    const QelSubKernel<QelReal>* columnStep = nullptr;
    for (const QelSubKernel<QelReal>& s : kernel.GetKernels()) columnStep = &s;
    if (rowStep.GetCSz() != 1 || columnStep->GetCSz() != 1) return std::nullopt;
    const std::optional<FoldedTaps> x = FoldTaps(rowStep, false);
    const std::optional<FoldedTaps> y = FoldTaps(*columnStep, true);
    if (!x || !y) return std::nullopt;
    const QelRoDRef region = columnStep->SymmetricRoD(rowStep.SymmetricRoD(image.GetRoD()));
    QelImage<QelReal> out(region, image.GetCSz(), QelUndefinedPixels<QelReal>());
    if (region.EmptyP()) return out;
    // A band's rows are filtered as in any other band, so small images run as one part.
    QelRunRowBandParts(region, [&](const QelRoDRef& part) {
        if (part.EmptyP()) return;
        FoldedGaussianPart<T>(image, out, *x, *y).Run(part.Rect());
    });
    return out;
}

}  // namespace detail
