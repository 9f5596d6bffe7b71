// Convolution and correlation with separable kernels, QelLong results.
#include "imaging/ops/convolution/separable_impl.h"

#define QEL_KERNEL_FILTERS_LONG(I) QEL_INSTANTIATE_KERNEL_FILTERS(QelLong, I)
QEL_FOR_EACH_PIXEL(QEL_KERNEL_FILTERS_LONG, QEL_SEPARABLE_INPUT_PIXELS)
