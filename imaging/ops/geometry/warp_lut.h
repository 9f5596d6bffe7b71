// A warp of the columns through a table: result column x copies input column LUTX(x), in every
// row, plane and channel alike. No interpolation; pixels are copied bit for bit.
//
// Pixel types: bool, unsigned char, short, long, double and complex<double>.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_WARP_LUT_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal, QelComplex
using QelWarpLutPixels = QelPixelList<QEL_WARP_LUT_PIXELS>;

// The table is one row of one channel at y = z = t = 0; its x range becomes the result's, the
// input gives the y, z and t ranges and the channels. Refuses another table shape, and any
// table value outside the input's x range (naming the value, its x and the range).
template <QelPixelOf<QelWarpLutPixels> T>
QelImage<T> QelWarpXLut(const QelImage<T>& image, const QelImage<QelLong>& lutx);
