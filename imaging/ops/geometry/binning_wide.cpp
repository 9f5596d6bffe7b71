#include "imaging/ops/geometry/binning_wide.h"

#include <atomic>
#include <cstdint>

#include "services/platform/cpu.h"

namespace detail {
namespace {

// How far ahead of the loads the wide forms ask for the block rows, in bytes: every block row
// is a stream of its own, which the processor's prefetching follows badly past page ends.
constexpr std::ptrdiff_t Ahead = 2048;

#if defined(__x86_64__)
// Asks for the lines of the bytes [at + Ahead, at + Ahead + bytes) of m rows, line bytes apart.
inline void AskAhead(const void* at, std::ptrdiff_t line, int m, int bytes) {
    const char* row = static_cast<const char*>(at) + Ahead;
    for (int j = 0; j < m; ++j, row += line)
        for (int o = 0; o < bytes; o += 64) _mm_prefetch(row + o, _MM_HINT_T0);
}
#endif

std::atomic<std::int64_t> streamBytes{std::int64_t{16} << 20};

#if defined(__x86_64__)

// g++ 12 takes the undefined vectors that its own AVX-512 intrinsics start from for
// uninitialised values; vectors only travel between lambdas inlined into their function, never
// across a call boundary.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wpsabi"

// The two wide builds, for the functions and the lambdas inside them alike.
#define KV_BINNING_AVX512 __attribute__((target("arch=x86-64-v4,no-fma")))
#define KV_BINNING_AVX2 __attribute__((target("arch=x86-64-v3,no-fma")))

// The 32-bit words of a group of lanes' block row, a row at a time: lane t of block column i
// is element n t + i, a float word or the two words of a double. Entry o of column i's table
// is the word that goes to word o of the lanes (float: the first `lanes` words only).
template <class T>
int ColumnWord(int n, int i, int lanes, int o) {
    if constexpr (sizeof(T) == 4)
        return o < lanes ? n * o + i : 0;
    else
        return 2 * (n * (o / 2) + i) + o % 2;
}

template <class T>
KV_BINNING_AVX512 std::ptrdiff_t BinRowNxM512(const T* p, std::ptrdiff_t line, T* q,
                                              std::ptrdiff_t count, int n, int m, double r) {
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
    const auto lanes = [&](const float* at, int i) KV_BINNING_AVX512 {
        const __m512 v = _mm512_permutex2var_ps(_mm512_maskz_loadu_ps(low, at), column[i],
                                                _mm512_maskz_loadu_ps(high, at + 16));
        if constexpr (w == 1)
            return _mm512_cvtps_pd(_mm512_castps512_ps256(v));
        else
            return _mm512_castps_pd(v);
    };
    const __m512d scale = _mm512_set1_pd(r);
    const auto store = [&](T* at, __m512d sum) KV_BINNING_AVX512 {
        sum = _mm512_mul_pd(sum, scale);
        if constexpr (w == 1)
            _mm256_storeu_ps(at, _mm512_cvtpd_ps(sum));
        else
            _mm512_storeu_pd(at, sum);
    };
    const float* const from = reinterpret_cast<const float*>(p);
    const std::ptrdiff_t lineWords = line * w;
    // G groups of 8 results side by side: two, for two chains of additions in flight, then one.
    const auto groups = [&]<int G>(std::ptrdiff_t k) KV_BINNING_AVX512 {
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

template <class T>
KV_BINNING_AVX2 std::ptrdiff_t BinRowNxM256(const T* p, std::ptrdiff_t line, T* q,
                                            std::ptrdiff_t count, int n, int m, double r) {
    constexpr int w = sizeof(T) / 4;
    const int words = 4 * n * w;  // of a group's block row: 4 to 16
    alignas(32) std::int32_t mask[16];
    for (int o = 0; o < 16; ++o) mask[o] = o < words ? -1 : 0;
    const __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i*>(mask));
    const __m256i high = _mm256_load_si256(reinterpret_cast<const __m256i*>(mask + 8));
    // Column i: the words of the first eight permuted, those of the next eight permuted, and
    // the right one of the two taken.
    __m256i column[4];
    __m256 second[4];
    for (int i = 0; i < n; ++i) {
        alignas(32) std::int32_t table[8], pick[8];
        for (int o = 0; o < 8; ++o) {
            const int word = ColumnWord<T>(n, i, 4, o);
            table[o] = word % 8, pick[o] = word >= 8 ? -1 : 0;
        }
        column[i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(table));
        second[i] = _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(pick)));
    }
    const auto lanes = [&](const float* at, int i) KV_BINNING_AVX2 {
        const __m256 v = _mm256_blendv_ps(
            _mm256_permutevar8x32_ps(_mm256_maskload_ps(at, low), column[i]),
            _mm256_permutevar8x32_ps(_mm256_maskload_ps(at + 8, high), column[i]), second[i]);
        if constexpr (w == 1)
            return _mm256_cvtps_pd(_mm256_castps256_ps128(v));
        else
            return _mm256_castps_pd(v);
    };
    const __m256d scale = _mm256_set1_pd(r);
    const auto store = [&](T* at, __m256d sum) KV_BINNING_AVX2 {
        sum = _mm256_mul_pd(sum, scale);
        if constexpr (w == 1)
            _mm_storeu_ps(at, _mm256_cvtpd_ps(sum));
        else
            _mm256_storeu_pd(at, sum);
    };
    const float* const from = reinterpret_cast<const float*>(p);
    const std::ptrdiff_t lineWords = line * w;
    // G groups of 4 results side by side: two, for two chains of additions in flight, then one.
    const auto groups = [&]<int G>(std::ptrdiff_t k) KV_BINNING_AVX2 {
        const float* const at = from + k * n * w;
        AskAhead(at, 4 * lineWords, m, 4 * G * words);
        __m256d sum[G];
        for (int g = 0; g < G; ++g) sum[g] = _mm256_setzero_pd();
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
    return k;
}

// Float 2 x 2: the even and odd columns of 32 (AVX-512) or 16 (AVX2) pixels of a row by
// in-lane shuffles, which leave pairs of results out of order; the means are put back in order
// once, after the sums. Stream: past the caches, q 64-byte aligned.
template <bool Stream>
KV_BINNING_AVX512 std::ptrdiff_t BinRowFloat2x2Avx512(const float* p, std::ptrdiff_t line, float* q,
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

template <bool Stream>
KV_BINNING_AVX2 std::ptrdiff_t BinRowFloat2x2Avx2(const float* p, std::ptrdiff_t line, float* q,
                                                  std::ptrdiff_t count) {
    const __m256 quarter = _mm256_set1_ps(0.25f);
    std::ptrdiff_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const float* const a = p + 2 * k;
        const float* const b = a + line;
        AskAhead(a, 4 * line, 2, 64);
        const __m256 a0 = _mm256_loadu_ps(a), a1 = _mm256_loadu_ps(a + 8);
        const __m256 b0 = _mm256_loadu_ps(b), b1 = _mm256_loadu_ps(b + 8);
        const __m256 sum = _mm256_add_ps(
            _mm256_add_ps(
                _mm256_add_ps(_mm256_shuffle_ps(a0, a1, 0x88), _mm256_shuffle_ps(a0, a1, 0xDD)),
                _mm256_shuffle_ps(b0, b1, 0x88)),
            _mm256_shuffle_ps(b0, b1, 0xDD));
        const __m256d mean = _mm256_castps_pd(_mm256_mul_ps(sum, quarter));
        const __m256 out = _mm256_castpd_ps(_mm256_permute4x64_pd(mean, 0xD8));
        if constexpr (Stream)
            _mm256_stream_ps(q + k, out);
        else
            _mm256_storeu_ps(q + k, out);
    }
    return k;
}

// Byte 2 x 2: pairs of columns summed by multiply-adds with ones into 16-bit lanes, the two
// rows added, a shift by 2 and a pack, which leaves groups of eight results out of order; they
// are put back in order after the pack.
KV_BINNING_AVX512 std::ptrdiff_t BinRowByte2x2Avx512(const std::uint8_t* p, std::ptrdiff_t line,
                                                     std::uint8_t* q, std::ptrdiff_t count) {
    const __m512i ones = _mm512_set1_epi8(1);
    const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    const auto sums = [&](const std::uint8_t* a) KV_BINNING_AVX512 {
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

KV_BINNING_AVX2 std::ptrdiff_t BinRowByte2x2Avx2(const std::uint8_t* p, std::ptrdiff_t line,
                                                 std::uint8_t* q, std::ptrdiff_t count) {
    const __m256i ones = _mm256_set1_epi8(1);
    const auto sums = [&](const std::uint8_t* a) KV_BINNING_AVX2 {
        const auto load = [](const std::uint8_t* at) KV_BINNING_AVX2 {
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        };
        return _mm256_srli_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(load(a), ones),
                                                  _mm256_maddubs_epi16(load(a + line), ones)),
                                 2);
    };
    std::ptrdiff_t k = 0;
    for (; k + 32 <= count; k += 32) {
        const std::uint8_t* const a = p + 2 * k;
        AskAhead(a, line, 2, 64);
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(q + k),
            _mm256_permute4x64_epi64(_mm256_packus_epi16(sums(a), sums(a + 32)), 0xD8));
    }
    return k;
}

#pragma GCC diagnostic pop

#endif

}  // namespace

int BinningWideForm() {
#if defined(__x86_64__)
    if (!VectorBuildP(VectorBuild::Wide)) return 0;
    return VectorBuildP(VectorBuild::Widest) ? 512 : 2;
#else
    return 0;
#endif
}

std::int64_t BinningStreamBytes() {
    return streamBytes.load(std::memory_order_relaxed);
}

void SetBinningStreamBytes(std::int64_t bytes) {
    streamBytes.store(bytes, std::memory_order_relaxed);
}

template <class T>
std::ptrdiff_t BinRowNxMWide(const T* p, std::ptrdiff_t line, T* q, std::ptrdiff_t count, int n,
                             int m, double r) {
#if defined(__x86_64__)
    switch (BinningWideForm()) {
        case 512:
            return BinRowNxM512(p, line, q, count, n, m, r);
        case 2:
            return BinRowNxM256(p, line, q, count, n, m, r);
    }
#endif
    return 0;
}

template std::ptrdiff_t BinRowNxMWide(const float*, std::ptrdiff_t, float*, std::ptrdiff_t, int,
                                      int, double);
template std::ptrdiff_t BinRowNxMWide(const double*, std::ptrdiff_t, double*, std::ptrdiff_t, int,
                                      int, double);

std::ptrdiff_t BinRowFloat2x2Wide(const float* p, std::ptrdiff_t line, float* q,
                                  std::ptrdiff_t count, bool stream) {
#if defined(__x86_64__)
    switch (BinningWideForm()) {
        case 512:
            return stream ? BinRowFloat2x2Avx512<true>(p, line, q, count)
                          : BinRowFloat2x2Avx512<false>(p, line, q, count);
        case 2:
            return stream ? BinRowFloat2x2Avx2<true>(p, line, q, count)
                          : BinRowFloat2x2Avx2<false>(p, line, q, count);
    }
#endif
    return 0;
}

std::ptrdiff_t BinRowByte2x2Wide(const std::uint8_t* p, std::ptrdiff_t line, std::uint8_t* q,
                                 std::ptrdiff_t count) {
#if defined(__x86_64__)
    switch (BinningWideForm()) {
        case 512:
            return BinRowByte2x2Avx512(p, line, q, count);
        case 2:
            return BinRowByte2x2Avx2(p, line, q, count);
    }
#endif
    return 0;
}

}  // namespace detail
