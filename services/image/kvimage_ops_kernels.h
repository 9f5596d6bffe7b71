// The wide kernels of the service images' row operations, each compiled for one instruction set
// (kvimage_ops_avx2.cpp, kvimage_ops_avx512vbmi.cpp). kvimage_ops.cpp chooses among them and
// finishes, with its portable loops, the pixels a kernel leaves: each kernel works in whole
// blocks and tells how far it got.
#pragma once

#include <cstddef>
#include <cstdint>

namespace detail {

namespace avx2 {

// Writes the first pixels of the w one-byte pixels at src, reversed, into dst (no overlap), 32 at
// a time; gives the number written.
int ReverseGrey(std::uint8_t* dst, const std::uint8_t* src, int w);

// The same for three-byte pixels, 16 at a time.
int ReverseColour(std::uint8_t* dst, const std::uint8_t* src, int w);

// Reverses a row of w pixels of 1 or 3 bytes in place by exchanging blocks from both ends;
// gives the number of pixels turned at each end: pixels [left, w - left) are left to do.
int ReverseInPlace(std::uint8_t* row, int w, int channels);

}  // namespace avx2

namespace avx512vbmi {

// dst[i] = table[src[i]] for the first bytes of n (src may be dst), 64 at a time; gives the number
// of bytes done.
std::size_t LookUp(const std::uint8_t* src, std::uint8_t* dst, std::size_t n,
                   const std::uint8_t* table);

}  // namespace avx512vbmi

}  // namespace detail
