// The exported sums: one instantiation of each operation per (result, pixel) pair.
#include "imaging/ops/stats/sums_impl.h"

#define QEL_SUMS_INSTANTIATE(R, T)               \
    template R QelSum<R, T>(const QelImage<T>&); \
    template QelImage<R> QelSumChannels<R, T>(const QelImage<T>&);

QEL_SUMS_INSTANTIATE(QelLong, QelBool)
QEL_SUMS_INSTANTIATE(QelLong, QelByte)
QEL_SUMS_INSTANTIATE(QelLong, QelShort)
QEL_SUMS_INSTANTIATE(QelLong, QelLong)
QEL_SUMS_INSTANTIATE(QelReal, QelReal)
QEL_SUMS_INSTANTIATE(QelComplex, QelComplex)
