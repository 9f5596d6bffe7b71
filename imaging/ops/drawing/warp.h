// Drawing an image through a two-dimensional affine map: each destination pixel (x, y, z, t)
// looks at the source position u = m[0][0]x + m[0][1]y + m[0][2], v = m[1][0]x + m[1][1]y +
// m[1][2] in the same plane (z, t) and takes the source's value there when the source is
// defined there; every other destination pixel keeps its value. Source channel k goes to
// destination channel c + k. On the calling thread.
//
// Nearest: u and v rounded half away from zero, the pixel there. Linear: the four pixels
// (x0, y0), (x1, y0), (x0, y1), (x1, y1) with x0 = trunc(u) and x1 = x0 + 1 for u >= 0, x0 - 1
// below, the same for y; all four must be defined, whatever their weights. The result is
// stored truncated toward zero (integers), non-zero (bool) or as it is (double). A position
// that is not a number or lies beyond the int range is outside the source.
//
// Pixel types: bool, unsigned char, short, long and double.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"
#include "imaging/ops/geometry/interpolation.h"

#define QEL_WARP_DRAW_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelWarpDrawPixels = QelPixelList<QEL_WARP_DRAW_PIXELS>;

// Throws "negative number of channel", "out of channel range" (dst has fewer than c + src's
// channels), then "QelWarpAffine2D: Unknown interpolation method", before any pixel is written.
template <QelPixelOf<QelWarpDrawPixels> T>
void QelDrawWarpAffine2D(QelImage<T>& dst, const QelImage<T>& src, const double matrix[2][3],
                         QelInterpolation method, int channel);

// The workers, after the checks.
template <QelPixelOf<QelWarpDrawPixels> T>
void QelDrawWarpAffine2DNearest(QelImage<T>& dst, const QelImage<T>& src, const double matrix[2][3],
                                int channel);
template <QelPixelOf<QelWarpDrawPixels> T>
void QelDrawWarpAffine2DLinear(QelImage<T>& dst, const QelImage<T>& src, const double matrix[2][3],
                               int channel);
