// The exported instantiations of the conditional selection.
#include "imaging/ops/arith/imif_impl.h"

// Instantiates all four overloads for each type. The two-scalar overload deduces T from s1 alone,
// because s2 is a non-deduced type_identity_t.
#define QEL_INSTANTIATE_IMIF(T)                                                     \
    template QelImage<T> QelImIf(const QelImage<QelBool>&, const QelImage<T>&,      \
                                 const QelImage<T>&);                               \
    template QelImage<T> QelImIf(const QelImage<QelBool>&, const QelImage<T>&,      \
                                 std::type_identity_t<T>);                          \
    template QelImage<T> QelImIf(const QelImage<QelBool>&, std::type_identity_t<T>, \
                                 const QelImage<T>&);                               \
    template QelImage<T> QelImIf(const QelImage<QelBool>&, T, std::type_identity_t<T>)

// Expands once for each of the six types in QEL_IMIF_PIXELS.
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_IMIF, QEL_IMIF_PIXELS)
