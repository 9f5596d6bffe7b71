// The exported translations, both forms per pixel type.
#include "imaging/ops/geometry/translate_impl.h"

#define QEL_INSTANTIATE_TRANSLATE(T)                                              \
    template QelImage<T> QelTranslate<T>(const QelImage<T>&, int, int, int, int); \
    template QelImage<T> QelTranslate<T>(const QelImage<T>&, const QelBasePoint<int>&)

QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_TRANSLATE, QEL_TRANSLATE_PIXELS)
