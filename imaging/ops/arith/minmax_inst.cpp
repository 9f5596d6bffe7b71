// The exported instantiations of the point-wise maximum and minimum.
#include "imaging/ops/arith/minmax_impl.h"

#define QEL_INSTANTIATE_MINMAX(T)                        \
    QEL_INSTANTIATE_POINT_FORMS(QelImage<T>, QelMax, T); \
    QEL_INSTANTIATE_POINT_FORMS(QelImage<T>, QelMin, T)

QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_MINMAX, QEL_MINMAX_PIXELS)
