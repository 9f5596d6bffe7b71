// The image class for pointer pixels: no pixel access, views or conversions, only the
// constructors, assignment, filling with a value and the copy.
#include "imaging/core/image_impl.h"

template class QelImage<QelPointer>;
template QelImage<QelPointer> QelCopy<QelPointer>(const QelImage<QelPointer>&);
