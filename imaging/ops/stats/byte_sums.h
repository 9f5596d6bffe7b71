// Sums of bytes and of their squares in wide lanes, for the whole-image statistics. On other
// processors than x86-64 a plain loop.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "services/platform/cpu.h"

namespace detail {

// Adds the n bytes at p into sum and their squares into squares, exactly, for any n: on x86-64
// 16 or 32 bytes at a time, by sums of absolute differences from zero and 16-bit multiply-adds
// (which compilers do not find for bytes by themselves), with the 32-byte form chosen once when
// the processor has AVX2. Every form gives the same sums.
inline void AddByteSumsPlain(const std::uint8_t* p, std::size_t n, std::uint64_t& sum,
                             std::uint64_t& squares) {
    for (std::size_t k = 0; k < n; ++k) sum += p[k], squares += std::uint32_t{p[k]} * p[k];
}

#if defined(__x86_64__)
// Blocks of at most 64 KiB keep the 32-bit lanes exact: 2,048 steps of 32 bytes add at most
// 2 x 255^2 each to a lane of a square accumulator.
inline constexpr std::size_t ByteSumsBlock = 65536;

inline void AddByteSumsSse2(const std::uint8_t* p, std::size_t n, std::uint64_t& sum,
                            std::uint64_t& squares) {
    std::size_t k = 0;
    while (n - k >= 32) {
        const std::size_t stop =
            k + std::min<std::size_t>((n - k) & ~std::size_t{31}, ByteSumsBlock);
        const __m128i zero = _mm_setzero_si128();
        __m128i s0 = zero, s1 = zero, q0 = zero, q1 = zero, q2 = zero, q3 = zero;
        for (; k < stop; k += 32) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 16));
            s0 = _mm_add_epi64(s0, _mm_sad_epu8(v, zero));
            s1 = _mm_add_epi64(s1, _mm_sad_epu8(w, zero));
            const __m128i v0 = _mm_unpacklo_epi8(v, zero), v1 = _mm_unpackhi_epi8(v, zero);
            const __m128i w0 = _mm_unpacklo_epi8(w, zero), w1 = _mm_unpackhi_epi8(w, zero);
            q0 = _mm_add_epi32(q0, _mm_madd_epi16(v0, v0));
            q1 = _mm_add_epi32(q1, _mm_madd_epi16(v1, v1));
            q2 = _mm_add_epi32(q2, _mm_madd_epi16(w0, w0));
            q3 = _mm_add_epi32(q3, _mm_madd_epi16(w1, w1));
        }
        const __m128i s = _mm_add_epi64(s0, s1);
        const __m128i q = _mm_add_epi32(_mm_add_epi32(q0, q1), _mm_add_epi32(q2, q3));
        std::uint64_t s2[2];
        std::uint32_t q4[4];
        std::memcpy(s2, &s, sizeof s2);
        std::memcpy(q4, &q, sizeof q4);
        sum += s2[0] + s2[1];
        squares += std::uint64_t{q4[0]} + q4[1] + q4[2] + q4[3];
    }
    AddByteSumsPlain(p + k, n - k, sum, squares);
}

[[gnu::target("avx2")]] inline void AddByteSumsAvx2(const std::uint8_t* p, std::size_t n,
                                                    std::uint64_t& sum, std::uint64_t& squares) {
    std::size_t k = 0;
    while (n - k >= 32) {
        const std::size_t stop =
            k + std::min<std::size_t>((n - k) & ~std::size_t{31}, ByteSumsBlock);
        const __m256i zero = _mm256_setzero_si256();
        __m256i s = zero, q0 = zero, q1 = zero;
        for (; k < stop; k += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
            s = _mm256_add_epi64(s, _mm256_sad_epu8(v, zero));
            const __m256i v0 = _mm256_unpacklo_epi8(v, zero), v1 = _mm256_unpackhi_epi8(v, zero);
            q0 = _mm256_add_epi32(q0, _mm256_madd_epi16(v0, v0));
            q1 = _mm256_add_epi32(q1, _mm256_madd_epi16(v1, v1));
        }
        const __m256i q = _mm256_add_epi32(q0, q1);
        std::uint64_t s4[4];
        std::uint32_t q8[8];
        std::memcpy(s4, &s, sizeof s4);
        std::memcpy(q8, &q, sizeof q8);
        sum += (s4[0] + s4[1]) + (s4[2] + s4[3]);
        for (std::uint32_t lane : q8) squares += lane;
    }
    AddByteSumsPlain(p + k, n - k, sum, squares);
}

#endif

inline void AddByteSums(const std::uint8_t* p, std::size_t n, std::uint64_t& sum,
                        std::uint64_t& squares) {
#if defined(__x86_64__)
    if (VectorBuildP(VectorBuild::Wide))
        AddByteSumsAvx2(p, n, sum, squares);
    else
        AddByteSumsSse2(p, n, sum, squares);
#else
    AddByteSumsPlain(p, n, sum, squares);
#endif
}

}  // namespace detail
