// Rules, task classes and front-ends of minmax.h; only minmax_inst.cpp includes this file.
#pragma once

#include "imaging/ops/arith/minmax.h"
#include "imaging/ops/arith/pointwise.h"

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

template <class T>
QelImage<T> QelMax(const QelImage<T>& a, const QelImage<T>& b) {
    return QelPointII<CTaskMaxII<T>>("QelMax", a, b);
}
template <class T>
QelImage<T> QelMax(const QelImage<T>& a, std::type_identity_t<T> s) {
    return QelPointIN<CTaskMaxIN<T>>(a, s);
}
// The scalar is compared as the image-scalar form does, whatever its place in the call.
template <class T>
QelImage<T> QelMax(std::type_identity_t<T> s, const QelImage<T>& a) {
    return QelMax(a, s);
}

template <class T>
QelImage<T> QelMin(const QelImage<T>& a, const QelImage<T>& b) {
    return QelPointII<CTaskMinII<T>>("QelMin", a, b);
}
template <class T>
QelImage<T> QelMin(const QelImage<T>& a, std::type_identity_t<T> s) {
    return QelPointIN<CTaskMinIN<T>>(a, s);
}
template <class T>
QelImage<T> QelMin(std::type_identity_t<T> s, const QelImage<T>& a) {
    return QelMin(a, s);
}
