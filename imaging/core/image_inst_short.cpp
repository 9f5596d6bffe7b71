// The image class and its functions for QelShort pixels.
#include "imaging/core/image_impl.h"

QEL_INSTANTIATE_IMAGE(QelShort);
