// The bilateral filter of bool images.
#include "imaging/ops/convolution/bilateral_impl.h"

QEL_INSTANTIATE_BILATERAL_CONV(QelBool);
