// The exported contrast stretch: one instantiation per pixel type.
#include "imaging/ops/logic/maxcon_impl.h"

// Each input type, real ones included, produces a QelByte image. These instantiations are what
// other files link against.
template QelImage<QelByte> QelMaxcon<QelBool>(const QelImage<QelBool>&);
template QelImage<QelByte> QelMaxcon<QelByte>(const QelImage<QelByte>&);
template QelImage<QelByte> QelMaxcon<QelShort>(const QelImage<QelShort>&);
template QelImage<QelByte> QelMaxcon<QelLong>(const QelImage<QelLong>&);
template QelImage<QelByte> QelMaxcon<QelSReal>(const QelImage<QelSReal>&);
template QelImage<QelByte> QelMaxcon<QelReal>(const QelImage<QelReal>&);
