// The exported symmetries, one of each per pixel type.
#include "imaging/ops/geometry/symmetry_impl.h"

// Explicitly instantiates all five symmetries for one pixel type T. QEL_FOR_EACH_PIXEL below
// applies this macro to each type in QEL_SYMMETRY_PIXELS.
#define QEL_INSTANTIATE_SYMMETRY(T)                           \
    template QelImage<T> QelSymmetry<T>(const QelImage<T>&);  \
    template QelImage<T> QelSymmetryX<T>(const QelImage<T>&); \
    template QelImage<T> QelSymmetryY<T>(const QelImage<T>&); \
    template QelImage<T> QelSymmetryZ<T>(const QelImage<T>&); \
    template QelImage<T> QelSymmetryT<T>(const QelImage<T>&)

QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_SYMMETRY, QEL_SYMMETRY_PIXELS)
