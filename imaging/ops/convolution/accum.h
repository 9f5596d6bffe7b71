// Integral and running-sum images, from which box sums of any size are read with a few
// additions. Each result has a row or column of zeros (or both) in front of the input's region,
// so a sum from the region's first pixel needs no special case; every channel is summed alone.
//  - `QelAccumImage`: the integral image of a two-dimensional image, result(x, y) = Σ in(x', y')
//    over x0 ≤ x' ≤ x, y0 ≤ y' ≤ y, on (x0 − 1, y0 − 1) to (x1, y1). The region must be a
//    non-empty box one plane and one frame deep ("QelAccumImage only allows 2D rectangular
//    images"). Calling thread.
//  - `QelXAccumImage`: the running sum along x of every row, on (x0 − 1, y0, z0, t0) to
//    (x1, y1, z1, t1). Parallel, whole rows per task (one task when every other extent is below
//    the pool's size). "QelXAccumImage only allows rectangular images".
//  - `QelYAccumImage`: the running sum down y of every column, on (x0, y0 − 1, z0, t0) to
//    (x1, y1, z1, t1). Calling thread. "QelYAccumImage only allows rectangular images".
// R is long for bool (0 or 1), unsigned char, short and long inputs, summed in 32 bits with
// wrapping; double for double inputs, added in the order above.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"
#include "imaging/ops/convolution/window_sum.h"

#define QEL_ACCUM_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelAccumPixels = QelPixelList<QEL_ACCUM_PIXELS>;

template <class R, QelSumPixel<R> T>
requires QelPixelOf<T, QelAccumPixels> QelImage<R> QelAccumImage(const QelImage<T>& image);
template <class R, QelSumPixel<R> T>
requires QelPixelOf<T, QelAccumPixels> QelImage<R> QelXAccumImage(const QelImage<T>& image);
template <class R, QelSumPixel<R> T>
requires QelPixelOf<T, QelAccumPixels> QelImage<R> QelYAccumImage(const QelImage<T>& image);
