// The exported instantiations of the point-wise maximum and minimum.
#include "imaging/ops/arith/minmax_impl.h"

#define QEL_INSTANTIATE_MINMAX(T)                                             \
    template QelImage<T> QelMax(const QelImage<T>&, const QelImage<T>&);      \
    template QelImage<T> QelMax(const QelImage<T>&, std::type_identity_t<T>); \
    template QelImage<T> QelMax(std::type_identity_t<T>, const QelImage<T>&); \
    template QelImage<T> QelMin(const QelImage<T>&, const QelImage<T>&);      \
    template QelImage<T> QelMin(const QelImage<T>&, std::type_identity_t<T>); \
    template QelImage<T> QelMin(std::type_identity_t<T>, const QelImage<T>&)

QEL_INSTANTIATE_MINMAX(QelByte);
QEL_INSTANTIATE_MINMAX(QelShort);
QEL_INSTANTIATE_MINMAX(QelLong);
QEL_INSTANTIATE_MINMAX(QelReal);
