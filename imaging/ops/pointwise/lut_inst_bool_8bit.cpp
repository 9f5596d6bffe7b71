// The exported look-up tables with QelBool tables, for bool and unsigned char images.
#include "imaging/ops/pointwise/lut_impl.h"

#define QEL_LUT_BOOL_TABLE(T) QEL_LUT_INSTANTIATE(QelBool, T)

QEL_FOR_EACH_PIXEL(QEL_LUT_BOOL_TABLE, QelBool, QelByte)
