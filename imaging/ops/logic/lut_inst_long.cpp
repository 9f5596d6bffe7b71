// The exported look-up tables with QelLong tables, one instantiation per image pixel type.
#include "imaging/ops/logic/lut_impl.h"

QEL_LUT_INSTANTIATE(QelLong, QelBool)
QEL_LUT_INSTANTIATE(QelLong, QelByte)
QEL_LUT_INSTANTIATE(QelLong, QelShort)
QEL_LUT_INSTANTIATE(QelLong, QelLong)
