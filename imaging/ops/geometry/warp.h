// Affine and second-order warps: every pixel of a region chosen by the caller takes the input's
// value at the position the map gives it (backward mapping), by the nearest pixel or bilinearly;
// positions outside the input take a fill value. The same x/y warp applies to every channel and
// plane.
//
// Pixel types: bool, unsigned char, short, long and double.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"
#include "imaging/ops/geometry/interpolation.h"
#include "matrix/matrix.h"

#define QEL_WARP_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelWarpPixels = QelPixelList<QEL_WARP_PIXELS>;

// The image on `region` whose pixel (x, y, z, t, c) is the input sampled at X = m[0][0] x +
// m[0][1] y + m[0][2], Y = m[1][0] x + m[1][1] y + m[1][2] in plane (z, t), channel c. Refuses a
// method other than QelNearest and QelLinear.
template <QelPixelOf<QelWarpPixels> T>
QelImage<T> QelWarpAffine2D(const QelImage<T>& image, const QelRoDRef& region, double m[2][3],
                            QelInterpolation method, T fill);
// The same with the first three elements of the matrix's first two rows; refuses a matrix
// smaller than 2 x 3.
template <QelPixelOf<QelWarpPixels> T>
QelImage<T> QelWarpAffine2D(const QelImage<T>& image, const QelRoDRef& region, KvMatrix& m,
                            QelInterpolation method, T fill);

// The image on `region` whose pixel (x, y, z, t, c) is the input sampled at X = m[0][0] x^2 +
// m[0][1] xy + m[0][2] y^2 + m[0][3] x + m[0][4] y + m[0][5], and Y likewise from row 1.
// Refuses a method other than QelNearest and QelLinear.
template <QelPixelOf<QelWarpPixels> T>
QelImage<T> QelWarp2D(const QelImage<T>& image, const QelRoDRef& region, double m[2][6],
                      QelInterpolation method, T fill);
