// The image class and its functions for QelByte pixels.
#include "imaging/core/image_impl.h"

QEL_INSTANTIATE_IMAGE(QelByte);
