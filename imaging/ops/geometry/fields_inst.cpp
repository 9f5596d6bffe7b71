// The exported interlaced fields, one per pixel type.
#include "imaging/ops/geometry/fields_impl.h"

#define QEL_INSTANTIATE_FIELD(T) template QelImage<T> QelInterlacedField<T>(const QelImage<T>&, int)

QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_FIELD, QEL_FIELD_PIXELS)
