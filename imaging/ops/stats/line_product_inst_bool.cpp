// The line products over QelBool images.
#include "imaging/ops/stats/line_product_impl.h"

QEL_LINE_PRODUCT_INSTANTIATE(QelLong, QelBool);
QEL_LINE_PRODUCT_INSTANTIATE(QelReal, QelBool);
