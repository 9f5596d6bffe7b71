// Conditional selection: where the bool condition's pixel is non-zero the result takes the
// first value, elsewhere the second; each value is an image's pixel at the same position and
// channel or a scalar, copied bit for bit. A one-channel condition steers every channel; a
// condition of as many channels as the images steers each channel by its own.
//
// Pixel types: bool, unsigned char, short, long, double and complex.
#pragma once

#include <type_traits>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_IMIF_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal, QelComplex
using QelImIfPixels = QelPixelList<QEL_IMIF_PIXELS>;

template <QelPixelOf<QelImIfPixels> T>
QelImage<T> QelImIf(const QelImage<QelBool>& c, const QelImage<T>& a, const QelImage<T>& b);
template <QelPixelOf<QelImIfPixels> T>
QelImage<T> QelImIf(const QelImage<QelBool>& c, const QelImage<T>& a, std::type_identity_t<T> s);
template <QelPixelOf<QelImIfPixels> T>
QelImage<T> QelImIf(const QelImage<QelBool>& c, std::type_identity_t<T> s, const QelImage<T>& b);
// The result lies on the condition's region with its channel count.
template <QelPixelOf<QelImIfPixels> T>
QelImage<T> QelImIf(const QelImage<QelBool>& c, T s1, std::type_identity_t<T> s2);
