// The image class and its functions for QelLong pixels.
#include "imaging/core/image_impl.h"

QEL_INSTANTIATE_IMAGE(QelLong);
