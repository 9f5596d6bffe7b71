// The exported polar transforms from polar to Cartesian of short and long images.
#include "imaging/ops/geometry/polar_impl.h"

QEL_INSTANTIATE_FROM_POLAR(QelShort)
QEL_INSTANTIATE_FROM_POLAR(QelLong)
