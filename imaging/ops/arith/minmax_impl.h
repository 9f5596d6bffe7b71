// Rules, task classes and front-ends of minmax.h; only minmax_inst.cpp includes this file.
#pragma once

#include "imaging/core/pointwise.h"
#include "imaging/ops/arith/minmax.h"

namespace detail {

struct RuleMax {
    template <class T, class P>
    static P Apply(P a, P b) {
        return a > b ? a : b;
    }
};
struct RuleMin {
    template <class T, class P>
    static P Apply(P a, P b) {
        return b < a ? b : a;
    }
};

}  // namespace detail

template <class T>
class CTaskMaxII : public QelPointTaskII<T, detail::RuleMax> {};
template <class T>
class CTaskMaxIN : public QelPointTaskIN<T, detail::RuleMax> {};
template <class T>
class CTaskMinII : public QelPointTaskII<T, detail::RuleMin> {};
template <class T>
class CTaskMinIN : public QelPointTaskIN<T, detail::RuleMin> {};

// The scalar is compared as the image-scalar form does, whatever its place in the call.
QEL_POINT_FORMS(QelMax, QelMinMaxPixels, T, CTaskMaxII, CTaskMaxIN, CTaskMaxIN)
QEL_POINT_FORMS(QelMin, QelMinMaxPixels, T, CTaskMinII, CTaskMinIN, CTaskMinIN)
