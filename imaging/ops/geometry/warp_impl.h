// The affine and second-order warps of warp.h under the task pattern. Only the warp_inst_*.cpp
// units include this file.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/geometry/result_chunks.h"
#include "imaging/ops/geometry/warp.h"
#include "imaging/ops/geometry/warp_sampling.h"
#include "services/kernel/exception.h"
#include "services/platform/cpu.h"

namespace detail {

// The per-axis tables: X = C[y] + A[x], Y = D[y] + B[x], indexed from the region's begins.
struct AffineTables {
    // The region's first column and row: the tables are indexed by x - bx and y - by.
    int bx = 0, by = 0;
    // a and b hold m00 x and m10 x, one per column; c and d hold m01 y + m02 and m11 y + m12, one
    // per row. For example, with m00 = 2 and the region starting at x = 3, a[0] = 6.
    std::vector<double> a, b, c, d;
};

// Warps one part of the result: per run it adds the row's c and d terms to the column tables' a
// and b terms, so each position costs two additions.
template <class T, bool Linear>
void WarpAffinePart(const QelRoDRef& part, const QelImage<T>& result, const QelImage<T>& input,
                    T fill, const AffineTables& tab) {
    using S = QelStoredPixel<T>;
    const WarpSource<T> source(input);
    const S f = static_cast<S>(fill);
#if defined(__x86_64__)
    // On x86-64 with the widest build available, the nearest rule on a box input goes to the
    // AVX-512 routine; the linear rule and any other input take the generic loop.
    if (WideNearestBox box; !Linear && VectorBuildP(VectorBuild::Widest) && source.WideBox(box)) {
        for (QelGenericSweepCoords1 s(part, result.GetRaster()); s.GetStart1(); s.Next()) {
            S* q = static_cast<S*>(s.GetStart1());
            // GetEnd1 points at the run's last pixel, so the count adds one.
            const std::ptrdiff_t n = static_cast<S*>(s.GetEnd1()) - q + 1;
            // The part lies in the result's region, from which the tables were built, so the row
            // index is in range.
            const std::size_t row = std::size_t(s.GetY() - tab.by);
            // A null origin means plane (z, t) lies outside the input's box, so the whole run
            // takes the fill.
            if (const S* o = source.Origin(s.GetZ(), s.GetT(), s.GetC()))
                avx512::AffineNearest(box, o, tab.a.data() + (s.GetX() - tab.bx),
                                      tab.b.data() + (s.GetX() - tab.bx), tab.c[row], tab.d[row], n,
                                      f, q);
            else
                std::fill(q, q + n, f);
        }
        // Returning here keeps the generic loop from writing the same runs again.
        return;
    }
#endif
    // KV_VECTOR_BODY lets RunWarpLoop run this body in its vector builds, as Sample requires.
    RunWarpLoop([&]() KV_VECTOR_BODY {
        for (QelGenericSweepCoords1 s(part, result.GetRaster()); s.GetStart1(); s.Next()) {
            S* q = static_cast<S*>(s.GetStart1());
            const std::ptrdiff_t n = static_cast<S*>(s.GetEnd1()) - q + 1;
            const std::size_t row = std::size_t(s.GetY() - tab.by);
            const double cy = tab.c[row], dy = tab.d[row];
            // The next row, for Prefetch.
            const bool next = row + 1 < tab.c.size();
            const double cn = next ? tab.c[row + 1] : 0, dn = next ? tab.d[row + 1] : 0;
            const double* a = tab.a.data() + (s.GetX() - tab.bx);
            const double* b = tab.b.data() + (s.GetX() - tab.bx);
            // Positions go to Sample in chunks of at most WarpChunk; for example, a run of 150
            // pixels goes as 64, 64 and 22.
            for (std::ptrdiff_t i = 0; i < n; i += WarpChunk) {
                const int m = static_cast<int>(std::min<std::ptrdiff_t>(WarpChunk, n - i));
                alignas(32) double X[WarpChunk], Y[WarpChunk];
                // The next row's positions fill X and Y first for Prefetch. This row's positions
                // then overwrite them, so one pair of buffers serves both.
                if (WarpSource<T>::Prefetches && next) {
                    for (int k = 0; k < m; ++k) X[k] = cn + a[i + k], Y[k] = dn + b[i + k];
                    source.Prefetch(X, Y, m, s.GetZ(), s.GetT(), s.GetC());
                }
                for (int k = 0; k < m; ++k) X[k] = cy + a[i + k], Y[k] = dy + b[i + k];
                source.template Sample<Linear>(X, Y, m, s.GetZ(), s.GetT(), s.GetC(), f, q + i);
            }
        }
    });
}

// The second-order warp on a part of the result: per run, CX = (m02 y + m04) y + m05, and per
// pixel X = ((m00 x^2 + m01 xy) + m03 x) + CX (Y likewise). x^2 and xy are products of ints,
// rounded once to double: the 64-bit integer product converted gives the same double.
template <class T>
void Warp2DPart(const QelRoDRef& part, const QelImage<T>& result, const QelImage<T>& input,
                const double (*m)[6], bool linear, T fill) {
    using S = QelStoredPixel<T>;
    const WarpSource<T> source(input);
    const S f = static_cast<S>(fill);
#if defined(__x86_64__)
    // This is the same dispatch as the affine part; the wide routine receives the run's y-only
    // terms already computed.
    if (WideNearestBox box; !linear && VectorBuildP(VectorBuild::Widest) && source.WideBox(box)) {
        for (QelGenericSweepCoords1 s(part, result.GetRaster()); s.GetStart1(); s.Next()) {
            S* q = static_cast<S*>(s.GetStart1());
            const std::ptrdiff_t n = static_cast<S*>(s.GetEnd1()) - q + 1;
            const double y = s.GetY();
            if (const S* o = source.Origin(s.GetZ(), s.GetT(), s.GetC()))
                avx512::Warp2DNearest(box, o, m, static_cast<double>(s.GetX()), y,
                                      (m[0][2] * y + m[0][4]) * y + m[0][5],
                                      (m[1][2] * y + m[1][4]) * y + m[1][5], n, f, q);
            else
                std::fill(q, q + n, f);
        }
        return;
    }
#endif
    RunWarpLoop([&]() KV_VECTOR_BODY {
        for (QelGenericSweepCoords1 s(part, result.GetRaster()); s.GetStart1(); s.Next()) {
            S* q = static_cast<S*>(s.GetStart1());
            const std::ptrdiff_t n = static_cast<S*>(s.GetEnd1()) - q + 1;
            const double y = s.GetY();
            // The y-only terms, in Horner form, are computed once per run rather than per pixel.
            const double cx = (m[0][2] * y + m[0][4]) * y + m[0][5];
            const double cy = (m[1][2] * y + m[1][4]) * y + m[1][5];
            // The next row, for Prefetch.
            const double yn = y + 1;
            const double cxn = (m[0][2] * yn + m[0][4]) * yn + m[0][5];
            const double cyn = (m[1][2] * yn + m[1][4]) * yn + m[1][5];
            for (std::ptrdiff_t i = 0; i < n; i += WarpChunk) {
                const int len = static_cast<int>(std::min<std::ptrdiff_t>(WarpChunk, n - i));
                alignas(32) double X[WarpChunk], Y[WarpChunk];
                // The chunk's first x; whole numbers of this size are exact in double, so adding i
                // loses nothing.
                const double x0 = static_cast<double>(s.GetX()) + static_cast<double>(i);
                // The positions of row r, whose terms in y alone are rx and ry.
                const auto positions = [&](double r, double rx, double ry) KV_VECTOR_BODY {
                    for (int k = 0; k < len; ++k) {
                        const double x = x0 + k;  // exact: whole numbers below 2^32
                        const double xx = x * x, xy = x * r;
                        X[k] = ((m[0][0] * xx + m[0][1] * xy) + m[0][3] * x) + rx;
                        Y[k] = ((m[1][0] * xx + m[1][1] * xy) + m[1][3] * x) + ry;
                    }
                };
                // For pixel types that do not prefetch, the next row's positions are never
                // computed.
                if constexpr (WarpSource<T>::Prefetches) {
                    positions(yn, cxn, cyn);
                    source.Prefetch(X, Y, len, s.GetZ(), s.GetT(), s.GetC());
                }
                positions(y, cx, cy);
                // The rule is a runtime flag here, so both Sample forms are compiled into the
                // loop.
                if (linear)
                    source.template Sample<true>(X, Y, len, s.GetZ(), s.GetT(), s.GetC(), f, q + i);
                else
                    source.template Sample<false>(X, Y, len, s.GetZ(), s.GetT(), s.GetC(), f,
                                                  q + i);
            }
        }
    });
}

}  // namespace detail

// The affine task, by sampling rule: CTaskWarpAffine2DNearest and CTaskWarpAffine2DLinear.
template <class T, bool Linear>
class CTaskWarpAffine2D : public QelTask {
public:
    // Every pixel depends only on its own coordinates, whichever task takes it.
    static constexpr bool CutIndependent = true;
    // These are set by QelWarpAffine2D's init lambda and point at its locals, which outlive every
    // task.
    QelImage<T>* result = nullptr;
    const QelImage<T>* input = nullptr;
    T fill{};
    const detail::AffineTables* tables = nullptr;
    detail::ResultChunks* chunks = nullptr;  // taken in turn, whatever the task's part
    void Execute() override {
        // Each chunk the shared ResultChunks hands out is warped with the shared tables.
        chunks->Run(GetPart(), [this](const QelRoDRef& part) {
            detail::WarpAffinePart<T, Linear>(part, *result, *input, fill, *tables);
        });
    }
};
// Names the nearest and linear forms of the task.
template <class T>
using CTaskWarpAffine2DNearest = CTaskWarpAffine2D<T, false>;
template <class T>
using CTaskWarpAffine2DLinear = CTaskWarpAffine2D<T, true>;

template <QelPixelOf<QelWarpPixels> T>
QelImage<T> QelWarpAffine2D(const QelImage<T>& image, const QelRoDRef& region, double m[2][3],
                            QelInterpolation method, T fill) {
    // The result takes the region and the input's channel count; its pixels are left undefined
    // because the warp writes every pixel of the region.
    QelImage<T> result(region, image.GetCSz(), QelUndefinedPixels<T>());
    if (method != QelNearest && method != QelLinear)
        throw KvException("QelWarpAffine2D: Unknown interpolation method");
    // An empty region skips building the tables and running the tasks.
    if (region.EmptyP()) return result;
    const QelRegionOfDefinition& rod = region.RoD();
    detail::AffineTables tab;
    tab.bx = rod.BeginX();
    tab.by = rod.BeginY();
    // The 64-bit counter ends the loop even when EndX is INT32_MAX, where an int would overflow.
    for (std::int64_t x = rod.BeginX(); x <= rod.EndX(); ++x) {
        // For example, columns 10 to 12 with m00 = 0.5 give a = {5, 5.5, 6}.
        tab.a.push_back(double(x) * m[0][0]);
        tab.b.push_back(double(x) * m[1][0]);
    }
    for (std::int64_t y = rod.BeginY(); y <= rod.EndY(); ++y) {
        // The row tables carry the constant terms m02 and m12.
        tab.c.push_back(double(y) * m[0][1] + m[0][2]);
        tab.d.push_back(double(y) * m[1][1] + m[1][2]);
    }
    // All tasks take chunks from this one object in turn, whatever their own part.
    detail::ResultChunks chunks(result.GetRoD());
    // The rule is picked once here, so the per-pixel loops never branch on it.
    if (method == QelNearest) {
        QelRunTasks<CTaskWarpAffine2DNearest<T>>(
            result.GetRoD(), [&](CTaskWarpAffine2DNearest<T>& task) {
                task.result = &result, task.input = &image, task.fill = fill, task.tables = &tab;
                task.chunks = &chunks;
            });
    } else {
        QelRunTasks<CTaskWarpAffine2DLinear<T>>(
            result.GetRoD(), [&](CTaskWarpAffine2DLinear<T>& task) {
                task.result = &result, task.input = &image, task.fill = fill, task.tables = &tab;
                task.chunks = &chunks;
            });
    }
    return result;
}

template <QelPixelOf<QelWarpPixels> T>
QelImage<T> QelWarpAffine2D(const QelImage<T>& image, const QelRoDRef& region, KvMatrix& m,
                            QelInterpolation method, T fill) {
    // Only the first two rows and three columns are read; any further elements are ignored.
    if (m.GetRows() < 2 || m.GetColumns() < 3)
        throw KvException("QelWarpAffine2D: the matrix is %d x %d, it needs 2 x 3 at least",
                          m.GetRows(), m.GetColumns());
    // The elements are copied into a plain array so the double[2][3] form does the work.
    double a[2][3];
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < 3; ++k) a[r][k] = m[r][k];
    return QelWarpAffine2D(image, region, a, method, fill);
}

template <QelPixelOf<QelWarpPixels> T>
QelImage<T> QelWarp2D(const QelImage<T>& image, const QelRoDRef& region, double m[2][6],
                      QelInterpolation method, T fill) {
    QelImage<T> result(region, image.GetCSz(), QelUndefinedPixels<T>());
    if (method != QelNearest && method != QelLinear)
        throw KvException("QelWarp2D: Unknown interpolation method");
    if (region.EmptyP()) return result;
    // Every pixel depends only on its own coordinates: any cut gives the same image.
    detail::ResultChunks chunks(result.GetRoD());
    // Each worker gets its own part; within it, chunks are taken in turn from the shared
    // ResultChunks.
    QelRunCutIndependentParts(result.GetRoD(), [&](const QelRoDRef& own) {
        chunks.Run(own, [&](const QelRoDRef& part) {
            // The rule is passed as a runtime bool, unlike the affine task's template parameter.
            detail::Warp2DPart(part, result, image, m, method == QelLinear, fill);
        });
    });
    return result;
}
