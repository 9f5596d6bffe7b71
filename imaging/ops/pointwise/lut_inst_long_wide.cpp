// The exported look-up tables with QelLong tables, for short and long images.
#include "imaging/ops/pointwise/lut_impl.h"

#define QEL_LUT_LONG_TABLE(T) QEL_LUT_INSTANTIATE(QelLong, T)

QEL_FOR_EACH_PIXEL(QEL_LUT_LONG_TABLE, QelShort, QelLong)
