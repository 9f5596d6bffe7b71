// The bitwise operators for every pixel type they exist for.
#include "imaging/ops/pointwise/bitwise_impl.h"
#include "imaging/ops/pointwise/logical.h"

#define QEL_INSTANTIATE_BITWISE(T)                          \
    QEL_INSTANTIATE_POINT_FORMS(QelImage<T>, operator&, T); \
    QEL_INSTANTIATE_POINT_FORMS(QelImage<T>, operator|, T); \
    QEL_INSTANTIATE_POINT_FORMS(QelImage<T>, operator^, T)

QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_BITWISE, QEL_BITWISE_PIXELS)

template QelImage<QelByte> operator~<QelByte>(const QelImage<QelByte>&);
template QelImage<QelShort> operator~<QelShort>(const QelImage<QelShort>&);
template QelImage<QelLong> operator~<QelLong>(const QelImage<QelLong>&);

// The complement of a mask is its logical NOT.
template <>
QelImage<QelBool> operator~<QelBool>(const QelImage<QelBool>& a) {
    return !a;
}
