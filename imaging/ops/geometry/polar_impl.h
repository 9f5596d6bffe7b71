// The polar transforms of polar.h under the task pattern. Only polar_inst.cpp includes this
// file.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/geometry/polar.h"
#include "imaging/ops/geometry/warp_sampling.h"
#include "services/exception.h"
#include "services/platform/cpu.h"

namespace detail {

inline constexpr double kPolarPi = 3.141592653589793;
inline constexpr double kPolarTwoPi = 6.283185307179586;

// The polar linear rule at (P, Q) of the source's plane z = t = 0, channel c: the warps' linear
// value when the whole cell is inside, else the first of its pixels that is, else the fill.
template <class T>
QelStoredPixel<T> PolarLinear(const WarpSource<T>& source, double P, double Q, int c,
                              QelStoredPixel<T> fill) {
    int p0, q0;
    if (!TruncatedInt(P, p0) || !TruncatedInt(Q, q0)) return fill;
    const std::int64_t p1 = P >= 0 ? std::int64_t(p0) + 1 : std::int64_t(p0) - 1;
    const std::int64_t q1 = Q >= 0 ? std::int64_t(q0) + 1 : std::int64_t(q0) - 1;
    auto inside = [&](std::int64_t x, std::int64_t y) {
        return x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX &&
               source.Inside(int(x), int(y), 0, 0);
    };
    const bool i00 = inside(p0, q0), i10 = inside(p1, q0), i01 = inside(p0, q1),
               i11 = inside(p1, q1);
    if (i00 && i10 && i01 && i11) {
        int x0 = 0, y0 = 0;
        WarpSource<T>::Cell(P, x0);
        WarpSource<T>::Cell(Q, y0);
        return WarpSource<T>::Converted(source.Bilinear(P, Q, x0, y0, 0, 0, c));
    }
    if (i00) return source.At(p0, q0, 0, 0, c);
    if (i10) return source.At(int(p1), q0, 0, 0, c);
    if (i01) return source.At(p0, int(q1), 0, 0, c);
    if (i11) return source.At(int(p1), int(q1), 0, 0, c);
    return fill;
}

// The rule at the run's m <= WarpChunk positions (X[k], Y[k]) of the source's plane z = t = 0,
// channel c, into q[0..m).
template <class T>
[[gnu::always_inline]] inline void PolarSample(const WarpSource<T>& source, bool linear,
                                               const double* X, const double* Y, int m, int c,
                                               QelStoredPixel<T> fill, QelStoredPixel<T>* q) {
    if (!linear) {
        source.template Sample<false>(X, Y, m, 0, 0, c, fill, q);
    } else if (!source.IsBox()) {
        for (int k = 0; k < m; ++k) q[k] = PolarLinear(source, X[k], Y[k], c, fill);
    } else {
        // A whole cell inside is the warps' linear rule (the same four pixels); the others
        // take the border rule.
        source.template Sample<true>(X, Y, m, 0, 0, c, fill, q, [&](int k) {
            return PolarLinear(source, X[k], Y[k], c, fill);
        });
    }
}

// Fills a part of a polar transform's result: for each run, the source position of every
// pixel by pos(x, y, X, Y, n) for the run's n <= WarpChunk pixels from (x, y), then the rule.
template <class T, class Positions>
void PolarPart(const QelRoDRef& part, const QelImage<T>& result, const WarpSource<T>& source,
               bool linear, QelStoredPixel<T> fill, const Positions& pos) {
    using S = QelStoredPixel<T>;
    RunVectorLoop([&]() KV_VECTOR_BODY {
        for (QelGenericSweepCoords1 s(part, result.GetRaster()); s.GetStart1(); s.Next()) {
            S* q = static_cast<S*>(s.GetStart1());
            const std::ptrdiff_t n = static_cast<S*>(s.GetEnd1()) - q + 1;
            for (std::ptrdiff_t i = 0; i < n; i += WarpChunk) {
                const int m = static_cast<int>(std::min<std::ptrdiff_t>(WarpChunk, n - i));
                alignas(32) double X[WarpChunk], Y[WarpChunk];
                pos(s.GetX() + static_cast<int>(i), s.GetY(), X, Y, m);
                PolarSample(source, linear, X, Y, m, s.GetC(), fill, q + i);
            }
        }
    });
}

// atan2(Y, X) for Y >= 0 to within 1e-12, in plain arithmetic the compiler runs in vector
// lanes: t = min(Y, |X|) / max(Y, |X|) in [0, 1]; atan t = 2 atan u with u = t / (1 + sqrt(1 +
// t^2)) in [0, tan(pi / 8)]; atan u by its series to u^27 (twice the first term left out is
// below 6e-13, the roundings far below that); then the octant. Each choice picks between values
// computed in every lane: the compiler keeps an operation that could raise a floating-point flag
// out of vector code when it runs only on one side of a choice. Its only use is to tell when
// every angle within kArcTangentMargin of it gives the nearest rule one column.
inline constexpr double kArcTangentMargin = 1e-9;
[[gnu::always_inline]] inline double ArcTangentEstimate(double Y, double X) {
    const double ax = std::fabs(X);
    const bool steep = Y > ax;
    const double num = steep ? ax : Y, den = steep ? Y : ax;
    const double t = num / (den + static_cast<double>(den == 0));  // 0 / 0 taken as 0 / 1
    const double u = t / (1.0 + std::sqrt(1.0 + t * t));           // atan t = 2 atan u
    const double u2 = u * u;
    // 1 - u2 / 3 + u2^2 / 5 - ... - u2^13 / 27
    double p = 1.0 / 27;
    p = 1.0 / 25 - u2 * p, p = 1.0 / 23 - u2 * p, p = 1.0 / 21 - u2 * p, p = 1.0 / 19 - u2 * p;
    p = 1.0 / 17 - u2 * p, p = 1.0 / 15 - u2 * p, p = 1.0 / 13 - u2 * p, p = 1.0 / 11 - u2 * p;
    p = 1.0 / 9 - u2 * p, p = 1.0 / 7 - u2 * p, p = 1.0 / 5 - u2 * p, p = 1.0 / 3 - u2 * p;
    p = 1.0 - u2 * p;
    const double a = 2.0 * (u * p);
    const double b = (steep ? kPolarPi / 2 : 0.0) + (steep ? -a : a);
    return (X < 0 ? kPolarPi : 0.0) + (X < 0 ? -b : b);
}

// The nearest rule's column for a position v (the rule's rounding: v - 0.5 is v + -0.5), and
// whether it fits an int.
[[gnu::always_inline]] inline std::int32_t NearestColumn(double v, bool& fits) {
    const double r = v + (v >= 0 ? 0.5 : -0.5);
    fits = (r > -2147483649.0) & (r < 2147483648.0);
    return static_cast<std::int32_t>(fits ? r : 0.0);
}

// Rows y and -y of the polar-to-Cartesian result for the rows y <= 0 of part: the two share
// their radii, and their angles through atan2(y, -x) = -atan2(-y, -x), which glibc's atan2
// gives bit for bit (it works on |y| and sets the sign last). The arc tangent is left out
// where the radius alone puts every pixel the rule could read outside a box source: rows
// [rowLo, rowHi] (a row of margin kept on each side). With the nearest rule and perStep > 0,
// the column is a rising function of the arc tangent: where the columns of the estimate minus
// and plus the margin agree, that column is the rule's, and glibc's arc tangent is called only
// for the others (about one pixel in 10^5).
template <class T>
void FromPolarPart(const QelRect& part, const QelImage<T>& result, const WarpSource<T>& source,
                   bool linear, QelStoredPixel<T> fill, double perStep, double rowLo,
                   double rowHi) {
    using S = QelStoredPixel<T>;
    const QelRaster& out = result.GetRaster();
    const int channels = result.GetCSz();
    const bool estimate = !linear && perStep > 0 && perStep < HUGE_VAL;
    RunVectorLoop([&]() KV_VECTOR_BODY {
        for (int y = part.BeginY; y <= part.EndY; ++y)
            for (std::int64_t x0 = part.BeginX; x0 <= part.EndX; x0 += WarpChunk) {
                const int m =
                    static_cast<int>(std::min<std::int64_t>(WarpChunk, part.EndX - x0 + 1));
                const int x = static_cast<int>(x0);
                alignas(32) double A[WarpChunk], B[WarpChunk], radii[WarpChunk];
                alignas(32) std::int32_t exact[WarpChunk];
                for (int k = 0; k < m; ++k) {
                    const int xk = x + k;
                    // x^2 + y^2 in double, exact (a 32-bit int sum would wrap beyond R = 32767).
                    radii[k] = std::sqrt(static_cast<double>(xk) * xk + static_cast<double>(y) * y);
                    exact[k] = (radii[k] >= rowLo) & (radii[k] <= rowHi) ? -1 : 0;
                }
                if (!estimate)
                    for (int k = 0; k < m; ++k) A[k] = B[k] = 0;  // outside rows: any number
                else
                    for (int k = 0; k < m; ++k) {
                        const double g = ArcTangentEstimate(static_cast<double>(-y),
                                                            static_cast<double>(-(x + k)));
                        const double lo = g - kArcTangentMargin, hi = g + kArcTangentMargin;
                        const double va = (lo + kPolarPi) * perStep;
                        const double vb = (-hi + kPolarPi) * perStep;
                        bool f0, f1, f2, f3;
                        const std::int32_t a0 = NearestColumn(va, f0);
                        const std::int32_t a1 = NearestColumn((hi + kPolarPi) * perStep, f1);
                        const std::int32_t b0 = NearestColumn(vb, f2);
                        const std::int32_t b1 = NearestColumn((-lo + kPolarPi) * perStep, f3);
                        const bool known = f0 & f1 & f2 & f3 & (a0 == a1) & (b0 == b1);
                        A[k] = va;  // the rule takes it to column a0, b0
                        B[k] = vb;
                        exact[k] = known ? 0 : exact[k];  // the row's test still holds
                    }
                for (int k = 0; k < m; ++k) {
                    if (!exact[k]) continue;
                    const double g =
                        std::atan2(static_cast<double>(-y), static_cast<double>(-(x + k)));
                    A[k] = (g + kPolarPi) * perStep;   // row y
                    B[k] = (-g + kPolarPi) * perStep;  // row -y
                }
                for (int c = 0; c < channels; ++c) {
                    PolarSample(source, linear, A, radii, m, c, fill,
                                static_cast<S*>(out.PixelAddress(x, y, 0, 0, c)));
                    if (y != 0)
                        PolarSample(source, linear, B, radii, m, c, fill,
                                    static_cast<S*>(out.PixelAddress(x, -y, 0, 0, c)));
                }
            }
    });
}

}  // namespace detail

template <QelPixelOf<QelPolarPixels> T>
QelImage<T> QelCartesianToPolarIm(const QelImage<T>& image, const QelBasePoint<int>& centre, int R,
                                  double step, QelInterpolation method, T fill) {
    if (!(step > 0)) step = 1.0 / static_cast<double>(R);
    const double columns = detail::kPolarTwoPi / step + 0.5;
    if (!(columns > -2147483649.0 && columns < 2147483648.0))
        throw KvException(
            "QelCartesianToPolarIm: the angle step %g gives more columns than an "
            "int holds",
            step);
    const int n = static_cast<int>(columns);
    QelImage<T> result(QelRect{0, 0, 0, 0, n, R, 0, 0}, image.GetCSz(), QelUndefinedPixels<T>());
    if (method != QelNearest && method != QelLinear)
        throw KvException("QelCartesianToPolarIm: Unknown interpolation method");
    if (result.GetRoD().EmptyP()) return result;
    const detail::WarpSource<T> source(image);
    const auto f = static_cast<QelStoredPixel<T>>(fill);
    const double cx = centre.x, cy = centre.y;
    // Column a's sine and cosine, once.
    std::vector<double> sines(std::size_t(n) + 1), cosines(std::size_t(n) + 1);
    for (int a = 0; a <= n; ++a) {
        const double theta = static_cast<double>(a) * step;
        sines[std::size_t(a)] = std::sin(theta), cosines[std::size_t(a)] = std::cos(theta);
    }
    // Every pixel depends only on its own coordinates: any cut gives the same image.
    QelRunParts(result.GetRoD(), [&](const QelRoDRef& part) {
        detail::PolarPart(part, result, source, method == QelLinear, f,
                          [&](int a, int r, double* X, double* Y, int m) KV_VECTOR_BODY {
                              const double dr = static_cast<double>(r);
                              const double* c = cosines.data() + a;
                              const double* s = sines.data() + a;
                              for (int k = 0; k < m; ++k)
                                  X[k] = dr * c[k] + cx, Y[k] = dr * s[k] + cy;
                          });
    });
    return result;
}

template <QelPixelOf<QelPolarPixels> T>
QelImage<T> QelPolarToCartesianIm(const QelImage<T>& polar, double step, QelInterpolation method,
                                  T fill) {
    const QelRect p = polar.GetRoD().Rect();
    if (!(step > 0)) step = detail::kPolarTwoPi / static_cast<double>(p.EndX);
    const int R = p.EndY;
    const QelRect box =
        R < 0 ? QelRect{0, 0, 0, 0, -1, 0, 0, 0} : QelRect{-R, -R, 0, 0, R, R, 0, 0};
    QelImage<T> result(box, polar.GetCSz(), QelUndefinedPixels<T>());
    if (method != QelNearest && method != QelLinear)
        throw KvException("QelPolarToCartesianIm: Unknown interpolation method");
    if (result.GetRoD().EmptyP()) return result;
    const detail::WarpSource<T> source(polar);
    const auto f = static_cast<QelStoredPixel<T>>(fill);
    const double perStep = 1.0 / step;
    // Radii that can reach a row of a box source, with a row of margin each side.
    const double rowLo = source.IsBox() ? static_cast<double>(p.BeginY) - 2.0 : -HUGE_VAL;
    const double rowHi = source.IsBox() ? static_cast<double>(p.EndY) + 2.0 : HUGE_VAL;
    // Every pixel depends only on its own coordinates: any cut of the rows y <= 0 gives the
    // same image.
    QelRunParts(QelRoDRef(QelRect{-R, -R, 0, 0, R, 0, 0, 0}), [&](const QelRoDRef& part) {
        detail::FromPolarPart(part.RoD().Rect(), result, source, method == QelLinear, f, perStep,
                              rowLo, rowHi);
    });
    return result;
}
