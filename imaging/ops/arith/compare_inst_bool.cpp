// The comparisons of QelBool images.
#include "imaging/ops/arith/compare_impl.h"

QEL_INSTANTIATE_IMAGE_EQUALITY(QelBool);
