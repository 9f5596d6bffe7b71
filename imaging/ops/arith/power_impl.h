// The rule and the sequential front-ends of power.h; only power_inst.cpp includes this file.
#pragma once

#include <cmath>
#include <complex>

#include "imaging/ops/arith/pointwise.h"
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

}  // namespace detail

template <class T>
QelImage<T> QelPow(const QelImage<T>& a, const QelImage<T>& b) {
    if (a.GetCSz() != b.GetCSz()) throw KvException("Diferent number of channels");
    auto result = QelPointResultII<T>(a, b, a.GetCSz());
    for (QelGenericSweep3 s(result.GetRoD(), result.GetRaster(), a.GetRaster(), b.GetRaster());
         s.GetStart1(); s.Next()) {
        auto* o = static_cast<T*>(s.GetStart1());
        detail::PointRunII<detail::RulePow, T>(o, static_cast<const T*>(s.GetStart2()),
                                               static_cast<const T*>(s.GetStart3()),
                                               QelRunPixels<T>(o, s.GetEnd1()));
    }
    return result;
}
template <class T>
QelImage<T> QelPow(const QelImage<T>& a, std::type_identity_t<T> e) {
    auto result = QelPointResultOn<T>(a, a.GetCSz());
    for (QelGenericSweep2 s(result.GetRoD(), result.GetRaster(), a.GetRaster()); s.GetStart1();
         s.Next()) {
        auto* o = static_cast<T*>(s.GetStart1());
        detail::PointRunScalar<detail::RulePow, T, false>(o, static_cast<const T*>(s.GetStart2()),
                                                          e, QelRunPixels<T>(o, s.GetEnd1()));
    }
    return result;
}
template <class T>
QelImage<T> QelPow(std::type_identity_t<T> base, const QelImage<T>& a) {
    auto result = QelPointResultOn<T>(a, a.GetCSz());
    for (QelGenericSweep2 s(result.GetRoD(), result.GetRaster(), a.GetRaster()); s.GetStart1();
         s.Next()) {
        auto* o = static_cast<T*>(s.GetStart1());
        detail::PointRunScalar<detail::RulePow, T, true>(o, static_cast<const T*>(s.GetStart2()),
                                                         base, QelRunPixels<T>(o, s.GetEnd1()));
    }
    return result;
}
