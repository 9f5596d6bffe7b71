// The exported squares and square roots.
#include "imaging/ops/pointwise/sqr_impl.h"

// Long squares for each type QelSqrPair pairs with QelLong.
#define QEL_INSTANTIATE_SQR_LONG(T) \
    template QelImage<QelLong> QelSqr<QelLong, T>(const QelImage<T>&)
#define QEL_INSTANTIATE_SQR_REAL(T) \
    template QelImage<QelReal> QelSqr<QelReal, T>(const QelImage<T>&)
// QelSqrt's T is deduced from the argument, so no template list is written.
#define QEL_INSTANTIATE_SQRT(T) template QelImage<QelReal> QelSqrt(const QelImage<T>&)

// Each pixel list matches its declaration's constraint, so every permitted pair is instantiated.
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_SQR_LONG, QEL_SQR_LONG_PIXELS)
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_SQR_REAL, QEL_SQR_REAL_PIXELS)
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_SQRT, QEL_SQRT_PIXELS)
