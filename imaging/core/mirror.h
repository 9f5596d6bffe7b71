// Mirror images about coordinate 0 of one axis, or of all four (the point reflection through
// the origin), for an image of any pixel type: a new image with pixels of its own on the
// mirrored box, pixels copied bit for bit, channels never mirrored. The symmetry operators
// (ops/geometry/symmetry.h) and the TIFF reader's orientations are built on it.
#pragma once

#include "imaging/core/image.h"

namespace detail {
// Which coordinates a mirror negates.
enum class MirrorAxes { All, X, Y, Z, T };
// Result pixel (x, y, z, t, c) is input pixel (x, y, z, t, c) with the axes' coordinates
// negated; the result has the input's pixel type.
QelGenericImage MirrorImage(const QelGenericImage& image, MirrorAxes axes);
}  // namespace detail
