// Byte conversion and channel norms, in parallel on the task pool.
//
// `QelImToByte<T>` converts every channel to unsigned char, clamping to 0..255: a true bool
// pixel gives 1 (not 255); doubles truncate toward zero, NaN gives 0 and +inf 255.
//
// The norms reduce the channels p0 .. p(n-1) of every pixel to one value, a one-channel image on
// the operand's region. The channels are always added in the order p0, then p(n-1) down to p1,
// which fixes the rounding of the double sums:
//  - `QelNorm<T>`: sqrt(p0^2 + p(n-1)^2 + ... + p1^2) in double, without scaling (a square
//    beyond the double range gives +inf: the norm of 1e200 is +inf);
//  - `QelSqrNorm<R,T>`: the sum of squares, in double, or for R = long in 32 bits modulo 2^32
//    (two channels of -32768 give -2147483648);
//  - `QelNormL1<R,T>`: the sum of absolute values, in double, or for R = long the low 32 bits of
//    the exact sum (the absolute value of -2^31 is 2^31).
// An operand without channels has norm 0.
#pragma once

#include <type_traits>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_IMTOBYTE_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelImToBytePixels = QelPixelList<QEL_IMTOBYTE_PIXELS>;
#define QEL_NORM_PIXELS QelByte, QelShort, QelLong, QelReal
using QelNormPixels = QelPixelList<QEL_NORM_PIXELS>;

// The (R, T) pairs of the squared and L1 norms: long for the integers, double for double.
template <class R, class T>
concept QelNormPair = (std::is_same_v<R, QelLong> &&
                       QelPixelOf<T, QelPixelList<QelByte, QelShort, QelLong>>) ||
                      (std::is_same_v<R, QelReal> && std::is_same_v<T, QelReal>);

template <QelPixelOf<QelImToBytePixels> T>
QelImage<QelByte> QelImToByte(const QelImage<T>& a);

template <QelPixelOf<QelNormPixels> T>
QelImage<QelReal> QelNorm(const QelImage<T>& a);

template <class R, class T>
requires QelNormPair<R, T> QelImage<R> QelSqrNorm(const QelImage<T>& a);

template <class R, class T>
requires QelNormPair<R, T> QelImage<R> QelNormL1(const QelImage<T>& a);
