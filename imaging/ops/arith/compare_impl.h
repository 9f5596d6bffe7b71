// The comparisons' definitions and the instantiation lists of compare_inst_*.cpp.
#pragma once

#include "imaging/ops/arith/compare_equal_impl.h"
#include "imaging/ops/arith/compare_point_impl.h"

#define QEL_INSTANTIATE_THREE_FORMS(R, op, T)                      \
    template R op<T>(const QelImage<T>&, const QelImage<T>&);      \
    template R op<T>(const QelImage<T>&, std::type_identity_t<T>); \
    template R op<T>(std::type_identity_t<T>, const QelImage<T>&)

// Whole-image and point-wise equality: every pixel type but float.
#define QEL_INSTANTIATE_EQUALITY(T)                                   \
    QEL_INSTANTIATE_THREE_FORMS(bool, operator==, T);                 \
    QEL_INSTANTIATE_THREE_FORMS(bool, operator!=, T);                 \
    QEL_INSTANTIATE_THREE_FORMS(QelImage<QelBool>, QelPointEqual, T); \
    QEL_INSTANTIATE_THREE_FORMS(QelImage<QelBool>, QelPointNotEqual, T)

// Ordering: neither float nor complex.
#define QEL_INSTANTIATE_ORDERING(T)                                \
    QEL_INSTANTIATE_THREE_FORMS(QelImage<QelBool>, operator<, T);  \
    QEL_INSTANTIATE_THREE_FORMS(QelImage<QelBool>, operator>, T);  \
    QEL_INSTANTIATE_THREE_FORMS(QelImage<QelBool>, operator<=, T); \
    QEL_INSTANTIATE_THREE_FORMS(QelImage<QelBool>, operator>=, T)
