// Rules, task classes and front-ends of additive.h; only additive_inst.cpp includes this file.
#pragma once

#include "imaging/core/pointwise.h"
#include "imaging/ops/arith/additive.h"

namespace detail {

struct RuleAdd {
    template <class T>
    static T Apply(T a, T b) {
        return QelWrapAdd(a, b);
    }
};

// bool: 1 where a is set and b is not.
struct RuleSub {
    template <class T, class P>
    static P Apply(P a, P b) {
        if constexpr (std::is_same_v<T, QelBool>)
            return a > b;
        else
            return QelWrapSub(a, b);
    }
};

// The larger minus the smaller; equal values (and NaNs) take a - b.
struct RuleSymSub {
    template <class T, class P>
    static P Apply(P a, P b) {
        if constexpr (std::is_same_v<T, QelBool>)
            return a != b;
        else
            return a < b ? QelWrapSub(b, a) : QelWrapSub(a, b);
    }
};

// Floating values flip their sign bits alone (zeros and NaNs included).
struct RuleNeg {
    template <class T, class P>
    static P Apply(P a) {
        if constexpr (std::is_same_v<T, QelBool>)
            return a == 0;
        else if constexpr (std::is_integral_v<T>)
            return QelWrapSub(P(0), a);
        else
            return -a;
    }
};

}  // namespace detail

template <class T>
class CTaskAddII : public QelPointTaskII<T, detail::RuleAdd> {};
template <class T>
class CTaskAddIN : public QelPointTaskIN<T, detail::RuleAdd> {};
template <class T>
class CTaskSubII : public QelPointTaskII<T, detail::RuleSub> {};
template <class T>
class CTaskSubIN : public QelPointTaskIN<T, detail::RuleSub> {};
template <class T>
class CTaskSubNI : public QelPointTaskNI<T, detail::RuleSub> {};
template <class T>
class CTaskSymSubII : public QelPointTaskII<T, detail::RuleSymSub> {};
template <class T>
class CTaskSymSubIN : public QelPointTaskIN<T, detail::RuleSymSub> {};
template <class T>
class CTaskSymSubNI : public QelPointTaskNI<T, detail::RuleSymSub> {};
template <class T>
class CTaskNeg : public QelPointTaskUnary<T, detail::RuleNeg> {};

// The sum does not depend on the order: the image-scalar task serves both scalar forms.
QEL_POINT_FORMS(operator+, QelAddPixels, T, CTaskAddII, CTaskAddIN, CTaskAddIN)
QEL_POINT_FORMS(operator-, QelSubPixels, T, CTaskSubII, CTaskSubIN, CTaskSubNI)
template <QelPixelOf<QelSubPixels> T>
QelImage<T> operator-(const QelImage<T>& a) {
    return QelPointUnary<CTaskNeg<T>>(a);
}
QEL_POINT_FORMS(QelSymmetricSubtraction, QelSymSubPixels, T, CTaskSymSubII, CTaskSymSubIN,
                CTaskSymSubNI)
