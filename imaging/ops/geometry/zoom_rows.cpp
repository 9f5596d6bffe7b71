#include "imaging/ops/geometry/zoom_rows.h"

#include <algorithm>

#include "services/platform/cpu.h"

namespace detail {
namespace {

#if defined(__x86_64__)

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

#endif

}  // namespace

int ZoomVectorBytes() {
    switch (ChosenVectorBuild()) {
        case VectorBuild::Widest:
            return HasAvx512Vbmi() ? 64 : 32;
        case VectorBuild::Wide:
            return 32;
        default:
            return 0;
    }
}

std::int64_t ZoomRowVectors(const void* from, void* to, std::int64_t count, int n, int size,
                            int width, bool stream) {
#if defined(__x86_64__)
    const auto* p = static_cast<const std::uint8_t*>(from);
    auto* q = static_cast<std::uint8_t*>(to);
    const ZoomShuffles& t = Shuffles();
    const int f = n - 2, k = Log2(size);
    const std::int64_t groups = count * size / width;
    if (width == 64)
        avx512::ZoomGroups(p, q, groups, n, stream, t.wide[f][k]);
    else if (width == 32)
        avx2::ZoomGroups(p, q, groups, n, stream, t.narrow[f][k], t.base[f][k]);
    return groups * width / size;
#else
    (void)from, (void)to, (void)count, (void)n, (void)size, (void)width, (void)stream;
    return 0;
#endif
}

}  // namespace detail
