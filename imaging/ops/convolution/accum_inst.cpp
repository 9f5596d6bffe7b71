// Integral and running-sum images.
#include "imaging/ops/convolution/accum_impl.h"

QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_ACCUM, QEL_ACCUM_PIXELS)
