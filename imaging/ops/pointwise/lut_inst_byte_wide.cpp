// The exported look-up tables with QelByte tables, for short and long images.
#include "imaging/ops/pointwise/lut_impl.h"

#define QEL_LUT_BYTE_TABLE(T) QEL_LUT_INSTANTIATE(QelByte, T)

QEL_FOR_EACH_PIXEL(QEL_LUT_BYTE_TABLE, QelShort, QelLong)
