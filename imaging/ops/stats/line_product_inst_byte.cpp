// The line products over QelByte images.
#include "imaging/ops/stats/line_product_impl.h"

QEL_LINE_PRODUCT_INSTANTIATE(QelLong, QelByte);
QEL_LINE_PRODUCT_INSTANTIATE(QelReal, QelByte);
