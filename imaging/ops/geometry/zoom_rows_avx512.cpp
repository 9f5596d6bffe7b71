// The zooms' row copies in 64-byte vectors with byte permutes (zoom_rows.h).
#if defined(__x86_64__)
#include <immintrin.h>

#include "imaging/ops/geometry/zoom_rows.h"

// The byte permutes (VBMI) lie beyond the x86-64-v4 level: the choice asks for them first.
#pragma GCC target("avx512vbmi")

// g++ 12 takes the undefined vectors that its own AVX-512 intrinsics start from for
// uninitialised values.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace detail::avx512 {
namespace {

template <int N, bool Stream>
void Groups(const std::uint8_t* p, std::uint8_t* q, std::int64_t groups,
            const std::uint8_t (*table)[64]) {
    __m512i shuffle[N];
    for (int j = 0; j < N; ++j) shuffle[j] = _mm512_load_si512(table[j]);
    for (std::int64_t g = 0; g < groups; ++g, p += 64, q += 64 * N) {
        const __m512i v = _mm512_loadu_si512(p);
        for (int j = 0; j < N; ++j) {
            const __m512i o = _mm512_permutexvar_epi8(shuffle[j], v);
            if constexpr (Stream)
                _mm512_stream_si512(reinterpret_cast<__m512i*>(q + 64 * j), o);
            else
                _mm512_storeu_si512(q + 64 * j, o);
        }
    }
}

}  // namespace

void ZoomGroups(const std::uint8_t* p, std::uint8_t* q, std::int64_t groups, int n, bool stream,
                const std::uint8_t (*table)[64]) {
    if (n == 2)
        stream ? Groups<2, true>(p, q, groups, table) : Groups<2, false>(p, q, groups, table);
    else
        stream ? Groups<3, true>(p, q, groups, table) : Groups<3, false>(p, q, groups, table);
}

}  // namespace detail::avx512

#endif
