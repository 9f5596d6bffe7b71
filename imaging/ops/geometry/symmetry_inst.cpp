// The exported symmetries, one of each family per pixel type.
#include "imaging/ops/geometry/symmetry.h"

QEL_SYMMETRY_FAMILY(, QelBool);
QEL_SYMMETRY_FAMILY(, QelByte);
QEL_SYMMETRY_FAMILY(, QelShort);
QEL_SYMMETRY_FAMILY(, QelLong);
QEL_SYMMETRY_FAMILY(, QelSReal);
QEL_SYMMETRY_FAMILY(, QelReal);
QEL_SYMMETRY_FAMILY(, QelComplex);
