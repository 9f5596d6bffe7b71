// The fits of extension_fit.h; only the extension_inst_*.cpp files include this file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "imaging/core/convert.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/gaussian/kernels.h"
#include "imaging/ops/geometry/extension_fit.h"
#include "imaging/ops/stats/sums.h"
#include "matrix/linalg.h"

namespace detail {

// The band's points in sweep order with the image's values there.
template <class T>
FitBand CollectFitBand(const QelImage<T>& image, const QelImage<QelBool>& mask,
                       const QelRoDRef& region, int radius) {
    using S = QelStoredPixel<T>;
    // The band is already cut to R, so this count and the sweep below cover the same pixels.
    const QelImage<QelBool> band = FitBandMask(mask, region, radius);
    // The count of true band pixels sizes both arrays before the sweep appends to them.
    const unsigned int n = static_cast<unsigned int>(QelSum<QelLong>(band));
    FitBand fit;
    fit.points.Reserve(n);
    fit.values.Reserve(n);
    // Points and values are appended together, so index i of one pairs with index i of the other;
    // the solve and the weighted sums rely on that.
    for (QelGenericSweepCoords2 s(region, band.GetRaster(), image.GetRaster()); s.GetStart1();
         s.Next()) {
        const unsigned char* b = static_cast<const unsigned char*>(s.GetStart1());
        const S* in = static_cast<const S*>(s.GetStart2());
        const std::ptrdiff_t count = QelRunPixels<unsigned char>(b, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < count; ++k)
            if (b[k]) {
                // A run starts at the sweep's X, so pixel k of the run lies at X + k.
                fit.points.Put({s.GetX() + int(k), s.GetY(), s.GetZ(), s.GetT()});
                fit.values.Put(ExtensionValue<T>(in[k]));
            }
    }
    return fit;
}

// The result on R: defined pixels copy the image, undefined ones take value(p) converted.
template <class T, class Value>
QelImage<T> FitResult(const QelImage<T>& image, const QelImage<QelBool>& mask,
                      const QelRoDRef& region, const Value& value) {
    using S = QelStoredPixel<T>;
    QelImage<T> result(region, 1, QelUndefinedPixels<T>());
    for (QelGenericSweepCoords3 s(region, result.GetRaster(), image.GetRaster(), mask.GetRaster());
         s.GetStart1(); s.Next()) {
        S* r = static_cast<S*>(s.GetStart1());
        const S* in = static_cast<const S*>(s.GetStart2());
        const unsigned char* m = static_cast<const unsigned char*>(s.GetStart3());
        const std::ptrdiff_t count = QelRunPixels<S>(r, s.GetEnd1());
        // Only mask-true pixels call value, so the cost grows with the count of undefined pixels
        // times the band size.
        for (std::ptrdiff_t k = 0; k < count; ++k)
            r[k] = m[k] ? ExtendedPixel<T>(value(
                              QelBasePoint<int>{s.GetX() + int(k), s.GetY(), s.GetZ(), s.GetT()}))
                        : in[k];
    }
    return result;
}

}  // namespace detail

template <QelPixelOf<QelExtendPixels> T>
QelImage<T> QelExtendLinear(const QelImage<T>& image, const QelImage<QelBool>& mask, int radius) {
    using namespace detail;
    CheckFitChannels(image.GetCSz(), mask.GetCSz(), "QelExtendLinear");
    const QelRoDRef region = QelRoDIntersection(image.GetRoD(), mask.GetRoD());
    const FitBand band = CollectFitBand(image, mask, region, radius);
    const int n = static_cast<int>(band.points.GetLength());
    const QelBasePoint<int>* p = band.points.GetStart();
    // An empty band has no system: every undefined pixel takes the empty sum, 0.
    std::vector<double> w(n);
    // The weights solve sum_j w_j |p_i - p_j| = v_i, so the interpolant reproduces each band
    // value: two points 3 apart with values 1 and 4 give w = 4/3 and 1/3, and a point 1 from the
    // first on their line gets 4/3 + 2/3 = 2.
    if (n > 0) {
        // The dense matrix holds n squared entries: a band of 1000 pixels already needs a million.
        KvMatrix a(n, n), b(n, 1);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) a(i, j) = FitDistance(p[i], p[j]);
            b(i, 0) = band.values[i];
        }
        const KvMatrix solved = KvSolveGauss(a, b);
        for (int j = 0; j < n; ++j) w[j] = solved(j, 0);
    }
    // The lambda reads w and the band's points by reference; both outlive FitResult, which calls
    // it.
    return FitResult(image, mask, region, [&](const QelBasePoint<int>& q) {
        double s = 0.0;
        for (int j = 0; j < n; ++j) s += w[j] * FitDistance(q, p[j]);
        return s;
    });
}

template <QelPixelOf<QelExtendPixels> T>
QelImage<T> QelExtendGauss(const QelImage<T>& image, const QelImage<QelBool>& mask, int radius,
                           double sigma) {
    using namespace detail;
    CheckFitChannels(image.GetCSz(), mask.GetCSz(), "QelExtendGauss");
    const QelRoDRef region = QelRoDIntersection(image.GetRoD(), mask.GetRoD());
    // Every coordinate difference inside R has a kernel value.
    const int r =
        region.EmptyP()
            ? 0
            : std::max({region.RoDXSz(), region.RoDYSz(), region.RoDZSz(), region.RoDTSz()});
    const QelImage<QelReal> kernel = QelGaussianX(sigma, r);
    const double* g = &kernel(0, 0, 0, 0, 0);  // g[k] is the kernel's value at offset k
    const FitBand band = CollectFitBand(image, mask, region, radius);
    const int n = static_cast<int>(band.points.GetLength());
    const QelBasePoint<int>* p = band.points.GetStart();
    const double* v = band.values.GetStart();
    return FitResult(image, mask, region, [&](const QelBasePoint<int>& q) {
        double sc = 0.0, sv = 0.0;
        for (int j = 0; j < n; ++j) {
            // The Gaussian of the squared distance factors into one per axis, so the product of
            // the four one-dimensional values weighs band point j; any constant scale of the
            // kernel cancels in sv / sc.
            const double c =
                ((g[p[j].x - q.x] * g[p[j].y - q.y]) * g[p[j].z - q.z]) * g[p[j].t - q.t];
            sc += c;
            sv += c * v[j];
        }
        // An empty band leaves sc at 0 and the ratio not-a-number, which ExtendedPixel stores as 0
        // or false; double keeps it.
        return sv / sc;
    });
}

// Expands to the explicit instantiations of both fits for one pixel type T.
#define QEL_INSTANTIATE_EXTEND_FIT(T)                                                           \
    template QelImage<T> QelExtendLinear<T>(const QelImage<T>&, const QelImage<QelBool>&, int); \
    template QelImage<T> QelExtendGauss<T>(const QelImage<T>&, const QelImage<QelBool>&, int,   \
                                           double)
