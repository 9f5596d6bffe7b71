// Quarter turns in the x-y plane and the exchange of x and y. Both move every pixel to a new
// integer position in a new image with pixels of its own; z, t and the channels are carried
// along. A turn is taken about coordinate 0, not about the image's centre: the result lies on
// the turned box.
//
// Pixel types: bool, unsigned char, short, long, float, double and complex<double>.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_ROTATE_PIXELS QEL_NUMERIC_PIXELS
using QelRotatePixels = QelPixelList<QEL_ROTATE_PIXELS>;

// The image turned by a whole number of quarter turns: the angle in degrees is brought into
// [0, 360) and must then be 0, 90, 180 or 270 (the region refuses any other before a result
// exists). With y growing downwards, 90 turns the picture clockwise: result pixel (x, y) is
// input pixel (y, -x); 180 reads (-x, -y) and 270 reads (-y, x).
template <QelPixelOf<QelRotatePixels> T>
QelImage<T> QelRotateZ(const QelImage<T>& image, int angle);

// Result pixel (x, y, z, t, c) is input pixel (y, x, z, t, c). Only for box regions.
template <QelPixelOf<QelRotatePixels> T>
QelImage<T> QelTranspose(const QelImage<T>& image);

namespace detail {
// The untyped forms the templates call.
QelGenericImage RotateZImage(const QelGenericImage& image, int angle);
QelGenericImage TransposeImage(const QelGenericImage& image);
}  // namespace detail
