// The bilateral filter of unsigned char images.
#include "imaging/ops/convolution/bilateral_impl.h"

QEL_INSTANTIATE_BILATERAL_CONV(QelByte);
QEL_INSTANTIATE_BILATERAL(QelByte);
