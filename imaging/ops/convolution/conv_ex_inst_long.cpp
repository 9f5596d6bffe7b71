// The extended convolution, QelLong results.
#include "imaging/ops/convolution/conv_ex_impl.h"

#define QEL_CONV_EX_LONG(I) QEL_INSTANTIATE_CONV_EX(QelLong, I)
QEL_FOR_EACH_PIXEL(QEL_CONV_EX_LONG, QEL_CONV_INPUT_PIXELS)
