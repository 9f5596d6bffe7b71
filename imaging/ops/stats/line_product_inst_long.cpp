// The line products over QelLong images.
#include "imaging/ops/stats/line_product_impl.h"

QEL_LINE_PRODUCT_INSTANTIATE(QelLong, QelLong);
QEL_LINE_PRODUCT_INSTANTIATE(QelReal, QelLong);
