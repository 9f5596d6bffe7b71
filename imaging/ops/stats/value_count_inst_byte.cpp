// The pixel value counts over QelByte bins.
#include "imaging/ops/stats/value_count_impl.h"

QEL_VALUE_COUNT_INSTANTIATE(QelByte);
