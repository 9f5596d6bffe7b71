// The sums of bytes and of their squares (byte_sums.h), 16 bytes a vector: the kernel unit of
// the baseline x86-64 build (SSE2, which every x86-64 processor has; no flags of its own).
#include "imaging/ops/stats/byte_sums.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <cstring>

namespace detail::sse2 {

void AddByteSums(const std::uint8_t* p, std::size_t n, std::uint64_t& sum, std::uint64_t& squares) {
    std::size_t k = 0;
    // Only whole 32-byte steps go through the vectors. Each pass of this loop stops after
    // ByteSumsBlock bytes, then folds its lanes into the 64-bit totals before the lanes could
    // overflow.
    while (n - k >= 32) {
        // The bytes left, rounded down to a multiple of 32; for example, 100 left gives 96.
        const std::size_t whole = (n - k) & ~std::size_t{31};
        const std::size_t stop = k + (whole < ByteSumsBlock ? whole : ByteSumsBlock);
        const __m128i zero = _mm_setzero_si128();
        __m128i s0 = zero, s1 = zero, q0 = zero, q1 = zero, q2 = zero, q3 = zero;
        for (; k < stop; k += 32) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 16));
            // A sum of absolute differences from zero adds each 8-byte half into one 64-bit lane.
            s0 = _mm_add_epi64(s0, _mm_sad_epu8(v, zero));
            s1 = _mm_add_epi64(s1, _mm_sad_epu8(w, zero));
            const __m128i v0 = _mm_unpacklo_epi8(v, zero), v1 = _mm_unpackhi_epi8(v, zero);
            const __m128i w0 = _mm_unpacklo_epi8(w, zero), w1 = _mm_unpackhi_epi8(w, zero);
            // The bytes are widened to 16 bits; each multiply-add then adds two squares into one
            // 32-bit lane.
            q0 = _mm_add_epi32(q0, _mm_madd_epi16(v0, v0));
            q1 = _mm_add_epi32(q1, _mm_madd_epi16(v1, v1));
            q2 = _mm_add_epi32(q2, _mm_madd_epi16(w0, w0));
            q3 = _mm_add_epi32(q3, _mm_madd_epi16(w1, w1));
        }
        const __m128i s = _mm_add_epi64(s0, s1);
        const __m128i q = _mm_add_epi32(_mm_add_epi32(q0, q1), _mm_add_epi32(q2, q3));
        std::uint64_t s2[2];
        std::uint32_t q4[4];
        std::memcpy(s2, &s, sizeof s2);
        std::memcpy(q4, &q, sizeof q4);
        sum += s2[0] + s2[1];
        // The lanes are widened before adding, so their sum cannot wrap.
        squares += std::uint64_t{q4[0]} + q4[1] + q4[2] + q4[3];
    }
    // The tail of fewer than 32 bytes.
    AddByteSumsPlain(p + k, n - k, sum, squares);
}

}  // namespace detail::sse2
#endif
