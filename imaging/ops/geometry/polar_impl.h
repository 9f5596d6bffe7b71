// The polar transforms of polar.h under the task pattern. Only the polar_inst_*.cpp units (and
// the test of the arc tangent estimate) include this file.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/geometry/polar.h"
#include "imaging/ops/geometry/warp_sampling.h"
#include "services/kernel/exception.h"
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
// Both transforms run their loops in the warps' builds (RunWarpLoop): up to the widest the
// choice allows, the same operations in the same order in every lane.
template <class T, class Positions>
void PolarPart(const QelRoDRef& part, const QelImage<T>& result, const WarpSource<T>& source,
               bool linear, QelStoredPixel<T> fill, const Positions& pos) {
    using S = QelStoredPixel<T>;
    RunWarpLoop([&]() KV_VECTOR_BODY {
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
// lanes: with n = min(Y, |X|) and d = max(Y, |X|), atan(n / d) = atan c + atan u with u = (n -
// c d) / (d + c n), for c the double nearest tan(pi / 8) (the identity holds for any c): |u| <=
// 0.41421357 for n / d in [0, 1], from one division and no root. atan u by its series to u^27
// (the first term left out is below 3e-13, the roundings far below that); then the octant. Each
// choice picks between values computed in every lane: the compiler keeps an operation that could
// raise a floating-point flag out of vector code when it runs only on one side of a choice. Its
// only use is to tell when every angle within kArcTangentMargin of it gives a pixel one value.
inline constexpr double kArcTangentMargin = 1e-9;
inline constexpr double kTanEighth = 0.41421356237309503;
inline constexpr double kArcTanEighth = __builtin_atan(kTanEighth);  // folded when compiled
[[gnu::always_inline]] inline double ArcTangentEstimate(double Y, double X) {
    const double ax = std::fabs(X);
    const bool steep = Y > ax;
    const double n = steep ? ax : Y, d = steep ? Y : ax;
    const double e = d + static_cast<double>(d == 0);  // 0 / 0 taken as 0 / 1
    const double u = (n - kTanEighth * e) / (e + kTanEighth * n);
    const double u2 = u * u;
    // 1 - u2 / 3 + u2^2 / 5 - ... - u2^13 / 27
    double p = 1.0 / 27;
    p = 1.0 / 25 - u2 * p, p = 1.0 / 23 - u2 * p, p = 1.0 / 21 - u2 * p, p = 1.0 / 19 - u2 * p;
    p = 1.0 / 17 - u2 * p, p = 1.0 / 15 - u2 * p, p = 1.0 / 13 - u2 * p, p = 1.0 / 11 - u2 * p;
    p = 1.0 / 9 - u2 * p, p = 1.0 / 7 - u2 * p, p = 1.0 / 5 - u2 * p, p = 1.0 / 3 - u2 * p;
    p = 1.0 - u2 * p;
    const double a = kArcTanEighth + u * p;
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

// Byte and short pixels convert the linear rule's value by truncation, and a value that every
// position within a tiny stretch of columns leaves between the same two integers gives them all
// one pixel: for them the estimated arc tangent settles nearly every pixel of the linear rule.
template <class T>
inline constexpr bool kSettledLinear =
    std::is_integral_v<T> && !std::is_same_v<T, QelBool> && sizeof(T) <= 2;

// Whether every position within [lo, hi] lies strictly between the same two whole numbers, above
// 0 and within an int: the linear rule's cell and inside tests are then one for all of them.
[[gnu::always_inline]] inline bool OneOpenCell(double lo, double hi) {
    // r is lo rounded to a whole number (0 < lo < 2^31): lo and hi lie in (r - 1, r) when r > lo,
    // in (r, r + 1) when r < lo. Plain arithmetic on every lane (a number out of range gives
    // some r, and fits says no), that the compiler runs in vector lanes.
    const bool fits = (lo > 0) & (hi < 2147483647.0);
    const double r = (lo + 0x1p52) - 0x1p52;
    return fits & (r != lo) & (hi < r + 1) & ((r < lo) | (hi < r));
}

// The polar linear rule on a box source at the run's m positions (P[k], Q[k]), channel c, into
// q[k], where the true column lies within [lo[k], hi[k]] (P[k] too). state[k] says what holds:
// 0 q[k] is the rule's value for every column of [lo, hi]; 1 the cell is not wholly inside, and
// the caller takes the rule at P[k] (its answer, when [lo, hi] is one open cell, is one for the
// whole stretch); 2 some column of the stretch could give another value. The bound: the value
// (Bilinear's operations) is linear in fx = P - x0 up to roundings below 82 2^-53 M (M the
// largest of the four pixels' magnitudes, no fused multiply-add), so a column within the stretch
// moves it at most (|d0| + |d1|) (fx(hi) - fx(lo)) plus twice that; the margin covers both
// with room to spare, and where the value plus and minus it truncate alike, so does every value
// the stretch can give. Returns whether some state[k] is not 0.
template <class T>
[[gnu::always_inline]] inline bool SettledLinearRun(const WarpSource<T>& source, const QelRect& box,
                                                    const QelRaster& raster, const double* P,
                                                    const double* lo, const double* hi,
                                                    const double* Q, int m, int c,
                                                    QelStoredPixel<T>* q, std::int32_t* state) {
    using S = QelStoredPixel<T>;
    const S* const o = static_cast<const S*>(raster.PixelAddress(box.BeginX, box.BeginY, 0, 0, c));
    const std::int64_t line = raster.GetLineSz();
    alignas(32) std::int32_t ix[WarpChunk], iy[WarpChunk], ok[WarpChunk];
    alignas(32) double fx[WarpChunk], fy[WarpChunk], w[WarpChunk];
    alignas(32) double p00[WarpChunk], p10[WarpChunk], p01[WarpChunk], p11[WarpChunk];
    source.LinearCells(P, Q, m, ix, iy, ok, fx, fy);
    for (int k = 0; k < m; ++k) {  // the stretch's width in fx (any number outside)
        const double d = static_cast<double>(ix[k] + box.BeginX);
        w[k] = (hi[k] - d) - (lo[k] - d);
    }
    if constexpr (sizeof(S) == 1) {
        // Each pair of bytes read as one 16-bit number, split in vector lanes.
        alignas(32) std::int32_t top[WarpChunk], bottom[WarpChunk];
        for (int k = 0; k < m; ++k) {
            if (!ok[k]) {  // a plain 0 computed there, not a conversion of NaN
                top[k] = bottom[k] = 0, fx[k] = fy[k] = w[k] = 0;
                continue;
            }
            const S* p = o + (std::int64_t(iy[k]) * line + ix[k]);
            top[k] = p[0] | p[1] << 8, bottom[k] = p[line] | p[line + 1] << 8;
        }
        for (int k = 0; k < m; ++k) {
            p00[k] = top[k] & 0xff, p10[k] = top[k] >> 8;
            p01[k] = bottom[k] & 0xff, p11[k] = bottom[k] >> 8;
        }
    } else {
        for (int k = 0; k < m; ++k) {
            if (!ok[k]) {  // a plain 0 computed there, not a conversion of NaN
                p00[k] = p10[k] = p01[k] = p11[k] = fx[k] = fy[k] = w[k] = 0;
                continue;
            }
            const S* p = o + (std::int64_t(iy[k]) * line + ix[k]);
            p00[k] = p[0], p10[k] = p[1], p01[k] = p[line], p11[k] = p[line + 1];
        }
    }
    for (int k = 0; k < m; ++k) {
        const double d0 = p10[k] - p00[k], d1 = p11[k] - p01[k];
        const double top = d0 * fx[k] + p00[k];
        const double bottom = d1 * fx[k] + p01[k];
        const double v = (bottom - top) * fy[k] + top;
        const double margin =
            (std::fabs(d0) + std::fabs(d1)) * w[k] * (1 + 0x1p-20) +
            (std::fabs(p00[k]) + std::fabs(p10[k]) + std::fabs(p01[k]) + std::fabs(p11[k]) + 1) *
                0x1p-40;
        // A cell alike across its columns gives one value whatever fx is.
        const std::int32_t below = static_cast<std::int32_t>(v - margin);
        const std::int32_t above = static_cast<std::int32_t>(v + margin);
        const std::int32_t flat = (d0 == 0) & (d1 == 0);
        q[k] = WarpSource<T>::Converted(v);
        // ok[k] ? (settled ? 0 : 2) : 1, as arithmetic that keeps the margin's work unconditional.
        state[k] = 1 + ok[k] * (2 * ((below == above) | flat) - 1);
    }
    std::int32_t any = 0;
    for (int k = 0; k < m; ++k) any |= state[k];
    return any != 0;
}

// The columns [xa, xb] of row y whose radius sqrt(x^2 + y^2) is at most hi, narrowed from the
// given ones (xa > xb when none is): the radius grows with |x|, its roundings included.
inline void RadiusSpan(int y, double hi, std::int64_t& xa, std::int64_t& xb) {
    if (!(hi < HUGE_VAL)) return;
    const double yy = static_cast<double>(y) * y;
    auto radius = [yy](std::int64_t x) { return std::sqrt(static_cast<double>(x) * x + yy); };
    if (!(radius(0) <= hi)) {
        xb = xa - 1;
        return;
    }
    const double s = hi * hi - yy;
    std::int64_t e = s > 0 ? static_cast<std::int64_t>(std::sqrt(s)) : 0;
    while (e > 0 && radius(e) > hi) --e;
    while (radius(e + 1) <= hi) ++e;
    xa = std::max(xa, -e), xb = std::min(xb, e);
}

// Rows y and -y of the polar-to-Cartesian result for the rows y <= 0 of part: the two share
// their radii, and their angles through atan2(y, -x) = -atan2(-y, -x), which glibc's atan2
// gives bit for bit (it works on |y| and sets the sign last). Where the radius alone puts every
// pixel the rule could read outside a box source, the pixel is the fill: rows [rowLo, rowHi]
// (a row of margin kept on each side) hold the others, and the run of each row left of and
// right of the radius rowHi is filled at once. With perStep > 0 a vectorised estimate of the
// arc tangent, within kArcTangentMargin of glibc's, stands in for it where that settles the
// pixel: for the nearest rule, where the columns of the estimate minus and plus the margin
// agree (the column is a rising function of the arc tangent); for the linear rule on a box
// source of bytes or shorts, where the stretch of columns is one open cell and the value
// settles (SettledLinearRun). glibc's arc tangent is called for the others (about one pixel in
// 10^5 for the nearest rule).
// box is the source's box when it is one holding the plane z = t = 0, else null.
template <class T>
void FromPolarPart(const QelRect& part, const QelImage<T>& result, const WarpSource<T>& source,
                   const QelRect* box, const QelRaster& raster, bool linear, QelStoredPixel<T> fill,
                   double perStep, double rowLo, double rowHi) {
    using S = QelStoredPixel<T>;
    const QelRaster& out = result.GetRaster();
    const int channels = result.GetCSz();
    const bool finiteStep = perStep > 0 && perStep < HUGE_VAL;
    const bool nearestEstimate = !linear && finiteStep;
    const bool linearEstimate = linear && finiteStep && box && kSettledLinear<T>;
    auto fillRun = [&](std::int64_t from, std::int64_t to, int y) {
        if (from > to) return;
        for (int c = 0; c < channels; ++c)
            std::fill_n(static_cast<S*>(out.PixelAddress(static_cast<int>(from), y, 0, 0, c)),
                        to - from + 1, fill);
    };
    RunWarpLoop([&]() KV_VECTOR_BODY {
        for (int y = part.BeginY; y <= part.EndY; ++y) {
            std::int64_t xa = part.BeginX, xb = part.EndX;
            RadiusSpan(y, rowHi, xa, xb);
            if (xa > xb) xa = std::int64_t(part.EndX) + 1, xb = part.EndX;
            for (int row : {y, -y}) {
                fillRun(part.BeginX, std::min<std::int64_t>(xa, std::int64_t(part.EndX) + 1) - 1,
                        row);
                fillRun(std::max<std::int64_t>(xb, std::int64_t(xa) - 1) + 1, part.EndX, row);
                if (y == 0) break;
            }
            for (std::int64_t x0 = xa; x0 <= xb; x0 += WarpChunk) {
                const int m = static_cast<int>(std::min<std::int64_t>(WarpChunk, xb - x0 + 1));
                const int x = static_cast<int>(x0);
                alignas(32) double A[WarpChunk], B[WarpChunk], radii[WarpChunk];
                alignas(32) double Alo[WarpChunk], Ahi[WarpChunk], Blo[WarpChunk], Bhi[WarpChunk];
                alignas(32) std::int32_t exact[WarpChunk];
                for (int k = 0; k < m; ++k) {
                    const int xk = x + k;
                    // x^2 + y^2 in double, exact (a 32-bit int sum would wrap beyond R = 32767).
                    radii[k] = std::sqrt(static_cast<double>(xk) * xk + static_cast<double>(y) * y);
                    exact[k] = (radii[k] >= rowLo) & (radii[k] <= rowHi) ? -1 : 0;
                }
                if (nearestEstimate)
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
                else if (linearEstimate)
                    for (int k = 0; k < m; ++k) {
                        const double g = ArcTangentEstimate(static_cast<double>(-y),
                                                            static_cast<double>(-(x + k)));
                        const double lo = g - kArcTangentMargin, hi = g + kArcTangentMargin;
                        A[k] = (g + kPolarPi) * perStep, B[k] = (-g + kPolarPi) * perStep;
                        Alo[k] = (lo + kPolarPi) * perStep, Ahi[k] = (hi + kPolarPi) * perStep;
                        Blo[k] = (-hi + kPolarPi) * perStep, Bhi[k] = (-lo + kPolarPi) * perStep;
                        const bool known =
                            OneOpenCell(Alo[k], Ahi[k]) & OneOpenCell(Blo[k], Bhi[k]);
                        exact[k] = known ? 0 : exact[k];
                    }
                else
                    for (int k = 0; k < m; ++k) A[k] = B[k] = 0;  // outside rows: any number
                for (int k = 0; k < m; ++k) {
                    if (!exact[k]) continue;
                    const double g =
                        std::atan2(static_cast<double>(-y), static_cast<double>(-(x + k)));
                    A[k] = Alo[k] = Ahi[k] = (g + kPolarPi) * perStep;   // row y
                    B[k] = Blo[k] = Bhi[k] = (-g + kPolarPi) * perStep;  // row -y
                }
                if (!linearEstimate) {
                    for (int c = 0; c < channels; ++c) {
                        PolarSample(source, linear, A, radii, m, c, fill,
                                    static_cast<S*>(out.PixelAddress(x, y, 0, 0, c)));
                        if (y != 0)
                            PolarSample(source, linear, B, radii, m, c, fill,
                                        static_cast<S*>(out.PixelAddress(x, -y, 0, 0, c)));
                    }
                    continue;
                }
                if constexpr (kSettledLinear<T>) {
                    // The linear rule from the estimate; glibc's arc tangent where it does not
                    // settle.
                    alignas(32) std::int32_t state[WarpChunk];
                    bool redo = false;
                    for (int c = 0; c < channels; ++c)
                        for (int row : {y, -y}) {
                            const bool up = row == y;
                            const double* P = up ? A : B;
                            S* q = static_cast<S*>(out.PixelAddress(x, row, 0, 0, c));
                            if (SettledLinearRun<T>(source, *box, raster, P, up ? Alo : Blo,
                                                    up ? Ahi : Bhi, radii, m, c, q, state))
                                for (int k = 0; k < m; ++k) {
                                    if (state[k] == 1)
                                        q[k] = PolarLinear(source, P[k], radii[k], c, fill);
                                    if (state[k] == 2) exact[k] = 1, redo = true;
                                }
                            if (y == 0) break;
                        }
                    if (redo)
                        for (int k = 0; k < m; ++k) {
                            if (exact[k] != 1) continue;
                            const double g =
                                std::atan2(static_cast<double>(-y), static_cast<double>(-(x + k)));
                            for (int c = 0; c < channels; ++c) {
                                *static_cast<S*>(out.PixelAddress(x + k, y, 0, 0, c)) = PolarLinear(
                                    source, (g + kPolarPi) * perStep, radii[k], c, fill);
                                if (y != 0)
                                    *static_cast<S*>(out.PixelAddress(x + k, -y, 0, 0, c)) =
                                        PolarLinear(source, (-g + kPolarPi) * perStep, radii[k], c,
                                                    fill);
                            }
                        }
                }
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
    QelRunCutIndependentParts(result.GetRoD(), [&](const QelRoDRef& part) {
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
    const bool planeBox =
        source.IsBox() && p.BeginZ <= 0 && 0 <= p.EndZ && p.BeginT <= 0 && 0 <= p.EndT;
    // Every pixel depends only on its own coordinates: any cut of the rows y <= 0 gives the
    // same image.
    QelRunCutIndependentParts(
        QelRoDRef(QelRect{-R, -R, 0, 0, R, 0, 0, 0}), [&](const QelRoDRef& part) {
            detail::FromPolarPart(part.RoD().Rect(), result, source, planeBox ? &p : nullptr,
                                  polar.GetRaster(), method == QelLinear, f, perStep, rowLo, rowHi);
        });
    return result;
}

// The explicit instantiations, one direction at a time: the polar_inst_*.cpp units share
// them out so that no unit compiles many of the transforms' three builds.
#define QEL_INSTANTIATE_TO_POLAR(T)                                                             \
    template QelImage<T> QelCartesianToPolarIm<T>(const QelImage<T>&, const QelBasePoint<int>&, \
                                                  int, double, QelInterpolation, T);
#define QEL_INSTANTIATE_FROM_POLAR(T) \
    template QelImage<T> QelPolarToCartesianIm<T>(const QelImage<T>&, double, QelInterpolation, T);
