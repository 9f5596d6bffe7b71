// The exported reconstructions of bool and integer images.
#include "imaging/ops/reconstruction/reconstruction_impl.h"

QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_RECONS, QelBool, QelByte, QelShort, QelLong)
