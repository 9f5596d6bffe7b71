// Rules, task classes and front-ends of sqr.h; only sqr_inst.cpp includes this file.
#pragma once

#include <cmath>
#include <type_traits>

#include "imaging/core/pointwise.h"
#include "imaging/ops/pointwise/sqr.h"

namespace detail {

// Long squares: bool and unsigned char zero-extended, short sign-extended, the product taken
// in unsigned 32 bits.
template <class R>
struct RuleSqr {
    template <class T, class P>
    static R Apply(P p) {
        const R v = static_cast<R>(p);
        return QelWrapMul(v, v);
    }
};

struct RuleSqrt {
    template <class T, class P>
    static QelReal Apply(P p) {
        return std::sqrt(static_cast<QelReal>(p));
    }
};

}  // namespace detail

template <class R, class T>
class CTaskSqr : public QelPointTaskUnary<T, detail::RuleSqr<R>, R> {};
template <class T>
class CTaskSqrt : public QelPointTaskUnary<T, detail::RuleSqrt, QelReal> {};

template <class R, class T>
requires QelSqrPair<R, T> QelImage<R> QelSqr(const QelImage<T>& a) {
    return QelPointUnary<CTaskSqr<R, T>>(a);
}

template <QelPixelOf<QelSqrtPixels> T>
QelImage<QelReal> QelSqrt(const QelImage<T>& a) {
    return QelPointUnary<CTaskSqrt<T>>(a);
}
