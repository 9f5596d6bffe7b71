// The bitwise operators for every pixel type they exist for.
#include "imaging/ops/logic/bitwise_impl.h"
#include "imaging/ops/logic/logical.h"

// Explicit instantiations so other files can link to these definitions without including the
// implementation header.
#define QEL_INSTANTIATE_BITWISE(op, T)                                                \
    template QelImage<T> operator op<T>(const QelImage<T>&, const QelImage<T>&);      \
    template QelImage<T> operator op<T>(const QelImage<T>&, std::type_identity_t<T>); \
    template QelImage<T> operator op<T>(std::type_identity_t<T>, const QelImage<T>&)
#define QEL_INSTANTIATE_BITWISE_ALL(T) \
    QEL_INSTANTIATE_BITWISE(&, T);     \
    QEL_INSTANTIATE_BITWISE(|, T);     \
    QEL_INSTANTIATE_BITWISE(^, T)

// Only bool and the three integer types get &, | and ^; no real-valued forms are instantiated.
QEL_INSTANTIATE_BITWISE_ALL(QelBool);
QEL_INSTANTIATE_BITWISE_ALL(QelByte);
QEL_INSTANTIATE_BITWISE_ALL(QelShort);
QEL_INSTANTIATE_BITWISE_ALL(QelLong);

// Bitwise complement is instantiated for byte, short and long; bool gets its own specialization
// below.
template QelImage<QelByte> operator~<QelByte>(const QelImage<QelByte>&);
template QelImage<QelShort> operator~<QelShort>(const QelImage<QelShort>&);
template QelImage<QelLong> operator~<QelLong>(const QelImage<QelLong>&);

// The complement of a mask is its logical NOT.
template <>
QelImage<QelBool> operator~<QelBool>(const QelImage<QelBool>& a) {
    // For bool the complement is the logical NOT, whose rule maps 0 to true and any nonzero value
    // to false.
    return !a;
}
