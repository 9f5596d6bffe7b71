// The translations of translate.h; only translate_inst.cpp includes this file.
#pragma once

#include "imaging/ops/geometry/translate.h"

template <QelPixelOf<QelTranslatePixels> T>
QelImage<T> QelTranslate(const QelImage<T>& image, int dx, int dy, int dz, int dt) {
    // The region and the raster's memory point move by the same shift, so the result shares the
    // input's pixels.
    return QelImage<T>(QelRoDRef(image.GetRoD().RoD().Translate(dx, dy, dz, dt)),
                       detail::TranslatedRaster(image.GetRaster(), dx, dy, dz, dt));
}
template <QelPixelOf<QelTranslatePixels> T>
QelImage<T> QelTranslate(const QelImage<T>& image, const QelBasePoint<int>& d) {
    // Unpacks the point's four components into the scalar form.
    return QelTranslate(image, d.x, d.y, d.z, d.t);
}
