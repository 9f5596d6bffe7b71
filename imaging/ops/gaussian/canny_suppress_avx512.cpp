// QelCanny's one-pass suppression, eight pixels per step (x86-64-v4 build).
#include <immintrin.h>

#include "imaging/ops/gaussian/canny_suppress_kernels.h"

namespace detail::avx512 {

// Same contract as the four-lane kernel, eight pixels per step. It returns the largest multiple of
// eight not above n (n = 13 gives 8), and the portable loop does the rest.
std::ptrdiff_t CannySuppressRun(const double* g, unsigned char* c, unsigned char* e,
                                std::ptrdiff_t n, std::ptrdiff_t ln, std::ptrdiff_t pl, double lo,
                                double hi) {
    const __m512d h = _mm512_set1_pd(0.41421356237309503), v = _mm512_set1_pd(2.414213562373095);
    const __m512d low = _mm512_set1_pd(lo), high = _mm512_set1_pd(hi), zero = _mm512_setzero_pd();
    const __m512d magnitude = _mm512_castsi512_pd(_mm512_set1_epi64(0x7FFFFFFFFFFFFFFF));
    const __m128i one = _mm_set1_epi8(1);
    const auto module = [pl](const double* q) {
        const __m512d x = _mm512_loadu_pd(q), y = _mm512_loadu_pd(q + pl);
        return _mm512_add_pd(_mm512_mul_pd(x, x), _mm512_mul_pd(y, y));
    };
    std::ptrdiff_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const double* p = g + k;
        const __m512d gx = _mm512_loadu_pd(p), gy = _mm512_loadu_pd(p + pl);
        const __m512d m = _mm512_add_pd(_mm512_mul_pd(gx, gx), _mm512_mul_pd(gy, gy));
        const __m512d a = _mm512_and_pd(gx, magnitude), b = _mm512_and_pd(gy, magnitude);
        const __mmask8 horizontal = _mm512_cmp_pd_mask(b, _mm512_mul_pd(h, a), _CMP_LE_OQ);
        const __mmask8 vertical = _mm512_cmp_pd_mask(b, _mm512_mul_pd(v, a), _CMP_GT_OQ);
        // Set where the signs' "> 0" tests agree: the complement of their xor, cut back to eight
        // lanes.
        const __mmask8 same = static_cast<__mmask8>(
            ~(_mm512_cmp_pd_mask(gx, zero, _CMP_GT_OQ) ^ _mm512_cmp_pd_mask(gy, zero, _CMP_GT_OQ)));
        // Ahead and behind: the diagonal pair, replaced by the vertical pair, then by the
        // horizontal one, as the portable loop's offsets choose.
        __m512d ahead = _mm512_mask_blend_pd(same, module(p - ln + 1), module(p + ln + 1));
        // A blend takes its second operand where the mask bit is set. With same set, ahead is p +
        // ln + 1 and behind is p - ln - 1; otherwise they are p - ln + 1 and p + ln - 1.
        __m512d behind = _mm512_mask_blend_pd(same, module(p + ln - 1), module(p - ln - 1));
        ahead = _mm512_mask_blend_pd(vertical, ahead, module(p + ln));
        behind = _mm512_mask_blend_pd(vertical, behind, module(p - ln));
        ahead = _mm512_mask_blend_pd(horizontal, ahead, module(p + 1));
        behind = _mm512_mask_blend_pd(horizontal, behind, module(p - 1));
        // Ordered comparisons are false with NaN. A NaN neighbour never rejects a pixel, while a
        // NaN module fails m >= low and is never kept.
        const __mmask8 keep = static_cast<__mmask8>(~_mm512_cmp_pd_mask(behind, m, _CMP_GT_OQ) &
                                                    ~_mm512_cmp_pd_mask(ahead, m, _CMP_GE_OQ) &
                                                    _mm512_cmp_pd_mask(m, low, _CMP_GE_OQ));
        const __mmask8 seed = keep & _mm512_cmp_pd_mask(m, high, _CMP_GE_OQ);
        // Each lane whose mask bit is set gets byte 1, and every other lane gets 0. Only the low
        // eight bytes are stored, so keep 0x81 writes 1, 0, 0, 0, 0, 0, 0, 1.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(c + k), _mm_maskz_mov_epi8(keep, one));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(e + k), _mm_maskz_mov_epi8(seed, one));
    }
    return k;
}

}  // namespace detail::avx512
