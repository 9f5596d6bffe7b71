// The zooms' row copies in 32-byte vectors (zoom_rows.h).
#if defined(__x86_64__)
#include <immintrin.h>

#include "imaging/ops/geometry/zoom_rows.h"

namespace detail::avx2 {
namespace {

// N and Stream are template arguments, so the output loop unrolls and the store kind is fixed at
// compile time.
template <int N, bool Stream>
void Groups(const std::uint8_t* p, std::uint8_t* q, std::int64_t groups,
            const std::uint8_t (*table)[32], const int* base) {
    // The tables are read with an aligned load: each table row must sit on a 32-byte boundary.
    __m256i shuffle[N];
    for (int j = 0; j < N; ++j)
        shuffle[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(table[j]));
    for (std::int64_t g = 0; g < groups; ++g, p += 32, q += 32 * N) {
        for (int j = 0; j < N; ++j) {
            // The same 16 source bytes fill both halves, because the byte shuffle only picks bytes
            // within each 16-byte half.
            const __m256i v = _mm256_broadcastsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + base[j])));
            const __m256i o = _mm256_shuffle_epi8(v, shuffle[j]);
            // The non-temporal store needs q + 32 * j aligned to 32; q starts aligned and moves by
            // multiples of 32.
            if constexpr (Stream)
                _mm256_stream_si256(reinterpret_cast<__m256i*>(q + 32 * j), o);
            else
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 32 * j), o);
        }
    }
}

}  // namespace

void ZoomGroups(const std::uint8_t* p, std::uint8_t* q, std::int64_t groups, int n, bool stream,
                const std::uint8_t (*table)[32], const int* base) {
    // Any n other than 2 takes the factor-3 path.
    if (n == 2)
        stream ? Groups<2, true>(p, q, groups, table, base)
               : Groups<2, false>(p, q, groups, table, base);
    else
        stream ? Groups<3, true>(p, q, groups, table, base)
               : Groups<3, false>(p, q, groups, table, base);
}

}  // namespace detail::avx2

#endif
