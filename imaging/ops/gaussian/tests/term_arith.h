// The arithmetic of one weighted term and of a sum, as the one-dimensional filters define it:
// long products and sums wrap in 32 bits (a floating pixel's product is truncated toward zero
// first); double products and sums in double.
#pragma once

#include <cstdint>
#include <type_traits>

#include "imaging/core/convert.h"
#include "imaging/core/pixel_type.h"

template <class R, class V>
R Term(R w, V v) {
    if constexpr (std::is_floating_point_v<R>)
        return static_cast<double>(v) * w;
    else if constexpr (std::is_floating_point_v<V>)
        return detail::TruncateToLong(static_cast<double>(w) * v);
    else
        return static_cast<R>(std::uint32_t(std::int32_t(v)) * std::uint32_t(w));
}

template <class R>
R Add(R a, R b) {
    if constexpr (std::is_floating_point_v<R>)
        return a + b;
    else
        return static_cast<R>(std::uint32_t(a) + std::uint32_t(b));
}
