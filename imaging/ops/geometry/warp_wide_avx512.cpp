// The nearest rule of the affine and second-order warps in 64-byte vectors (warp_wide.h).
#if defined(__x86_64__)
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imaging/core/pixel_type.h"
#include "imaging/ops/geometry/warp_wide.h"

// g++ 12 takes the undefined vectors that its own AVX-512 intrinsics start from for
// uninitialised values.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace detail::avx512 {
namespace {

// The box's first column and row and its width and height less one, in lanes.
struct WideBoxLanes {
    __m256i bx, wx, by, wy, line;
};

// X rounded half away from zero, before its truncation: X + 0.5 with X's sign. For -0 this
// adds -0.5 where the scalar rule adds 0.5: both truncate to 0.
[[gnu::always_inline]] inline __m512d HalfAway(__m512d X) {
    const __m512i sign = _mm512_set1_epi64(INT64_MIN);
    const __m512i half = _mm512_castpd_si512(_mm512_set1_pd(0.5));
    // (sign & X) | half
    return _mm512_add_pd(X, _mm512_castsi512_pd(_mm512_ternarylogic_epi64(
                                sign, _mm512_castpd_si512(X), half, 0xea)));
}

// The nearest pixels of 8 positions: whether each is inside the box (its bit set) and its
// place from the box's first pixel (any value when outside). A rounded position that is not a
// number or does not fit an int converts to INT32_MIN, which lies outside the box as its first
// column and row are above it (WideBox); so does one that truncates to INT32_MIN.
[[gnu::always_inline]] inline __mmask8 NearestLanes(const WideBoxLanes& b, __m512d X, __m512d Y,
                                                    __m256i& at) {
    const __m256i dx = _mm256_sub_epi32(_mm512_cvttpd_epi32(HalfAway(X)), b.bx);
    const __m256i dy = _mm256_sub_epi32(_mm512_cvttpd_epi32(HalfAway(Y)), b.by);
    // Inside: 0 <= d <= width - 1, as one unsigned comparison.
    const __mmask8 in = _mm256_mask_cmple_epu32_mask(_mm256_cmple_epu32_mask(dx, b.wx), dy, b.wy);
    at = _mm256_add_epi32(_mm256_mullo_epi32(dy, b.line), dx);
    return in;
}

// The places of the nearest pixels of 16 positions (lanes 0-7 in X0, Y0, lanes 8-15 in X1, Y1)
// into at[0..16): the box's first pixel for those outside or not in `valid`. Returns the lanes
// of `valid` inside the box.
[[gnu::always_inline]] inline __mmask16 NearestPlaces(const WideBoxLanes& b, __m512d X0, __m512d X1,
                                                      __m512d Y0, __m512d Y1, __mmask16 valid,
                                                      std::int32_t* at) {
    __m256i at0, at1;
    const __mmask8 in0 = NearestLanes(b, X0, Y0, at0), in1 = NearestLanes(b, X1, Y1, at1);
    const __mmask16 in = static_cast<__mmask16>((in0 | unsigned(in1) << 8) & valid);
    _mm512_store_si512(
        at, _mm512_maskz_mov_epi32(in, _mm512_inserti64x4(_mm512_castsi256_si512(at0), at1, 1)));
    return in;
}

// The fill into q[k] for the lanes k set in `lanes`.
template <class S>
[[gnu::always_inline]] inline void FillLanes(S* q, __mmask16 lanes, S fill) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &fill, sizeof(S));
    if constexpr (sizeof(S) == 1) {
        _mm_mask_storeu_epi8(q, lanes, _mm_set1_epi8(static_cast<char>(bits)));
    } else if constexpr (sizeof(S) == 2) {
        _mm256_mask_storeu_epi16(q, lanes, _mm256_set1_epi16(static_cast<short>(bits)));
    } else if constexpr (sizeof(S) == 4) {
        _mm512_mask_storeu_epi32(q, lanes, _mm512_set1_epi32(static_cast<int>(bits)));
    } else {
        static_assert(sizeof(S) == 8);
        const __m512i f = _mm512_set1_epi64(static_cast<long long>(bits));
        _mm512_mask_storeu_epi64(q, static_cast<__mmask8>(lanes), f);
        _mm512_mask_storeu_epi64(q + 8, static_cast<__mmask8>(lanes >> 8), f);
    }
}

[[gnu::always_inline]] inline __mmask16 ValidLanes(std::ptrdiff_t left) {
    return left >= 16 ? __mmask16(0xffff) : static_cast<__mmask16>((1u << left) - 1);
}

// The nearest rule at n positions into q[0..n); o is the box's first pixel and
// positions(i, valid, X0, X1, Y0, Y1) gives positions i .. i + 15 (those of `valid`). The
// places of 64 pixels are worked out first, then the pixels read one by one (gathers are
// slower on the processors at hand), then the fill written over those outside.
template <class S, class Positions>
[[gnu::always_inline]] inline void NearestRunWide(const WideNearestBox& box, const S* o,
                                                  std::ptrdiff_t n, S fill, S* q,
                                                  const Positions& positions) {
    const WideBoxLanes b = {_mm256_set1_epi32(box.bx), _mm256_set1_epi32(box.ex - box.bx),
                            _mm256_set1_epi32(box.by), _mm256_set1_epi32(box.ey - box.by),
                            _mm256_set1_epi32(box.line)};
    constexpr int block = 64;
    for (std::ptrdiff_t i = 0; i < n; i += block) {
        const int m = static_cast<int>(std::min<std::ptrdiff_t>(block, n - i));
        alignas(64) std::int32_t at[block];
        __mmask16 out[block / 16];
        for (int j = 0; j < m; j += 16) {
            const __mmask16 valid = ValidLanes(m - j);
            __m512d X0, X1, Y0, Y1;
            positions(i + j, valid, X0, X1, Y0, Y1);
            out[j / 16] = valid & ~NearestPlaces(b, X0, X1, Y0, Y1, valid, at + j);
        }
        S* const r = q + i;
        if (m == block) {
#pragma GCC unroll 16
            for (int k = 0; k < block; ++k) r[k] = o[at[k]];
        } else {
            for (int k = 0; k < m; ++k) r[k] = o[at[k]];
        }
        for (int j = 0; j < m; j += 16)
            if (out[j / 16]) FillLanes(r + j, out[j / 16], fill);
    }
}

// ((a xx + b xy) + c x) + d with xx = x x and xy = x y.
[[gnu::always_inline]] inline __m512d Quadratic(__m512d a, __m512d b, __m512d c, __m512d d,
                                                __m512d x, __m512d y) {
    const __m512d xx = _mm512_mul_pd(x, x), xy = _mm512_mul_pd(x, y);
    return _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(a, xx), _mm512_mul_pd(b, xy)),
                                       _mm512_mul_pd(c, x)),
                         d);
}

// The positions of the second-order warp along row y from column x0, whose terms in y alone
// are cx and cy: X = ((m00 x^2 + m01 xy) + m03 x) + cx, Y likewise, x^2 and xy in double from
// whole x (exact).
struct QuadraticRow {
    __m512d m00, m01, m03, m10, m11, m13, y, cx, cy, x0;
    [[gnu::always_inline]] void operator()(std::ptrdiff_t i, __mmask16, __m512d& X0, __m512d& X1,
                                           __m512d& Y0, __m512d& Y1) const {
        const __m512d xa = _mm512_add_pd(x0, _mm512_set1_pd(static_cast<double>(i)));
        const __m512d xb = _mm512_add_pd(xa, _mm512_set1_pd(8.0));
        X0 = Quadratic(m00, m01, m03, cx, xa, y), X1 = Quadratic(m00, m01, m03, cx, xb, y);
        Y0 = Quadratic(m10, m11, m13, cy, xa, y), Y1 = Quadratic(m10, m11, m13, cy, xb, y);
    }
};

// The positions of the affine warp along a row: X = cy + a[k], Y = dy + b[k].
struct AffineRow {
    const double *a, *b;
    __m512d cy, dy;
    [[gnu::always_inline]] void operator()(std::ptrdiff_t i, __mmask16 valid, __m512d& X0,
                                           __m512d& X1, __m512d& Y0, __m512d& Y1) const {
        const __mmask8 v0 = static_cast<__mmask8>(valid), v1 = static_cast<__mmask8>(valid >> 8);
        X0 = _mm512_add_pd(cy, _mm512_maskz_loadu_pd(v0, a + i));
        X1 = _mm512_add_pd(cy, _mm512_maskz_loadu_pd(v1, a + i + 8));
        Y0 = _mm512_add_pd(dy, _mm512_maskz_loadu_pd(v0, b + i));
        Y1 = _mm512_add_pd(dy, _mm512_maskz_loadu_pd(v1, b + i + 8));
    }
};

}  // namespace

// A run of n result pixels of the second-order warp from column x0 of row y.
template <class S>
void Warp2DNearest(const WideNearestBox& box, const S* o, const double (*m)[6], double x0, double y,
                   double cx, double cy, std::ptrdiff_t n, S fill, S* q) {
    const QuadraticRow row{
        _mm512_set1_pd(m[0][0]),
        _mm512_set1_pd(m[0][1]),
        _mm512_set1_pd(m[0][3]),
        _mm512_set1_pd(m[1][0]),
        _mm512_set1_pd(m[1][1]),
        _mm512_set1_pd(m[1][3]),
        _mm512_set1_pd(y),
        _mm512_set1_pd(cx),
        _mm512_set1_pd(cy),
        _mm512_add_pd(_mm512_set1_pd(x0), _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7))};
    NearestRunWide(box, o, n, fill, q, row);
}

// A run of n result pixels of the affine warp.
template <class S>
void AffineNearest(const WideNearestBox& box, const S* o, const double* a, const double* b,
                   double cy, double dy, std::ptrdiff_t n, S fill, S* q) {
    NearestRunWide(box, o, n, fill, q, AffineRow{a, b, _mm512_set1_pd(cy), _mm512_set1_pd(dy)});
}

#define KV_WARP_NEAREST(S)                                                                     \
    template void Warp2DNearest(const WideNearestBox&, const S*, const double(*)[6], double,   \
                                double, double, double, std::ptrdiff_t, S, S*);                \
    template void AffineNearest(const WideNearestBox&, const S*, const double*, const double*, \
                                double, double, std::ptrdiff_t, S, S*)
KV_WARP_NEAREST(std::uint8_t);
KV_WARP_NEAREST(QelShort);
KV_WARP_NEAREST(QelLong);
KV_WARP_NEAREST(QelReal);

}  // namespace detail::avx512

#endif
