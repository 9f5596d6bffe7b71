// The exported shapes per pixel type (no complex ellipse).
#include "imaging/ops/drawing/shapes_impl.h"

// Explicitly instantiates the circle and polygon drawers for pixel type T. The colour parameter is
// wrapped in std::type_identity_t<T> so it is not used for deduction: a plain literal such as 9
// converts to T instead of conflicting with the image's type.
#define QEL_INSTANTIATE_SHAPES(T)                                                      \
    template void QelDrawCircle<T>(QelImage<T>&, const QelBasePoint<int>&, int,        \
                                   std::type_identity_t<T>, int);                      \
    template void QelDrawFilledCircle<T>(QelImage<T>&, const QelBasePoint<int>&, int,  \
                                         std::type_identity_t<T>, int);                \
    template void QelDrawPolygon<T>(QelImage<T>&, const QelBasePoint<int>*, int,       \
                                    std::type_identity_t<T>, int);                     \
    template void QelDrawFilledPolygon<T>(QelImage<T>&, const QelBasePoint<int>*, int, \
                                          std::type_identity_t<T>, int)
// Instantiates only the filled ellipse, kept in its own macro so it can be applied to a different
// set of pixel types from the other shapes.
#define QEL_INSTANTIATE_ELLIPSE(T)                                                               \
    template void QelDrawFilledEllipse<T>(QelImage<T>&, const QelRect&, std::type_identity_t<T>, \
                                          int)

// The shapes and the ellipse take separate pixel lists, so a type can gain circles and polygons
// without gaining the ellipse.
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_SHAPES, QEL_SHAPE_PIXELS)
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_ELLIPSE, QEL_ELLIPSE_PIXELS)
