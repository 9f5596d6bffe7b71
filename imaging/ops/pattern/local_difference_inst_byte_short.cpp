// The exported minimum local differences of unsigned char and short images.
#include "imaging/ops/pattern/local_difference_impl.h"

QEL_FOR_EACH_PIXEL(QEL_LOCAL_DIFFERENCE_INSTANTIATE, QelByte, QelShort)
