// The extended convolution, QelSReal results.
#include "imaging/ops/convolution/conv_ex_impl.h"

#define QEL_CONV_EX_SREAL(I) QEL_INSTANTIATE_CONV_EX(QelSReal, I)
QEL_FOR_EACH_PIXEL(QEL_CONV_EX_SREAL, QEL_CONV_INPUT_PIXELS)
