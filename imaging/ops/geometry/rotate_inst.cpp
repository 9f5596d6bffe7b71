// The exported quarter turns and transpositions, one of each per pixel type.
#include "imaging/ops/geometry/rotate_impl.h"

#define QEL_INSTANTIATE_ROTATE(T)                                \
    template QelImage<T> QelRotateZ<T>(const QelImage<T>&, int); \
    template QelImage<T> QelTranspose<T>(const QelImage<T>&)

QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_ROTATE, QEL_ROTATE_PIXELS)
