// The exported local difference thresholds and angle score of unsigned char and short images.
#include "imaging/ops/pattern/local_thresholds_impl.h"

QEL_FOR_EACH_PIXEL(QEL_LOCAL_THRESHOLDS_INSTANTIATE, QelByte, QelShort)
QEL_LOCAL_WEIGHTED_INSTANTIATE(QelByte, QelLong, QelByte);
QEL_LOCAL_WEIGHTED_INSTANTIATE(QelLong, QelLong, QelByte);
QEL_LOCAL_WEIGHTED_INSTANTIATE(QelLong, QelLong, QelShort);
