// The exported polar transforms, shared out over three units by the work of their builds: from
// Cartesian to polar of every pixel type, and back to Cartesian of doubles.
#include "imaging/ops/geometry/polar_impl.h"

QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_TO_POLAR, QEL_POLAR_PIXELS)
QEL_INSTANTIATE_FROM_POLAR(QelReal)
