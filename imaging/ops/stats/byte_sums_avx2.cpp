// The sums of bytes and of their squares (byte_sums.h), 32 bytes a vector: the kernel unit of
// the x86-64-v3 build (AVX2; flags in cmake/KvTargets.cmake).
#include "imaging/ops/stats/byte_sums.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <cstring>

namespace detail::avx2 {

void AddByteSums(const std::uint8_t* p, std::size_t n, std::uint64_t& sum, std::uint64_t& squares) {
    std::size_t k = 0;
    while (n - k >= 32) {
        const std::size_t whole = (n - k) & ~std::size_t{31};
        const std::size_t stop = k + (whole < ByteSumsBlock ? whole : ByteSumsBlock);
        const __m256i zero = _mm256_setzero_si256();
        __m256i s = zero, q0 = zero, q1 = zero;
        for (; k < stop; k += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
            s = _mm256_add_epi64(s, _mm256_sad_epu8(v, zero));
            const __m256i v0 = _mm256_unpacklo_epi8(v, zero), v1 = _mm256_unpackhi_epi8(v, zero);
            q0 = _mm256_add_epi32(q0, _mm256_madd_epi16(v0, v0));
            q1 = _mm256_add_epi32(q1, _mm256_madd_epi16(v1, v1));
        }
        const __m256i q = _mm256_add_epi32(q0, q1);
        std::uint64_t s4[4];
        std::uint32_t q8[8];
        std::memcpy(s4, &s, sizeof s4);
        std::memcpy(q8, &q, sizeof q8);
        sum += (s4[0] + s4[1]) + (s4[2] + s4[3]);
        for (std::uint32_t lane : q8) squares += lane;
    }
    // The rest as AddByteSumsPlain adds it (not called: its copy here would be this build's).
    for (; k < n; ++k) sum += p[k], squares += std::uint32_t{p[k]} * p[k];
}

}  // namespace detail::avx2
#endif
