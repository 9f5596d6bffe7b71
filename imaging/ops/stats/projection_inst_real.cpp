// The projections of QelReal images.
#include "imaging/ops/stats/projection_impl.h"

QEL_PROJECT_INSTANTIATE(QelReal);
