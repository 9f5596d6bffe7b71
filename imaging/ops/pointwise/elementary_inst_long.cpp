// The exported logarithms, exponentials and trigonometric functions of long images (one file
// per pixel type, so that they compile in parallel).
#include "imaging/ops/pointwise/elementary_impl.h"

QEL_INSTANTIATE_ELEMENTARY(QelLong);
