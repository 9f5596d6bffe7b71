// Binning: every block of N x M pixels (N columns, M rows) becomes one pixel holding the
// block's mean; z, t and the channels are not reduced. Blocks are anchored at the input's first
// column and row, and a partial block at the high end of x or y is dropped.
//
// Pixel types: unsigned char, short, long, float and double.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_BINNING_PIXELS QelByte, QelShort, QelLong, QelSReal, QelReal
using QelBinningPixels = QelPixelList<QEL_BINNING_PIXELS>;

// The binned image, on (BeginX / N, BeginY / M) (truncating) with W / N columns and H / M rows.
// Integer means truncate toward zero (2 x 2 and 3 x 3 sums in 32 bits, long sums wrapping;
// other factors summed exactly in double); float and double means are the sum times the
// reciprocal. N = M = 1 returns the input's own handle. Refuses factors below 1, a region that
// is not a box and factors beyond the width or height.
template <QelPixelOf<QelBinningPixels> T>
QelImage<T> QelBinning2D(const QelImage<T>& image, int n, int m);
