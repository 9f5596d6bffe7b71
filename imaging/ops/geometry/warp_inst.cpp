// The exported affine (both forms) and second-order warps, per pixel type.
#include "imaging/ops/geometry/warp_impl.h"

// Instantiates both affine forms and the second-order warp for T. The expansion ends without its
// final semicolon.
#define QEL_INSTANTIATE_WARP(T)                                                                 \
    template QelImage<T> QelWarpAffine2D<T>(const QelImage<T>&, const QelRoDRef&, double[2][3], \
                                            QelInterpolation, T);                               \
    template QelImage<T> QelWarpAffine2D<T>(const QelImage<T>&, const QelRoDRef&, KvMatrix&,    \
                                            QelInterpolation, T);                               \
    template QelImage<T> QelWarp2D<T>(const QelImage<T>&, const QelRoDRef&, double[2][6],       \
                                      QelInterpolation, T)

// Expands the macro once for each type in QEL_WARP_PIXELS: bool, byte, short, long and real.
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_WARP, QEL_WARP_PIXELS)
