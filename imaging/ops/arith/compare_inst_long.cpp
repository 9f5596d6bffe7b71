// The comparisons of QelLong images.
#include "imaging/ops/arith/compare_impl.h"

QEL_INSTANTIATE_EQUALITY(QelLong);
QEL_INSTANTIATE_ORDERING(QelLong);
