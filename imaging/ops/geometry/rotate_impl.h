// The quarter turns and transposition of rotate.h: typed fronts of the untyped copies. Only
// rotate_inst.cpp includes this file.
#pragma once

#include "imaging/ops/geometry/rotate.h"

template <QelPixelOf<QelRotatePixels> T>
QelImage<T> QelRotateZ(const QelImage<T>& image, int angle) {
    return detail::RotateZImage(image, angle);
}
template <QelPixelOf<QelRotatePixels> T>
QelImage<T> QelTranspose(const QelImage<T>& image) {
    return detail::TransposeImage(image);
}
