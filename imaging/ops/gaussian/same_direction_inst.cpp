/*
 * Computes, for each output pixel, how closely its gradient agrees with its mask neighbours'
 * gradients. SameDirection checks the channel counts and takes the gradient magnitude with
 * QelNorm. It turns the mask's true pixels into two offset lists, one in the gradient raster's
 * layout and one in the magnitude raster's, and shrinks the region so that every neighbour read
 * stays inside. The two public overloads only set the compile-time angle flag, and the macro at
 * the end exports both overloads for every listed pixel type.
 */
#include "imaging/ops/gaussian/same_direction.h"

#include <cmath>
#include <cstdint>

#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/pointwise/byte_norm.h"
#include "services/kernel/exception.h"

namespace {

// |gx(p) gx(q) + gy(p) gy(q)|, exact before the conversion for long (two products of -2^31
// add up to 2^63).
template <class T>
double AbsDot(T ax, T ay, T bx, T by) {
    // Double gradients are multiplied and added directly in double.
    if constexpr (std::is_same_v<T, QelReal>) {
        return std::fabs(ax * bx + ay * by);
    } else {
        const __int128 d = __int128(std::int64_t(ax) * bx) + __int128(std::int64_t(ay) * by);
        // Negating in 128 bits cannot overflow, because |d| is at most 2^63.
        return static_cast<double>(d < 0 ? -d : d);
    }
}

// WithAngle decides at compile time whether terms below cos(angle) are dropped; without it, angle
// and least are never read.
template <bool WithAngle, class T>
QelImage<QelReal> SameDirection(const QelImage<T>& gradient, const QelImage<QelBool>& mask,
                                double threshold, double angle) {
    if (mask.GetCSz() != 1)
        throw KvException("QelSameGradientDirection only allows a mask with one channel");
    if (gradient.GetCSz() != 2)
        throw KvException("QelSameGradientDirection only allows two channels gradient image");
    const QelImage<QelReal> magnitude = QelNorm(gradient);
    QelDisplacementArray dg, dm;
    dg.FromNonZeroPixels(gradient.GetRaster(), mask);
    dm.FromNonZeroPixels(magnitude.GetRaster(), mask);
    const QelRoDRef& e = mask.GetRoD();
    // Each side moves inward by the mask's reach on that side: a mask box from -1 to 1 in x takes
    // one column off each x side, so p + d stays inside for every mask pixel d.
    const QelRoDRef region =
        QelRoDDisplaceSides(gradient.GetRoD(), -e.BeginX(), -e.BeginY(), -e.BeginZ(), -e.BeginT(),
                            -e.EndX(), -e.EndY(), -e.EndZ(), -e.EndT());
    const QelImage<QelReal> result(region, 1, QelUndefinedPixels<QelReal>());
    // Channel stride of the gradient raster, so g[plane] is gy at the pixel whose gx is g[0].
    const std::int64_t plane = gradient.GetRaster().GetChannelSz();
    const double least = WithAngle ? std::cos(angle) : 0.0;
    const std::ptrdiff_t count = dg.GetEnd() - dg.GetStart();
    // Each pixel's sum over the mask in list order, whatever the cut.
    QelRunCutIndependentParts(region, [&](const QelRoDRef& part) {
        for (QelGenericSweep3 s(part, result.GetRaster(), gradient.GetRaster(),
                                magnitude.GetRaster());
             s.GetStart1(); s.Next()) {
            auto* o = static_cast<double*>(s.GetStart1());
            const T* g = static_cast<const T*>(s.GetStart2());
            const double* mp = static_cast<const double*>(s.GetStart3());
            const std::ptrdiff_t n = QelRunPixels<double>(o, s.GetEnd1());
            for (std::ptrdiff_t k = 0; k < n; ++k, ++g, ++mp) {
                const double m = *mp;
                // The negated >= also sends a NaN magnitude to output 0.
                if (!(m >= threshold)) {
                    o[k] = 0;
                    continue;
                }
                double sum = 0;
                for (std::ptrdiff_t j = 0; j < count; ++j) {
                    // dm and dg list the same neighbours in the same order, so index j names one
                    // neighbour in both rasters.
                    const double mq = mp[dm.GetStart()[j]];
                    if (!(mq >= threshold)) continue;
                    const T* q = g + dg.GetStart()[j];
                    // Example: g(p) = (3,4) with m = 5 and g(q) = (-6,-8) with mq = 10 give |-18 -
                    // 32| / 50 = 1, so opposite gradients agree fully.
                    const double term = AbsDot(g[0], g[plane], q[0], q[plane]) / (mq * m);
                    if (!WithAngle || term >= least) sum += term;
                }
                // An output pixel with no neighbour at or above the threshold gets 0.
                o[k] = sum;
            }
        }
    });
    return result;
}

}  // namespace

template <QelPixelOf<QelSameDirectionPixels> T>
QelImage<QelReal> QelSameGradientDirection(const QelImage<T>& gradient,
                                           const QelImage<QelBool>& mask, double threshold) {
    return SameDirection<false>(gradient, mask, threshold, 0.0);
}

template <QelPixelOf<QelSameDirectionPixels> T>
QelImage<QelReal> QelSameGradientDirection(const QelImage<T>& gradient,
                                           const QelImage<QelBool>& mask, double threshold,
                                           double angle) {
    return SameDirection<true>(gradient, mask, threshold, angle);
}

// Explicit instantiations of both overloads for one gradient pixel type.
#define QEL_INSTANTIATE_SAME_DIRECTION(T)                                                  \
    template QelImage<QelReal> QelSameGradientDirection(const QelImage<T>&,                \
                                                        const QelImage<QelBool>&, double); \
    template QelImage<QelReal> QelSameGradientDirection(const QelImage<T>&,                \
                                                        const QelImage<QelBool>&, double, double);
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_SAME_DIRECTION, QEL_SAME_DIRECTION_PIXELS)
