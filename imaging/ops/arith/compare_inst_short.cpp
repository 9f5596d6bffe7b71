// The comparisons of QelShort images.
#include "imaging/ops/arith/compare_impl.h"

QEL_INSTANTIATE_EQUALITY(QelShort);
QEL_INSTANTIATE_ORDERING(QelShort);
