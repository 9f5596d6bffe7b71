// Products of images and scalars. Both operators let a one-channel image multiply every channel
// of the other image, and multiply every channel by a scalar; they differ for two images of the
// same channel count C >= 2: operator* gives the one-channel sum of the C channel products (the
// dot product of the pixel vectors, complex values not conjugated), QelPointProduct the C
// channel products. Integer products and sums wrap; complex products use the plain formula.
//
// Pixel types: unsigned char, short, long, double and complex; QelPointProduct of two images
// has no complex instantiation.
#pragma once

#include <type_traits>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_MUL_PIXELS QelByte, QelShort, QelLong, QelReal, QelComplex
using QelMulPixels = QelPixelList<QEL_MUL_PIXELS>;
// The image-image QelPointProduct.
#define QEL_POINT_PRODUCT_PIXELS QelByte, QelShort, QelLong, QelReal
using QelPointProductPixels = QelPixelList<QEL_POINT_PRODUCT_PIXELS>;

template <QelPixelOf<QelMulPixels> T>
QelImage<T> operator*(const QelImage<T>& a, const QelImage<T>& b);
template <QelPixelOf<QelMulPixels> T>
QelImage<T> operator*(const QelImage<T>& a, std::type_identity_t<T> s);
template <QelPixelOf<QelMulPixels> T>
QelImage<T> operator*(std::type_identity_t<T> s, const QelImage<T>& a);

template <QelPixelOf<QelPointProductPixels> T>
QelImage<T> QelPointProduct(const QelImage<T>& a, const QelImage<T>& b);
template <QelPixelOf<QelMulPixels> T>
QelImage<T> QelPointProduct(const QelImage<T>& a, std::type_identity_t<T> s);
template <QelPixelOf<QelMulPixels> T>
QelImage<T> QelPointProduct(std::type_identity_t<T> s, const QelImage<T>& a);
