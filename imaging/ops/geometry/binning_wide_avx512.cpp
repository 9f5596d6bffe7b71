// The binnings in 64-byte vectors (binning_wide.h).
#if defined(__x86_64__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "imaging/ops/geometry/binning_wide.h"
#include "imaging/ops/geometry/binning_wide_simd.h"

// g++ 12 takes the undefined vectors that its own intrinsics start from for uninitialised
// values; vectors only travel between lambdas inlined into their function, never across a call
// boundary.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wpsabi"

namespace detail::avx512 {

template <class T>
std::ptrdiff_t BinRowNxM(const T* p, std::ptrdiff_t line, T* q, std::ptrdiff_t count, int n, int m,
                         double r) {
    constexpr int w = sizeof(T) / 4;
    const int words = 8 * n * w;  // of a group's block row: 8 to 32
    const __mmask16 low = words >= 16 ? 0xFFFF : (1u << words) - 1;
    const __mmask16 high = words >= 32 ? 0xFFFF : words > 16 ? (1u << (words - 16)) - 1 : 0;
    __m512i column[4];
    for (int i = 0; i < n; ++i) {
        alignas(64) std::int32_t table[16];
        for (int o = 0; o < 16; ++o) table[o] = ColumnWord<T>(n, i, 8, o);
        column[i] = _mm512_load_si512(table);
    }
    // Column i of the group whose block row starts at `at`, in eight doubles.
    const auto lanes = [&](const float* at, int i) {
        const __m512 v = _mm512_permutex2var_ps(_mm512_maskz_loadu_ps(low, at), column[i],
                                                _mm512_maskz_loadu_ps(high, at + 16));
        if constexpr (w == 1)
            return _mm512_cvtps_pd(_mm512_castps512_ps256(v));
        else
            return _mm512_castps_pd(v);
    };
    const __m512d scale = _mm512_set1_pd(r);
    const auto store = [&](T* at, __m512d sum) {
        sum = _mm512_mul_pd(sum, scale);
        if constexpr (w == 1)
            _mm256_storeu_ps(at, _mm512_cvtpd_ps(sum));
        else
            _mm512_storeu_pd(at, sum);
    };
    const float* const from = reinterpret_cast<const float*>(p);
    const std::ptrdiff_t lineWords = line * w;
    // G groups of 8 results side by side: two, for two chains of additions in flight, then one.
    const auto groups = [&]<int G>(std::ptrdiff_t k) {
        const float* const at = from + k * n * w;
        AskAhead(at, 4 * lineWords, m, 4 * G * words);
        __m512d sum[G];
        for (int g = 0; g < G; ++g) sum[g] = _mm512_setzero_pd();
        for (int i = 0; i < n; ++i) {
            const float* row = at;
            for (int j = 0; j < m; ++j, row += lineWords)
                for (int g = 0; g < G; ++g)
                    sum[g] = _mm512_add_pd(sum[g], lanes(row + g * words, i));
        }
        for (int g = 0; g < G; ++g) store(q + k + 8 * g, sum[g]);
    };
    std::ptrdiff_t k = 0;
    for (; k + 16 <= count; k += 16) groups.template operator()<2>(k);
    for (; k + 8 <= count; k += 8) groups.template operator()<1>(k);
    return k;
}

// Float 2 x 2: the even and odd columns of 32 (AVX-512) or 16 (AVX2) pixels of a row by
// in-lane shuffles, which leave pairs of results out of order; the means are put back in order
// once, after the sums. Stream: past the caches, q 64-byte aligned.
template <bool Stream>
std::ptrdiff_t BinRowFloat2x2Run(const float* p, std::ptrdiff_t line, float* q,
                                 std::ptrdiff_t count) {
    const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    const __m512 quarter = _mm512_set1_ps(0.25f);
    std::ptrdiff_t k = 0;
    for (; k + 16 <= count; k += 16) {
        const float* const a = p + 2 * k;
        const float* const b = a + line;
        AskAhead(a, 4 * line, 2, 128);
        const __m512 a0 = _mm512_loadu_ps(a), a1 = _mm512_loadu_ps(a + 16);
        const __m512 b0 = _mm512_loadu_ps(b), b1 = _mm512_loadu_ps(b + 16);
        const __m512 sum = _mm512_add_ps(
            _mm512_add_ps(
                _mm512_add_ps(_mm512_shuffle_ps(a0, a1, 0x88), _mm512_shuffle_ps(a0, a1, 0xDD)),
                _mm512_shuffle_ps(b0, b1, 0x88)),
            _mm512_shuffle_ps(b0, b1, 0xDD));
        const __m512d mean = _mm512_castps_pd(_mm512_mul_ps(sum, quarter));
        const __m512 out = _mm512_castpd_ps(_mm512_permutexvar_pd(order, mean));
        if constexpr (Stream)
            _mm512_stream_ps(q + k, out);
        else
            _mm512_storeu_ps(q + k, out);
    }
    return k;
}

// Byte 2 x 2: pairs of columns summed by multiply-adds with ones into 16-bit lanes, the two
// rows added, a shift by 2 and a pack, which leaves groups of eight results out of order; they
// are put back in order after the pack.
std::ptrdiff_t BinRowByte2x2(const std::uint8_t* p, std::ptrdiff_t line, std::uint8_t* q,
                             std::ptrdiff_t count) {
    const __m512i ones = _mm512_set1_epi8(1);
    const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    const auto sums = [&](const std::uint8_t* a) {
        return _mm512_srli_epi16(
            _mm512_add_epi16(_mm512_maddubs_epi16(_mm512_loadu_si512(a), ones),
                             _mm512_maddubs_epi16(_mm512_loadu_si512(a + line), ones)),
            2);
    };
    std::ptrdiff_t k = 0;
    for (; k + 64 <= count; k += 64) {
        const std::uint8_t* const a = p + 2 * k;
        AskAhead(a, line, 2, 128);
        _mm512_storeu_si512(
            q + k, _mm512_permutexvar_epi64(order, _mm512_packus_epi16(sums(a), sums(a + 64))));
    }
    return k;
}

template std::ptrdiff_t BinRowNxM(const float*, std::ptrdiff_t, float*, std::ptrdiff_t, int, int,
                                  double);
template std::ptrdiff_t BinRowNxM(const double*, std::ptrdiff_t, double*, std::ptrdiff_t, int, int,
                                  double);

std::ptrdiff_t BinRowFloat2x2(const float* p, std::ptrdiff_t line, float* q, std::ptrdiff_t count,
                              bool stream) {
    return stream ? BinRowFloat2x2Run<true>(p, line, q, count)
                  : BinRowFloat2x2Run<false>(p, line, q, count);
}

}  // namespace detail::avx512

#endif
