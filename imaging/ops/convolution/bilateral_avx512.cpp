// The bilateral filter's kernel for the x86-64-v4 build (AVX-512): the double form's value weight
// exp(-(Δ² a)) for eight pixels at once.
//
// The exponential is the C library's own, lane by lane (bilateral_exp_consts.h), with the fused
// multiply-adds of the library's build for processors that have them (which it takes on every
// processor with this build), so every lane gets std::exp's bits. Arguments off the plain path (|x|
// < 2^-54, |x| >= 512, infinities, NaN) are handed back to std::exp one by one. ExpAgrees checks
// the lanes against std::exp once before the filter trusts them. The blocks around it are
// bilateral_double_simd.h's, as in the x86-64-v3 build.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "imaging/core/displacement.h"
#include "imaging/core/pixel_type.h"
#include "imaging/ops/convolution/bilateral_exp_consts.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// g++ 12 takes the undefined vectors that its own AVX-512 intrinsics start from for
// uninitialised values.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace detail::avx512 {
#if defined(__x86_64__)
namespace {

using namespace bilateral_exp;

inline __m512d Broadcast(std::uint64_t bits) {
    return _mm512_castsi512_pd(_mm512_set1_epi64(static_cast<long long>(bits)));
}

// exp(x) on the plain path, and the lanes that are off it.
inline __m512d Exp(__m512d x, __mmask8& tiny, __mmask8& other) {
    const __m512i top =
        _mm512_and_si512(_mm512_srli_epi64(_mm512_castpd_si512(x), 52), _mm512_set1_epi64(0x7ff));
    tiny = _mm512_cmplt_epu64_mask(top, _mm512_set1_epi64(0x3c9));
    other = _mm512_cmpge_epu64_mask(top, _mm512_set1_epi64(0x408));
    const __m512d shift = Broadcast(Shift);
    __m512d kd = _mm512_fmadd_pd(x, Broadcast(InvLn2N), shift);
    const __m512i ki = _mm512_castpd_si512(kd);
    kd = _mm512_sub_pd(kd, shift);
    __m512d r = _mm512_fmadd_pd(kd, Broadcast(NegLn2HiN), x);
    r = _mm512_fmadd_pd(kd, Broadcast(NegLn2LoN), r);
    const __m512i index = _mm512_slli_epi64(_mm512_and_si512(ki, _mm512_set1_epi64(127)), 1);
    const __m512d tail = _mm512_i64gather_pd(index, Scales, 8);
    const __m512i bits = _mm512_add_epi64(
        _mm512_i64gather_epi64(_mm512_add_epi64(index, _mm512_set1_epi64(1)), Scales, 8),
        _mm512_slli_epi64(ki, 45));
    const __m512d p23 = _mm512_fmadd_pd(r, Broadcast(C3), Broadcast(C2));
    __m512d t = _mm512_add_pd(r, tail);
    const __m512d r2 = _mm512_mul_pd(r, r);
    const __m512d p45 = _mm512_fmadd_pd(r, Broadcast(C5), Broadcast(C4));
    t = _mm512_fmadd_pd(p23, r2, t);
    const __m512d tmp = _mm512_fmadd_pd(_mm512_mul_pd(r2, r2), p45, t);
    const __m512d scale = _mm512_castsi512_pd(bits);
    return _mm512_fmadd_pd(scale, tmp, scale);
}

// The lanes of e that are off the plain path (mask other) from std::exp, one by one. Out of
// line and cold: the call would otherwise make the block loop keep its sums in memory.
[[gnu::cold, gnu::noinline]] __m512d ExpOffPath(__m512d e, __m512d x, __mmask8 other) {
    alignas(64) double lanes[8], xs[8];
    _mm512_store_pd(lanes, e);
    _mm512_store_pd(xs, x);
    for (int l = 0; l < 8; ++l)
        if (other >> l & 1) lanes[l] = std::exp(xs[l]);
    return _mm512_load_pd(lanes);
}

// exp(x) for eight lanes, every lane std::exp's value.
inline __m512d ExpLanes(__m512d x) {
    __mmask8 tiny, other;
    __m512d e = Exp(x, tiny, other);
    e = _mm512_mask_add_pd(e, tiny, x, _mm512_set1_pd(1.0));
    if (__builtin_expect(other != 0, 0)) e = ExpOffPath(e, x, other);
    return e;
}

}  // namespace

using Doubles = __m512d;
#include "imaging/ops/convolution/bilateral_double_simd.h"

#else
bool ExpAgrees(const double*, std::ptrdiff_t) {
    return false;
}
std::ptrdiff_t BilateralDoubleBlocks(double*, const double*, std::ptrdiff_t,
                                     const QelDisplacementValue<QelReal>*, const double*,
                                     std::ptrdiff_t, double) {
    return 0;
}
#endif
}  // namespace detail::avx512
