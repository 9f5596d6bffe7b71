// The exported polar transforms, both directions per pixel type.
#include "imaging/ops/geometry/polar_impl.h"

// Explicitly instantiates, for one pixel type T, both directions of the polar transform with their
// full parameter lists.
#define QEL_INSTANTIATE_POLAR(T)                                                                \
    template QelImage<T> QelCartesianToPolarIm<T>(const QelImage<T>&, const QelBasePoint<int>&, \
                                                  int, double, QelInterpolation, T);            \
    template QelImage<T> QelPolarToCartesianIm<T>(const QelImage<T>&, double, QelInterpolation, T)

// Applies that instantiation once for each pixel type in the polar pixel list.
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_POLAR, QEL_POLAR_PIXELS)
