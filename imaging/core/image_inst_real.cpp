// The image class and its functions for QelReal pixels.
#include "imaging/core/image_impl.h"

QEL_INSTANTIATE_IMAGE(QelReal);
