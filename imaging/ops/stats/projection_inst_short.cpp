// The projections of QelShort images.
#include "imaging/ops/stats/projection_impl.h"

QEL_PROJECT_INSTANTIATE(QelShort);
