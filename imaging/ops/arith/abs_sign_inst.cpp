// The exported instantiations of the absolute value and the sign.
#include "imaging/ops/arith/abs_sign_impl.h"

#define QEL_INSTANTIATE_ABS(T) template QelImage<T> QelAbs(const QelImage<T>&)
#define QEL_INSTANTIATE_STD_ABS(T) template QelImage<T> abs(const QelImage<T>&)
#define QEL_INSTANTIATE_SIGN(T) template QelImage<T> QelSign(const QelImage<T>&)

QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_ABS, QEL_ABS_PIXELS)
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_STD_ABS, QEL_STD_ABS_PIXELS)
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_SIGN, QEL_SIGN_PIXELS)
