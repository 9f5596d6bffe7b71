// The exported logarithms, exponentials and trigonometric functions of double images (one file
// per pixel type, so that they compile in parallel).
#include "imaging/ops/pointwise/elementary_impl.h"

QEL_INSTANTIATE_ELEMENTARY(QelReal);
template QelImage<QelReal> QelAsin<QelReal>(const QelImage<QelReal>&);
template QelImage<QelReal> QelAcos<QelReal>(const QelImage<QelReal>&);
template QelImage<QelReal> QelTan<QelReal>(const QelImage<QelReal>&);
template QelImage<QelReal> QelTanh<QelReal>(const QelImage<QelReal>&);
template QelImage<QelReal> QelAtan<QelReal>(const QelImage<QelReal>&);
template QelImage<QelReal> QelAtan2<QelReal>(const QelImage<QelReal>&, const QelImage<QelReal>&);
