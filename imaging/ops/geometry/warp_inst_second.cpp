// The exported second-order warps, per pixel type: a unit of their own, as each runs its loops
// in three builds.
#include "imaging/ops/geometry/warp_impl.h"

#define QEL_INSTANTIATE_WARP_SECOND(T)                                                    \
    template QelImage<T> QelWarp2D<T>(const QelImage<T>&, const QelRoDRef&, double[2][6], \
                                      QelInterpolation, T);

QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_WARP_SECOND, QEL_WARP_PIXELS)
