// The quarter turns' byte blocks in vector registers, for x86-64 (rotate_sse2.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace detail {

#if defined(__x86_64__)
// Bytes when the result's rows run along the input's rows, forwards (step_y = 1: transposition,
// turn by 90) or backwards (step_y = -1: turn by 270): copies the whole blocks of 16 x 16 of a
// plane width x height and returns the rows and columns done, a multiple of 16 each; the caller
// copies the rest.
std::pair<int, int> CopyByteBlocks(std::uint8_t* out, std::ptrdiff_t out_line,
                                   const std::uint8_t* in, std::ptrdiff_t step_x,
                                   std::ptrdiff_t step_y, int width, int height);
#endif

}  // namespace detail
