// The exported look-up tables with QelComplex tables, for bool and unsigned char images.
#include "imaging/ops/pointwise/lut_impl.h"

#define QEL_LUT_COMPLEX_TABLE(T) QEL_LUT_INSTANTIATE(QelComplex, T)

QEL_FOR_EACH_PIXEL(QEL_LUT_COMPLEX_TABLE, QelBool, QelByte)
