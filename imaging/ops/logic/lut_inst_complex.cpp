// The exported look-up tables with QelComplex tables, one instantiation per image pixel type.
#include "imaging/ops/logic/lut_impl.h"

QEL_LUT_INSTANTIATE(QelComplex, QelBool)
QEL_LUT_INSTANTIATE(QelComplex, QelByte)
QEL_LUT_INSTANTIATE(QelComplex, QelShort)
QEL_LUT_INSTANTIATE(QelComplex, QelLong)
