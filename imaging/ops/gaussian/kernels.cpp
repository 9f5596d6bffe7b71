/*
 * Builds one-channel Gaussian convolution kernels over boxes centred on the origin. Gaussian
 * checks sigma and radius, lets GaussianRadius settle the half-width, writes the mirrored samples
 * through GaussianAxisPixel inside the box from GaussianAxisBox, and rescales the result so the
 * weights sum to 1. GaussianInt instead multiplies by an integer scale and widens the radius until
 * the truncated weight drops to zero. The x-y builders make an x kernel, then a y kernel, and
 * multiply them in GaussianOuterProduct. No state is kept between calls.
 */
#include "imaging/ops/gaussian/kernels.h"

#include <cmath>
#include <cstdint>

#include "imaging/core/convert.h"
#include "imaging/ops/arith/multiply.h"
#include "imaging/ops/stats/sums.h"
#include "services/kernel/exception.h"

namespace detail {

// Only the chosen axis gets bounds; the other axes keep the QelRect default. For example, Y with r
// 2 spans y from -2 to 2.
QelRect GaussianAxisBox(GaussianAxis axis, int r) {
    QelRect box;
    switch (axis) {
        case GaussianAxis::X:
            box.BeginX = -r, box.EndX = r;
            break;
        case GaussianAxis::Y:
            box.BeginY = -r, box.EndY = r;
            break;
        case GaussianAxis::Z:
            box.BeginZ = -r, box.EndZ = r;
            break;
        case GaussianAxis::T:
            box.BeginT = -r, box.EndT = r;
            break;
    }
    return box;
}

// An explicit radius is checked and returned first, so only a radius of 0 reaches the rule. Sigma
// 3 gives a rule of 5.0 and r 5; sigma 0.2 gives 0.7 and r 0.
int GaussianRadius(const char* name, double sigma, int radius) {
    // 2r + 1 pixels must be countable in 32 bits.
    constexpr int largest = (INT32_MAX - 1) / 2;
    if (radius > largest) throw KvException("%s: Radius too large", name);
    if (radius > 0) return radius;
    const double rule = 1.5 * sigma + 0.5;
    if (rule <= -1) return -1;
    // The test is written negated so that a NaN or infinite rule throws here instead of reaching
    // the int conversion.
    if (!(rule < largest + 1.0)) throw KvException("%s: Radius too large", name);
    return static_cast<int>(rule);
}

// The x range comes from gx and the y range from gy, with z and t fixed at 0. Row y's weight is
// read once and multiplied into every x sample: 0.25 and 0.5 give 0.125.
QelImage<QelReal> GaussianOuterProduct(const QelImage<QelReal>& gx, const QelImage<QelReal>& gy) {
    const QelRoDRef& rx = gx.GetRoD();
    const QelRoDRef& ry = gy.GetRoD();
    const QelImage<QelReal> kernel(
        QelRect{rx.BeginX(), ry.BeginY(), 0, 0, rx.EndX(), ry.EndY(), 0, 0}, 1, 0.0);
    for (int y = ry.BeginY(); y <= ry.EndY(); ++y) {
        const double wy = gy(0, y, 0, 0, 0);
        for (int x = rx.BeginX(); x <= rx.EndX(); ++x)
            kernel(x, y, 0, 0, 0) = gx(x, 0, 0, 0, 0) * wy;
    }
    return kernel;
}

}  // namespace detail

namespace {

using detail::GaussianAxis;

// Both tables are indexed by the GaussianAxis value in the order X, Y, Z, T, and error messages
// take the builder name from them.
constexpr const char* kNames[] = {"QelGaussianX", "QelGaussianY", "QelGaussianZ", "QelGaussianT"};
constexpr const char* kIntNames[] = {"QelGaussianIntX", "QelGaussianIntY", "QelGaussianIntZ",
                                     "QelGaussianIntT"};

QelImage<QelReal> Gaussian(GaussianAxis axis, double sigma, int radius) {
    const char* name = kNames[static_cast<int>(axis)];
    // Sigma is checked before radius, so sigma -1 with radius -1 reports the sigma message; the
    // negated test also rejects NaN.
    if (!(sigma >= 0)) throw KvException("%s: Sigma negative not allowed", name);
    if (radius < 0) throw KvException("%s: Radius negative not allowed", name);
    const int r = detail::GaussianRadius(name, sigma, radius);
    QelImage<QelReal> raw(detail::GaussianAxisBox(axis, r), 1, 0.0);
    if (r == 0 || sigma == 0) {
        // The unit impulse; sigma 0 would divide by zero.
        detail::GaussianAxisPixel(raw, axis, 0) = 1.0;
        return raw;
    }
    const double a = 0.3989422804014327 / sigma;
    const double b = 1 / ((sigma + sigma) * sigma);
    // Only offsets 1 to r are evaluated and mirrored to -i. The centre gets A directly because
    // exp(0) is 1.
    for (int i = 1; i <= r; ++i) {
        const double di = i;
        const double w = std::exp(-(di * di) * b) * a;
        detail::GaussianAxisPixel(raw, axis, i) = w;
        detail::GaussianAxisPixel(raw, axis, -i) = w;
    }
    detail::GaussianAxisPixel(raw, axis, 0) = a;
    // Dividing by the sum makes the truncated kernel total 1 even though the tails beyond r are
    // cut off.
    const double s = QelSum<QelReal>(raw);
    return raw * (1.0 / s);
}

QelImage<QelLong> GaussianInt(GaussianAxis axis, double sigma, int scale) {
    const char* name = kIntNames[static_cast<int>(axis)];
    if (!(sigma >= 0)) throw KvException("%s: Sigma negative not allowed", name);
    if (scale < 0) throw KvException("%s: Scale negative not allowed", name);
    const double defaultScale = sigma * 10.026513098524001;
    // Only the default scale is range-checked before its int conversion; an explicit scale is used
    // as given.
    if (scale == 0 && !(defaultScale < 2147483648.0))
        throw KvException("%s: Sigma too large", name);
    const int n = scale != 0 ? scale : static_cast<int>(defaultScale);
    // After the checks, sigma 0 returns one pixel holding 1 and ignores the scale, because B would
    // divide by zero.
    if (sigma == 0) return QelImage<QelLong>(detail::GaussianAxisBox(axis, 0), 1, 1);
    const double a = (0.3989422804014327 / sigma) * n;
    const double b = 1 / ((sigma + sigma) * sigma);
    const auto value = [&](int i) {
        const double di = i;
        return detail::TruncateToLong(std::exp(-(di * di) * b) * a);
    };
    int r = 0;
    while (r < (INT32_MAX - 1) / 2 && value(r + 1) != 0) ++r;
    QelImage<QelLong> kernel(detail::GaussianAxisBox(axis, r), 1, 0);
    for (int i = 1; i <= r; ++i) {
        const QelLong v = value(i);
        detail::GaussianAxisPixel(kernel, axis, i) = v;
        detail::GaussianAxisPixel(kernel, axis, -i) = v;
    }
    // The centre holds A truncated, which is the largest entry because exp(0) is 1.
    detail::GaussianAxisPixel(kernel, axis, 0) = value(0);
    return kernel;
}

}  // namespace

QelImage<QelReal> QelGaussianX(double sigma, int radius) {
    return Gaussian(GaussianAxis::X, sigma, radius);
}
QelImage<QelReal> QelGaussianY(double sigma, int radius) {
    return Gaussian(GaussianAxis::Y, sigma, radius);
}
QelImage<QelReal> QelGaussianZ(double sigma, int radius) {
    return Gaussian(GaussianAxis::Z, sigma, radius);
}
QelImage<QelReal> QelGaussianT(double sigma, int radius) {
    return Gaussian(GaussianAxis::T, sigma, radius);
}

QelImage<QelReal> QelGaussian2D(double sigma, int radius) {
    // Uses the same sigma and radius on both axes.
    return QelGaussianXY(sigma, sigma, radius, radius);
}

QelImage<QelReal> QelGaussianXY(double sigmaX, double sigmaY, int radiusX, int radiusY) {
    const QelImage<QelReal> gx = QelGaussianX(sigmaX, radiusX);
    const QelImage<QelReal> gy = QelGaussianY(sigmaY, radiusY);
    return detail::GaussianOuterProduct(gx, gy);
}

QelImage<QelLong> QelGaussianIntX(double sigma, int scale) {
    return GaussianInt(GaussianAxis::X, sigma, scale);
}
QelImage<QelLong> QelGaussianIntY(double sigma, int scale) {
    return GaussianInt(GaussianAxis::Y, sigma, scale);
}
QelImage<QelLong> QelGaussianIntZ(double sigma, int scale) {
    return GaussianInt(GaussianAxis::Z, sigma, scale);
}
QelImage<QelLong> QelGaussianIntT(double sigma, int scale) {
    return GaussianInt(GaussianAxis::T, sigma, scale);
}
