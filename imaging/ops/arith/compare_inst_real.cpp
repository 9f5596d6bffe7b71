// The comparisons of QelReal images.
#include "imaging/ops/arith/compare_impl.h"

QEL_INSTANTIATE_EQUALITY(QelReal);
QEL_INSTANTIATE_ORDERING(QelReal);
