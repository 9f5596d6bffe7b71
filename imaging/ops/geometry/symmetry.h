// Mirror images about coordinate 0 of one axis, or of all four (the point reflection through
// the origin). The result is a new image with pixels of its own on the mirrored box: an image
// that starts at the origin ends up on negative coordinates, and a kernel laid around the
// origin stays around it. Channels are never mirrored.
//
// Pixel types: bool, unsigned char, short, long, float, double and complex<double>.
#pragma once

#include "imaging/core/image.h"

namespace detail {
// Which coordinates a mirror negates.
enum class MirrorAxes { All, X, Y, Z, T };
// The mirror of any image of a pixel type above, as a generic image of the same type.
QelGenericImage MirrorImage(const QelGenericImage& image, MirrorAxes axes);
}  // namespace detail

// Result pixel (x, y, z, t, c) is input pixel (-x, -y, -z, -t, c).
template <class T>
QelImage<T> QelSymmetry(const QelImage<T>& image) {
    return detail::MirrorImage(image, detail::MirrorAxes::All);
}
// Result pixel (x, y, z, t, c) is input pixel (-x, y, z, t, c).
template <class T>
QelImage<T> QelSymmetryX(const QelImage<T>& image) {
    return detail::MirrorImage(image, detail::MirrorAxes::X);
}
// Result pixel (x, y, z, t, c) is input pixel (x, -y, z, t, c).
template <class T>
QelImage<T> QelSymmetryY(const QelImage<T>& image) {
    return detail::MirrorImage(image, detail::MirrorAxes::Y);
}
// Result pixel (x, y, z, t, c) is input pixel (x, y, -z, t, c).
template <class T>
QelImage<T> QelSymmetryZ(const QelImage<T>& image) {
    return detail::MirrorImage(image, detail::MirrorAxes::Z);
}
// Result pixel (x, y, z, t, c) is input pixel (x, y, z, -t, c).
template <class T>
QelImage<T> QelSymmetryT(const QelImage<T>& image) {
    return detail::MirrorImage(image, detail::MirrorAxes::T);
}

#define QEL_SYMMETRY_FAMILY(Specifier, T)                               \
    Specifier template QelImage<T> QelSymmetry<T>(const QelImage<T>&);  \
    Specifier template QelImage<T> QelSymmetryX<T>(const QelImage<T>&); \
    Specifier template QelImage<T> QelSymmetryY<T>(const QelImage<T>&); \
    Specifier template QelImage<T> QelSymmetryZ<T>(const QelImage<T>&); \
    Specifier template QelImage<T> QelSymmetryT<T>(const QelImage<T>&)

QEL_SYMMETRY_FAMILY(extern, QelBool);
QEL_SYMMETRY_FAMILY(extern, QelByte);
QEL_SYMMETRY_FAMILY(extern, QelShort);
QEL_SYMMETRY_FAMILY(extern, QelLong);
QEL_SYMMETRY_FAMILY(extern, QelSReal);
QEL_SYMMETRY_FAMILY(extern, QelReal);
QEL_SYMMETRY_FAMILY(extern, QelComplex);
