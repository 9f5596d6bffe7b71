// The exported line operations per pixel type.
#include "imaging/ops/drawing/lines_impl.h"

#define QEL_INSTANTIATE_LINES(T)                                                                   \
    template void QelDrawLine<T>(QelImage<T>&, const QelBasePoint<int>&, const QelBasePoint<int>&, \
                                 std::type_identity_t<T>, int);                                    \
    template void QelAddLine<T>(QelImage<T>&, const QelBasePoint<int>&, const QelBasePoint<int>&,  \
                                std::type_identity_t<T>, int);                                     \
    template QelImage<T> QelGetLine<T>(QelImage<T>&, const QelBasePoint<int>&,                     \
                                       const QelBasePoint<int>&, int);                             \
    template QelImage<T> QelGetLine<T>(QelImage<T>&, const QelBasePoint<int>&,                     \
                                       const QelBasePoint<int>&)

// Expands the instantiation once for each type in QEL_LINE_PIXELS, so the line operations exist
// for exactly those types.
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_LINES, QEL_LINE_PIXELS)
