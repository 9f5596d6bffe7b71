// The bilateral filter of long images.
#include "imaging/ops/convolution/bilateral_impl.h"

QEL_INSTANTIATE_BILATERAL_CONV(QelLong);
QEL_INSTANTIATE_BILATERAL(QelLong);
