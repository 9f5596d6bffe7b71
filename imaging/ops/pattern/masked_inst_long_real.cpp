// The exported tolerant pattern maps and masked search of long and double images.
#include "imaging/ops/pattern/masked_impl.h"

QEL_FOR_EACH_PIXEL(QEL_PATTERN_MASKED_INSTANTIATE, QelLong, QelReal)
