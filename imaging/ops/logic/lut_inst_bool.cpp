// The exported look-up tables with QelBool tables, one instantiation per image pixel type.
#include "imaging/ops/logic/lut_impl.h"

QEL_LUT_INSTANTIATE(QelBool, QelBool)
QEL_LUT_INSTANTIATE(QelBool, QelByte)
QEL_LUT_INSTANTIATE(QelBool, QelShort)
QEL_LUT_INSTANTIATE(QelBool, QelLong)
