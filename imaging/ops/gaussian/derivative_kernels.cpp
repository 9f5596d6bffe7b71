/*
 * Builds kernel images of Gaussian derivatives and of the Laplacian of a Gaussian. Each builder
 * tests its inputs in a fixed sequence: negative sigma and radius first, then the radius rule of
 * DerivativeRadius, then the derivative order, then sigma 0. Which message a bad call gets depends
 * on that sequence. One-axis kernels sample a Factor at integer positions along one axis through
 * the GaussianAxis helpers. The oriented and rotated kernels sample Factor at each pixel's rotated
 * coordinates u and v, and the one-sided variants then subtract the box mean. An angle of exactly
 * 0 goes to the separable outer product of two one-axis kernels.
 */
#include "imaging/ops/gaussian/derivative_kernels.h"

#include <cmath>
#include <cstdlib>

#include "imaging/ops/arith/additive.h"
#include "imaging/ops/gaussian/kernels.h"
#include "imaging/ops/stats/sums.h"
#include "services/kernel/exception.h"

namespace {

using detail::GaussianAxis;

// One derivative factor G_n(s) for a sigma above 0, or the unit impulse of order 0 for sigma 0
// (the callers refuse sigma 0 with a higher order).
class Factor {
public:
    // Precomputes the header's A, B, C and D for this sigma. With sigma 0 they are never read,
    // because operator() returns the impulse value first.
    Factor(int n, double sigma) : m_N(n), m_Sigma(sigma) {
        const double s = sigma;
        m_A = 0.3989422804014327 / s;
        m_B = 1 / ((s + s) * s);
        m_C = -1.0 / (s * 2.5066282746310002 * s * s);
        m_D = 1.4142135623730951 / (s * 3.5449077018110318 * s * s * s * s);
    }
    // Callers test the order before the first call, so the default branch only sees order 2. The
    // order-1 factor is 0 at s = 0, so an order-1 kernel always has a zero centre.
    double operator()(double s) const {
        if (m_Sigma == 0) return s == 0 ? 1.0 : 0.0;
        switch (m_N) {
            case 0:
                return std::exp(-(s * s) * m_B) * m_A;
            case 1:
                return std::exp(-(s * s) * m_B) * (s * m_C);
            default:
                // The exponent's 0.5/(σ²) is the same quantity as m_B, 1/(2σ²).
                return std::exp(-(s * s) * (0.5 / (m_Sigma * m_Sigma))) *
                       ((s * s - m_Sigma * m_Sigma) * m_D);
        }
    }

private:
    int m_N;
    double m_Sigma, m_A = 0, m_B = 0, m_C = 0, m_D = 0;
};

bool ValidOrder(int n) {
    return n >= 0 && n <= 2;
}

// The derivative radius rule: r = 0 from the rule is raised to 1 when raise is true, and sigma
// must then be above 0.
int DerivativeRadius(const char* name, double sigma, int radius, bool raise,
                     const char* sigmaZeroMessage) {
    int r = detail::GaussianRadius(name, sigma, radius);
    // The radius == 0 test keeps an explicit radius from ever being raised. Example: order 1 with
    // a sigma whose rule gives 0 yields r = 1, a three-tap kernel; with sigma 0 the same case
    // throws instead.
    if (r == 0 && radius == 0 && raise) {
        r = 1;
        // Because this throws here, sigma 0 with no radius and an order above 0 fails before the
        // order test runs. An order such as 5 with sigma 0 and radius 0 therefore reports the
        // sigma message, not the order message.
        if (sigma == 0) throw KvException("%s", sigmaZeroMessage);
    }
    return r;
}

struct AxisNames {
    const char* name;
    const char* sigmaZero;
    const char* order;
};
// AxisDerivative indexes this table by the integer value of the axis, so each row must sit at the
// index of the axis its names belong to.
constexpr AxisNames kAxisNames[] = {
    {"QelGaussianX_D", "QelGaussianX_D: Sigma 0 not allowed",
     "QelGaussianX_D only accept derivatives of orden 0,1 or 2 (nd=%d)"},
    {"QelGaussianY_D", "QelGaussianY_D: Sigma 0 not allowed",
     "QelGaussianY_D only accept derivatives of orden 0,1 or 2 (nd=%d)"},
    {"QelGaussianZ_D", "QelGaussianZ_D: Sigma 0 not allowed",
     "QelGaussianZ_D only accept derivatives of orden 0,1 or 2 (nd=%d)"},
    {"QelGaussianT_D", "QelGaussianT_D: Sigma 0 not allowed",
     "QelGaussianT_D only accept derivatives of orden 0,1 or 2 (nd=%d)"},
};

// Error sequence: negative sigma (NaN also fails the >= test), negative radius, the radius rule
// (which may refuse sigma 0), the order, and finally sigma 0 with an explicit radius.
QelImage<QelReal> AxisDerivative(GaussianAxis axis, double sigma, int nd, int radius) {
    const AxisNames& names = kAxisNames[static_cast<int>(axis)];
    if (!(sigma >= 0)) throw KvException("%s: Sigma negative not allowed", names.name);
    if (radius < 0) throw KvException("%s: Radius negative not allowed", names.name);
    const int r = DerivativeRadius(names.name, sigma, radius, nd > 0, names.sigmaZero);
    QelImage<QelReal> kernel(detail::GaussianAxisBox(axis, r), 1, 0.0);
    if (!ValidOrder(nd)) throw KvException(names.order, nd);
    if (sigma == 0 && nd > 0) throw KvException("%s", names.sigmaZero);
    // Without this case g(0) would give A, not 1. The case also covers a positive sigma whose rule
    // gives radius 0, since order 0 is never raised.
    if (nd == 0 && r == 0) {
        detail::GaussianAxisPixel(kernel, axis, 0) = 1.0;
        return kernel;
    }
    const Factor g(nd, sigma);
    // Samples at integer positions only. Example: order 1, r 1 gives g(-1), 0, g(1), where g(1) is
    // negative and g(-1) is its opposite.
    for (int i = -r; i <= r; ++i) detail::GaussianAxisPixel(kernel, axis, i) = g(i);
    return kernel;
}

enum class Side { Both, Left, Right };

QelImage<QelReal> Oriented(double sigma, int nd, double angle, double halfWidth, int radius,
                           Side side) {
    const char* name = "QelGaussianX_D";
    if (!(sigma >= 0)) throw KvException("QelGaussianX_D: SigmaX negative not allowed");
    if (radius < 0) throw KvException("QelGaussianX_D: Radius negative not allowed");
    const int r =
        DerivativeRadius(name, sigma, radius, nd > 0, "QelGaussianX_D: SigmaX 0 not allowed");
    // A zero-filled square over x, y in [-r, r] on one z and t plane; pixels outside the disk or
    // band stay 0.
    QelImage<QelReal> kernel(QelRect{-r, -r, 0, 0, r, r, 0, 0}, 1, 0.0);
    const double s = std::sin(angle), c = std::cos(angle);
    const double r2 = double(r) * r;
    const Factor g(nd, sigma);
    bool tested = false;
    for (int y = -r; y <= r; ++y)
        for (int x = -r; x <= r; ++x) {
            // Compared in double so that squaring a large radius cannot overflow int.
            if (double(x) * x + double(y) * y > r2) continue;
            // |x sin - y cos| is the pixel's distance from the line through the origin along the
            // angle. Example: angle 0, halfWidth 0.5 keeps only row y = 0, where u = x.
            if (std::fabs(x * s - y * c) > halfWidth) continue;
            const double u = x * c + y * s;
            // A pixel with u = 0 passes both one-sided tests.
            if ((side == Side::Left && u > 0) || (side == Side::Right && u < 0)) continue;
            // The order and sigma-0 tests run only when a first pixel is kept. A negative
            // halfWidth keeps none, so it returns an all-zero kernel without any error.
            if (!tested) {
                if (!ValidOrder(nd))
                    throw KvException(
                        "QelGaussianX_D only accept derivatives of orden 0,1 or 2 (ndx=%d)", nd);
                if (sigma == 0 && nd > 0) throw KvException("QelGaussianX_D: SigmaX 0 not allowed");
                tested = true;
            }
            kernel(x, y, 0, 0, 0) = g(u);
        }
    return kernel;
}

// The rotated two-axis kernel over x in [-rx, rx], y in [-ry, ry], with the orders already
// tested; pixels with keep(u) false stay 0.
template <class Keep>
QelImage<QelReal> Rotated(double sigmaX, double sigmaY, int ndx, int ndy, double angle, int rx,
                          int ry, const Keep& keep) {
    const QelImage<QelReal> kernel(QelRect{-rx, -ry, 0, 0, rx, ry, 0, 0}, 1, 0.0);
    const double s = std::sin(angle), c = std::cos(angle);
    const Factor gu(ndx, sigmaX), gv(ndy, sigmaY);
    for (int y = -ry; y <= ry; ++y)
        for (int x = -rx; x <= rx; ++x) {
            // u runs along the angle and v across it; at angle 0, v = -y.
            const double u = x * c + y * s;
            // Dropped pixels skip both factors and keep the 0 fill.
            if (!keep(u)) continue;
            const double v = x * s - y * c;
            kernel(x, y, 0, 0, 0) = gu(u) * gv(v);
        }
    return kernel;
}

void TestOrders2D(int ndx, int ndy) {
    // ndx is tested before ndy, so a call where both are bad reports ndx.
    if (!ValidOrder(ndx))
        throw KvException("QelGaussian2D_D only accept derivatives of orden 0,1 or 2 (ndx=%d)",
                          ndx);
    if (!ValidOrder(ndy))
        throw KvException("QelGaussian2D_D only accept derivatives of orden 0,1 or 2 (ndy=%d)",
                          ndy);
}

// The rotated QelGaussian2D_D with its tests; keep(u) picks the pixels that are computed.
template <class Keep>
QelImage<QelReal> Rotated2D(double sigma, int ndx, int ndy, double angle, int radius,
                            const Keep& keep) {
    const char* name = "QelGaussian2D_D";
    if (!(sigma >= 0)) throw KvException("QelGaussian2D_D: Sigma negative not allowed");
    if (radius < 0) throw KvException("QelGaussian2D_D: Radius negative not allowed");
    // The radius is raised when either order is above 0.
    const int r = DerivativeRadius(name, sigma, radius, ndx > 0 || ndy > 0,
                                   "QelGaussian2D_D: Sigma 0 not allowed");
    TestOrders2D(ndx, ndy);
    // Reached only when the radius rule did not already throw, that is, with an explicit radius or
    // a non-zero rule result.
    if (sigma == 0 && (ndx > 0 || ndy > 0))
        throw KvException("QelGaussian2D_D: Sigma 0 not allowed");
    return Rotated(sigma, sigma, ndx, ndy, angle, r, r, keep);
}

// The one-sided kernels: the kept pixels, then minus the mean over the box.
template <class Keep>
QelImage<QelReal> OneSided(double sigma, int ndx, int ndy, double angle, int radius,
                           const Keep& keep) {
    const QelImage<QelReal> kernel = Rotated2D(sigma, ndx, ndy, angle, radius, keep);
    // Counts every pixel of the box, including the zeroed ones; radius 2 gives 5 × 5 = 25.
    const double n = double(kernel.GetRoD().RoDXSz()) * kernel.GetRoD().RoDYSz();
    const double m = QelSum<QelReal>(kernel) / n;
    // Subtracting m from every pixel makes the sum 0 up to rounding, so the zeroed pixels end as
    // -m.
    return kernel - m;
}

}  // namespace

QelImage<QelReal> QelGaussianX_D(double sigma, int nd, int radius) {
    return AxisDerivative(GaussianAxis::X, sigma, nd, radius);
}
QelImage<QelReal> QelGaussianY_D(double sigma, int nd, int radius) {
    return AxisDerivative(GaussianAxis::Y, sigma, nd, radius);
}
QelImage<QelReal> QelGaussianZ_D(double sigma, int nd, int radius) {
    return AxisDerivative(GaussianAxis::Z, sigma, nd, radius);
}
QelImage<QelReal> QelGaussianT_D(double sigma, int nd, int radius) {
    return AxisDerivative(GaussianAxis::T, sigma, nd, radius);
}

QelImage<QelReal> QelGaussianX_D(double sigma, int nd, double angle, double halfWidth, int radius) {
    return Oriented(sigma, nd, angle, halfWidth, radius, Side::Both);
}
QelImage<QelReal> QelGaussianX_DLeft(double sigma, int nd, double angle, double halfWidth,
                                     int radius) {
    return Oriented(sigma, nd, angle, halfWidth, radius, Side::Left);
}
QelImage<QelReal> QelGaussianX_DRight(double sigma, int nd, double angle, double halfWidth,
                                      int radius) {
    return Oriented(sigma, nd, angle, halfWidth, radius, Side::Right);
}

QelImage<QelReal> QelGaussian2D_D(double sigma, int ndx, int ndy, double angle, int radius) {
    // The separable path tests each axis with the one-axis messages and uses +y rather than the
    // rotated frame's -y.
    if (angle == 0) return QelGaussianXY_D(sigma, sigma, ndx, ndy, radius, radius);
    return Rotated2D(sigma, ndx, ndy, angle, radius, [](double) { return true; });
}

QelImage<QelReal> QelGaussian2D_DL(double sigma, int ndx, int ndy, double angle, int radius) {
    // The cut lies at u = sigma, not at 0. Example: sigma 1.5 keeps u = 1.5 and drops pixels with
    // u of 2 or more.
    return OneSided(sigma, ndx, ndy, angle, radius, [sigma](double u) { return !(u > sigma); });
}
QelImage<QelReal> QelGaussian2D_DR(double sigma, int ndx, int ndy, double angle, int radius) {
    // Mirror of the DL case: pixels with u below -sigma are dropped.
    return OneSided(sigma, ndx, ndy, angle, radius, [sigma](double u) { return !(u < -sigma); });
}

QelImage<QelReal> QelGaussianXY_D(double sigmaX, double sigmaY, int ndx, int ndy, int radiusX,
                                  int radiusY) {
    // gx is built and tested first, so errors on the x axis are reported before errors on the y
    // axis.
    const QelImage<QelReal> gx = QelGaussianX_D(sigmaX, ndx, radiusX);
    const QelImage<QelReal> gy = QelGaussianY_D(sigmaY, ndy, radiusY);
    return detail::GaussianOuterProduct(gx, gy);
}

QelImage<QelReal> QelGaussianXY_D(double sigmaX, double sigmaY, int ndx, int ndy, double angle,
                                  int radiusX, int radiusY) {
    if (angle == 0) return QelGaussianXY_D(sigmaX, sigmaY, ndx, ndy, radiusX, radiusY);
    const char* name = "QelGaussian2D_D";
    if (!(sigmaX >= 0)) throw KvException("QelGaussian2D_D: SigmaX negative not allowed");
    if (!(sigmaY >= 0)) throw KvException("QelGaussian2D_D: SigmaY negative not allowed");
    if (radiusX < 0 || radiusY < 0)
        throw KvException("QelGaussian2D_D: Radius negative not allowed");
    // One shared flag for both axes. If ndy > 0 and the rule gives 0 for sigmaX, rx is raised to
    // 1, and sigmaX 0 is refused even when ndx is 0.
    const bool raise = ndx > 0 || ndy > 0;
    const int rx =
        DerivativeRadius(name, sigmaX, radiusX, raise, "QelGaussian2D_D: SigmaX 0 not allowed");
    const int ry =
        DerivativeRadius(name, sigmaY, radiusY, raise, "QelGaussian2D_D: SigmaY 0 not allowed");
    // Orders are tested only after both radii have been resolved.
    TestOrders2D(ndx, ndy);
    if (sigmaX == 0 && ndx > 0) throw KvException("QelGaussian2D_D: SigmaX 0 not allowed");
    if (sigmaY == 0 && ndy > 0) throw KvException("QelGaussian2D_D: SigmaY 0 not allowed");
    return Rotated(sigmaX, sigmaY, ndx, ndy, angle, rx, ry, [](double) { return true; });
}

QelImage<QelReal> QelLoG2D(double sigma, int radius) {
    // Sigma 0 is refused before any radius check.
    if (sigma == 0) throw KvException("QelLoG2D: Sigma 0 not allowed");
    const int r = radius != 0 ? radius : detail::GaussianRadius("QelLoG2D", sigma, 0);
    // Catches an explicit negative radius and the negative r that radius 0 with sigma -1 or below
    // gets from the rule.
    if (r < 0) throw KvException("QelLoG2D: Radius negative not allowed");
    detail::GaussianRadius("QelLoG2D", sigma, r);  // 2r + 1 must fit 32 bits
    const QelImage<QelReal> kernel(QelRect{-r, -r, 0, 0, r, r, 0, 0}, 1, 0.0);
    const double a = -1.0 / (sigma * 3.141592653589793 * sigma * sigma * sigma);
    // b is 1/(2σ²), so t below is -(x² + y²)/(2σ²).
    const double b = 1 / ((sigma + sigma) * sigma);
    // Computes one quadrant and writes each weight to its four mirror positions.
    for (int y = 0; y <= r; ++y)
        for (int x = 0; x <= r; ++x) {
            double w = a;
            // The centre skips exp; t = 0 would give exp(0)·(0 + 1)·a = a anyway.
            if (x != 0 || y != 0) {
                // Example: sigma 1 at (1, 0): b 0.5, t -0.5, w = e^-0.5 · 0.5 · a.
                const double t = -(double(x) * x + double(y) * y) * b;
                w = std::exp(t) * ((t + 1) * a);
            }
            // On the axes x or y is 0, so the mirrored writes hit the same pixel with the same
            // value.
            kernel(x, y, 0, 0, 0) = w, kernel(-x, y, 0, 0, 0) = w;
            kernel(x, -y, 0, 0, 0) = w, kernel(-x, -y, 0, 0, 0) = w;
        }
    return kernel;
}
