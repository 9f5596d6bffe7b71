// The shift operators for every pixel type they exist for.
#include "imaging/ops/pointwise/shift_impl.h"

#define QEL_INSTANTIATE_SHIFTS(T)                            \
    QEL_INSTANTIATE_POINT_FORMS(QelImage<T>, operator<<, T); \
    QEL_INSTANTIATE_POINT_FORMS(QelImage<T>, operator>>, T)

QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_SHIFTS, QEL_SHIFT_PIXELS)
