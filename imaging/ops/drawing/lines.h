// Lines: drawing a value along a segment, adding it, reading the values met, and a value that
// decays along a segment as a gradient works against it. Every line lies in one x-y plane, the
// plane (z, t) of its first point. All of them walk the pixels of line_walk.h on the calling
// thread.
//
// On a box region (the usual case) the segment is clipped to the box once and the pixels are
// reached straight in the raster; on any other region the segment is walked whole and each
// pixel is tested: drawing and reading then throw the pixel accessor's "Pixel coordinates out
// of image" at the first pixel outside, adding skips it.
//
// Pixel types: bool, unsigned char, short, long, double and complex<double>.
#pragma once

#include <type_traits>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_LINE_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal, QelComplex
using QelLinePixels = QelPixelList<QEL_LINE_PIXELS>;

// Writes the value into one channel from p0 to p1, walked from the end with the smaller x, so
// both orders of the ends draw the same pixels. Throws "QelDrawLine: Out of channel range" and
// "QelDrawLine only draws line on a X-Y plane" (ends of different z or t); a plane outside the
// region draws nothing.
template <QelPixelOf<QelLinePixels> T>
void QelDrawLine(QelImage<T>& image, const QelBasePoint<int>& p0, const QelBasePoint<int>& p1,
                 std::type_identity_t<T> value, int channel);

// Adds the value along the segment walked from p0: integers wrap, bool is a logical or,
// complex adds each part. Messages as QelDrawLine's, named "QelAddLine".
template <QelPixelOf<QelLinePixels> T>
void QelAddLine(QelImage<T>& image, const QelBasePoint<int>& p0, const QelBasePoint<int>& p1,
                std::type_identity_t<T> value, int channel);

// The values met from p0 to p1, sample k at (k, 0, 0, 0) of a new one-row image: one channel,
// or (second form) every channel. Both ends must lie in the region's box; nothing is clipped.
// Throws "QelGetLine: Out of channel range (%d)", "QelGetLine only reads lines on a X-Y plane",
// "QelGetLine: Line out of image P0(%d,%d,%d,%d)" and the same for P1. The image is only read.
template <QelPixelOf<QelLinePixels> T>
QelImage<T> QelGetLine(QelImage<T>& image, const QelBasePoint<int>& p0, const QelBasePoint<int>& p1,
                       int channel);
template <QelPixelOf<QelLinePixels> T>
QelImage<T> QelGetLine(QelImage<T>& image, const QelBasePoint<int>& p0,
                       const QelBasePoint<int>& p1);

// Adds a weakening value into a one-channel accumulator along the segment from p0, over the
// overlap of the image and a two-channel gradient: at each pixel the current value is added,
// then the gradient's projection g on the segment's direction (taken from the segment as given,
// before clipping) lowers it when g < 0; the walk ends when the value is no longer > 0.
void QelAddGradientLine(QelImage<QelReal>& image, QelImage<QelReal>& gradient,
                        const QelBasePoint<int>& p0, const QelBasePoint<int>& p1, double value);

// Cohen-Sutherland clipping of (x0, y0)-(x1, y1) to [xmin, xmax] x [ymin, ymax]: true with the
// ends replaced by the clipped ones when part of the segment lies in the box, false (the ends
// then meaningless) when it misses. An outside end is moved onto the first edge it lies beyond,
// tried in the order y = ymin, x = xmax, x = xmin, y = ymax; the crossings are computed from the
// current ends in 64 bits, truncated toward zero.
bool QelClipLine(int& x0, int& y0, int& x1, int& y1, int xmin, int ymin, int xmax, int ymax);
