// The box means in the x86-64-v3 build (box_means.h). Fused multiply-adds are enabled for the
// one place that asks for them (std::fma, where it gives the division's value); the tree
// compiles without contraction, so no other operation takes them.
#if defined(__x86_64__)
#pragma GCC target("fma")

#include <immintrin.h>

#include "imaging/ops/gaussian/box_means.h"

namespace detail::avx2 {

// Eight totals at a time, each vector's own prefix in three steps plus the total before it (one
// addition carried from vector to vector).
void WrappingTotals(const std::int32_t* v, std::uint32_t* q, std::ptrdiff_t n) {
    __m256i before = _mm256_setzero_si256();
    const __m256i last = _mm256_set1_epi32(7);
    q[0] = 0;
    std::ptrdiff_t k = 0;
    for (; k + 8 <= n; k += 8) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + k));
        x = _mm256_add_epi32(x, _mm256_slli_si256(x, 4));
        x = _mm256_add_epi32(x, _mm256_slli_si256(x, 8));
        const __m256i low = _mm256_shuffle_epi32(x, 0xff);
        x = _mm256_add_epi32(x, _mm256_permute2x128_si256(low, low, 0x08));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + k + 1), _mm256_add_epi32(x, before));
        before = _mm256_add_epi32(before, _mm256_permutevar8x32_epi32(x, last));
    }
    for (; k < n; ++k) q[k + 1] = q[k] + static_cast<std::uint32_t>(v[k]);
}

// Everything the part calls is inlined into it, so that no shared function is emitted in
// this build.
template <class Acc, class T>
[[gnu::flatten]] void BoxMeanPart(const QelImage<T>& image, QelImage<QelReal>& result,
                                  const BoxWindow& win, const QelRect& p, double scale) {
    detail::BoxMeanPart<Acc, true>(image, result, win, p, scale);
}

#define KV_BOX_MEANS(T)                                                                   \
    template void BoxMeanPart<std::int32_t, T>(const QelImage<T>&, QelImage<QelReal>&,    \
                                               const BoxWindow&, const QelRect&, double); \
    template void BoxMeanPart<std::int64_t, T>(const QelImage<T>&, QelImage<QelReal>&,    \
                                               const BoxWindow&, const QelRect&, double);
KV_BOX_MEANS(QelBool)
KV_BOX_MEANS(QelByte)
KV_BOX_MEANS(QelShort)
KV_BOX_MEANS(QelLong)

}  // namespace detail::avx2

#endif
