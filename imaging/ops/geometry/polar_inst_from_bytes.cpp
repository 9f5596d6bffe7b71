// The exported polar transforms from polar to Cartesian of bool and byte images.
#include "imaging/ops/geometry/polar_impl.h"

QEL_INSTANTIATE_FROM_POLAR(QelBool)
QEL_INSTANTIATE_FROM_POLAR(QelByte)
