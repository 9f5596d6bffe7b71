// The AVX-512 build of the row bit masks (see run_bits_kernels.h): 64 bytes or 16 labels a
// compare, straight into a mask register.
#include "imaging/ops/regions/run_bits_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

void detail::avx512::NonzeroWords(const unsigned char* p, std::ptrdiff_t count,
                                  std::uint64_t* words) {
    for (std::ptrdiff_t j = 0; j < count; ++j, p += 64) {
        const __m512i v = _mm512_loadu_si512(p);
        words[j] = _mm512_test_epi8_mask(v, v);
    }
}

void detail::avx512::ChangeWords(const std::int32_t* l, std::ptrdiff_t count,
                                 std::uint64_t* words) {
    for (std::ptrdiff_t j = 0; j < count; ++j, l += 64) {
        std::uint64_t changes = 0;
        for (int k = 0; k < 4; ++k) {
            const __m512i a = _mm512_loadu_si512(l + 16 * k);
            const __m512i b = _mm512_loadu_si512(l + 16 * k - 1);
            changes |= std::uint64_t(_mm512_cmpneq_epi32_mask(a, b)) << (16 * k);
        }
        words[j] = changes;
    }
}
#endif
