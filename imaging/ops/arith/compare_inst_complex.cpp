// The comparisons of QelComplex images: equality only, complex values have no order.
#include "imaging/ops/arith/compare_impl.h"

QEL_INSTANTIATE_EQUALITY(QelComplex);
