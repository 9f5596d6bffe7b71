// The exported affine warps (both forms), per pixel type; the second-order ones are in
// warp_inst_second.cpp.
#include "imaging/ops/geometry/warp_impl.h"

#define QEL_INSTANTIATE_WARP_AFFINE(T)                                                          \
    template QelImage<T> QelWarpAffine2D<T>(const QelImage<T>&, const QelRoDRef&, double[2][3], \
                                            QelInterpolation, T);                               \
    template QelImage<T> QelWarpAffine2D<T>(const QelImage<T>&, const QelRoDRef&, KvMatrix&,    \
                                            QelInterpolation, T);

QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_WARP_AFFINE, QEL_WARP_PIXELS)
