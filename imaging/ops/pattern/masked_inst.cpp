// The exported tolerant pattern maps and masked search.
#include "imaging/ops/pattern/masked_impl.h"

// Three instantiations per pixel type T, always with cost type QelPatternCost<T>: the maxDiff map,
// the band map and the masked search.
#define QEL_PATTERN_MASKED_INSTANTIATE(T)                                       \
    template QelImage<QelPatternCost<T>> QelPatternCmpL1<QelPatternCost<T>, T>( \
        const QelImage<T>&, const QelImage<T>&, T);                             \
    template QelImage<QelPatternCost<T>> QelPatternCmpL1<QelPatternCost<T>, T>( \
        const QelImage<T>&, const QelImage<T>&, const QelImage<QelBool>&, T);   \
    template QelBasePoint<int> QelSearchPatternL1<QelPatternCost<T>, T>(        \
        const QelImage<T>&, const QelImage<T>&, const QelImage<QelBool>&, T, QelPatternCost<T>&)
// Expanded over the types that QEL_PATTERN_PIXELS lists.
QEL_FOR_EACH_PIXEL(QEL_PATTERN_MASKED_INSTANTIATE, QEL_PATTERN_PIXELS)
