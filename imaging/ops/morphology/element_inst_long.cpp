// The structuring-element forms for one pixel type (split by type: each takes a while to
// compile).
#include "imaging/ops/morphology/element_impl.h"

QEL_INSTANTIATE_ELEMENT(QelLong);
