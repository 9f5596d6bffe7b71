// The rule and the sequential front-ends of power.h; only power_inst.cpp includes this file.
#pragma once

#include <cmath>
#include <complex>

#include "imaging/core/pointwise.h"
#include "imaging/ops/arith/power.h"

namespace detail {

struct RulePow {
    template <class T, class P>
    static P Apply(P a, P b) {
        if constexpr (std::is_same_v<P, QelComplex>) {
            if (a.imag() == 0 && a.real() >= 0 && b.imag() == 0)
                return P(std::pow(a.real(), b.real()), 0.0);
            return std::pow(a, b);
        } else {
            return std::pow(a, b);
        }
    }
};

// The powers run on the calling thread; a channel mismatch names no operation.
template <class Task>
class PowTask : public Task {
public:
    static constexpr QelPointRun Run = QelPointRun::CallingThread;
    static constexpr QelChannelMessage ChannelMessage = QelChannelMessage::Plain;
};

}  // namespace detail

template <class T>
class CTaskPowII : public detail::PowTask<QelPointTaskII<T, detail::RulePow>> {};
template <class T>
class CTaskPowIN : public detail::PowTask<QelPointTaskIN<T, detail::RulePow>> {};
template <class T>
class CTaskPowNI : public detail::PowTask<QelPointTaskNI<T, detail::RulePow>> {};

QEL_POINT_FORMS(QelPow, QelPowPixels, T, CTaskPowII, CTaskPowIN, CTaskPowNI)
