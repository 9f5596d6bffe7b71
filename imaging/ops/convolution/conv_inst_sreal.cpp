// Convolution and correlation with kernel images, QelSReal results.
#include "imaging/ops/convolution/conv_impl.h"

#define QEL_CONV_SREAL(I) QEL_INSTANTIATE_CONV(QelSReal, I)
QEL_FOR_EACH_PIXEL(QEL_CONV_SREAL, QEL_CONV_INPUT_PIXELS)
