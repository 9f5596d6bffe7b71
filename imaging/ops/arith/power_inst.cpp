// The exported instantiations of the powers.
#include "imaging/ops/arith/power_impl.h"

#define QEL_INSTANTIATE_POW(T)                                                \
    template QelImage<T> QelPow(const QelImage<T>&, const QelImage<T>&);      \
    template QelImage<T> QelPow(const QelImage<T>&, std::type_identity_t<T>); \
    template QelImage<T> QelPow(std::type_identity_t<T>, const QelImage<T>&)

QEL_INSTANTIATE_POW(QelReal);
QEL_INSTANTIATE_POW(QelComplex);
