// The extension families for one pixel type (split by type, as each takes a while to compile).
#include "imaging/ops/geometry/diffusion_impl.h"
#include "imaging/ops/geometry/extension_fit_impl.h"
#include "imaging/ops/geometry/extension_impl.h"
#include "imaging/ops/geometry/frame_extension_impl.h"

QEL_INSTANTIATE_EXTEND_NEAREST(QelByte);
QEL_INSTANTIATE_EXTEND(QelByte);
QEL_INSTANTIATE_DIFFUSE(QelByte);
QEL_INSTANTIATE_FRAME_EXTEND_NEAREST(QelByte);
QEL_INSTANTIATE_FRAME_EXTEND(QelByte);
QEL_INSTANTIATE_EXTEND_FIT(QelByte);
