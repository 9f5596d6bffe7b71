// Bitwise operators on integer and bool images: AND, OR and exclusive OR between two images
// (on the intersection of their regions; the channel counts must be equal), an image and a
// scalar or a scalar and an image (on the image's region), and the complement. Every bit of the
// pixel's storage takes part (two's complement for short and long); bool pixels combine as
// the bytes they are. They run in parallel on the task pool.
//
// Pixel types: bool, unsigned char, short and long; the complement has no bool member of its
// own: `~` of a mask is the logical NOT (logical.h), giving 0 and 1, never a complemented byte.
#pragma once

#include <type_traits>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_BITWISE_PIXELS QelBool, QelByte, QelShort, QelLong
using QelBitwisePixels = QelPixelList<QEL_BITWISE_PIXELS>;

template <QelPixelOf<QelBitwisePixels> T>
QelImage<T> operator&(const QelImage<T>& a, const QelImage<T>& b);
template <QelPixelOf<QelBitwisePixels> T>
QelImage<T> operator&(const QelImage<T>& a, std::type_identity_t<T> s);
template <QelPixelOf<QelBitwisePixels> T>
QelImage<T> operator&(std::type_identity_t<T> s, const QelImage<T>& a);
template <QelPixelOf<QelBitwisePixels> T>
QelImage<T> operator|(const QelImage<T>& a, const QelImage<T>& b);
template <QelPixelOf<QelBitwisePixels> T>
QelImage<T> operator|(const QelImage<T>& a, std::type_identity_t<T> s);
template <QelPixelOf<QelBitwisePixels> T>
QelImage<T> operator|(std::type_identity_t<T> s, const QelImage<T>& a);
template <QelPixelOf<QelBitwisePixels> T>
QelImage<T> operator^(const QelImage<T>& a, const QelImage<T>& b);
template <QelPixelOf<QelBitwisePixels> T>
QelImage<T> operator^(const QelImage<T>& a, std::type_identity_t<T> s);
template <QelPixelOf<QelBitwisePixels> T>
QelImage<T> operator^(std::type_identity_t<T> s, const QelImage<T>& a);
template <QelPixelOf<QelBitwisePixels> T>
QelImage<T> operator~(const QelImage<T>& a);
template <>
QelImage<QelBool> operator~<QelBool>(const QelImage<QelBool>& a);
