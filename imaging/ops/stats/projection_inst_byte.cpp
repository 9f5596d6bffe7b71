// The projections of QelByte images.
#include "imaging/ops/stats/projection_impl.h"

QEL_PROJECT_INSTANTIATE(QelByte);
