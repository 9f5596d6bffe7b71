// The exported pattern searches.
#include "imaging/ops/pattern/search_impl.h"

// Each expansion instantiates both searches for pixel type T, with QelPatternCost<T> as the cost
// type R, so that other files can link to them.
#define QEL_PATTERN_SEARCH_INSTANTIATE(T)                                                     \
    template QelBasePoint<int> QelSearchPatternL1<QelPatternCost<T>, T>(                      \
        const QelImage<T>&, const QelImage<T>&, QelPatternCost<T>&);                          \
    template QelBasePoint<int> QelSearchPatternL1GD<QelPatternCost<T>, T>(const QelImage<T>&, \
                                                                          const QelImage<T>&)
// Applies the instantiation macro once for each pixel type listed in QEL_PATTERN_PIXELS.
QEL_FOR_EACH_PIXEL(QEL_PATTERN_SEARCH_INSTANTIATE, QEL_PATTERN_PIXELS)
