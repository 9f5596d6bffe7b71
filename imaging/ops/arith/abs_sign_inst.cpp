// The exported instantiations of the absolute value and the sign.
#include "imaging/ops/arith/abs_sign_impl.h"

template QelImage<QelByte> QelAbs(const QelImage<QelByte>&);
template QelImage<QelShort> QelAbs(const QelImage<QelShort>&);
template QelImage<QelLong> QelAbs(const QelImage<QelLong>&);
template QelImage<QelReal> QelAbs(const QelImage<QelReal>&);

template QelImage<QelByte> abs(const QelImage<QelByte>&);
template QelImage<QelShort> abs(const QelImage<QelShort>&);
template QelImage<QelLong> abs(const QelImage<QelLong>&);
template QelImage<QelReal> abs(const QelImage<QelReal>&);
template QelImage<QelComplex> abs(const QelImage<QelComplex>&);

template QelImage<QelShort> QelSign(const QelImage<QelShort>&);
template QelImage<QelLong> QelSign(const QelImage<QelLong>&);
template QelImage<QelReal> QelSign(const QelImage<QelReal>&);
