// The bilateral filter of short images.
#include "imaging/ops/convolution/bilateral_impl.h"

QEL_INSTANTIATE_BILATERAL_CONV(QelShort);
QEL_INSTANTIATE_BILATERAL(QelShort);
