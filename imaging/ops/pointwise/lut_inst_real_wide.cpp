// The exported look-up tables with QelReal tables, for short and long images.
#include "imaging/ops/pointwise/lut_impl.h"

#define QEL_LUT_REAL_TABLE(T) QEL_LUT_INSTANTIATE(QelReal, T)

QEL_FOR_EACH_PIXEL(QEL_LUT_REAL_TABLE, QelShort, QelLong)
