// The exported instantiations of the quotients and remainders.
#include "imaging/ops/arith/divide_impl.h"

#define QEL_INSTANTIATE_DIV(T)                                                   \
    template QelImage<T> operator/(const QelImage<T>&, const QelImage<T>&);      \
    template QelImage<T> operator/(const QelImage<T>&, std::type_identity_t<T>); \
    template QelImage<T> operator/(std::type_identity_t<T>, const QelImage<T>&)
#define QEL_INSTANTIATE_MOD(T)                                                   \
    template QelImage<T> operator%(const QelImage<T>&, const QelImage<T>&);      \
    template QelImage<T> operator%(const QelImage<T>&, std::type_identity_t<T>); \
    template QelImage<T> operator%(std::type_identity_t<T>, const QelImage<T>&)

QEL_INSTANTIATE_DIV(QelByte);
QEL_INSTANTIATE_DIV(QelShort);
QEL_INSTANTIATE_DIV(QelLong);
QEL_INSTANTIATE_DIV(QelReal);
QEL_INSTANTIATE_DIV(QelComplex);

QEL_INSTANTIATE_MOD(QelByte);
QEL_INSTANTIATE_MOD(QelShort);
QEL_INSTANTIATE_MOD(QelLong);
