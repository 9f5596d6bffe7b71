// Coordinate images and translation views.
//
// A coordinate image is a new long image whose pixels hold their own coordinates. A translation
// moves an image in coordinate space without touching a pixel: the view shares the input's
// pixels under a moved box and a memory point moved by the same shift, so pixel p + d of the
// view is pixel p of the input, and writing into the view writes into the input.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

// Four channels: x, y, z and t of each pixel of the region.
QelImage<QelLong> QelCoorsImage(const QelRoDRef& rod);
// One channel holding each pixel's x (y, z, t).
QelImage<QelLong> QelXsImage(const QelRoDRef& rod);
QelImage<QelLong> QelYsImage(const QelRoDRef& rod);
QelImage<QelLong> QelZsImage(const QelRoDRef& rod);
QelImage<QelLong> QelTsImage(const QelRoDRef& rod);

namespace detail {
// The raster view whose memory point is moved by the shift (32-bit, wrapping).
QelRaster TranslatedRaster(const QelRaster& raster, int dx, int dy, int dz, int dt);
}  // namespace detail

#define QEL_TRANSLATE_PIXELS QEL_NUMERIC_PIXELS
using QelTranslatePixels = QelPixelList<QEL_TRANSLATE_PIXELS>;

// The image moved by (dx, dy, dz, dt): a view, constant time, no pixel read or written.
template <QelPixelOf<QelTranslatePixels> T>
QelImage<T> QelTranslate(const QelImage<T>& image, int dx, int dy, int dz, int dt);
template <QelPixelOf<QelTranslatePixels> T>
QelImage<T> QelTranslate(const QelImage<T>& image, const QelBasePoint<int>& d);

// The plane translation of an image of any pixel type, for the library's own image joining.
QelGenericImage QelTranslateGeneric(const QelGenericImage& image, int dx, int dy);
