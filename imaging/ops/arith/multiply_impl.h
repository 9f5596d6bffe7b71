// Rules, task classes and front-ends of multiply.h; only multiply_inst.cpp includes this file.
#pragma once

#include "imaging/core/pointwise.h"
#include "imaging/ops/arith/multiply.h"

namespace detail {

// The complex product written out, with no recovery of infinities or NaNs.
template <class P>
inline P Product(P a, P b) {
    if constexpr (std::is_same_v<P, QelComplex>)
        return P(a.real() * b.real() - a.imag() * b.imag(),
                 a.real() * b.imag() + a.imag() * b.real());
    else
        return QelWrapMul(a, b);
}

struct RuleMul {
    template <class T, class P>
    static P Apply(P a, P b) {
        return Product(a, b);
    }
};

// The one-channel sum over the channels of a times b, accumulated from channel 0 upwards. C is
// the channel count, or 0 for the count of a read when the task runs. The result has one
// channel, so the sweep stands on channel 0 of the operands; channel c lies c channel planes
// further in each operand's storage.
template <class T, int C>
class DotTask : public QelTask {
public:
    using First = T;
    using Result = T;
    QelImage<T>* result = nullptr;
    const QelImage<T>* a = nullptr;
    const QelImage<T>* b = nullptr;

    void Execute() override {
        const int channels = C ? C : a->GetCSz();
        const std::ptrdiff_t pa = a->GetRaster().GetChannelSz();
        const std::ptrdiff_t pb = b->GetRaster().GetChannelSz();
        for (QelGenericSweep3 s(GetPart(), result->GetRaster(), a->GetRaster(), b->GetRaster());
             s.GetStart1(); s.Next()) {
            T* __restrict o = static_cast<T*>(s.GetStart1());
            const T* __restrict x = static_cast<const T*>(s.GetStart2());
            const T* __restrict y = static_cast<const T*>(s.GetStart3());
            const std::ptrdiff_t n = QelRunPixels<T>(o, s.GetEnd1());
            for (std::ptrdiff_t k = 0; k < n; ++k) {
                T sum = Product(x[k], y[k]);
                for (int c = 1; c < (C ? C : channels); ++c)
                    sum = QelWrapAdd(sum, Product(x[k + c * pa], y[k + c * pb]));
                o[k] = sum;
            }
        }
    }
};

// The equal-count product of both operators, and the channel-by-channel product of a
// one-channel image and another (the result channels in views).
template <class Dot, class PerChannel, class T>
QelImage<T> Multiply(const char* name, int resultChannels, const QelImage<T>& a,
                     const QelImage<T>& b) {
    const int ca = a.GetCSz(), cb = b.GetCSz();
    if (ca == cb) {
        auto result = QelPointResultII<T>(a, b, resultChannels);
        QelTaskArray<Dot> tasks;
        QelPointBatchII(tasks, result, a, b);
        return result;
    }
    if (ca != 1 && cb != 1)
        throw KvException("%s: Diferent number of channels and no one channel image %d!=%d", name,
                          ca, cb);
    auto result = QelPointResultII<T>(a, b, ca == 1 ? cb : ca);
    QelTaskArray<PerChannel> tasks;
    QelPointBatchPerChannel(tasks, result, a, b);
    return result;
}

}  // namespace detail

template <class T>
class CTaskMulII : public QelPointTaskII<T, detail::RuleMul> {};
template <class T>
class CTaskMulIIC2 : public detail::DotTask<T, 2> {};
template <class T>
class CTaskMulIIC3 : public detail::DotTask<T, 3> {};
template <class T>
class CTaskMulIICN : public detail::DotTask<T, 0> {};
template <class T>
class CTaskPointMulII : public QelPointTaskII<T, detail::RuleMul> {};
template <class T>
class CTaskMulIN : public QelPointTaskIN<T, detail::RuleMul> {};
template <class T>
class CTaskPointMulIN : public QelPointTaskIN<T, detail::RuleMul> {};

template <QelPixelOf<QelMulPixels> T>
QelImage<T> operator*(const QelImage<T>& a, const QelImage<T>& b) {
    using detail::Multiply;
    switch (a.GetCSz() == b.GetCSz() ? a.GetCSz() : 1) {
        case 1:
            return Multiply<CTaskMulII<T>, CTaskMulII<T>>("operator*", 1, a, b);
        case 2:
            return Multiply<CTaskMulIIC2<T>, CTaskMulII<T>>("operator*", 1, a, b);
        case 3:
            return Multiply<CTaskMulIIC3<T>, CTaskMulII<T>>("operator*", 1, a, b);
        default:
            return Multiply<CTaskMulIICN<T>, CTaskMulII<T>>("operator*", 1, a, b);
    }
}
template <QelPixelOf<QelMulPixels> T>
QelImage<T> operator*(const QelImage<T>& a, std::type_identity_t<T> s) {
    return QelPointIN<CTaskMulIN<T>>(a, s);
}
template <QelPixelOf<QelMulPixels> T>
QelImage<T> operator*(std::type_identity_t<T> s, const QelImage<T>& a) {
    return QelPointIN<CTaskMulIN<T>>(a, s);
}

template <QelPixelOf<QelPointProductPixels> T>
QelImage<T> QelPointProduct(const QelImage<T>& a, const QelImage<T>& b) {
    return detail::Multiply<CTaskPointMulII<T>, CTaskMulII<T>>("QelPointProduct", a.GetCSz(), a, b);
}
template <QelPixelOf<QelMulPixels> T>
QelImage<T> QelPointProduct(const QelImage<T>& a, std::type_identity_t<T> s) {
    return QelPointIN<CTaskMulIN<T>>(a, s);
}
template <QelPixelOf<QelMulPixels> T>
QelImage<T> QelPointProduct(std::type_identity_t<T> s, const QelImage<T>& a) {
    return QelPointIN<CTaskPointMulIN<T>>(a, s);
}
