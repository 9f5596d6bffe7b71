// The exported per-label region statistics: one instantiation per pixel type of each list.
#include "imaging/ops/regions/region_stats_impl.h"

using Labels = QelImage<QelLong>;

// Moment forms for one pixel type T. Mean, deviation and variance give a QelReal per label. Sum
// and square sum give QelSumResult<T> entries, which LabelEntries folds run by run in sweep order.
// When that type is QelLong, RunSum wraps in 32 bits; otherwise it adds doubles.
#define QEL_REGION_LABEL_MOMENTS(T)                                                             \
    template QelImage<QelReal> QelRegionMean<T>(const Labels&, const QelImage<T>&);             \
    template QelImage<QelSumResult<T>> QelRegionSum<QelSumResult<T>, T>(const Labels&,          \
                                                                        const QelImage<T>&);    \
    template QelImage<QelSumResult<T>> QelRegionSqrSum<QelSumResult<T>, T>(const Labels&,       \
                                                                           const QelImage<T>&); \
    template QelImage<QelReal> QelRegionStdDeviation<T>(const Labels&, const QelImage<T>&);     \
    template QelImage<QelReal> QelRegionVariance<T>(const Labels&, const QelImage<T>&)

// Order forms keep T as the entry type. Min and max start every entry at the value image's max or
// min, and median and rank order start at T{}.
#define QEL_REGION_LABEL_ORDERS(T)                                              \
    template QelImage<T> QelRegionMin<T>(const Labels&, const QelImage<T>&);    \
    template QelImage<T> QelRegionMax<T>(const Labels&, const QelImage<T>&);    \
    template QelImage<T> QelRegionMedian<T>(const Labels&, const QelImage<T>&); \
    template QelImage<T> QelRegionRankOrder<T>(const Labels&, const QelImage<T>&, double)

// An explicit instantiation whose T fails the template's constraint does not compile, so each list
// may hold only types its forms accept.
QEL_FOR_EACH_PIXEL(QEL_REGION_LABEL_MOMENTS, QEL_REGION_MOMENT_PIXELS)
QEL_FOR_EACH_PIXEL(QEL_REGION_LABEL_ORDERS, QEL_REGION_ORDER_PIXELS)
