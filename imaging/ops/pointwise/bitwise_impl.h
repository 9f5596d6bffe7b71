// Rules, task classes and front-ends of bitwise.h; only bitwise_inst.cpp includes this file.
#pragma once

#include "imaging/core/pointwise.h"
#include "imaging/ops/pointwise/bitwise.h"

namespace detail {

// Each rule returns P, the stored pixel type, because the operators promote byte and short
// operands to int; the cast keeps the low bits of the promoted result.
struct RuleBitAnd {
    template <class T, class P>
    static P Apply(P a, P b) {
        return static_cast<P>(a & b);
    }
};
struct RuleBitOr {
    template <class T, class P>
    static P Apply(P a, P b) {
        return static_cast<P>(a | b);
    }
};
struct RuleBitXor {
    template <class T, class P>
    static P Apply(P a, P b) {
        return static_cast<P>(a ^ b);
    }
};
struct RuleBitNot {
    template <class T, class P>
    static P Apply(P a) {
        // For a byte of 0, ~ acts on the promoted int and gives -1, which the cast to P brings
        // back to 255.
        return static_cast<P>(~a);
    }
};

}  // namespace detail

// The three operations are symmetric: the scalar-image forms run the image-scalar tasks.
template <class T>
class CTaskAndII : public QelPointTaskII<T, detail::RuleBitAnd> {};
template <class T>
class CTaskAndIN : public QelPointTaskIN<T, detail::RuleBitAnd> {};
template <class T>
class CTaskOrII : public QelPointTaskII<T, detail::RuleBitOr> {};
template <class T>
class CTaskOrIN : public QelPointTaskIN<T, detail::RuleBitOr> {};
template <class T>
class CTaskXorII : public QelPointTaskII<T, detail::RuleBitXor> {};
template <class T>
class CTaskXorIN : public QelPointTaskIN<T, detail::RuleBitXor> {};
// The unary task applies RuleBitNot to each channel of each pixel on its own, as the point-wise
// frame sweeps every channel separately.
template <class T>
class CTaskNotII : public QelPointTaskUnary<T, detail::RuleBitNot> {};

QEL_POINT_FORMS(operator&, QelBitwisePixels, T, CTaskAndII, CTaskAndIN, CTaskAndIN)
QEL_POINT_FORMS(operator|, QelBitwisePixels, T, CTaskOrII, CTaskOrIN, CTaskOrIN)
QEL_POINT_FORMS(operator^, QelBitwisePixels, T, CTaskXorII, CTaskXorIN, CTaskXorIN)

template <QelPixelOf<QelBitwisePixels> T>
QelImage<T> operator~(const QelImage<T>& a) {
    // Each pixel type is instantiated explicitly in bitwise_inst.cpp, where the bool mask gets its
    // own specialisation that returns its logical NOT.
    return QelPointUnary<CTaskNotII<T>>(a);
}
