// The extension families for one pixel type (split by type, as each takes a while to compile).
#include "imaging/ops/geometry/extension_impl.h"

QEL_INSTANTIATE_EXTEND_NEAREST(QelBool);
QEL_INSTANTIATE_EXTEND(QelBool);
