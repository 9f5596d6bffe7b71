// The exported geodesic distances and shortest paths, for long and double.
#include "imaging/ops/distance/geodesic_impl.h"

// Explicitly instantiates QelGeodesicDistance and QelDijkstra for one pixel type T, matching the
// declarations in geodesic.h.
#define QEL_INSTANTIATE_GEODESIC(T)                                                            \
    template QelImage<T> QelGeodesicDistance<T>(const QelImage<QelBool>&,                      \
                                                const QelImage<QelBool>&, const QelImage<T>&); \
    template QelImage<T> QelDijkstra<T>(const QelImage<QelBool>&, const QelImage<T>&, T,       \
                                        const QelImage<QelBool>&)

// Expands the instantiations once for each type listed in QEL_GEODESIC_PIXELS, QelLong and
// QelReal.
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_GEODESIC, QEL_GEODESIC_PIXELS)
