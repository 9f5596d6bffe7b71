// The image class and its functions for QelSReal pixels.
#include "imaging/core/image_impl.h"

QEL_INSTANTIATE_IMAGE(QelSReal);
