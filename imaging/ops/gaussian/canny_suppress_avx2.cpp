// QelCanny's one-pass suppression, four pixels per step (x86-64-v3 build).
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "imaging/ops/gaussian/canny_suppress_kernels.h"

namespace detail::avx2 {

// Works through the run in whole groups of four from its start and returns the pixels written, the
// largest multiple of four not above n (n = 10 gives 8); the portable loop does the rest. Each
// lane reads six neighbours' gx and gy at ±1, ±ln and ±ln±1.
std::ptrdiff_t CannySuppressRun(const double* g, unsigned char* c, unsigned char* e,
                                std::ptrdiff_t n, std::ptrdiff_t ln, std::ptrdiff_t pl, double lo,
                                double hi) {
    const __m256d h = _mm256_set1_pd(0.41421356237309503), v = _mm256_set1_pd(2.414213562373095);
    const __m256d low = _mm256_set1_pd(lo), high = _mm256_set1_pd(hi), zero = _mm256_setzero_pd();
    // Every bit but the sign: anded with gx or gy, it gives the absolute value, as fabs does.
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const auto module = [pl](const double* q) {
        const __m256d x = _mm256_loadu_pd(q), y = _mm256_loadu_pd(q + pl);
        return _mm256_add_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, y));
    };
    std::ptrdiff_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const double* p = g + k;
        const __m256d gx = _mm256_loadu_pd(p), gy = _mm256_loadu_pd(p + pl);
        const __m256d m = _mm256_add_pd(_mm256_mul_pd(gx, gx), _mm256_mul_pd(gy, gy));
        const __m256d a = _mm256_and_pd(gx, magnitude), b = _mm256_and_pd(gy, magnitude);
        const __m256d horizontal = _mm256_cmp_pd(b, _mm256_mul_pd(h, a), _CMP_LE_OQ);
        const __m256d vertical = _mm256_cmp_pd(b, _mm256_mul_pd(v, a), _CMP_GT_OQ);
        // The signs' "> 0" disagree: the anti-diagonal.
        const __m256d differ =
            _mm256_xor_pd(_mm256_cmp_pd(gx, zero, _CMP_GT_OQ), _mm256_cmp_pd(gy, zero, _CMP_GT_OQ));
        // All six neighbour modules are formed for every lane, and blends keep the wanted one. The
        // diagonal pair comes first, then the anti-diagonal pair where the signs differ, then the
        // vertical pair, and the horizontal pair last, in the order the portable loop picks its
        // offsets.
        __m256d ahead = _mm256_blendv_pd(module(p + ln + 1), module(p - ln + 1), differ);
        __m256d behind = _mm256_blendv_pd(module(p - ln - 1), module(p + ln - 1), differ);
        ahead = _mm256_blendv_pd(ahead, module(p + ln), vertical);
        behind = _mm256_blendv_pd(behind, module(p - ln), vertical);
        ahead = _mm256_blendv_pd(ahead, module(p + 1), horizontal);
        behind = _mm256_blendv_pd(behind, module(p - 1), horizontal);
        // One bit per lane. The complemented masks also set the bits above the fourth, and the
        // low-threshold mask, which is zero there, clears them.
        const unsigned keep =
            ~static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(behind, m, _CMP_GT_OQ))) &
            ~static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(ahead, m, _CMP_GE_OQ))) &
            static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(m, low, _CMP_GE_OQ)));
        const unsigned seed =
            keep & static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(m, high, _CMP_GE_OQ)));
        // Four mask bits to four bytes of 0 or 1.
        const std::uint32_t keepBytes = _pdep_u32(keep, 0x01010101u);
        const std::uint32_t seedBytes = _pdep_u32(seed, 0x01010101u);
        // Example: keep 0b0101 deposits to 0x00010001, stored little-endian as the bytes 1, 0, 1,
        // 0. memcpy writes them with no alignment needed.
        std::memcpy(c + k, &keepBytes, 4);
        std::memcpy(e + k, &seedBytes, 4);
    }
    return k;
}

}  // namespace detail::avx2
