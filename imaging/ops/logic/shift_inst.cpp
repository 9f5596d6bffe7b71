// The shift operators for every pixel type they exist for.
#include "imaging/ops/logic/shift_impl.h"

// Explicit instantiations of the image-image, image-scalar and scalar-image forms, with
// type_identity_t keeping the scalar out of deduction.
#define QEL_INSTANTIATE_SHIFT(op, T)                                                  \
    template QelImage<T> operator op<T>(const QelImage<T>&, const QelImage<T>&);      \
    template QelImage<T> operator op<T>(const QelImage<T>&, std::type_identity_t<T>); \
    template QelImage<T> operator op<T>(std::type_identity_t<T>, const QelImage<T>&)
#define QEL_INSTANTIATE_SHIFTS(T) \
    QEL_INSTANTIATE_SHIFT(<<, T); \
    QEL_INSTANTIATE_SHIFT(>>, T)

// Shifts exist only for the byte, short and long integer types; no bool or real forms are
// instantiated.
QEL_INSTANTIATE_SHIFTS(QelByte);
QEL_INSTANTIATE_SHIFTS(QelShort);
QEL_INSTANTIATE_SHIFTS(QelLong);
