// The in-place folds, one instance per pixel type.
#include "imaging/ops/morphology/fold_impl.h"

// Explicit instances of the region-limited max and min for one pixel type, stamped over every
// morphology pixel type.
#define QEL_INSTANTIATE_FOLD(T)                                                         \
    template void QelMaxInPlace<T>(QelImage<T>&, const QelImage<T>&, const QelRoDRef&); \
    template void QelMinInPlace<T>(QelImage<T>&, const QelImage<T>&, const QelRoDRef&)
// Only the max has a whole-source form, stamped over the QelFoldWholePixels list.
#define QEL_INSTANTIATE_FOLD_WHOLE(T) \
    template void QelMaxInPlace<T>(QelImage<T>&, const QelImage<T>&)

QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_FOLD, QEL_MORPHOLOGY_PIXELS)
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_FOLD_WHOLE, QEL_FOLD_WHOLE_PIXELS)
