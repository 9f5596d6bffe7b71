// The symmetries of symmetry.h: typed fronts of the image core's mirror. Only
// symmetry_inst.cpp includes this file.
#pragma once

#include "imaging/core/mirror.h"
#include "imaging/ops/geometry/symmetry.h"

// Each of the five symmetries passes the image and one MirrorAxes value to detail::MirrorImage,
// which builds the mirrored result. The functions differ only in that value.
template <QelPixelOf<QelSymmetryPixels> T>
QelImage<T> QelSymmetry(const QelImage<T>& image) {
    // MirrorAxes::All negates x, y, z and t together.
    return detail::MirrorImage(image, detail::MirrorAxes::All);
}
template <QelPixelOf<QelSymmetryPixels> T>
QelImage<T> QelSymmetryX(const QelImage<T>& image) {
    return detail::MirrorImage(image, detail::MirrorAxes::X);
}
template <QelPixelOf<QelSymmetryPixels> T>
QelImage<T> QelSymmetryY(const QelImage<T>& image) {
    return detail::MirrorImage(image, detail::MirrorAxes::Y);
}
template <QelPixelOf<QelSymmetryPixels> T>
QelImage<T> QelSymmetryZ(const QelImage<T>& image) {
    return detail::MirrorImage(image, detail::MirrorAxes::Z);
}
template <QelPixelOf<QelSymmetryPixels> T>
QelImage<T> QelSymmetryT(const QelImage<T>& image) {
    return detail::MirrorImage(image, detail::MirrorAxes::T);
}
