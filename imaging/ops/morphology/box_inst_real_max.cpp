// The box forms of the maxima (dilations, MinAdd) for one pixel type (split by type and side:
// each takes a while to compile).
#include "imaging/ops/morphology/box_impl.h"

QEL_INSTANTIATE_BOX_MAX(QelReal);
