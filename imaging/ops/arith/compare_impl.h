// The comparisons' definitions and the instantiation lists of compare_inst_*.cpp.
#pragma once

#include "imaging/ops/arith/compare_equal_impl.h"

#define QEL_INSTANTIATE_IMAGE_EQUALITY(T)                                                          \
    template bool operator== <T>(const QelImage<T>&, const QelImage<T>&);                          \
    template bool operator== <T>(const QelImage<T>&, std::type_identity_t<T>);                     \
    template bool operator== <T>(std::type_identity_t<T>, const QelImage<T>&);                     \
    template bool operator!= <T>(const QelImage<T>&, const QelImage<T>&);                          \
    template bool operator!= <T>(const QelImage<T>&, std::type_identity_t<T>);                     \
    template bool operator!= <T>(std::type_identity_t<T>, const QelImage<T>&)
