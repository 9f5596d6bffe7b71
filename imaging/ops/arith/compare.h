// Comparisons of images.
//
// Whole-image equality (`operator==`, `operator!=`) answers one bool: same channel count, same
// region and the same value in every pixel of every channel, or every value equal to a scalar.
// It runs on the calling thread and stops at the first difference; no mismatch throws.
//
// The point-wise comparisons give a bool mask (bytes 0 and 1) with one pixel per pixel and
// channel of the operands: `QelPointEqual`, `QelPointNotEqual` and the ordering operators `<`,
// `>`, `<=`, `>=`, each between two images (on the intersection of their regions; the channel
// counts must be equal), an image and a scalar, or a scalar and an image (on the image's
// region). They run in parallel on the task pool.
//
// Bool pixels compare as their stored bytes, as unsigned char pixels do. Doubles compare as
// IEEE numbers: -0.0 equals +0.0, and a NaN is equal to nothing and ordered against nothing, so
// every relation but "not equal" is false where a NaN takes part (also between an image and
// itself); each "not equal" stays the exact negation of its "equal". A complex pixel is equal
// where both parts are.
//
// The scalar's type is the image's pixel type and is not deduced from the scalar, so
// `image < 3` compares a short image with the short 3.
#pragma once

#include <type_traits>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

// Whole-image and point-wise equality: every pixel type but float.
#define QEL_EQUALITY_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal, QelComplex
using QelEqualityPixels = QelPixelList<QEL_EQUALITY_PIXELS>;
// Ordering: neither float nor complex.
#define QEL_ORDERING_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelOrderingPixels = QelPixelList<QEL_ORDERING_PIXELS>;

template <QelPixelOf<QelEqualityPixels> T>
bool operator==(const QelImage<T>& a, const QelImage<T>& b);
template <QelPixelOf<QelEqualityPixels> T>
bool operator==(const QelImage<T>& a, std::type_identity_t<T> s);
template <QelPixelOf<QelEqualityPixels> T>
bool operator==(std::type_identity_t<T> s, const QelImage<T>& a);
template <QelPixelOf<QelEqualityPixels> T>
bool operator!=(const QelImage<T>& a, const QelImage<T>& b);
template <QelPixelOf<QelEqualityPixels> T>
bool operator!=(const QelImage<T>& a, std::type_identity_t<T> s);
template <QelPixelOf<QelEqualityPixels> T>
bool operator!=(std::type_identity_t<T> s, const QelImage<T>& a);

template <QelPixelOf<QelEqualityPixels> T>
QelImage<QelBool> QelPointEqual(const QelImage<T>& a, const QelImage<T>& b);
template <QelPixelOf<QelEqualityPixels> T>
QelImage<QelBool> QelPointEqual(const QelImage<T>& a, std::type_identity_t<T> s);
template <QelPixelOf<QelEqualityPixels> T>
QelImage<QelBool> QelPointEqual(std::type_identity_t<T> s, const QelImage<T>& a);
template <QelPixelOf<QelEqualityPixels> T>
QelImage<QelBool> QelPointNotEqual(const QelImage<T>& a, const QelImage<T>& b);
template <QelPixelOf<QelEqualityPixels> T>
QelImage<QelBool> QelPointNotEqual(const QelImage<T>& a, std::type_identity_t<T> s);
template <QelPixelOf<QelEqualityPixels> T>
QelImage<QelBool> QelPointNotEqual(std::type_identity_t<T> s, const QelImage<T>& a);

// The scalar-image forms keep the order of the expression: s < a is true where s is less than
// the pixel.
template <QelPixelOf<QelOrderingPixels> T>
QelImage<QelBool> operator<(const QelImage<T>& a, const QelImage<T>& b);
template <QelPixelOf<QelOrderingPixels> T>
QelImage<QelBool> operator<(const QelImage<T>& a, std::type_identity_t<T> s);
template <QelPixelOf<QelOrderingPixels> T>
QelImage<QelBool> operator<(std::type_identity_t<T> s, const QelImage<T>& a);
template <QelPixelOf<QelOrderingPixels> T>
QelImage<QelBool> operator>(const QelImage<T>& a, const QelImage<T>& b);
template <QelPixelOf<QelOrderingPixels> T>
QelImage<QelBool> operator>(const QelImage<T>& a, std::type_identity_t<T> s);
template <QelPixelOf<QelOrderingPixels> T>
QelImage<QelBool> operator>(std::type_identity_t<T> s, const QelImage<T>& a);
template <QelPixelOf<QelOrderingPixels> T>
QelImage<QelBool> operator<=(const QelImage<T>& a, const QelImage<T>& b);
template <QelPixelOf<QelOrderingPixels> T>
QelImage<QelBool> operator<=(const QelImage<T>& a, std::type_identity_t<T> s);
template <QelPixelOf<QelOrderingPixels> T>
QelImage<QelBool> operator<=(std::type_identity_t<T> s, const QelImage<T>& a);
template <QelPixelOf<QelOrderingPixels> T>
QelImage<QelBool> operator>=(const QelImage<T>& a, const QelImage<T>& b);
template <QelPixelOf<QelOrderingPixels> T>
QelImage<QelBool> operator>=(const QelImage<T>& a, std::type_identity_t<T> s);
template <QelPixelOf<QelOrderingPixels> T>
QelImage<QelBool> operator>=(std::type_identity_t<T> s, const QelImage<T>& a);
