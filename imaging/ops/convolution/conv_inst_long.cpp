// Convolution and correlation with kernel images, QelLong results.
#include "imaging/ops/convolution/conv_impl.h"

#define QEL_CONV_LONG(I) QEL_INSTANTIATE_CONV(QelLong, I)
QEL_FOR_EACH_PIXEL(QEL_CONV_LONG, QEL_CONV_INPUT_PIXELS)
#define QEL_CORR_LONG(I) QEL_INSTANTIATE_CORR(QelLong, I)
QEL_FOR_EACH_PIXEL(QEL_CORR_LONG, QelBool, QelByte, QelShort, QelLong, QelReal)
