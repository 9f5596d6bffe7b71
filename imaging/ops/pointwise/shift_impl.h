// Rules, task classes and front-ends of shift.h; only shift_inst.cpp includes this file.
#pragma once

#include <cstdint>

#include "imaging/core/pointwise.h"
#include "imaging/ops/pointwise/shift.h"

namespace detail {

// The effective count: the low five bits of the count's 32-bit two's complement.
template <class P>
std::uint32_t ShiftCount(P n) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(n)) & 31u;
}

// Shifted in 32 bits (left on the unsigned value, so nothing overflows; right on the signed
// one, which C++20 defines as arithmetic) and cut back to the pixel's width.
struct RuleShiftL {
    template <class T, class P>
    static P Apply(P v, P n) {
        return static_cast<P>(static_cast<std::uint32_t>(static_cast<std::int32_t>(v))
                              << ShiftCount(n));
    }
};
struct RuleShiftR {
    template <class T, class P>
    static P Apply(P v, P n) {
        return static_cast<P>(static_cast<std::int32_t>(v) >> ShiftCount(n));
    }
};

}  // namespace detail

template <class T>
class CTaskShiftLII : public QelPointTaskII<T, detail::RuleShiftL> {};
template <class T>
class CTaskShiftLIN : public QelPointTaskIN<T, detail::RuleShiftL> {};
template <class T>
class CTaskShiftLNI : public QelPointTaskNI<T, detail::RuleShiftL> {};
template <class T>
class CTaskShiftRII : public QelPointTaskII<T, detail::RuleShiftR> {};
template <class T>
class CTaskShiftRIN : public QelPointTaskIN<T, detail::RuleShiftR> {};
template <class T>
class CTaskShiftRNI : public QelPointTaskNI<T, detail::RuleShiftR> {};

QEL_POINT_FORMS(operator<<, QelShiftPixels, T, CTaskShiftLII, CTaskShiftLIN, CTaskShiftLNI)
QEL_POINT_FORMS(operator>>, QelShiftPixels, T, CTaskShiftRII, CTaskShiftRIN, CTaskShiftRNI)
