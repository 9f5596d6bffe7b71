// The structuring-element forms of the minima (erosions, MinSub) for one pixel type (split by type
// and side: each takes a while to compile).
#include "imaging/ops/morphology/element_impl.h"

QEL_INSTANTIATE_ELEMENT_MIN(QelLong);
