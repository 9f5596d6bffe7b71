#include "imaging/ops/geometry/zoom_rows.h"

#include <algorithm>
#include <atomic>

#include "services/platform/cpu.h"

namespace detail {
namespace {

std::atomic<int> widthCap{64};

#if defined(__x86_64__)

// g++ 12 takes the undefined vectors that its own AVX-512 intrinsics start from for
// uninitialised values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The shuffles, by factor (2, 3), pixel size (1, 2, 4, 8) and output vector. Output byte o of a
// group (o counted from the group's first output byte) is source byte ((o / s) / n) s + o % s.
struct ZoomShuffles {
    // AVX-512: indices into the group's 64 source bytes.
    alignas(64) std::uint8_t wide[2][4][3][64];
    // AVX2: output vector j takes both halves from the 16 source bytes at base[j] (of the
    // group's 32); indices are counted from there.
    alignas(32) std::uint8_t narrow[2][4][3][32];
    int base[2][4][3];
};

const ZoomShuffles& Shuffles() {
    static const ZoomShuffles shuffles = [] {
        ZoomShuffles t{};
        for (int n = 2; n <= 3; ++n)
            for (int k = 0, s = 1; k < 4; ++k, s *= 2) {
                const auto source = [&](int o) { return o / s / n * s + o % s; };
                for (int j = 0; j < n; ++j) {
                    for (int b = 0; b < 64; ++b)
                        t.wide[n - 2][k][j][b] = std::uint8_t(source(64 * j + b));
                    // The vector's source bytes lie in 16 from its first one (at most 12 for
                    // n = 3); starting no later than byte 16 keeps the load in the group.
                    const int base = std::min(source(32 * j), 16);
                    t.base[n - 2][k][j] = base;
                    for (int b = 0; b < 32; ++b)
                        t.narrow[n - 2][k][j][b] = std::uint8_t(source(32 * j + b) - base);
                }
            }
        return t;
    }();
    return shuffles;
}

int Log2(int size) {
    return size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3;
}

template <int N, bool Stream>
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void Groups512(const std::uint8_t* p,
                                                              std::uint8_t* q, std::int64_t groups,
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

template <int N, bool Stream>
[[gnu::target("avx2")]] void Groups256(const std::uint8_t* p, std::uint8_t* q, std::int64_t groups,
                                       const std::uint8_t (*table)[32], const int* base) {
    __m256i shuffle[N];
    for (int j = 0; j < N; ++j)
        shuffle[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(table[j]));
    for (std::int64_t g = 0; g < groups; ++g, p += 32, q += 32 * N) {
        for (int j = 0; j < N; ++j) {
            const __m256i v = _mm256_broadcastsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + base[j])));
            const __m256i o = _mm256_shuffle_epi8(v, shuffle[j]);
            if constexpr (Stream)
                _mm256_stream_si256(reinterpret_cast<__m256i*>(q + 32 * j), o);
            else
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 32 * j), o);
        }
    }
}

#pragma GCC diagnostic pop

#endif

}  // namespace

int ZoomVectorBytes() {
#if defined(__x86_64__)
    const int cap = widthCap.load(std::memory_order_relaxed);
    if (!VectorBuildP(VectorBuild::Wide)) return 0;
    if (cap >= 64 && VectorBuildP(VectorBuild::Widest) && HasAvx512Vbmi()) return 64;
    if (cap >= 32) return 32;
#endif
    return 0;
}

void LimitZoomVectors(int bytes) {
    widthCap.store(bytes, std::memory_order_relaxed);
}

std::int64_t ZoomRowVectors(const void* from, void* to, std::int64_t count, int n, int size,
                            int width, bool stream) {
#if defined(__x86_64__)
    const auto* p = static_cast<const std::uint8_t*>(from);
    auto* q = static_cast<std::uint8_t*>(to);
    const ZoomShuffles& t = Shuffles();
    const int f = n - 2, k = Log2(size);
    const std::int64_t groups = count * size / width;
    if (width == 64) {
        const auto* table = t.wide[f][k];
        if (n == 2)
            stream ? Groups512<2, true>(p, q, groups, table)
                   : Groups512<2, false>(p, q, groups, table);
        else
            stream ? Groups512<3, true>(p, q, groups, table)
                   : Groups512<3, false>(p, q, groups, table);
    } else if (width == 32) {
        const auto* table = t.narrow[f][k];
        const int* base = t.base[f][k];
        if (n == 2)
            stream ? Groups256<2, true>(p, q, groups, table, base)
                   : Groups256<2, false>(p, q, groups, table, base);
        else
            stream ? Groups256<3, true>(p, q, groups, table, base)
                   : Groups256<3, false>(p, q, groups, table, base);
    }
    return groups * width / size;
#else
    (void)from, (void)to, (void)count, (void)n, (void)size, (void)width, (void)stream;
    return 0;
#endif
}

}  // namespace detail
