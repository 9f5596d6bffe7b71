// The extended convolution, QelReal results.
#include "imaging/ops/convolution/conv_ex_impl.h"

#define QEL_CONV_EX_REAL(I) QEL_INSTANTIATE_CONV_EX(QelReal, I)
QEL_FOR_EACH_PIXEL(QEL_CONV_EX_REAL, QEL_CONV_INPUT_PIXELS)
