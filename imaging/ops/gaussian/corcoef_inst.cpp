/*
 * Builds the coefficient map from double copies of both images. It takes window means and window
 * sums of squares over the pattern's region, and the convolution with the reflected pattern for
 * the cross term. One parallel pass then brings every quotient into [-1, 1] or sets it to -1.0.
 */
#include "imaging/ops/gaussian/corcoef.h"

#include <cmath>

#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/arith/additive.h"
#include "imaging/ops/arith/divide.h"
#include "imaging/ops/arith/multiply.h"
#include "imaging/ops/convolution/conv.h"
#include "imaging/ops/convolution/window_sum.h"
#include "imaging/ops/gaussian/gaussian_filters.h"
#include "imaging/ops/geometry/symmetry.h"
#include "imaging/ops/pointwise/sqr.h"
#include "imaging/ops/stats/sums.h"

template <QelPixelOf<QelCorCoefPixels> T>
QelImage<QelReal> QelCorCoef(const QelImage<T>& image, const QelImage<T>& pattern) {
    const double n = pattern.GetRoD().NPixels();
    const QelImage<QelReal> reflected = detail::GaussianAsDouble(QelSymmetry(pattern));
    const QelImage<QelReal> id = detail::GaussianAsDouble(image);
    const QelImage<QelReal> mean = QelSum<QelReal>(id, pattern.GetRoD()) / n;
    const double mp = QelSum<QelReal>(reflected) / n;
    const double spread = std::sqrt(QelSum<QelReal>(QelSqr<QelReal, QelReal>(reflected - mp)));
    QelImage<QelReal> denominator;
    {
        // s2 - nm2 is the window's Σ(I - M)². Example: a window of 1, 2, 3 gives S2 = 14 and N M²
        // = 12, so the spread is 2.
        const QelImage<QelReal> nm2 = n * QelSqr<QelReal, QelReal>(mean);
        const QelImage<QelReal> s2 =
            QelSum<QelReal>(QelSqr<QelReal, QelReal>(id), pattern.GetRoD());
        denominator = QelSqrt(s2 - nm2) * spread;
    }
    const QelImage<QelReal> numerator = QelConv(id, reflected) - (mp * n) * mean;
    // A window without spread gives a zero denominator, hence NaN or an infinity; the pass below
    // turns those into -1.0.
    const QelImage<QelReal> r = numerator / denominator;
    const QelImage<QelReal> result(r.GetRoD(), r.GetCSz(), QelUndefinedPixels<QelReal>());
    // Pixel by pixel.
    QelRunCutIndependentParts(result.GetRoD(), [&](const QelRoDRef& part) {
        for (QelGenericSweep2 s(part, result.GetRaster(), r.GetRaster()); s.GetStart1(); s.Next()) {
            auto* o = static_cast<double*>(s.GetStart1());
            const auto* q = static_cast<const double*>(s.GetStart2());
            const std::ptrdiff_t count = QelRunPixels<double>(o, s.GetEnd1());
            // Example: 1.0000005 becomes 1.0, while 1.01 and NaN become -1.0.
            for (std::ptrdiff_t k = 0; k < count; ++k) o[k] = detail::CorrelationCoefficient(q[k]);
        }
    });
    return result;
}

#define QEL_INSTANTIATE_CORCOEF(T) \
    template QelImage<QelReal> QelCorCoef(const QelImage<T>&, const QelImage<T>&);
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_CORCOEF, QEL_CORCOEF_PIXELS)
