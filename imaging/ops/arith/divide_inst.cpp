// The exported instantiations of the quotients and remainders.
#include "imaging/ops/arith/divide_impl.h"

#define QEL_INSTANTIATE_DIV(T) QEL_INSTANTIATE_POINT_FORMS(QelImage<T>, operator/, T)
#define QEL_INSTANTIATE_MOD(T) QEL_INSTANTIATE_POINT_FORMS(QelImage<T>, operator%, T)

QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_DIV, QEL_DIV_PIXELS)
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_MOD, QEL_MOD_PIXELS)
