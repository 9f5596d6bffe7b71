// Pixels moved without being read as values: unsigned cells of the pixel's size, so every bit
// pattern (NaNs too, complex numbers whole) is copied unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace detail {

struct PixelCell16 {
    std::uint64_t low, high;
};

template <std::size_t Size>
using PixelCell = std::conditional_t<
    Size == 1, std::uint8_t,
    std::conditional_t<
        Size == 2, std::uint16_t,
        std::conditional_t<Size == 4, std::uint32_t,
                           std::conditional_t<Size == 8, std::uint64_t, PixelCell16>>>>;

}  // namespace detail
