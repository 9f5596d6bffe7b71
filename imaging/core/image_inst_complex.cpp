// The image class and its functions for QelComplex pixels.
#include "imaging/core/image_impl.h"

QEL_INSTANTIATE_IMAGE(QelComplex);
