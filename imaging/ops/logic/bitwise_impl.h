// Rules, task classes and front-ends of bitwise.h; only bitwise_inst.cpp includes this file.
#pragma once

#include "imaging/ops/arith/pointwise.h"
#include "imaging/ops/logic/bitwise.h"

namespace detail {

// T is the pixel type and P the value the task hands over. The cast undoes integer promotion, so
// narrow pixel types return their own width.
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
        // After promotion ~ sets high bits; the cast truncates them back, so a byte 15 becomes
        // 240.
        return static_cast<P>(~a);
    }
};

}  // namespace detail

// The three operations are symmetric: the scalar-image forms run the image-scalar tasks.
template <class T>
class CTaskAndII : public QelPointTaskII<T, detail::RuleBitAnd> {};
// The image-scalar task also serves the scalar-image operators, because each of the three
// operations is commutative.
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
template <class T>
class CTaskNotII : public QelPointTaskUnary<T, detail::RuleBitNot> {};

// type_identity_t keeps the scalar out of deduction, so T comes from the image alone. For example,
// a QelImage<QelByte> & 1 converts 1 to QelByte. The scalar-first form passes (a, s) in the same
// order as the image-first form.
#define QEL_DEFINE_BITWISE(op, Name)                                           \
    template <class T>                                                         \
    QelImage<T> operator op(const QelImage<T>& a, const QelImage<T>& b) {      \
        return QelPointII<CTask##Name##II<T>>("operator" #op, a, b);           \
    }                                                                          \
    template <class T>                                                         \
    QelImage<T> operator op(const QelImage<T>& a, std::type_identity_t<T> s) { \
        return QelPointIN<CTask##Name##IN<T>>(a, s);                           \
    }                                                                          \
    template <class T>                                                         \
    QelImage<T> operator op(std::type_identity_t<T> s, const QelImage<T>& a) { \
        return QelPointIN<CTask##Name##IN<T>>(a, s);                           \
    }

// Each line defines the image-image, image-scalar and scalar-image templates for one operator.
QEL_DEFINE_BITWISE(&, And)
QEL_DEFINE_BITWISE(|, Or)
QEL_DEFINE_BITWISE(^, Xor)
#undef QEL_DEFINE_BITWISE

template <class T>
QelImage<T> operator~(const QelImage<T>& a) {
    // Complement as a one-image point task.
    return QelPointUnary<CTaskNotII<T>>(a);
}
