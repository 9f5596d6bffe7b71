// The exported frame operations per pixel type (there is no float form).
#include "imaging/ops/geometry/frame.h"

QEL_FRAME_FAMILY(, QelBool);
QEL_FRAME_FAMILY(, QelByte);
QEL_FRAME_FAMILY(, QelShort);
QEL_FRAME_FAMILY(, QelLong);
QEL_FRAME_FAMILY(, QelReal);
QEL_FRAME_FAMILY(, QelComplex);
