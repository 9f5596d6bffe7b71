// The exported extreme and value searches and binning by maximum.
#include "imaging/ops/pattern/extreme_search_impl.h"

// Instantiates the maximum search, the minimum search and binning by maximum for one pixel type.
// QEL_FOR_EACH_PIXEL applies it to every type of QEL_EXTREME_SEARCH_PIXELS.
#define QEL_EXTREME_SEARCH_INSTANTIATE(T)                           \
    template QelBasePoint<int> QelSearchMax<T>(const QelImage<T>&); \
    template QelBasePoint<int> QelSearchMin<T>(const QelImage<T>&); \
    template QelImage<T> BinningByMax<T>(const QelImage<T>&, int)
// The equal-value search has its own macro, applied over its own list, QEL_SEARCH_EQUAL_PIXELS.
#define QEL_SEARCH_EQUAL_INSTANTIATE(T) \
    template bool QelSearchEqual<T>(const QelImage<T>&, T, QelBasePoint<int>&)

QEL_FOR_EACH_PIXEL(QEL_EXTREME_SEARCH_INSTANTIATE, QEL_EXTREME_SEARCH_PIXELS)
QEL_FOR_EACH_PIXEL(QEL_SEARCH_EQUAL_INSTANTIATE, QEL_SEARCH_EQUAL_PIXELS)
