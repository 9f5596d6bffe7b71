// The polar transforms of polar.h, on the calling thread. Only polar_inst.cpp includes this
// file.
#pragma once

#include <cmath>
#include <cstdint>

#include "imaging/ops/geometry/polar.h"
#include "imaging/ops/geometry/warp_sampling.h"
#include "services/exception.h"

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
        int x0, y0;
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

template <class T>
void PolarPixel(const WarpSource<T>& source, const QelImage<T>& result, int x, int y, double P,
                double Q, bool linear, QelStoredPixel<T> fill) {
    using S = QelStoredPixel<T>;
    for (int c = 0; c < result.GetCSz(); ++c)
        *static_cast<S*>(result.GetRaster().PixelAddress(x, y, 0, 0, c)) =
            linear ? PolarLinear(source, P, Q, c, fill) : source.Nearest(P, Q, 0, 0, c, fill);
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
    for (int a = 0; a <= n; ++a) {
        const double theta = static_cast<double>(a) * step;
        const double s = std::sin(theta), c = std::cos(theta);
        for (int r = 0; r <= R; ++r) {
            const double X = static_cast<double>(r) * c + cx;
            const double Y = static_cast<double>(r) * s + cy;
            detail::PolarPixel(source, result, a, r, X, Y, method == QelLinear, f);
        }
    }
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
    for (int y = -R; y <= R; ++y)
        for (int x = -R; x <= R; ++x) {
            const double angle =
                std::atan2(static_cast<double>(-y), static_cast<double>(-x)) + detail::kPolarPi;
            const double a = angle * perStep;
            // x^2 + y^2 in 64 bits: 32 would wrap beyond R = 32767.
            const double r =
                std::sqrt(static_cast<double>(std::int64_t(x) * x + std::int64_t(y) * y));
            detail::PolarPixel(source, result, x, y, a, r, method == QelLinear, f);
        }
    return result;
}
