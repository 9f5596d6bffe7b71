// The exported extremes: one instantiation of each operation per pixel type.
#include "imaging/ops/stats/extrema_impl.h"

#define QEL_EXTREMA_INSTANTIATE(T)            \
    template T QelMax<T>(const QelImage<T>&); \
    template T QelMin<T>(const QelImage<T>&); \
    template void QelMinMax<T>(const QelImage<T>&, T&, T&)

QEL_FOR_EACH_PIXEL(QEL_EXTREMA_INSTANTIATE, QEL_EXTREMA_PIXELS)
