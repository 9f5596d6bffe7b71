// The exported byte conversions and channel norms.
#include "imaging/ops/pointwise/byte_norm_impl.h"

#define QEL_INSTANTIATE_IMTOBYTE(T) template QelImage<QelByte> QelImToByte(const QelImage<T>&)
#define QEL_INSTANTIATE_NORM(T) template QelImage<QelReal> QelNorm(const QelImage<T>&)
// The squared and L1 norms of the pairs (long, T) and (double, double).
#define QEL_INSTANTIATE_NORMS_TO(R, T)                         \
    template QelImage<R> QelSqrNorm<R, T>(const QelImage<T>&); \
    template QelImage<R> QelNormL1<R, T>(const QelImage<T>&)
#define QEL_INSTANTIATE_LONG_NORMS(T) QEL_INSTANTIATE_NORMS_TO(QelLong, T)

QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_IMTOBYTE, QEL_IMTOBYTE_PIXELS)
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_NORM, QEL_NORM_PIXELS)
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_LONG_NORMS, QelByte, QelShort, QelLong)
QEL_INSTANTIATE_NORMS_TO(QelReal, QelReal);
