// Whole-image equality, compiled once per pixel type by compare_inst_*.cpp.
#pragma once

#include <complex>

#include "imaging/core/convert.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/arith/compare.h"

namespace detail {

// Equality of two stored pixels; complex values are equal where both parts are.
template <class S>
bool PixelEqual(S a, S b) {
    // For double this is IEEE equality, so an image holding a NaN pixel is unequal even to itself.
    return a == b;
}
template <class S>
bool PixelEqual(std::complex<S> a, std::complex<S> b) {
    // Compared part by part, so a value with a NaN part never equals itself either.
    return a.real() == b.real() && a.imag() == b.imag();
}

}  // namespace detail

template <QelPixelOf<QelEqualityPixels> T>
bool operator==(const QelImage<T>& a, const QelImage<T>& b) {
    using S = QelStoredPixel<T>;
    // Images with different channel counts are unequal before any pixel is read.
    if (a.GetCSz() != b.GetCSz()) return false;
    // The regions must match exactly, which lets the sweep over a's region address b's raster at
    // the same places.
    if (a.GetRoD().RoD() != b.GetRoD().RoD()) return false;
    for (QelGenericSweep2 s(a.GetRoD(), a.GetRaster(), b.GetRaster()); s.GetStart1(); s.Next()) {
        const auto* x = static_cast<const S*>(s.GetStart1());
        const auto* y = static_cast<const S*>(s.GetStart2());
        // The run length is measured on a alone; b's run has the same length because both images
        // share the region.
        const std::ptrdiff_t n = QelRunPixels<S>(x, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k)
            if (!detail::PixelEqual(x[k], y[k])) return false;
    }
    // Reached only when no run held a differing pixel.
    return true;
}

template <QelPixelOf<QelEqualityPixels> T>
bool operator==(const QelImage<T>& a, std::type_identity_t<T> value) {
    using S = QelStoredPixel<T>;
    // The scalar is converted to the stored type once, not once per pixel.
    const S v = value;
    for (QelGenericSweep1 s(a.GetRoD(), a.GetRaster()); s.GetStart1(); s.Next()) {
        const auto* x = static_cast<const S*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<S>(x, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k)
            if (!detail::PixelEqual(x[k], v)) return false;
    }
    return true;
}

template <QelPixelOf<QelEqualityPixels> T>
bool operator==(std::type_identity_t<T> s, const QelImage<T>& a) {
    // The scalar-first form delegates to the image-first form, so both orders give the same
    // result.
    return a == s;
}

template <QelPixelOf<QelEqualityPixels> T>
bool operator!=(const QelImage<T>& a, const QelImage<T>& b) {
    // This is the negation of ==, so an image holding a NaN is != to itself.
    return !(a == b);
}
template <QelPixelOf<QelEqualityPixels> T>
bool operator!=(const QelImage<T>& a, std::type_identity_t<T> s) {
    return !(a == s);
}
template <QelPixelOf<QelEqualityPixels> T>
bool operator!=(std::type_identity_t<T> s, const QelImage<T>& a) {
    return !(a == s);
}
