// The exported look-up tables with QelShort tables, for short and long images.
#include "imaging/ops/pointwise/lut_impl.h"

#define QEL_LUT_SHORT_TABLE(T) QEL_LUT_INSTANTIATE(QelShort, T)

QEL_FOR_EACH_PIXEL(QEL_LUT_SHORT_TABLE, QelShort, QelLong)
