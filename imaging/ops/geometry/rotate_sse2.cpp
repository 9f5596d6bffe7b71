// The byte blocks of the quarter turns and the transposition in the baseline build's 16-byte
// vectors (rotate_blocks.h).
#include "imaging/ops/geometry/rotate_blocks.h"

#if defined(__x86_64__)
#include <emmintrin.h>

#include <algorithm>

namespace detail {

// Bytes when the result's rows run along the input's rows, forwards (step_y = 1: transposition,
// turn by 90) or backwards (step_y = -1: turn by 270): blocks of 16 x 16 as sixteen 16-byte
// loads, transposed in registers by four rounds of byte interleaving (each round rotates the
// bits of a byte's row-and-column index by one), sixteen stores, backwards the loads start 15
// bytes back and the rows are stored in reverse order; bands of 64 result rows keep the input
// lines in cache. Returns the rows and columns done, a multiple of 16 each; the caller copies
// the rest.
std::pair<int, int> CopyByteBlocks(std::uint8_t* out, std::ptrdiff_t out_line,
                                   const std::uint8_t* in, std::ptrdiff_t step_x,
                                   std::ptrdiff_t step_y, int width, int height) {
    const bool back = step_y < 0;
    const int rows = height & ~15, columns = width & ~15;
    for (int j0 = 0; j0 < rows; j0 += 64) {
        const int j1 = std::min(rows, j0 + 64);
        for (int i0 = 0; i0 < columns; i0 += 16)
            for (int j = j0; j < j1; j += 16) {
                __m128i v[16], w[16];
                // Input byte b of load i is result (i0 + i, j + b), or (i0 + i, j + 15 - b).
                const std::uint8_t* first = in + (back ? -(j + 15) : j);
                for (int i = 0; i < 16; ++i)
                    v[i] = _mm_loadu_si128(
                        reinterpret_cast<const __m128i*>(first + (i0 + i) * step_x));
                for (int round = 0; round < 4; ++round) {
                    for (int k = 0; k < 8; ++k) {
                        w[2 * k] = _mm_unpacklo_epi8(v[k], v[k + 8]);
                        w[2 * k + 1] = _mm_unpackhi_epi8(v[k], v[k + 8]);
                    }
                    std::copy(w, w + 16, v);
                }
                for (int k = 0; k < 16; ++k)
                    _mm_storeu_si128(
                        reinterpret_cast<__m128i*>(out + (j + (back ? 15 - k : k)) * out_line + i0),
                        v[k]);
            }
    }
    return {rows, columns};
}

}  // namespace detail

#endif
