// Integral and running-sum images, compiled by accum_inst.cpp only.
#pragma once

#include <algorithm>
#include <cstddef>

#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/convolution/accum.h"
#include "imaging/ops/convolution/shared_window_rows.h"
#include "services/kernel/exception.h"
#include "services/kernel/task.h"

namespace detail {

// out[0] = 0 and out[1 + k] = above[k] + (in[0] + ... + in[k]), for the n pixels of an input
// row; without a row above, the running sum itself.
template <class R, class S>
void RunningRow(R* __restrict out, const S* __restrict in, std::ptrdiff_t n,
                const R* __restrict above = nullptr) {
    WindowAcc<R> s{};
    out[0] = R{};
    if (above) {
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            s += WindowTerm<R>(in[k]);
            out[1 + k] = static_cast<R>(static_cast<WindowAcc<R>>(above[k]) + s);
        }
    } else {
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            s += WindowTerm<R>(in[k]);
            out[1 + k] = static_cast<R>(s);
        }
    }
}

// Rows [0, N) of an integral image at once: out[r][0] = 0 and out[r][1 + k] = up + (in[r][0] +
// ... + in[r][k]), up being above[k] for row 0 (nothing without a row above: the running sum
// itself) and row r - 1's result for the others. Each row adds in its own order, as RunningRow
// does; the rows' running sums are independent chains that overlap (a floating running sum
// waits on the latency of each addition).
template <int N, bool Above, class R, class S>
void RunningRows(R* const* out, const S* const* in, std::ptrdiff_t n, const R* __restrict above) {
    using Acc = WindowAcc<R>;
    R* __restrict o[N];
    const S* __restrict p[N];
    Acc s[N];
    for (int r = 0; r < N; ++r) o[r] = out[r], p[r] = in[r], s[r] = Acc{}, o[r][0] = R{};
    for (std::ptrdiff_t k = 0; k < n; ++k) {
        R up{};
        for (int r = 0; r < N; ++r) {
            s[r] += WindowTerm<R>(p[r][k]);
            if (Above || r > 0)
                up = static_cast<R>(static_cast<Acc>(r == 0 ? above[k] : up) + s[r]);
            else
                up = static_cast<R>(s[r]);
            o[r][1 + k] = up;
        }
    }
}

}  // namespace detail

// Running sums along x over its part of the result (whole rows). Each row's sum runs from its
// own first pixel, so bands of whole rows give the same bits however they are cut.
template <class R, class T>
class CTaskXAccumImage : public QelTask {
public:
    static constexpr bool RowBandsIndependent = true;
    QelImage<R>* result = nullptr;
    const QelImage<T>* image = nullptr;

    void Execute() override {
        using S = QelStoredPixel<T>;
        const QelRaster& in = image->GetRaster();
        for (QelGenericSweepCoords1 s(GetPart(), result->GetRaster()); s.GetStart1(); s.Next()) {
            R* o = static_cast<R*>(s.GetStart1());
            const std::ptrdiff_t n = QelRunPixels<R>(o, s.GetEnd1()) - 1;
            const S* row = static_cast<const S*>(
                in.PixelAddress(s.GetX() + 1, s.GetY(), s.GetZ(), s.GetT(), s.GetC()));
            detail::RunningRow<R>(o, row, n);
        }
    }
};

template <class R, QelSumPixel<R> T>
requires QelPixelOf<T, QelAccumPixels> QelImage<R> QelAccumImage(const QelImage<T>& image) {
    using S = QelStoredPixel<T>;
    const QelRoDRef& rod = image.GetRoD();
    if (!QelIsRoDRect(rod.RoD()) || rod.EmptyP() || rod.RoD().RoDZSz() != 1 ||
        rod.RoD().RoDTSz() != 1)
        throw KvException("QelAccumImage only allows 2D rectangular images");
    const QelRect box = rod.Rect();
    QelImage<R> result(QelRoDDisplaceSides(rod, -1, -1, 0, 0, 0, 0, 0, 0), image.GetCSz(),
                       QelUndefinedPixels<R>());
    const QelRaster& out = result.GetRaster();
    const QelRaster& in = image.GetRaster();
    const std::ptrdiff_t w = static_cast<std::ptrdiff_t>(box.EndX) - box.BeginX + 1;
    for (int c = 0; c < image.GetCSz(); ++c) {
        R* zero = static_cast<R*>(
            out.PixelAddress(box.BeginX - 1, box.BeginY - 1, box.BeginZ, box.BeginT, c));
        std::fill(zero, zero + w + 1, R{});
        const auto outRow = [&](int y) {
            return static_cast<R*>(out.PixelAddress(box.BeginX - 1, y, box.BeginZ, box.BeginT, c));
        };
        const auto inRow = [&](int y) {
            return static_cast<const S*>(in.PixelAddress(box.BeginX, y, box.BeginZ, box.BeginT, c));
        };
        // Four rows at a time, each adding the one above: result(x, y) = result(x, y - 1) + s.
        constexpr int Rows = 4;
        int y = box.BeginY;
        for (; y + Rows - 1 <= box.EndY; y += Rows) {
            R* o[Rows];
            const S* p[Rows];
            for (int r = 0; r < Rows; ++r) o[r] = outRow(y + r), p[r] = inRow(y + r);
            if (y == box.BeginY)
                detail::RunningRows<Rows, false>(o, p, w, static_cast<const R*>(nullptr));
            else
                detail::RunningRows<Rows, true>(o, p, w, outRow(y - 1) + 1);
        }
        for (; y <= box.EndY; ++y)
            detail::RunningRow<R>(outRow(y), inRow(y), w,
                                  y == box.BeginY ? nullptr : outRow(y - 1) + 1);
    }
    return result;
}

template <class R, QelSumPixel<R> T>
requires QelPixelOf<T, QelAccumPixels> QelImage<R> QelXAccumImage(const QelImage<T>& image) {
    const QelRoDRef& rod = image.GetRoD();
    QelImage<R> result(QelRoDDisplaceSides(rod, -1, 0, 0, 0, 0, 0, 0, 0), image.GetCSz(),
                       QelUndefinedPixels<R>());
    if (!QelIsRoDRect(rod.RoD()))
        throw KvException("QelXAccumImage only allows rectangular images");
    const QelRoDRef& region = result.GetRoD();
    if (region.EmptyP()) return result;
    const QelRegionOfDefinition& r = region.RoD();
    // Too few rows, planes and frames to cut without cutting rows: one task.
    const int n = KvTask::GetNParts();
    QelTaskArray<CTaskXAccumImage<R, T>> tasks(
        r.RoDYSz() < n && r.RoDZSz() < n && r.RoDTSz() < n ? 1 : n);
    tasks.Run(
        region, [&](CTaskXAccumImage<R, T>& task) { task.result = &result, task.image = &image; },
        QelPartCut::Horizontal);
    return result;
}

template <class R, QelSumPixel<R> T>
requires QelPixelOf<T, QelAccumPixels> QelImage<R> QelYAccumImage(const QelImage<T>& image) {
    using S = QelStoredPixel<T>;
    using Acc = detail::WindowAcc<R>;
    const QelRoDRef& rod = image.GetRoD();
    QelImage<R> result(QelRoDDisplaceSides(rod, 0, -1, 0, 0, 0, 0, 0, 0), image.GetCSz(),
                       QelUndefinedPixels<R>());
    if (!QelIsRoDRect(rod.RoD()))
        throw KvException("QelYAccumImage only allows rectangular images");
    if (result.GetRoD().EmptyP()) return result;
    const QelRect box = rod.Rect();
    const QelRaster& out = result.GetRaster();
    const QelRaster& in = image.GetRaster();
    const std::ptrdiff_t w = static_cast<std::ptrdiff_t>(box.EndX) - box.BeginX + 1;
    // Row after row: each column keeps its order of additions.
    for (int c = 0; c < image.GetCSz(); ++c)
        for (int t = box.BeginT; t <= box.EndT; ++t)
            for (int z = box.BeginZ; z <= box.EndZ; ++z) {
                R* above = static_cast<R*>(out.PixelAddress(box.BeginX, box.BeginY - 1, z, t, c));
                std::fill(above, above + w, R{});
                for (int y = box.BeginY; y <= box.EndY; ++y) {
                    R* __restrict o = static_cast<R*>(out.PixelAddress(box.BeginX, y, z, t, c));
                    const S* row = static_cast<const S*>(in.PixelAddress(box.BeginX, y, z, t, c));
                    if (y == box.BeginY)
                        for (std::ptrdiff_t k = 0; k < w; ++k)
                            o[k] = static_cast<R>(detail::WindowTerm<R>(row[k]));
                    else
                        for (std::ptrdiff_t k = 0; k < w; ++k)
                            o[k] = static_cast<R>(static_cast<Acc>(above[k]) +
                                                  detail::WindowTerm<R>(row[k]));
                    above = o;
                }
            }
    return result;
}

#define QEL_INSTANTIATE_ACCUM(T)                                                               \
    template QelImage<QelSumResult<T>> QelAccumImage<QelSumResult<T>, T>(const QelImage<T>&);  \
    template QelImage<QelSumResult<T>> QelXAccumImage<QelSumResult<T>, T>(const QelImage<T>&); \
    template QelImage<QelSumResult<T>> QelYAccumImage<QelSumResult<T>, T>(const QelImage<T>&)
