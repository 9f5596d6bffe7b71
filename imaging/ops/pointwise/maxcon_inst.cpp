// The exported contrast stretch: one instantiation per pixel type.
#include "imaging/ops/pointwise/maxcon_impl.h"

#define QEL_INSTANTIATE_MAXCON(T) template QelImage<QelByte> QelMaxcon<T>(const QelImage<T>&)

QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_MAXCON, QEL_MAXCON_PIXELS)
