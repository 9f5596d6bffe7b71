// The exported minimum local differences of long and double images.
#include "imaging/ops/pattern/local_difference_impl.h"

QEL_FOR_EACH_PIXEL(QEL_LOCAL_DIFFERENCE_INSTANTIATE, QelLong, QelReal)
