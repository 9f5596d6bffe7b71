// The exported neighbour statistics: one instantiation per value pixel type.
#include "imaging/ops/regions/neighbour_stats_impl.h"

using Labels = QelImage<QelLong>;
using Connectivity = QelImage<QelBool>;

// Explicitly instantiates the three operations for one value type T. The sum and the second
// gradient are in QelSumResult<T>, and the border gradient is in QelReal, matching the requires
// clauses.
#define QEL_NEIGHBOUR_INSTANTIATE(T)                                                    \
    template QelImage<QelSumResult<T>> QelRegionNeighbourSum<QelSumResult<T>, T>(       \
        const Labels&, const QelImage<T>&, const Connectivity&);                        \
    template QelImage<QelReal> QelRegionNeighbourGradient<QelReal, T>(                  \
        const Labels&, const QelImage<T>&, const Connectivity&);                        \
    template QelImage<QelSumResult<T>> QelRegionNeighbourGradient2<QelSumResult<T>, T>( \
        const Labels&, const QelImage<T>&, const Connectivity&)

// Expands once per type of QEL_NEIGHBOUR_PIXELS; other value types find no definition at link
// time.
QEL_FOR_EACH_PIXEL(QEL_NEIGHBOUR_INSTANTIATE, QEL_NEIGHBOUR_PIXELS)
