// The x86-64-v3 build of the service images' row reversals (see kvimage_ops_kernels.h).
#include "services/image/kvimage_ops_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace detail::avx2 {
namespace {

// The 32 bytes in reverse order: reversed within each half of the register, then the halves
// exchanged.
inline __m256i ReverseBytes(__m256i v) {
    const __m256i reverse = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                             15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, reverse), 0x4E);
}

// Three-byte pixels reversed 16 at a time: each 16-byte piece of the 16 reversed pixels takes
// its bytes from at most two pieces of the source, by byte shuffles.
struct ColourReverser {
    __m128i mask[3][3];  // [result piece][source piece]

    ColourReverser() {
        for (int c = 0; c < 3; ++c) {
            alignas(16) std::int8_t m[3][16];
            for (int j = 0; j < 16; ++j) {
                const int out = 16 * c + j;
                const int from = 3 * (15 - out / 3) + out % 3;
                for (int d = 0; d < 3; ++d) {
                    m[d][j] = static_cast<std::int8_t>(from / 16 == d ? from % 16 : -128);
                }
            }
            for (int d = 0; d < 3; ++d) {
                mask[c][d] = _mm_load_si128(reinterpret_cast<const __m128i*>(m[d]));
            }
        }
    }

    // The 16 pixels at src, reversed, into out.
    void Load(const std::uint8_t* src, __m128i out[3]) const {
        __m128i in[3];
        for (int d = 0; d < 3; ++d) {
            in[d] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * d));
        }
        for (int c = 0; c < 3; ++c) {
            out[c] = _mm_setzero_si128();
            for (int d = 0; d < 3; ++d) {
                out[c] = _mm_or_si128(out[c], _mm_shuffle_epi8(in[d], mask[c][d]));
            }
        }
    }

    static void Store(std::uint8_t* dst, const __m128i pixels[3]) {
        for (int c = 0; c < 3; ++c) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * c), pixels[c]);
        }
    }
};

const ColourReverser& TheColourReverser() {
    static const ColourReverser reverser;
    return reverser;
}

}  // namespace

int ReverseGrey(std::uint8_t* dst, const std::uint8_t* src, int w) {
    int x = 0;
    for (; x + 32 <= w; x += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + w - x - 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), ReverseBytes(v));
    }
    return x;
}

int ReverseColour(std::uint8_t* dst, const std::uint8_t* src, int w) {
    const ColourReverser& reverser = TheColourReverser();
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        __m128i pixels[3];
        reverser.Load(src + 3 * static_cast<std::size_t>(w - x - 16), pixels);
        ColourReverser::Store(dst + 3 * static_cast<std::size_t>(x), pixels);
    }
    return x;
}

int ReverseInPlace(std::uint8_t* row, int w, int channels) {
    int left = 0, right = w;  // pixels [left, right) are still to turn
    if (channels == 1) {
        for (; right - left >= 64; left += 32, right -= 32) {
            auto* a = reinterpret_cast<__m256i*>(row + left);
            auto* b = reinterpret_cast<__m256i*>(row + right - 32);
            const __m256i va = _mm256_loadu_si256(a), vb = _mm256_loadu_si256(b);
            _mm256_storeu_si256(a, ReverseBytes(vb));
            _mm256_storeu_si256(b, ReverseBytes(va));
        }
    } else if (channels == 3) {
        const ColourReverser& reverser = TheColourReverser();
        for (; right - left >= 32; left += 16, right -= 16) {
            std::uint8_t* a = row + 3 * static_cast<std::size_t>(left);
            std::uint8_t* b = row + 3 * static_cast<std::size_t>(right - 16);
            __m128i ra[3], rb[3];
            reverser.Load(a, ra);
            reverser.Load(b, rb);
            ColourReverser::Store(a, rb);
            ColourReverser::Store(b, ra);
        }
    }
    return left;
}

}  // namespace detail::avx2
#endif
