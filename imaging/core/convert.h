// Pixel value conversions between the numeric pixel types: the rules of the image conversions,
// for any code that converts pixels one by one. Every conversion is total: nothing clamps and
// nothing fails.
//
// - "Truncated" rounds toward zero to a 32-bit integer; not-a-number and values outside the
//   32-bit range give -2147483648 (what the processor's truncating conversion gives).
// - To unsigned char and short, integers keep their low 8 or 16 bits (two's complement).
// - To bool, any non-zero value gives 1; not-a-number counts as zero.
// - From complex, integer targets take the truncated magnitude, and so do float and double: a
//   magnitude of 2.9 gives 2.0.
// - Bool pixels are read as their stored byte (see `QelStoredPixel`).
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <type_traits>

#include "imaging/core/pixel_type.h"

// How a conversion reads a source pixel: bool pixels as the byte they hold, which may be any
// value when it came from outside; the others as themselves.
template <class T>
using QelStoredPixel = std::conditional_t<std::is_same_v<T, QelBool>, unsigned char, T>;

namespace detail {

constexpr std::int32_t TruncateToLong(double v) {
    // Comparisons with not-a-number are false, so it falls through to the fixed result.
    if (v > -2147483649.0 && v < 2147483648.0) return static_cast<std::int32_t>(v);
    return INT32_MIN;
}

constexpr unsigned char Low8(std::int32_t v) {
    return static_cast<unsigned char>(static_cast<std::uint32_t>(v));
}

constexpr short Low16(std::int32_t v) {
    return static_cast<short>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v)));
}

constexpr bool NonZero(double v) {
    return v < 0 || v > 0;
}

// The magnitude straight from the two squares, without rescaling.
inline double Magnitude(const QelComplex& v) {
    return std::sqrt(v.real() * v.real() + v.imag() * v.imag());
}

template <class S>
inline constexpr bool IsInteger =
    std::is_same_v<S, unsigned char> || std::is_same_v<S, QelShort> || std::is_same_v<S, QelLong>;
template <class S>
inline constexpr bool IsReal = std::is_same_v<S, QelSReal> || std::is_same_v<S, QelReal>;

}  // namespace detail

// Converts a source pixel, read as `QelStoredPixel`, to pixel type U.
template <class U, class S>
inline U QelConvertPixel(S v) {
    using namespace detail;
    static_assert(IsInteger<S> || IsReal<S> || std::is_same_v<S, QelComplex>,
                  "the source is read as its stored pixel type");
    if constexpr (std::is_same_v<S, QelComplex>) {
        if constexpr (std::is_same_v<U, QelBool>)
            return NonZero(v.real()) || NonZero(v.imag());
        else if constexpr (std::is_same_v<U, QelComplex>)
            return v;
        else
            return QelConvertPixel<U>(static_cast<QelReal>(TruncateToLong(Magnitude(v))));
    } else if constexpr (std::is_same_v<U, QelBool>) {
        if constexpr (IsReal<S>)
            return NonZero(v);
        else
            return v != 0;
    } else if constexpr (std::is_same_v<U, QelComplex>) {
        return QelComplex(static_cast<double>(v), 0.0);
    } else if constexpr (std::is_same_v<U, unsigned char>) {
        if constexpr (IsReal<S>)
            return Low8(TruncateToLong(v));
        else
            return Low8(v);
    } else if constexpr (std::is_same_v<U, QelShort>) {
        if constexpr (IsReal<S>)
            return Low16(TruncateToLong(v));
        else
            return Low16(v);
    } else if constexpr (std::is_same_v<U, QelLong>) {
        if constexpr (IsReal<S>)
            return TruncateToLong(v);
        else
            return v;
    } else {
        static_assert(IsReal<U>, "not a numeric pixel type");
        // Exact, or rounded to the nearest float (a double beyond its range gives an infinity).
        return static_cast<U>(v);
    }
}
