// The exported instantiations of the additive operators.
#include "imaging/ops/arith/additive_impl.h"

#define QEL_INSTANTIATE_SUB(T)                                                   \
    template QelImage<T> operator-(const QelImage<T>&, const QelImage<T>&);      \
    template QelImage<T> operator-(const QelImage<T>&, std::type_identity_t<T>); \
    template QelImage<T> operator-(std::type_identity_t<T>, const QelImage<T>&); \
    template QelImage<T> operator-(const QelImage<T>&)
#define QEL_INSTANTIATE_ADD(T)                                                   \
    template QelImage<T> operator+(const QelImage<T>&, const QelImage<T>&);      \
    template QelImage<T> operator+(const QelImage<T>&, std::type_identity_t<T>); \
    template QelImage<T> operator+(std::type_identity_t<T>, const QelImage<T>&)
#define QEL_INSTANTIATE_SYMSUB(T)                                                              \
    template QelImage<T> QelSymmetricSubtraction(const QelImage<T>&, const QelImage<T>&);      \
    template QelImage<T> QelSymmetricSubtraction(const QelImage<T>&, std::type_identity_t<T>); \
    template QelImage<T> QelSymmetricSubtraction(std::type_identity_t<T>, const QelImage<T>&)

QEL_INSTANTIATE_SUB(QelBool);
QEL_INSTANTIATE_SYMSUB(QelBool);

QEL_INSTANTIATE_ADD(QelByte);
QEL_INSTANTIATE_SUB(QelByte);
QEL_INSTANTIATE_SYMSUB(QelByte);

QEL_INSTANTIATE_ADD(QelShort);
QEL_INSTANTIATE_SUB(QelShort);
QEL_INSTANTIATE_SYMSUB(QelShort);

QEL_INSTANTIATE_ADD(QelLong);
QEL_INSTANTIATE_SUB(QelLong);
QEL_INSTANTIATE_SYMSUB(QelLong);

QEL_INSTANTIATE_ADD(QelReal);
QEL_INSTANTIATE_SUB(QelReal);
QEL_INSTANTIATE_SYMSUB(QelReal);

QEL_INSTANTIATE_ADD(QelComplex);
QEL_INSTANTIATE_SUB(QelComplex);
