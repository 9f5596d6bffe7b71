// The exported pattern comparison maps.
#include "imaging/ops/pattern/compare_impl.h"

// Explicitly instantiates the three value-list comparison maps for one pixel type T, with cost
// type QelPatternCost<T>.
#define QEL_PATTERN_COMPARE_INSTANTIATE(T)                                       \
    template QelImage<QelPatternCost<T>> QelPatternCmpL1<QelPatternCost<T>, T>(  \
        const QelImage<T>&, const QelImage<T>&);                                 \
    template QelImage<QelPatternCost<T>> QelPatternCmpL2<QelPatternCost<T>, T>(  \
        const QelImage<T>&, const QelImage<T>&);                                 \
    template QelImage<QelPatternCost<T>> QelPatternCmpMax<QelPatternCost<T>, T>( \
        const QelImage<T>&, const QelImage<T>&)
// Expanded once for each type in QEL_PATTERN_PIXELS.
QEL_FOR_EACH_PIXEL(QEL_PATTERN_COMPARE_INSTANTIATE, QEL_PATTERN_PIXELS)

template QelImage<QelLong> QelPatternLUTCmp<QelLong>(const QelImage<QelByte>&,
                                                     const QelImage<QelLong>&);
// The table comparison exists only for the two QelPatternTableCost types, long and double.
template QelImage<QelReal> QelPatternLUTCmp<QelReal>(const QelImage<QelByte>&,
                                                     const QelImage<QelReal>&);
