// The exported translations, both forms per pixel type.
#include "imaging/ops/geometry/translate.h"

QEL_TRANSLATE_FAMILY(, QelBool);
QEL_TRANSLATE_FAMILY(, QelByte);
QEL_TRANSLATE_FAMILY(, QelShort);
QEL_TRANSLATE_FAMILY(, QelLong);
QEL_TRANSLATE_FAMILY(, QelSReal);
QEL_TRANSLATE_FAMILY(, QelReal);
QEL_TRANSLATE_FAMILY(, QelComplex);
