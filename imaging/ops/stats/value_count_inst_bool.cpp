// The pixel value counts over QelBool bins.
#include "imaging/ops/stats/value_count_impl.h"

QEL_VALUE_COUNT_INSTANTIATE(QelBool);
