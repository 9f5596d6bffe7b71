// The line products over QelReal images.
#include "imaging/ops/stats/line_product_impl.h"

QEL_LINE_PRODUCT_INSTANTIATE(QelReal, QelReal);
