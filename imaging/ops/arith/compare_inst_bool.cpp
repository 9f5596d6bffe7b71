// The comparisons of QelBool images.
#include "imaging/ops/arith/compare_impl.h"

QEL_INSTANTIATE_EQUALITY(QelBool);
QEL_INSTANTIATE_ORDERING(QelBool);
