// The exported outer-frontier statistics: one instantiation per value pixel type.
#include "imaging/ops/regions/frontier_stats_impl.h"

using Labels = QelImage<QelLong>;
using Connectivity = QelImage<QelBool>;

// Instantiates all four statistics for one value type. The sum's result type, QelSumResult<T>, is
// given explicitly as the first template argument.
#define QEL_FRONTIER_INSTANTIATE(T)                                                           \
    template QelImage<QelSumResult<T>> QelRegionExtFrontierSum<QelSumResult<T>, T>(           \
        const Labels&, const QelImage<T>&, const Connectivity&);                              \
    template QelImage<QelReal> QelRegionExtFrontierMean<T>(const Labels&, const QelImage<T>&, \
                                                           const Connectivity&);              \
    template QelImage<T> QelRegionExtFrontierMin<T>(const Labels&, const QelImage<T>&,        \
                                                    const Connectivity&);                     \
    template QelImage<T> QelRegionExtFrontierMax<T>(const Labels&, const QelImage<T>&,        \
                                                    const Connectivity&)

// Expands once for each of bool, byte, short, long and double, the types of QEL_FRONTIER_PIXELS.
QEL_FOR_EACH_PIXEL(QEL_FRONTIER_INSTANTIATE, QEL_FRONTIER_PIXELS)
