// The exported look-up tables with QelShort tables, one instantiation per image pixel type.
#include "imaging/ops/logic/lut_impl.h"

QEL_LUT_INSTANTIATE(QelShort, QelBool)
QEL_LUT_INSTANTIATE(QelShort, QelByte)
QEL_LUT_INSTANTIATE(QelShort, QelShort)
QEL_LUT_INSTANTIATE(QelShort, QelLong)
