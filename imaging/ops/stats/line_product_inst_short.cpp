// The line products over QelShort images.
#include "imaging/ops/stats/line_product_impl.h"

QEL_LINE_PRODUCT_INSTANTIATE(QelLong, QelShort);
QEL_LINE_PRODUCT_INSTANTIATE(QelReal, QelShort);
