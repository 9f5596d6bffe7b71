// The exported instantiations of the products.
#include "imaging/ops/arith/multiply_impl.h"

// Instantiates, for one pixel type, the `operator*` forms and the image-by-scalar and
// scalar-by-image `QelPointProduct`. `std::type_identity_t` keeps the scalar out of template
// deduction, as in the declarations.
#define QEL_INSTANTIATE_MUL(T)                                                         \
    QEL_INSTANTIATE_POINT_FORMS(QelImage<T>, operator*, T);                            \
    template QelImage<T> QelPointProduct(const QelImage<T>&, std::type_identity_t<T>); \
    template QelImage<T> QelPointProduct(std::type_identity_t<T>, const QelImage<T>&)
// Only the image-by-image point product, which is instantiated over its own pixel list.
#define QEL_INSTANTIATE_POINT_PRODUCT(T) \
    template QelImage<T> QelPointProduct(const QelImage<T>&, const QelImage<T>&)

// The two lists are walked separately, so a type can have multiplication without an image-by-image
// point product, or the reverse.
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_MUL, QEL_MUL_PIXELS)
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_POINT_PRODUCT, QEL_POINT_PRODUCT_PIXELS)
