// The exported instantiations of the conditional selection.
#include "imaging/ops/arith/imif_impl.h"

#define QEL_INSTANTIATE_IMIF(T)                                                     \
    template QelImage<T> QelImIf(const QelImage<QelBool>&, const QelImage<T>&,      \
                                 const QelImage<T>&);                               \
    template QelImage<T> QelImIf(const QelImage<QelBool>&, const QelImage<T>&,      \
                                 std::type_identity_t<T>);                          \
    template QelImage<T> QelImIf(const QelImage<QelBool>&, std::type_identity_t<T>, \
                                 const QelImage<T>&);                               \
    template QelImage<T> QelImIf(const QelImage<QelBool>&, T, std::type_identity_t<T>)

QEL_INSTANTIATE_IMIF(QelBool);
QEL_INSTANTIATE_IMIF(QelByte);
QEL_INSTANTIATE_IMIF(QelShort);
QEL_INSTANTIATE_IMIF(QelLong);
QEL_INSTANTIATE_IMIF(QelReal);
QEL_INSTANTIATE_IMIF(QelComplex);
