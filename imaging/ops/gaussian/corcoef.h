// Correlation-coefficient map: for every placement p of the pattern over the image, the
// correlation coefficient between the pattern and the window under it,
//
//   r(p) = Σ (I(p+e) - M(p)) (P(e) - mp) / (√Σ (I(p+e) - M(p))² √Σ (P(e) - mp)²),
//
// M(p) the window's mean, mp the pattern's, the sums over the pattern's region (every pixel of
// it, zeros included, counts in N). The pattern pixel at e meets the image pixel at p + e, so a
// pattern on [0, w-1] x [0, h-1] is anchored at its first pixel, one on [-r, r]² centred. The
// result lies where the whole pattern box lies inside the image; it is double for every T.
//
// Computed from window sums of the image and of its square (the window's spread as S2 - N M²),
// the convolution with the reflected pattern, and point-wise arithmetic. A value outside
// [-1, 1] (a window or pattern without spread, NaN, infinities) gives -1.0, except a quotient
// that rounding lifts beyond ±1 by at most 1e-6, which is written as ±1.0: an exact match
// scores 1.
//
// The steps' refusals are the operation's: an empty pattern ("QelSum: empty rectangle is not
// allowed"), an all-zero pattern (the convolution's list builder), channel counts other than
// one (the convolution's or the point-wise operators' messages). Exported for bool, unsigned
// char, short, 32-bit long and double.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_CORCOEF_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelCorCoefPixels = QelPixelList<QEL_CORCOEF_PIXELS>;

template <QelPixelOf<QelCorCoefPixels> T>
QelImage<QelReal> QelCorCoef(const QelImage<T>& image, const QelImage<T>& pattern);

namespace detail {
// A coefficient as written: a number in [-1, 1] as it is, one that rounding lifted beyond the
// bounds by at most 1e-6 as the bound, anything else -1.0.
inline double CorrelationCoefficient(double r) {
    if (r >= -1.0 && r <= 1.0) return r;
    if (r > 1.0 && r <= 1.0 + 1e-6) return 1.0;
    return -1.0;
}
}  // namespace detail
