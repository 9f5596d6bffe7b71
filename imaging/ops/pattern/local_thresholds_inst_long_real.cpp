// The exported local difference thresholds and angle score of long and double images.
#include "imaging/ops/pattern/local_thresholds_impl.h"

QEL_FOR_EACH_PIXEL(QEL_LOCAL_THRESHOLDS_INSTANTIATE, QelLong, QelReal)
QEL_LOCAL_WEIGHTED_INSTANTIATE(QelLong, QelLong, QelLong);
QEL_LOCAL_WEIGHTED_INSTANTIATE(QelReal, QelReal, QelReal);
