// The exported instantiations of the powers.
#include "imaging/ops/arith/power_impl.h"

#define QEL_INSTANTIATE_POW(T) QEL_INSTANTIATE_POINT_FORMS(QelImage<T>, QelPow, T)

QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_POW, QEL_POW_PIXELS)
