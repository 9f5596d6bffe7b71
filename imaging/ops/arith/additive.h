// Sums, differences, negation and the symmetric subtraction (absolute difference) of images and
// scalars. Integer results wrap in the pixel type's width; complex values combine component by
// component; bool differences are logical (a AND NOT b, a XOR b, NOT a).
//
// Pixel types: operator+ for unsigned char, short, long, double and complex; operator- (both
// kinds) for those and bool; QelSymmetricSubtraction for bool, unsigned char, short, long and
// double.
#pragma once

#include <type_traits>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_ADD_PIXELS QelByte, QelShort, QelLong, QelReal, QelComplex
using QelAddPixels = QelPixelList<QEL_ADD_PIXELS>;
#define QEL_SUB_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal, QelComplex
using QelSubPixels = QelPixelList<QEL_SUB_PIXELS>;
#define QEL_SYMSUB_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelSymSubPixels = QelPixelList<QEL_SYMSUB_PIXELS>;

template <QelPixelOf<QelAddPixels> T>
QelImage<T> operator+(const QelImage<T>& a, const QelImage<T>& b);
template <QelPixelOf<QelAddPixels> T>
QelImage<T> operator+(const QelImage<T>& a, std::type_identity_t<T> s);
template <QelPixelOf<QelAddPixels> T>
QelImage<T> operator+(std::type_identity_t<T> s, const QelImage<T>& a);

template <QelPixelOf<QelSubPixels> T>
QelImage<T> operator-(const QelImage<T>& a, const QelImage<T>& b);
template <QelPixelOf<QelSubPixels> T>
QelImage<T> operator-(const QelImage<T>& a, std::type_identity_t<T> s);
template <QelPixelOf<QelSubPixels> T>
QelImage<T> operator-(std::type_identity_t<T> s, const QelImage<T>& a);
template <QelPixelOf<QelSubPixels> T>
QelImage<T> operator-(const QelImage<T>& a);

// |a - b|: the larger value minus the smaller, in T's width.
template <QelPixelOf<QelSymSubPixels> T>
QelImage<T> QelSymmetricSubtraction(const QelImage<T>& a, const QelImage<T>& b);
template <QelPixelOf<QelSymSubPixels> T>
QelImage<T> QelSymmetricSubtraction(const QelImage<T>& a, std::type_identity_t<T> s);
template <QelPixelOf<QelSymSubPixels> T>
QelImage<T> QelSymmetricSubtraction(std::type_identity_t<T> s, const QelImage<T>& a);
