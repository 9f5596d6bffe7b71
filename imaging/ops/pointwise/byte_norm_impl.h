// Rules, kernels, task classes and front-ends of byte_norm.h; only byte_norm_inst.cpp includes
// this file.
#pragma once

#include <cmath>
#include <cstddef>
#include <type_traits>

#include "imaging/core/pointwise.h"
#include "imaging/ops/pointwise/byte_norm.h"
#include "imaging/ops/pointwise/channel_pixel.h"

namespace detail {

struct RuleImToByte {
    template <class T, class P>
    static QelByte Apply(P p) {
        if constexpr (std::is_same_v<T, QelBool>) {
            return p != 0;
        } else if constexpr (std::is_same_v<T, QelByte>) {
            return p;
        } else if constexpr (std::is_floating_point_v<T>) {
            // NaN fails p > 0; the clamped value converts without leaving the int range.
            const double c = p > 0 ? p : 0.0;
            return static_cast<QelByte>(static_cast<int>(c < 255.0 ? c : 255.0));
        } else {
            return static_cast<QelByte>(p <= 0 ? 0 : p >= 255 ? 255 : p);
        }
    }
};

// A norm as a sum s = Term(p0) + Term(p(n-1)) + ... + Term(p1), kept in the result's type O,
// and its result Final(s). Long sums wrap (QelWrapAdd computes in unsigned).
struct NormEuclid {
    template <class O, class P>
    static O Term(P p) {
        const double d = p;
        return d * d;
    }
    template <class O>
    static O Final(O s) {
        return std::sqrt(s);
    }
};
struct NormSquares {
    template <class O, class P>
    static O Term(P p) {
        if constexpr (std::is_integral_v<O>)
            return QelWrapMul(static_cast<O>(p), static_cast<O>(p));
        else
            return p * p;
    }
    template <class O>
    static O Final(O s) {
        return s;
    }
};
// For long results the absolute value of -2^31 wraps to -2^31 in 32 bits, which is 2^31 modulo
// 2^32: the sum keeps the low 32 bits of the exact sum of absolute values.
struct NormAbs {
    template <class O, class P>
    static O Term(P p) {
        if constexpr (std::is_integral_v<O>)
            return p < 0 ? QelWrapSub(O(0), static_cast<O>(p)) : static_cast<O>(p);
        else
            return std::fabs(p);
    }
    template <class O>
    static O Final(O s) {
        return s;
    }
};

template <class Norm, class O, class P>
KV_VECTOR_BODY inline void NormRun1(O* __restrict o, const P* __restrict x0, std::ptrdiff_t n) {
    for (std::ptrdiff_t k = 0; k < n; ++k) o[k] = Norm::Final(Norm::template Term<O>(x0[k]));
}
template <class Norm, class O, class P>
KV_VECTOR_BODY inline void NormRun2(O* __restrict o, const P* __restrict x0, const P* __restrict x1,
                                    std::ptrdiff_t n) {
    for (std::ptrdiff_t k = 0; k < n; ++k)
        o[k] =
            Norm::Final(QelWrapAdd(Norm::template Term<O>(x0[k]), Norm::template Term<O>(x1[k])));
}
// xb is the channel added second (the last one), xc the third (channel 1).
template <class Norm, class O, class P>
KV_VECTOR_BODY inline void NormRun3(O* __restrict o, const P* __restrict x0, const P* __restrict xb,
                                    const P* __restrict xc, std::ptrdiff_t n) {
    for (std::ptrdiff_t k = 0; k < n; ++k)
        o[k] = Norm::Final(
            QelWrapAdd(QelWrapAdd(Norm::template Term<O>(x0[k]), Norm::template Term<O>(xb[k])),
                       Norm::template Term<O>(xc[k])));
}
// Any number of channels: the sum accumulated in the result, one channel at a time.
template <class Norm, class O, class P>
KV_VECTOR_BODY inline void NormFirst(O* __restrict o, const P* __restrict x, std::ptrdiff_t n) {
    for (std::ptrdiff_t k = 0; k < n; ++k) o[k] = Norm::template Term<O>(x[k]);
}
template <class Norm, class O, class P>
KV_VECTOR_BODY inline void NormAdd(O* __restrict o, const P* __restrict x, std::ptrdiff_t n) {
    for (std::ptrdiff_t k = 0; k < n; ++k) o[k] = QelWrapAdd(o[k], Norm::template Term<O>(x[k]));
}
template <class Norm, class O>
KV_VECTOR_BODY inline void NormFinal(O* __restrict o, std::ptrdiff_t n) {
    for (std::ptrdiff_t k = 0; k < n; ++k) o[k] = Norm::Final(o[k]);
}

template <class Norm>
struct NormKernel {
    template <class O, class P>
    KV_VECTOR_BODY void Run(O* o, std::ptrdiff_t, const P* x, std::ptrdiff_t xs, int channels,
                            std::ptrdiff_t n) const {
        switch (channels) {
            case 1:
                return NormRun1<Norm>(o, x, n);
            case 2:
                return NormRun2<Norm>(o, x, x + xs, n);
            case 3:
                return NormRun3<Norm>(o, x, x + 2 * xs, x + xs, n);
        }
        NormFirst<Norm>(o, x, n);
        for (int c = channels - 1; c >= 1; --c) NormAdd<Norm>(o, x + c * xs, n);
        NormFinal<Norm>(o, n);
    }
};

// The norm of an operand without channels is 0 (an empty sum).
template <class Task>
QelImage<typename Task::Result> NormOf(const QelImage<typename Task::First>& a) {
    using R = typename Task::Result;
    if (a.GetCSz() == 0) return QelImage<R>(a.GetRoD(), 1, R(0));
    return QelChannelPixels<Task>(a, 1);
}

}  // namespace detail

template <class T>
class CTaskImToByte : public QelPointTaskUnary<T, detail::RuleImToByte, QelByte> {};
template <class T>
class CTaskNorm : public QelChannelTask<T, QelReal, detail::NormKernel<detail::NormEuclid>> {};
template <class R, class T>
class CTaskSqrNorm : public QelChannelTask<T, R, detail::NormKernel<detail::NormSquares>> {};
template <class R, class T>
class CTaskNormL1 : public QelChannelTask<T, R, detail::NormKernel<detail::NormAbs>> {};

template <QelPixelOf<QelImToBytePixels> T>
QelImage<QelByte> QelImToByte(const QelImage<T>& a) {
    return QelPointUnary<CTaskImToByte<T>>(a);
}

template <QelPixelOf<QelNormPixels> T>
QelImage<QelReal> QelNorm(const QelImage<T>& a) {
    return detail::NormOf<CTaskNorm<T>>(a);
}

template <class R, class T>
requires QelNormPair<R, T> QelImage<R> QelSqrNorm(const QelImage<T>& a) {
    return detail::NormOf<CTaskSqrNorm<R, T>>(a);
}

template <class R, class T>
requires QelNormPair<R, T> QelImage<R> QelNormL1(const QelImage<T>& a) {
    return detail::NormOf<CTaskNormL1<R, T>>(a);
}
