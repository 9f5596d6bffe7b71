// Mirror images about coordinate 0 of one axis, or of all four (the point reflection through
// the origin). The result is a new image with pixels of its own on the mirrored box: an image
// that starts at the origin ends up on negative coordinates, and a kernel laid around the
// origin stays around it. Channels are never mirrored.
//
// Pixel types: bool, unsigned char, short, long, float, double and complex<double>.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/mirror.h"
#include "imaging/core/pixel_list.h"

#define QEL_SYMMETRY_PIXELS QEL_NUMERIC_PIXELS
using QelSymmetryPixels = QelPixelList<QEL_SYMMETRY_PIXELS>;

// Result pixel (x, y, z, t, c) is input pixel (-x, -y, -z, -t, c).
template <QelPixelOf<QelSymmetryPixels> T>
QelImage<T> QelSymmetry(const QelImage<T>& image);
// Result pixel (x, y, z, t, c) is input pixel (-x, y, z, t, c).
template <QelPixelOf<QelSymmetryPixels> T>
QelImage<T> QelSymmetryX(const QelImage<T>& image);
// Result pixel (x, y, z, t, c) is input pixel (x, -y, z, t, c).
template <QelPixelOf<QelSymmetryPixels> T>
QelImage<T> QelSymmetryY(const QelImage<T>& image);
// Result pixel (x, y, z, t, c) is input pixel (x, y, -z, t, c).
template <QelPixelOf<QelSymmetryPixels> T>
QelImage<T> QelSymmetryZ(const QelImage<T>& image);
// Result pixel (x, y, z, t, c) is input pixel (x, y, z, -t, c).
template <QelPixelOf<QelSymmetryPixels> T>
QelImage<T> QelSymmetryT(const QelImage<T>& image);
