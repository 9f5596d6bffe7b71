// Convolution and correlation with separable kernels, QelReal results.
#include "imaging/ops/convolution/separable_impl.h"

#define QEL_KERNEL_FILTERS_REAL(I) QEL_INSTANTIATE_KERNEL_FILTERS(QelReal, I)
QEL_FOR_EACH_PIXEL(QEL_KERNEL_FILTERS_REAL, QEL_SEPARABLE_INPUT_PIXELS)
