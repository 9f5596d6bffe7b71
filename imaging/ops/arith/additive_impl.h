// Rules, task classes and front-ends of additive.h; only additive_inst.cpp includes this file.
#pragma once

#include "imaging/ops/arith/additive.h"
#include "imaging/ops/arith/pointwise.h"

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

template <class T>
QelImage<T> operator+(const QelImage<T>& a, const QelImage<T>& b) {
    return QelPointII<CTaskAddII<T>>("operator+", a, b);
}
template <class T>
QelImage<T> operator+(const QelImage<T>& a, std::type_identity_t<T> s) {
    return QelPointIN<CTaskAddIN<T>>(a, s);
}
// The sum does not depend on the order: the image-scalar task serves.
template <class T>
QelImage<T> operator+(std::type_identity_t<T> s, const QelImage<T>& a) {
    return QelPointNI<CTaskAddIN<T>>(s, a);
}

template <class T>
QelImage<T> operator-(const QelImage<T>& a, const QelImage<T>& b) {
    return QelPointII<CTaskSubII<T>>("operator-", a, b);
}
template <class T>
QelImage<T> operator-(const QelImage<T>& a, std::type_identity_t<T> s) {
    return QelPointIN<CTaskSubIN<T>>(a, s);
}
template <class T>
QelImage<T> operator-(std::type_identity_t<T> s, const QelImage<T>& a) {
    return QelPointNI<CTaskSubNI<T>>(s, a);
}
template <class T>
QelImage<T> operator-(const QelImage<T>& a) {
    return QelPointUnary<CTaskNeg<T>>(a);
}

template <class T>
QelImage<T> QelSymmetricSubtraction(const QelImage<T>& a, const QelImage<T>& b) {
    return QelPointII<CTaskSymSubII<T>>("QelSymmetricSubtraction", a, b);
}
template <class T>
QelImage<T> QelSymmetricSubtraction(const QelImage<T>& a, std::type_identity_t<T> s) {
    return QelPointIN<CTaskSymSubIN<T>>(a, s);
}
template <class T>
QelImage<T> QelSymmetricSubtraction(std::type_identity_t<T> s, const QelImage<T>& a) {
    return QelPointNI<CTaskSymSubNI<T>>(s, a);
}
