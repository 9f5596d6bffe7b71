// The bilateral filter's kernels for the x86-64-v3 build (AVX2): double means of byte pixels, and
// the double form with its exponential lane by lane.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imaging/core/displacement.h"
#include "imaging/core/pixel_type.h"
#include "imaging/ops/convolution/bilateral_exp_consts.h"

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

// The double form: the exponential of bilateral_avx512.cpp on four lanes. The x86-64-v3
// generation has fused multiply-adds, and the C library takes its build with them there, so
// these functions use them as it does.
#pragma GCC push_options
#pragma GCC target("fma")
namespace {

using namespace bilateral_exp;

inline __m256d Broadcast(std::uint64_t bits) {
    return _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(bits)));
}

// The lanes of e that are off the plain path (bits of lanes) from std::exp, one by one. Out of
// line and cold: the call would otherwise make the block loop keep its sums in memory.
[[gnu::cold, gnu::noinline]] __m256d ExpOffPath(__m256d e, __m256d x, int lanes) {
    alignas(32) double es[4], xs[4];
    _mm256_store_pd(es, e);
    _mm256_store_pd(xs, x);
    for (int l = 0; l < 4; ++l)
        if (lanes >> l & 1) es[l] = std::exp(xs[l]);
    return _mm256_load_pd(es);
}

// exp(x) for four lanes, every lane std::exp's value: the plain path, 1 + x where |x| < 2^-54,
// std::exp itself for the rest (|x| >= 512, infinities, NaN).
inline __m256d ExpLanes(__m256d x) {
    const __m256i top =
        _mm256_and_si256(_mm256_srli_epi64(_mm256_castpd_si256(x), 52), _mm256_set1_epi64x(0x7ff));
    const __m256i tiny = _mm256_cmpgt_epi64(_mm256_set1_epi64x(0x3c9), top);
    const __m256i other = _mm256_cmpgt_epi64(top, _mm256_set1_epi64x(0x407));
    const __m256d shift = Broadcast(Shift);
    __m256d kd = _mm256_fmadd_pd(x, Broadcast(InvLn2N), shift);
    const __m256i ki = _mm256_castpd_si256(kd);
    kd = _mm256_sub_pd(kd, shift);
    __m256d r = _mm256_fmadd_pd(kd, Broadcast(NegLn2HiN), x);
    r = _mm256_fmadd_pd(kd, Broadcast(NegLn2LoN), r);
    const __m256i index = _mm256_slli_epi64(_mm256_and_si256(ki, _mm256_set1_epi64x(127)), 1);
    const auto* table = reinterpret_cast<const long long*>(Scales);
    const __m256d tail = _mm256_i64gather_pd(reinterpret_cast<const double*>(Scales), index, 8);
    const __m256i bits =
        _mm256_add_epi64(_mm256_i64gather_epi64(table + 1, index, 8), _mm256_slli_epi64(ki, 45));
    const __m256d p23 = _mm256_fmadd_pd(r, Broadcast(C3), Broadcast(C2));
    __m256d t = _mm256_add_pd(r, tail);
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d p45 = _mm256_fmadd_pd(r, Broadcast(C5), Broadcast(C4));
    t = _mm256_fmadd_pd(p23, r2, t);
    const __m256d tmp = _mm256_fmadd_pd(_mm256_mul_pd(r2, r2), p45, t);
    const __m256d scale = _mm256_castsi256_pd(bits);
    __m256d e = _mm256_fmadd_pd(scale, tmp, scale);
    e = _mm256_blendv_pd(e, _mm256_add_pd(x, _mm256_set1_pd(1.0)), _mm256_castsi256_pd(tiny));
    if (const int lanes = _mm256_movemask_pd(_mm256_castsi256_pd(other));
        __builtin_expect(lanes != 0, 0))
        e = ExpOffPath(e, x, lanes);
    return e;
}

}  // namespace

// The blocks of the x86-64-v4 kernel on four-lane vectors.
using Doubles = __m256d;
#include "imaging/ops/convolution/bilateral_double_simd.h"
#pragma GCC pop_options

#else
bool ExpAgrees(const double*, std::ptrdiff_t) {
    return false;
}
std::ptrdiff_t BilateralDoubleBlocks(double*, const double*, std::ptrdiff_t,
                                     const QelDisplacementValue<QelReal>*, const double*,
                                     std::ptrdiff_t, double) {
    return 0;
}
void BilateralByteTiles(double*, const std::uint8_t*, std::ptrdiff_t,
                        const QelDisplacementValue<QelReal>*, std::ptrdiff_t, const double*) {}
#endif
}  // namespace avx2
}  // namespace detail
