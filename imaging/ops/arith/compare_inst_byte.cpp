// The comparisons of QelByte images.
#include "imaging/ops/arith/compare_impl.h"

QEL_INSTANTIATE_EQUALITY(QelByte);
QEL_INSTANTIATE_ORDERING(QelByte);
