// The exported zooms, one per pixel type.
#include "imaging/ops/geometry/zoom_impl.h"

#define QEL_INSTANTIATE_ZOOM(T) template QelImage<T> QelZoom2D<T>(const QelImage<T>&, int, int)

QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_ZOOM, QEL_ZOOM_PIXELS)
