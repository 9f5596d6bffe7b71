// Sums of bytes and of their squares in wide lanes, for the whole-image statistics: the plain
// definition and the choice of form here, the vector forms in the kernel units byte_sums_sse2.cpp
// (the baseline x86-64 build) and byte_sums_avx2.cpp (the x86-64-v3 build).
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/platform/cpu.h"

namespace detail {

// Adds the n bytes at p into sum and their squares into squares, exactly, for any n. The vector
// forms take 16 or 32 bytes at a time, by sums of absolute differences from zero and 16-bit
// multiply-adds (which compilers do not find for bytes by themselves); every form gives the
// same sums.
inline void AddByteSumsPlain(const std::uint8_t* p, std::size_t n, std::uint64_t& sum,
                             std::uint64_t& squares) {
    for (std::size_t k = 0; k < n; ++k) sum += p[k], squares += std::uint32_t{p[k]} * p[k];
}

#if defined(__x86_64__)
// Blocks of at most 64 KiB keep the 32-bit lanes exact: 2,048 steps of 32 bytes add at most
// 2 x 255^2 each to a lane of a square accumulator.
inline constexpr std::size_t ByteSumsBlock = 65536;

namespace sse2 {
void AddByteSums(const std::uint8_t* p, std::size_t n, std::uint64_t& sum, std::uint64_t& squares);
}
namespace avx2 {
void AddByteSums(const std::uint8_t* p, std::size_t n, std::uint64_t& sum, std::uint64_t& squares);
}
#endif

inline void AddByteSums(const std::uint8_t* p, std::size_t n, std::uint64_t& sum,
                        std::uint64_t& squares) {
#if defined(__x86_64__)
    if (VectorBuildP(VectorBuild::Wide))
        avx2::AddByteSums(p, n, sum, squares);
    else
        sse2::AddByteSums(p, n, sum, squares);
#else
    AddByteSumsPlain(p, n, sum, squares);
#endif
}

}  // namespace detail
