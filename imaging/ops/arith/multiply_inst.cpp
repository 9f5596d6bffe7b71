// The exported instantiations of the products.
#include "imaging/ops/arith/multiply_impl.h"

#define QEL_INSTANTIATE_MUL(T)                                                         \
    template QelImage<T> operator*(const QelImage<T>&, const QelImage<T>&);            \
    template QelImage<T> operator*(const QelImage<T>&, std::type_identity_t<T>);       \
    template QelImage<T> operator*(std::type_identity_t<T>, const QelImage<T>&);       \
    template QelImage<T> QelPointProduct(const QelImage<T>&, std::type_identity_t<T>); \
    template QelImage<T> QelPointProduct(std::type_identity_t<T>, const QelImage<T>&)

QEL_INSTANTIATE_MUL(QelByte);
QEL_INSTANTIATE_MUL(QelShort);
QEL_INSTANTIATE_MUL(QelLong);
QEL_INSTANTIATE_MUL(QelReal);
QEL_INSTANTIATE_MUL(QelComplex);

template QelImage<QelByte> QelPointProduct(const QelImage<QelByte>&, const QelImage<QelByte>&);
template QelImage<QelShort> QelPointProduct(const QelImage<QelShort>&, const QelImage<QelShort>&);
template QelImage<QelLong> QelPointProduct(const QelImage<QelLong>&, const QelImage<QelLong>&);
template QelImage<QelReal> QelPointProduct(const QelImage<QelReal>&, const QelImage<QelReal>&);
