// The byte binnings' baseline rows in 16-byte vectors (binning_wide.h): on x86-64 every
// processor has them; elsewhere the callers' plain loops write every result.
#include "imaging/ops/geometry/binning_wide.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace detail {

// 2 x 2: the columns summed in pairs in 16-bit lanes, the two rows added, a shift by 2 and a
// pack.
std::ptrdiff_t BinRowByte2x2Narrow(const std::uint8_t* p, std::ptrdiff_t line, std::uint8_t* q,
                                   std::ptrdiff_t count) {
    std::ptrdiff_t k = 0;
#if defined(__x86_64__)
    const std::uint8_t* const p1 = p + line;
    const __m128i low = _mm_set1_epi16(0x00FF);
    const auto pairs = [&](const std::uint8_t* at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return _mm_add_epi16(_mm_and_si128(v, low), _mm_srli_epi16(v, 8));
    };
    for (; k + 16 <= count; k += 16) {
        const std::ptrdiff_t x = 2 * k;
        const __m128i a = _mm_add_epi16(pairs(p + x), pairs(p1 + x));
        const __m128i b = _mm_add_epi16(pairs(p + x + 16), pairs(p1 + x + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + k),
                         _mm_packus_epi16(_mm_srli_epi16(a, 2), _mm_srli_epi16(b, 2)));
    }
#else
    (void)p, (void)line, (void)q, (void)count;
#endif
    return k;
}

// 4 x 4: the columns summed in pairs in 16-bit lanes over the four rows, the pairs of pairs
// by multiply-adds, a shift by 4 and two packs.
std::ptrdiff_t BinRowByte4x4Narrow(const std::uint8_t* p, std::ptrdiff_t line, std::uint8_t* q,
                                   std::ptrdiff_t count) {
    std::ptrdiff_t k = 0;
#if defined(__x86_64__)
    const __m128i low = _mm_set1_epi16(0x00FF), ones = _mm_set1_epi16(1);
    for (; k + 16 <= count; k += 16) {
        __m128i sum[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                          _mm_setzero_si128()};
        for (int j = 0; j < 4; ++j) {
            const std::uint8_t* const at = p + j * line + 4 * k;
            for (int i = 0; i < 4; ++i) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
                sum[i] = _mm_add_epi16(sum[i],
                                       _mm_add_epi16(_mm_and_si128(v, low), _mm_srli_epi16(v, 8)));
            }
        }
        __m128i mean[4];
        for (int i = 0; i < 4; ++i) mean[i] = _mm_srli_epi32(_mm_madd_epi16(sum[i], ones), 4);
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(q + k),
            _mm_packus_epi16(_mm_packs_epi32(mean[0], mean[1]), _mm_packs_epi32(mean[2], mean[3])));
    }
#else
    (void)p, (void)line, (void)q, (void)count;
#endif
    return k;
}

}  // namespace detail
