// `QelDeriveEx<R,T>`: every row, or every column, of an image correlated with a one-dimensional
// kernel image (not mirrored: the tap d weighs the pixel d steps further along the axis), on the
// input's whole region, nothing renormalised.
//
// - The kernel's box decides its axis: a column kernel when BeginX = EndX = 0 (a single pixel at
//   the origin too), else a row kernel when BeginY = EndY = 0, else "QelDeriveEx: Only accepts
//   unidimensional kernels". A kernel of several channels is refused first ("QelDeriveEx:
//   Multichannel kernels are not allowed"). Only the kernel's plane z = t = 0 is read (a box
//   without that plane weighs 0).
// - Along x the taps past a row's ends read the row's end pixels; along y the taps past a
//   column's ends are left out.
// - R = long: 32-bit products and sums that wrap; a double input's products are truncated
//   toward zero to 32 bits before they are added. R = double: double products and sums. Each
//   pixel's terms are added in increasing tap order.
//
// Exported for R = long and double, T = bool, unsigned char, short, long, double; rows and
// columns go to the task pool in bands (no value depends on the cut).
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"
#include "imaging/ops/gaussian/gaussian_filters.h"

template <class R>
concept QelDeriveExResult = std::is_same_v<R, QelLong> || std::is_same_v<R, QelReal>;

template <QelDeriveExResult R, QelPixelOf<QelGaussianFilterPixels> T>
QelImage<R> QelDeriveEx(const QelImage<T>& image, const QelImage<R>& kernel);
