// Geometry of a binary region: the true pixels of a bool image taken as one region (or the grey
// values of an image taken as weights): centre of gravity, extents, bounding box, pixel count and
// Feret diameters. Each is one sweep on the calling thread over every channel; a pixel counts at
// its x, y, z, t whatever its channel (a pixel true in two channels counts twice). The per-label
// forms over a label image are in label_geometry.h.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_GRAVITY_CENTER_PIXELS QelByte, QelShort, QelLong, QelReal
using QelGravityCenterPixels = QelPixelList<QEL_GRAVITY_CENTER_PIXELS>;

// The mean position of the true pixels: each sum of coordinates divided by the number of true
// pixels, in 32-bit integers that wrap, the quotient truncated toward zero. Throws
// "QelGravityCenter: Centre of gravity undefined for a total weight of 0" when there is no true
// pixel (an empty image included).
QelBasePoint<int> QelGravityCenter(const QelImage<QelBool>& image);
// The same operation under its other name.
QelBasePoint<int> QelRegionGravityCenter(const QelImage<QelBool>& image);

// The position weighted by pixel value: the sums of value times coordinate over the sum of the
// values. Integer pixels sum in 32-bit integers that wrap and divide truncating toward zero (a
// quotient of -2^31 by -1 wraps to -2^31); double pixels sum in double and give each component
// as (1 / W) times its sum, truncated toward zero (not-a-number and values beyond the 32-bit
// range give -2^31). A total weight of 0 throws the message above.
template <QelPixelOf<QelGravityCenterPixels> T>
QelBasePoint<int> QelGravityCenter(const QelImage<T>& image);

// The extent of the true pixels along x (largest x - smallest x + 1), along y; 0 without any.
int QelRegionWidth(const QelImage<QelBool>& image);
int QelRegionHeight(const QelImage<QelBool>& image);

// The bounding box of the true pixels. Without any, the box is empty: begin at the region's
// End + 1 and end at its Begin on every axis; an image with an empty region gives
// (1, 1, 1, 1)-(0, 0, 0, 0).
QelRect QelRegionRectHull(const QelImage<QelBool>& image);

// The number of true pixels over every channel.
QelLong QelRegionArea(const QelImage<QelBool>& image);

// The extents of the region's projections on n directions, at x = 0..n-1 of a one-channel double
// image: for a = k (pi / n), the largest minus the smallest x cos a - y sin a over the true
// pixels (z and t play no part), so one pixel has extent 0. Without a true pixel every extent is
// minus infinity; n <= 0 gives an empty image.
QelImage<QelReal> QelRegionFeretDiameters(const QelImage<QelBool>& image, int n);
