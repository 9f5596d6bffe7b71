// Squares and square roots of every pixel, channel by channel, in parallel on the task pool.
//
// `QelSqr<R,T>` squares into long (32-bit products modulo 2^32: -32768 squared is 1073741824,
// 46341 squared wraps negative) or into double (the value converted first, so the square of a
// long is exact up to rounding); a bool pixel squares as its stored byte. `QelSqrt<T>` is the
// correctly rounded square root in double: NaN for negative values and NaN, -0.0 for -0.0.
#pragma once

#include <type_traits>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_SQR_LONG_PIXELS QelBool, QelByte, QelShort, QelLong
using QelSqrLongPixels = QelPixelList<QEL_SQR_LONG_PIXELS>;
#define QEL_SQR_REAL_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelSqrRealPixels = QelPixelList<QEL_SQR_REAL_PIXELS>;
#define QEL_SQRT_PIXELS QelByte, QelShort, QelLong, QelReal
using QelSqrtPixels = QelPixelList<QEL_SQRT_PIXELS>;

// The (R, T) pairs of the squares.
template <class R, class T>
concept QelSqrPair = (std::is_same_v<R, QelLong> && QelPixelOf<T, QelSqrLongPixels>) ||
                     (std::is_same_v<R, QelReal> && QelPixelOf<T, QelSqrRealPixels>);

template <class R, class T>
requires QelSqrPair<R, T> QelImage<R> QelSqr(const QelImage<T>& a);

template <QelPixelOf<QelSqrtPixels> T>
QelImage<QelReal> QelSqrt(const QelImage<T>& a);
