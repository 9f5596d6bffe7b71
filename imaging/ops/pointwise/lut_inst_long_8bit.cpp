// The exported look-up tables with QelLong tables, for bool and unsigned char images.
#include "imaging/ops/pointwise/lut_impl.h"

#define QEL_LUT_LONG_TABLE(T) QEL_LUT_INSTANTIATE(QelLong, T)

QEL_FOR_EACH_PIXEL(QEL_LUT_LONG_TABLE, QelBool, QelByte)
