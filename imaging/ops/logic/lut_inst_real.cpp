// The exported look-up tables with QelReal tables, one instantiation per image pixel type.
#include "imaging/ops/logic/lut_impl.h"

QEL_LUT_INSTANTIATE(QelReal, QelBool)
QEL_LUT_INSTANTIATE(QelReal, QelByte)
QEL_LUT_INSTANTIATE(QelReal, QelShort)
QEL_LUT_INSTANTIATE(QelReal, QelLong)
