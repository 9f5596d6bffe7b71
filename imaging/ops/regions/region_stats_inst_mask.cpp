// The exported masked region statistics: one instantiation per pixel type of each list.
#include "imaging/ops/regions/region_stats_impl.h"

using Mask = QelImage<QelBool>;

// Masked moment forms return one scalar over all selected pixels of all channels. Mean, deviation
// and variance are doubles, and the sums are QelSumResult<T>.
#define QEL_REGION_MASK_MOMENTS(T)                                                                 \
    template double QelRegionMean<T>(const Mask&, const QelImage<T>&);                             \
    template QelSumResult<T> QelRegionSum<QelSumResult<T>, T>(const Mask&, const QelImage<T>&);    \
    template QelSumResult<T> QelRegionSqrSum<QelSumResult<T>, T>(const Mask&, const QelImage<T>&); \
    template double QelRegionStdDeviation<T>(const Mask&, const QelImage<T>&);                     \
    template double QelRegionVariance<T>(const Mask&, const QelImage<T>&)

// With nothing selected, min and max return their starting extremes (largest or smallest T) and
// median and rank order return T{}.
#define QEL_REGION_MASK_ORDERS(T)                                   \
    template T QelRegionMin<T>(const Mask&, const QelImage<T>&);    \
    template T QelRegionMax<T>(const Mask&, const QelImage<T>&);    \
    template T QelRegionMedian<T>(const Mask&, const QelImage<T>&); \
    template T QelRegionRankOrder<T>(const Mask&, const QelImage<T>&, double)

// Moment and order forms are instantiated from separate lists.
QEL_FOR_EACH_PIXEL(QEL_REGION_MASK_MOMENTS, QEL_REGION_MOMENT_PIXELS)
QEL_FOR_EACH_PIXEL(QEL_REGION_MASK_ORDERS, QEL_REGION_ORDER_PIXELS)
