// The exported regional extrema and their work-stack entries.
#include "imaging/ops/stats/local_extrema_impl.h"

// Explicitly instantiates, for one pixel type T, LocalPosition<T> and both QelLocalMax and
// QelLocalMin, which take an image of T and a bool image and return a bool image; the last line
// has no semicolon, so each use must supply one.
#define QEL_LOCAL_EXTREMA_INSTANTIATE(T)                                                     \
    template struct LocalPosition<T>;                                                        \
    template QelImage<QelBool> QelLocalMax<T>(const QelImage<T>&, const QelImage<QelBool>&); \
    template QelImage<QelBool> QelLocalMin<T>(const QelImage<T>&, const QelImage<QelBool>&)

QEL_FOR_EACH_PIXEL(QEL_LOCAL_EXTREMA_INSTANTIATE, QEL_LOCAL_EXTREMA_PIXELS)
