// The pixel value counts over QelShort bins.
#include "imaging/ops/stats/value_count_impl.h"

QEL_VALUE_COUNT_INSTANTIATE(QelShort);
