// Shift operators on integer images: each value shifted by a count, between two images (values
// and counts, on the intersection of their regions; the channel counts must be equal), an image
// of values and a scalar count, or a scalar value and an image of counts (on the image's
// region). They run in parallel on the task pool.
//
// Only the count's low five bits are used (modulo 32, so -1 shifts by 31 and 33 by 1). The
// value is widened to 32 bits (unsigned char without sign, short with it), shifted (left:
// zeros enter; right: copies of the sign bit enter) and cut back to the width of its type: an
// unsigned char shifted by 8 or more gives 0, a short shifted right by 16 or more gives 0 or
// -1. Pixel types: unsigned char, short and long.
#pragma once

#include <type_traits>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_SHIFT_PIXELS QelByte, QelShort, QelLong
using QelShiftPixels = QelPixelList<QEL_SHIFT_PIXELS>;

template <QelPixelOf<QelShiftPixels> T>
QelImage<T> operator<<(const QelImage<T>& a, const QelImage<T>& b);
template <QelPixelOf<QelShiftPixels> T>
QelImage<T> operator<<(const QelImage<T>& a, std::type_identity_t<T> n);
template <QelPixelOf<QelShiftPixels> T>
QelImage<T> operator<<(std::type_identity_t<T> v, const QelImage<T>& a);
template <QelPixelOf<QelShiftPixels> T>
QelImage<T> operator>>(const QelImage<T>& a, const QelImage<T>& b);
template <QelPixelOf<QelShiftPixels> T>
QelImage<T> operator>>(const QelImage<T>& a, std::type_identity_t<T> n);
template <QelPixelOf<QelShiftPixels> T>
QelImage<T> operator>>(std::type_identity_t<T> v, const QelImage<T>& a);
