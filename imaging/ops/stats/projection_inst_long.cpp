// The projections of QelLong images.
#include "imaging/ops/stats/projection_impl.h"

QEL_PROJECT_INSTANTIATE(QelLong);
