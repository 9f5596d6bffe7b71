// The image class and its functions for QelBool pixels.
#include "imaging/core/image_impl.h"

QEL_INSTANTIATE_IMAGE(QelBool);
