// The bilateral filter of double images.
#include "imaging/ops/convolution/bilateral_impl.h"

QEL_INSTANTIATE_BILATERAL(QelReal);
