// Powers: the pixels of one image raised to the pixels of another, to a scalar, or a scalar
// raised to the pixels. Computed on the calling thread. double uses the C library's pow; complex
// values the principal value exp(b Log a), except that a real non-negative base with a real
// exponent gives the real power with a zero imaginary part.
//
// Pixel types: double and complex.
#pragma once

#include <type_traits>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_POW_PIXELS QelReal, QelComplex
using QelPowPixels = QelPixelList<QEL_POW_PIXELS>;

template <QelPixelOf<QelPowPixels> T>
QelImage<T> QelPow(const QelImage<T>& a, const QelImage<T>& b);
template <QelPixelOf<QelPowPixels> T>
QelImage<T> QelPow(const QelImage<T>& a, std::type_identity_t<T> s);
template <QelPixelOf<QelPowPixels> T>
QelImage<T> QelPow(std::type_identity_t<T> s, const QelImage<T>& a);
