// Convolution and correlation with kernel images, QelReal results.
#include "imaging/ops/convolution/conv_impl.h"

#define QEL_CONV_REAL(I) QEL_INSTANTIATE_CONV(QelReal, I)
QEL_FOR_EACH_PIXEL(QEL_CONV_REAL, QEL_CONV_INPUT_PIXELS)
#define QEL_CORR_REAL(I) QEL_INSTANTIATE_CORR(QelReal, I)
QEL_FOR_EACH_PIXEL(QEL_CORR_REAL, QelBool, QelByte, QelShort, QelLong, QelReal)
