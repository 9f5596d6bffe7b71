// The exported look-up tables with QelByte tables, one instantiation per image pixel type.
#include "imaging/ops/logic/lut_impl.h"

QEL_LUT_INSTANTIATE(QelByte, QelBool)
QEL_LUT_INSTANTIATE(QelByte, QelByte)
QEL_LUT_INSTANTIATE(QelByte, QelShort)
QEL_LUT_INSTANTIATE(QelByte, QelLong)
