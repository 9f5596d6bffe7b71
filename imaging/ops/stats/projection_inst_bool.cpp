// The projections of QelBool images.
#include "imaging/ops/stats/projection_impl.h"

QEL_PROJECT_INSTANTIATE(QelBool);
