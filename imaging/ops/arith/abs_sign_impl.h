// Rules, task classes and front-ends of abs_sign.h; only abs_sign_inst.cpp includes this file.
#pragma once

#include <cmath>

#include "imaging/core/pointwise.h"
#include "imaging/ops/arith/abs_sign.h"

namespace detail {

struct RuleAbs {
    template <class T, class P>
    static P Apply(P a) {
        if constexpr (std::is_same_v<T, QelComplex>)
            return P(std::hypot(a.real(), a.imag()), 0.0);
        else if constexpr (std::is_floating_point_v<T>)
            return std::fabs(a);
        else if constexpr (std::is_signed_v<T>)
            return a < 0 ? QelWrapSub(P(0), a) : a;
        else
            return a;
    }
};

// Tested in this order, so that NaN, neither above nor at zero, gives -1.
struct RuleSign {
    template <class T, class P>
    static P Apply(P a) {
        return a > 0 ? P(1) : a >= 0 ? P(0) : P(-1);
    }
};

}  // namespace detail

template <class T>
class CTaskAbs : public QelPointTaskUnary<T, detail::RuleAbs> {};
template <class T>
class CTaskSign : public QelPointTaskUnary<T, detail::RuleSign> {};

template <QelPixelOf<QelAbsPixels> T>
QelImage<T> QelAbs(const QelImage<T>& a) {
    return QelPointUnary<CTaskAbs<T>>(a);
}
template <QelPixelOf<QelStdAbsPixels> T>
QelImage<T> abs(const QelImage<T>& a) {
    return QelPointUnary<CTaskAbs<T>>(a);
}
template <QelPixelOf<QelSignPixels> T>
QelImage<T> QelSign(const QelImage<T>& a) {
    return QelPointUnary<CTaskSign<T>>(a);
}
