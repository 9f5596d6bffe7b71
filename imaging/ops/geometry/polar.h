// Polar transforms: an image unrolled around a centre (each result column one direction, each
// row one distance), and a polar image rolled back into a square centred on the origin. Both
// sample by the nearest rule of the warps or by a linear rule that, at the source's border,
// keeps the first of the cell's pixels that is inside. They read and make the plane z = t = 0.
//
// Pixel types: bool, unsigned char, short, long and double.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"
#include "imaging/ops/geometry/interpolation.h"

#define QEL_POLAR_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelPolarPixels = QelPixelList<QEL_POLAR_PIXELS>;

// The polar image on (0, 0)-(N, R), N = trunc(2 pi / step + 0.5): column a is the direction
// a * step from +x toward +y, row r the distance r from the centre (its x and y). A step not
// above 0 means 1 / R. Refuses an unknown method and a step that makes N beyond int.
template <QelPixelOf<QelPolarPixels> T>
QelImage<T> QelCartesianToPolarIm(const QelImage<T>& image, const QelBasePoint<int>& centre, int R,
                                  double step, QelInterpolation method, T fill);

// The Cartesian image on (-R, -R)-(R, R), R the polar image's last row: pixel (x, y) reads the
// polar image at column angle / step (angle in (0, 2 pi], +x being 2 pi) and row sqrt(x^2 +
// y^2). A step not above 0 means 2 pi / the polar image's last column. Refuses an unknown
// method.
template <QelPixelOf<QelPolarPixels> T>
QelImage<T> QelPolarToCartesianIm(const QelImage<T>& polar, double step, QelInterpolation method,
                                  T fill);
