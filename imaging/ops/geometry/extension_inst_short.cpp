// The extension families for one pixel type (split by type, as each takes a while to compile).
#include "imaging/ops/geometry/extension_impl.h"

QEL_INSTANTIATE_EXTEND_NEAREST(QelShort);
QEL_INSTANTIATE_EXTEND(QelShort);
