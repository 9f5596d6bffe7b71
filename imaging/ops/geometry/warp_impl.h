// The affine warps of warp.h under the task pattern and the second-order warp on the calling
// thread. Only warp_inst.cpp includes this file.
#pragma once

#include <vector>

#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/geometry/warp.h"
#include "imaging/ops/geometry/warp_sampling.h"
#include "services/exception.h"

namespace detail {

// The per-axis tables: X = C[y] + A[x], Y = D[y] + B[x], indexed from the region's begins.
struct AffineTables {
    int bx = 0, by = 0;
    std::vector<double> a, b, c, d;
};

template <class T, bool Linear>
void WarpAffinePart(const QelRoDRef& part, const QelImage<T>& result, const QelImage<T>& input,
                    T fill, const AffineTables& tab) {
    using S = QelStoredPixel<T>;
    const WarpSource<T> source(input);
    const S f = static_cast<S>(fill);
    for (QelGenericSweepCoords1 s(part, result.GetRaster()); s.GetStart1(); s.Next()) {
        S* q = static_cast<S*>(s.GetStart1());
        S* const last = static_cast<S*>(s.GetEnd1());
        const int z = s.GetZ(), t = s.GetT(), c = s.GetC();
        const double cy = tab.c[std::size_t(s.GetY() - tab.by)];
        const double dy = tab.d[std::size_t(s.GetY() - tab.by)];
        for (std::size_t i = std::size_t(s.GetX() - tab.bx); q <= last; ++q, ++i) {
            const double X = cy + tab.a[i], Y = dy + tab.b[i];
            *q = Linear ? source.Linear(X, Y, z, t, c, f) : source.Nearest(X, Y, z, t, c, f);
        }
    }
}

}  // namespace detail

// The affine task, by sampling rule: CTaskWarpAffine2DNearest and CTaskWarpAffine2DLinear.
template <class T, bool Linear>
class CTaskWarpAffine2D : public QelTask {
public:
    QelImage<T>* result = nullptr;
    const QelImage<T>* input = nullptr;
    T fill{};
    const detail::AffineTables* tables = nullptr;
    void Execute() override {
        detail::WarpAffinePart<T, Linear>(GetPart(), *result, *input, fill, *tables);
    }
};
template <class T>
using CTaskWarpAffine2DNearest = CTaskWarpAffine2D<T, false>;
template <class T>
using CTaskWarpAffine2DLinear = CTaskWarpAffine2D<T, true>;

template <QelPixelOf<QelWarpPixels> T>
QelImage<T> QelWarpAffine2D(const QelImage<T>& image, const QelRoDRef& region, double m[2][3],
                            QelInterpolation method, T fill) {
    QelImage<T> result(region, image.GetCSz(), QelUndefinedPixels<T>());
    if (method != QelNearest && method != QelLinear)
        throw KvException("QelWarpAffine2D: Unknown interpolation method");
    if (region.EmptyP()) return result;
    const QelRegionOfDefinition& rod = region.RoD();
    detail::AffineTables tab;
    tab.bx = rod.BeginX();
    tab.by = rod.BeginY();
    for (std::int64_t x = rod.BeginX(); x <= rod.EndX(); ++x) {
        tab.a.push_back(double(x) * m[0][0]);
        tab.b.push_back(double(x) * m[1][0]);
    }
    for (std::int64_t y = rod.BeginY(); y <= rod.EndY(); ++y) {
        tab.c.push_back(double(y) * m[0][1] + m[0][2]);
        tab.d.push_back(double(y) * m[1][1] + m[1][2]);
    }
    if (method == QelNearest) {
        QelRunTasks<CTaskWarpAffine2DNearest<T>>(
            result.GetRoD(), [&](CTaskWarpAffine2DNearest<T>& task) {
                task.result = &result, task.input = &image, task.fill = fill, task.tables = &tab;
            });
    } else {
        QelRunTasks<CTaskWarpAffine2DLinear<T>>(
            result.GetRoD(), [&](CTaskWarpAffine2DLinear<T>& task) {
                task.result = &result, task.input = &image, task.fill = fill, task.tables = &tab;
            });
    }
    return result;
}

template <QelPixelOf<QelWarpPixels> T>
QelImage<T> QelWarpAffine2D(const QelImage<T>& image, const QelRoDRef& region, KvMatrix& m,
                            QelInterpolation method, T fill) {
    if (m.GetRows() < 2 || m.GetColumns() < 3)
        throw KvException("QelWarpAffine2D: the matrix is %d x %d, it needs 2 x 3 at least",
                          m.GetRows(), m.GetColumns());
    double a[2][3];
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < 3; ++k) a[r][k] = m[r][k];
    return QelWarpAffine2D(image, region, a, method, fill);
}

template <QelPixelOf<QelWarpPixels> T>
QelImage<T> QelWarp2D(const QelImage<T>& image, const QelRoDRef& region, double m[2][6],
                      QelInterpolation method, T fill) {
    using S = QelStoredPixel<T>;
    QelImage<T> result(region, image.GetCSz(), QelUndefinedPixels<T>());
    if (method != QelNearest && method != QelLinear)
        throw KvException("QelWarp2D: Unknown interpolation method");
    if (region.EmptyP()) return result;
    const detail::WarpSource<T> source(image);
    const S f = static_cast<S>(fill);
    const bool linear = method == QelLinear;
    for (QelGenericSweepCoords1 s(region, result.GetRaster()); s.GetStart1(); s.Next()) {
        S* q = static_cast<S*>(s.GetStart1());
        S* const last = static_cast<S*>(s.GetEnd1());
        const int z = s.GetZ(), t = s.GetT(), c = s.GetC();
        const double y = s.GetY();
        const double cx = (m[0][2] * y + m[0][4]) * y + m[0][5];
        const double cy = (m[1][2] * y + m[1][4]) * y + m[1][5];
        // x * x and x * y are exact integers: 64 bits, where 32 would wrap.
        const std::int64_t iy = s.GetY();
        for (std::int64_t x = s.GetX(); q <= last; ++q, ++x) {
            const double xx = static_cast<double>(x * x), xy = static_cast<double>(x * iy);
            const double dx = static_cast<double>(x);
            const double X = ((m[0][0] * xx + m[0][1] * xy) + m[0][3] * dx) + cx;
            const double Y = ((m[1][0] * xx + m[1][1] * xy) + m[1][3] * dx) + cy;
            *q = linear ? source.Linear(X, Y, z, t, c, f) : source.Nearest(X, Y, z, t, c, f);
        }
    }
    return result;
}
