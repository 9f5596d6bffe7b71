// Point-wise maximum and minimum of two images, or of an image and a scalar (in either order,
// with the same result). QelMax takes a when a > b, else b; QelMin takes b when b < a, else a:
// with double NaNs the comparison is false, so the rule decides which operand is kept.
//
// Pixel types: unsigned char, short, long and double.
#pragma once

#include <type_traits>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_MINMAX_PIXELS QelByte, QelShort, QelLong, QelReal
using QelMinMaxPixels = QelPixelList<QEL_MINMAX_PIXELS>;

template <QelPixelOf<QelMinMaxPixels> T>
QelImage<T> QelMax(const QelImage<T>& a, const QelImage<T>& b);
template <QelPixelOf<QelMinMaxPixels> T>
QelImage<T> QelMax(const QelImage<T>& a, std::type_identity_t<T> s);
template <QelPixelOf<QelMinMaxPixels> T>
QelImage<T> QelMax(std::type_identity_t<T> s, const QelImage<T>& a);

template <QelPixelOf<QelMinMaxPixels> T>
QelImage<T> QelMin(const QelImage<T>& a, const QelImage<T>& b);
template <QelPixelOf<QelMinMaxPixels> T>
QelImage<T> QelMin(const QelImage<T>& a, std::type_identity_t<T> s);
template <QelPixelOf<QelMinMaxPixels> T>
QelImage<T> QelMin(std::type_identity_t<T> s, const QelImage<T>& a);
