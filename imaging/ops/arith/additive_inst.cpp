// The exported instantiations of the additive operators.
#include "imaging/ops/arith/additive_impl.h"

#define QEL_INSTANTIATE_ADD(T) QEL_INSTANTIATE_POINT_FORMS(QelImage<T>, operator+, T)
// Subtraction also exports unary negation, which is defined apart from the three point forms.
#define QEL_INSTANTIATE_SUB(T)                              \
    QEL_INSTANTIATE_POINT_FORMS(QelImage<T>, operator-, T); \
    template QelImage<T> operator-(const QelImage<T>&)
#define QEL_INSTANTIATE_SYMSUB(T) \
    QEL_INSTANTIATE_POINT_FORMS(QelImage<T>, QelSymmetricSubtraction, T)

// The pixel lists from additive.h decide what is exported: bool gets subtraction and symmetric
// subtraction but no sum, and complex gets no symmetric subtraction.
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_ADD, QEL_ADD_PIXELS)
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_SUB, QEL_SUB_PIXELS)
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_SYMSUB, QEL_SYMSUB_PIXELS)
