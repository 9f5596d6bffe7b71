// The exported sums: one instantiation of each operation per pixel type, with its result type.
#include "imaging/ops/stats/sums_impl.h"

#define QEL_SUMS_INSTANTIATE(T)                                              \
    template QelSumResult<T> QelSum<QelSumResult<T>, T>(const QelImage<T>&); \
    template QelImage<QelSumResult<T>> QelSumChannels<QelSumResult<T>, T>(const QelImage<T>&)

QEL_FOR_EACH_PIXEL(QEL_SUMS_INSTANTIATE, QEL_SUM_PIXELS)
