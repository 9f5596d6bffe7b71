// The exported tolerant pattern maps and masked search of bool, unsigned char and short images.
#include "imaging/ops/pattern/masked_impl.h"

QEL_FOR_EACH_PIXEL(QEL_PATTERN_MASKED_INSTANTIATE, QelBool, QelByte, QelShort)
