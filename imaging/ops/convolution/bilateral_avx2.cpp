// The bilateral filter's kernel for the x86-64-v3 build (AVX2): double means of byte pixels.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imaging/core/displacement.h"
#include "imaging/core/pixel_type.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace detail {

// Pixels of a tile (bilateral_impl.h).
constexpr std::ptrdiff_t BilateralTile = 16;

namespace avx2 {
#if defined(__x86_64__)

// Four adjacent bytes as 32-bit integers.
inline __m128i BilateralBytes4(const std::uint8_t* p) {
    std::int32_t four;
    std::memcpy(&four, p, 4);
    return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(four));
}

// table[i] for the four indices i at index.
inline __m256d BilateralLookUp4(const double* table, const std::uint16_t* index) {
    return _mm256_set_pd(table[index[3]], table[index[2]], table[index[1]], table[index[0]]);
}

// BilateralByteRun for runs of at least BilateralTile pixels: tiles of 16 adjacent pixels whose
// sums stay in registers over the whole list. Per entry the sixteen differences are taken at
// once and their value weights read by plain loads (an AVX2 gather measured slower). The same
// terms in the same order, so the same bits; the last tile moves back to end at the run's end
// (a few pixels computed twice, the same values).
void BilateralByteTiles(double* out, const std::uint8_t* in, std::ptrdiff_t n,
                        const QelDisplacementValue<QelReal>* entries, std::ptrdiff_t count,
                        const double* widened) {
    constexpr int Vectors = BilateralTile / 4;
    // widened[v - u] as low[v + 255 - u]: the indices stay 0 .. 510, 16 bits each.
    const double* low = widened - 255;
    for (std::ptrdiff_t start = 0; start < n; start += BilateralTile) {
        const std::uint8_t* p = in + (start < n - BilateralTile ? start : n - BilateralTile);
        const __m256i v = _mm256_add_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
            _mm256_set1_epi16(255));
        __m256d sum[Vectors], weight[Vectors];
        for (int t = 0; t < Vectors; ++t) sum[t] = _mm256_setzero_pd(), weight[t] = sum[t];
        for (std::ptrdiff_t j = 0; j < count; ++j) {
            const std::uint8_t* q = p + entries[j].offset;
            const __m256d k = _mm256_set1_pd(entries[j].value);
            const __m256i d = _mm256_sub_epi16(
                v, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q))));
            alignas(32) std::uint16_t index[BilateralTile];
            _mm256_store_si256(reinterpret_cast<__m256i*>(index), d);
            for (int t = 0; t < Vectors; ++t) {
                const __m256d w = _mm256_mul_pd(BilateralLookUp4(low, index + 4 * t), k);
                const __m256d u = _mm256_cvtepi32_pd(BilateralBytes4(q + 4 * t));
                sum[t] = _mm256_add_pd(sum[t], _mm256_mul_pd(u, w));
                weight[t] = _mm256_add_pd(weight[t], w);
            }
        }
        double* o = out + (p - in);
        for (int t = 0; t < Vectors; ++t)
            _mm256_storeu_pd(o + 4 * t, _mm256_div_pd(sum[t], weight[t]));
    }
}

#else
void BilateralByteTiles(double*, const std::uint8_t*, std::ptrdiff_t,
                        const QelDisplacementValue<QelReal>*, std::ptrdiff_t, const double*) {}
#endif
}  // namespace avx2
}  // namespace detail
