// Quotients and remainders of images and scalars. Integer quotients truncate toward zero and
// remainders take the dividend's sign; short values divide as 32-bit values and keep the low
// 16 bits (so -32768 / -1 is -32768). An integer division by zero, or the long quotient of
// -2^31 by -1, fails the task that meets it ("Unknown exception in task"). double follows IEEE;
// complex quotients use Smith's method and give NaN + NaN i for a zero or NaN divisor.
//
// The image-image quotient divides every channel of the first image by a one-channel second
// image; the remainder needs equal channel counts.
//
// Pixel types: operator/ for unsigned char, short, long, double and complex; operator% for the
// three integer types.
#pragma once

#include <type_traits>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_DIV_PIXELS QelByte, QelShort, QelLong, QelReal, QelComplex
using QelDivPixels = QelPixelList<QEL_DIV_PIXELS>;
#define QEL_MOD_PIXELS QelByte, QelShort, QelLong
using QelModPixels = QelPixelList<QEL_MOD_PIXELS>;

template <QelPixelOf<QelDivPixels> T>
QelImage<T> operator/(const QelImage<T>& a, const QelImage<T>& b);
template <QelPixelOf<QelDivPixels> T>
QelImage<T> operator/(const QelImage<T>& a, std::type_identity_t<T> s);
template <QelPixelOf<QelDivPixels> T>
QelImage<T> operator/(std::type_identity_t<T> s, const QelImage<T>& a);

template <QelPixelOf<QelModPixels> T>
QelImage<T> operator%(const QelImage<T>& a, const QelImage<T>& b);
template <QelPixelOf<QelModPixels> T>
QelImage<T> operator%(const QelImage<T>& a, std::type_identity_t<T> s);
template <QelPixelOf<QelModPixels> T>
QelImage<T> operator%(std::type_identity_t<T> s, const QelImage<T>& a);
