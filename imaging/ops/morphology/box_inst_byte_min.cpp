// The box forms of the minima (erosions, MinSub) for one pixel type (split by type and side:
// each takes a while to compile).
#include "imaging/ops/morphology/box_impl.h"

QEL_INSTANTIATE_BOX_MIN(QelByte);
