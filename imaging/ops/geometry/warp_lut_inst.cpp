// The exported column look-up warps, one per pixel type.
#include "imaging/ops/geometry/warp_lut_impl.h"

#define QEL_INSTANTIATE_WARP_LUT(T) \
    template QelImage<T> QelWarpXLut<T>(const QelImage<T>&, const QelImage<QelLong>&)

QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_WARP_LUT, QEL_WARP_LUT_PIXELS)
