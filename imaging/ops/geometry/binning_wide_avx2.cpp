// The binnings in 32-byte vectors (binning_wide.h).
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

namespace detail::avx2 {

template <class T>
std::ptrdiff_t BinRowNxM(const T* p, std::ptrdiff_t line, T* q, std::ptrdiff_t count, int n, int m,
                         double r) {
    // w is the number of 32-bit words per pixel: 1 for float, 2 for double. A group of 4 results
    // reads 4 n pixels per block row, so float n = 3 gives 12 words.
    constexpr int w = sizeof(T) / 4;
    const int words = 4 * n * w;  // of a group's block row: 4 to 16
    alignas(32) std::int32_t mask[16];
    // The masks enable only the group's words, so the masked loads never touch memory past the
    // block row. For 12 words, all of low and the first 4 of high are enabled.
    for (int o = 0; o < 16; ++o) mask[o] = o < words ? -1 : 0;
    const __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i*>(mask));
    const __m256i high = _mm256_load_si256(reinterpret_cast<const __m256i*>(mask + 8));
    // Column i: the words of the first eight permuted, those of the next eight permuted, and
    // the right one of the two taken.
    __m256i column[4];
    __m256 second[4];
    // table[o] is the word's place within its half, and pick takes the upper half for words 8 and
    // above. Float n = 3, i = 2 takes words 2, 5, 8, 11: table 2, 5, 0, 3 and pick 0, 0, -1, -1.
    for (int i = 0; i < n; ++i) {
        alignas(32) std::int32_t table[8], pick[8];
        for (int o = 0; o < 8; ++o) {
            const int word = ColumnWord<T>(n, i, 4, o);
            table[o] = word % 8, pick[o] = word >= 8 ? -1 : 0;
        }
        column[i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(table));
        second[i] = _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(pick)));
    }
    const auto lanes = [&](const float* at, int i) {
        const __m256 v = _mm256_blendv_ps(
            _mm256_permutevar8x32_ps(_mm256_maskload_ps(at, low), column[i]),
            _mm256_permutevar8x32_ps(_mm256_maskload_ps(at + 8, high), column[i]), second[i]);
        // Floats are widened before the additions, so the sums are made in double. For double the
        // 8 words already are 4 doubles.
        if constexpr (w == 1)
            return _mm256_cvtps_pd(_mm256_castps256_ps128(v));
        else
            return _mm256_castps_pd(v);
    };
    const __m256d scale = _mm256_set1_pd(r);
    const auto store = [&](T* at, __m256d sum) {
        sum = _mm256_mul_pd(sum, scale);
        if constexpr (w == 1)
            _mm_storeu_ps(at, _mm256_cvtpd_ps(sum));
        else
            _mm256_storeu_pd(at, sum);
    };
    const float* const from = reinterpret_cast<const float*>(p);
    const std::ptrdiff_t lineWords = line * w;
    // G groups of 4 results side by side: two, for two chains of additions in flight, then one.
    const auto groups = [&]<int G>(std::ptrdiff_t k) {
        const float* const at = from + k * n * w;
        // lineWords counts 32-bit words, so 4 lineWords is the row stride in bytes, and 4 G words
        // is the bytes the G groups read per row.
        AskAhead(at, 4 * lineWords, m, 4 * G * words);
        __m256d sum[G];
        for (int g = 0; g < G; ++g) sum[g] = _mm256_setzero_pd();
        // Columns outer and rows inner keep the plain rule's order of additions. Group g reads
        // words words further along each row.
        for (int i = 0; i < n; ++i) {
            const float* row = at;
            for (int j = 0; j < m; ++j, row += lineWords)
                for (int g = 0; g < G; ++g)
                    sum[g] = _mm256_add_pd(sum[g], lanes(row + g * words, i));
        }
        for (int g = 0; g < G; ++g) store(q + k + 4 * g, sum[g]);
    };
    std::ptrdiff_t k = 0;
    for (; k + 8 <= count; k += 8) groups.template operator()<2>(k);
    for (; k + 4 <= count; k += 4) groups.template operator()<1>(k);
    // k is a multiple of 4, and the last count % 4 results are left to the caller: count 13
    // returns 12.
    return k;
}

template <bool Stream>
std::ptrdiff_t BinRowFloat2x2Run(const float* p, std::ptrdiff_t line, float* q,
                                 std::ptrdiff_t count) {
    const __m256 quarter = _mm256_set1_ps(0.25f);
    std::ptrdiff_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const float* const a = p + 2 * k;
        const float* const b = a + line;
        AskAhead(a, 4 * line, 2, 64);
        const __m256 a0 = _mm256_loadu_ps(a), a1 = _mm256_loadu_ps(a + 8);
        const __m256 b0 = _mm256_loadu_ps(b), b1 = _mm256_loadu_ps(b + 8);
        // The in-lane shuffles take the even (0x88) and odd (0xDD) pixels and leave results in
        // order 0, 1, 4, 5, 2, 3, 6, 7. The additions go top even, top odd, bottom even, bottom
        // odd.
        const __m256 sum = _mm256_add_ps(
            _mm256_add_ps(
                _mm256_add_ps(_mm256_shuffle_ps(a0, a1, 0x88), _mm256_shuffle_ps(a0, a1, 0xDD)),
                _mm256_shuffle_ps(b0, b1, 0x88)),
            _mm256_shuffle_ps(b0, b1, 0xDD));
        const __m256d mean = _mm256_castps_pd(_mm256_mul_ps(sum, quarter));
        // Viewed as four pairs, 0xD8 picks pairs 0, 2, 1, 3, which restores order 0 to 7.
        const __m256 out = _mm256_castpd_ps(_mm256_permute4x64_pd(mean, 0xD8));
        // A streamed store needs q + k 32-byte aligned: q is 64-byte aligned and k steps by 8
        // floats.
        if constexpr (Stream)
            _mm256_stream_ps(q + k, out);
        else
            _mm256_storeu_ps(q + k, out);
    }
    return k;
}

std::ptrdiff_t BinRowByte2x2(const std::uint8_t* p, std::ptrdiff_t line, std::uint8_t* q,
                             std::ptrdiff_t count) {
    const __m256i ones = _mm256_set1_epi8(1);
    const auto sums = [&](const std::uint8_t* a) {
        const auto load = [](const std::uint8_t* at) {
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        };
        // maddubs with ones adds adjacent byte pairs into 16-bit lanes. Two rows reach at most 4 *
        // 255 = 1020, and the shift by 2 floors the mean to at most 255.
        return _mm256_srli_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(load(a), ones),
                                                  _mm256_maddubs_epi16(load(a + line), ones)),
                                 2);
    };
    std::ptrdiff_t k = 0;
    for (; k + 32 <= count; k += 32) {
        const std::uint8_t* const a = p + 2 * k;
        AskAhead(a, line, 2, 64);
        // The pack interleaves per 128-bit lane, leaving 8-result groups in order 0, 2, 1, 3, and
        // 0xD8 puts them back.
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(q + k),
            _mm256_permute4x64_epi64(_mm256_packus_epi16(sums(a), sums(a + 32)), 0xD8));
    }
    return k;
}

template std::ptrdiff_t BinRowNxM(const float*, std::ptrdiff_t, float*, std::ptrdiff_t, int, int,
                                  double);
template std::ptrdiff_t BinRowNxM(const double*, std::ptrdiff_t, double*, std::ptrdiff_t, int, int,
                                  double);

std::ptrdiff_t BinRowFloat2x2(const float* p, std::ptrdiff_t line, float* q, std::ptrdiff_t count,
                              bool stream) {
    // The run-time flag picks a template instance, so the loop has no branch on it.
    return stream ? BinRowFloat2x2Run<true>(p, line, q, count)
                  : BinRowFloat2x2Run<false>(p, line, q, count);
}

}  // namespace detail::avx2

#endif
