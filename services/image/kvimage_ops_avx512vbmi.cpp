// The AVX-512 build with whole-register byte permutes (VBMI) of the service images' look-up
// tables (see kvimage_ops_kernels.h).
#include "services/image/kvimage_ops_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace detail::avx512vbmi {

// The two halves of the table are looked up by whole-register byte permutes and the byte's top
// bit chooses between them.
std::size_t LookUp(const std::uint8_t* src, std::uint8_t* dst, std::size_t n,
                   const std::uint8_t* table) {
    const __m512i t0 = _mm512_loadu_si512(table);
    const __m512i t1 = _mm512_loadu_si512(table + 64);
    const __m512i t2 = _mm512_loadu_si512(table + 128);
    const __m512i t3 = _mm512_loadu_si512(table + 192);
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i v = _mm512_loadu_si512(src + i);
        const __m512i low = _mm512_permutex2var_epi8(t0, v, t1);
        const __m512i high = _mm512_permutex2var_epi8(t2, v, t3);
        _mm512_storeu_si512(dst + i, _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high));
    }
    return i;
}

}  // namespace detail::avx512vbmi
#endif
