// Neighbourhood sums of QelBool, QelByte, QelShort, QelLong images.
#include "imaging/ops/convolution/window_sum_impl.h"

QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_WINDOW_SUM, QelBool, QelByte, QelShort, QelLong)
