// The box forms for one pixel type (split by type: each takes a while to compile).
#include "imaging/ops/morphology/box_impl.h"

QEL_INSTANTIATE_BOX(QelReal);
