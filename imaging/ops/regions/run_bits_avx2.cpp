// The x86-64-v3 build of the row bit masks (see run_bits_kernels.h): 32 bytes or 8 labels a
// compare.
#include "imaging/ops/regions/run_bits_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

// Each word of 64 bytes takes two 32-byte compares against zero: the movemasks set one bit per
// zero byte, low half then high half, and the inversion leaves one bit per nonzero byte.
void detail::avx2::NonzeroWords(const unsigned char* p, std::ptrdiff_t count,
                                std::uint64_t* words) {
    const __m256i zero = _mm256_setzero_si256();
    for (std::ptrdiff_t j = 0; j < count; ++j, p += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        // Casting to unsigned before widening keeps a mask with bit 31 set from sign-extending
        // into the high 32 bits and spoiling the OR.
        const std::uint64_t low = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, zero)));
        const std::uint64_t high = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, zero)));
        words[j] = ~(low | high << 32);
    }
}

void detail::avx2::ChangeWords(const std::int32_t* l, std::ptrdiff_t count, std::uint64_t* words) {
    for (std::ptrdiff_t j = 0; j < count; ++j, l += 64) {
        std::uint64_t equal = 0;
        for (int k = 0; k < 8; ++k) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l + 8 * k));
            // Loading one label earlier lines lane i up with the label before it, so the first
            // lane of each word reads l[-1]. movemask_ps takes each lane's top bit, giving eight
            // equal flags per compare, and these are inverted into changes.
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l + 8 * k - 1));
            const int same = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(a, b)));
            equal |= std::uint64_t(unsigned(same)) << (8 * k);
        }
        words[j] = ~equal;
    }
}
#endif
