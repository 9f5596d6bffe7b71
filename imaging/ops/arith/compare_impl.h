// The comparisons' definitions and what compare_inst_<type>.cpp instantiates for its type: the
// equality of QEL_EQUALITY_PIXELS, and the ordering of QEL_ORDERING_PIXELS. The instantiations
// are split by pixel type because each takes seconds to compile.
#pragma once

#include "imaging/ops/arith/compare_equal_impl.h"
#include "imaging/ops/arith/compare_point_impl.h"

#define QEL_INSTANTIATE_EQUALITY(T)                                   \
    QEL_INSTANTIATE_POINT_FORMS(bool, operator==, T);                 \
    QEL_INSTANTIATE_POINT_FORMS(bool, operator!=, T);                 \
    QEL_INSTANTIATE_POINT_FORMS(QelImage<QelBool>, QelPointEqual, T); \
    QEL_INSTANTIATE_POINT_FORMS(QelImage<QelBool>, QelPointNotEqual, T)

#define QEL_INSTANTIATE_ORDERING(T)                                \
    QEL_INSTANTIATE_POINT_FORMS(QelImage<QelBool>, operator<, T);  \
    QEL_INSTANTIATE_POINT_FORMS(QelImage<QelBool>, operator>, T);  \
    QEL_INSTANTIATE_POINT_FORMS(QelImage<QelBool>, operator<=, T); \
    QEL_INSTANTIATE_POINT_FORMS(QelImage<QelBool>, operator>=, T)
