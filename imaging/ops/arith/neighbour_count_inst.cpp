// The neighbourhood counts for every pixel type they exist for.
#include "imaging/ops/arith/neighbour_count_impl.h"

// Explicitly instantiates both counts for one pixel type, so `neighbour_count_impl.h` is compiled
// in this file only.
#define QEL_INSTANTIATE_NEIGHBOUR_COUNT(T)                                                    \
    template QelImage<QelLong> QelGreaterCnt<T>(const QelImage<T>&, const QelImage<QelBool>&, \
                                                const QelImage<QelBool>&);                    \
    template QelImage<QelLong> QelLessCnt<T>(const QelImage<T>&, const QelImage<QelBool>&,    \
                                             const QelImage<QelBool>&)

// Covers bool, byte, short, long and real: the types listed in `QEL_NEIGHBOUR_COUNT_PIXELS`.
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_NEIGHBOUR_COUNT, QEL_NEIGHBOUR_COUNT_PIXELS)
