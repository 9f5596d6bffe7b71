// Rules, task classes and front-ends of divide.h; only divide_inst.cpp includes this file.
#pragma once

#include <cmath>
#include <limits>

#include "imaging/core/pointwise.h"
#include "imaging/ops/arith/divide.h"

namespace detail {

// Integer quotients and remainders exist unless the divisor is zero or the 32-bit quotient
// overflows (the narrower types divide as int, where -32768 / -1 fits).
template <class P>
inline bool IntegerQuotientExists(P a, P b) {
    // Only QelLong can overflow, because short and byte values promoted to int cannot reach -2^31.
    // The & evaluates both tests on every call.
    if constexpr (std::is_same_v<P, QelLong>)
        return (b != 0) & !((a == std::numeric_limits<QelLong>::min()) & (b == -1));
    else
        return b != 0;
}

// Smith's quotient, multiplied by the reciprocal of the denominator.
inline QelComplex SmithQuotient(QelComplex a, QelComplex b) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double ar = a.real(), ai = a.imag(), br = b.real(), bi = b.imag();
    // A NaN in either part of the divisor gives NaN + NaN i before any division happens.
    if (std::isnan(br) || std::isnan(bi)) return {nan, nan};
    // Dividing by the larger-magnitude part keeps |w| <= 1. Example: for (1+2i)/(3+4i), |4| is not
    // < |3|, so the lower branch gives w = 0.75, d = 6.25, q = 0.16 and the result 0.44 + 0.08i.
    if (std::fabs(bi) < std::fabs(br)) {
        const double w = bi / br, d = br + w * bi;
        if (std::isnan(d) || d == 0) return {nan, nan};
        const double q = 1 / d;
        return {(ar + ai * w) * q, (ai - ar * w) * q};
    }
    // Here |br| <= |bi|, so bi == 0 means both parts of the divisor are zero.
    if (bi == 0) return {nan, nan};
    const double w = br / bi, d = bi + w * br;
    if (std::isnan(d) || d == 0) return {nan, nan};
    const double q = 1 / d;
    return {(ar * w + ai) * q, (ai * w - ar) * q};
}

// Valid is declared only for integral T; real and complex quotients have no validity test here.
struct RuleDiv {
    template <class T, class P>
    requires std::is_integral_v<T>
    static bool Valid(P a, P b) { return IntegerQuotientExists(a, b); }
    template <class T, class P>
    static P Apply(P a, P b) {
        // Integers divide as int and truncate toward zero, so -7 / 2 gives -3; the cast then
        // narrows the result back to P.
        if constexpr (std::is_same_v<P, QelComplex>)
            return SmithQuotient(a, b);
        else if constexpr (std::is_integral_v<P>)
            return static_cast<P>(int(a) / int(b));
        else
            return a / b;
    }
};

struct RuleMod {
    template <class T, class P>
    static bool Valid(P a, P b) {
        return IntegerQuotientExists(a, b);
    }
    template <class T, class P>
    static P Apply(P a, P b) {
        // The remainder takes the dividend's sign: -7 % 2 gives -1, and 7 % -2 gives 1.
        return static_cast<P>(int(a) % int(b));
    }
};

}  // namespace detail

template <class T>
class CTaskDivII : public QelPointTaskII<T, detail::RuleDiv> {};
template <class T>
class CTaskDivIN : public QelPointTaskIN<T, detail::RuleDiv> {};
template <class T>
class CTaskDivNI : public QelPointTaskNI<T, detail::RuleDiv> {};
template <class T>
class CTaskModII : public QelPointTaskII<T, detail::RuleMod> {};
template <class T>
class CTaskModIN : public QelPointTaskIN<T, detail::RuleMod> {};
template <class T>
class CTaskModNI : public QelPointTaskNI<T, detail::RuleMod> {};

// Every channel of a divided by the one channel of b, one batch per channel.
template <QelPixelOf<QelDivPixels> T>
QelImage<T> operator/(const QelImage<T>& a, const QelImage<T>& b) {
    // Any b with more than one channel throws, even when a has the same count, so a one-channel a
    // with a three-channel b throws too.
    if (b.GetCSz() != 1)
        throw KvException("operator/: second multichannel image is not allowed image (%d,%d)",
                          a.GetCSz(), b.GetCSz());
    // The result takes a's channel count.
    auto result = QelPointResultII<T>(a, b, a.GetCSz());
    QelTaskArray<CTaskDivII<T>> tasks;
    QelPointBatchPerChannel(tasks, result, a, b);
    return result;
}
template <QelPixelOf<QelDivPixels> T>
QelImage<T> operator/(const QelImage<T>& a, std::type_identity_t<T> s) {
    return QelPointIN<CTaskDivIN<T>>(a, s);
}
template <QelPixelOf<QelDivPixels> T>
QelImage<T> operator/(std::type_identity_t<T> s, const QelImage<T>& a) {
    // The scalar stays the dividend: for integers, 10 divided by a pixel of 4 gives 2.
    return QelPointNI<CTaskDivNI<T>>(s, a);
}

// The remainder uses the common forms and their channel handling, not the per-channel batch that
// operator/ uses.
QEL_POINT_FORMS(operator%, QelModPixels, T, CTaskModII, CTaskModIN, CTaskModNI)
