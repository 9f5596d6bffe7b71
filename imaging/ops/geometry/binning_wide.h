// Binning in AVX2 and AVX-512 lanes, for processors that have them: one lane
// per result pixel, the block's columns pulled apart with permutes, and each lane doing the
// plain rule's operations in its order, so the means are the same bit for bit. The forms here
// take the chosen vector build (ChosenVectorBuild) and return 0 in the baseline build; the
// kernels live in binning_wide_avx2.cpp and binning_wide_avx512.cpp, the baseline build's byte
// rows in 16-byte vectors in binning_wide_sse2.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace detail {

// Whether the wide N x M form takes blocks n columns wide of T (float: up to 4, double: up
// to 2).
template <class T>
constexpr bool WideBinningColumnsP(int n) {
    return n >= 1 && n * static_cast<int>(sizeof(T)) <= 16;
}

// The N x M means (the double sum from 0.0, column by column, each column top to bottom, times
// r, stored as T) of the first results of a run of count, for n with WideBinningColumnsP: the
// block of result k starts at p + n k, its rows line apart. Returns how many results it wrote
// (a multiple of the lane count); the caller writes the rest.
template <class T>
std::ptrdiff_t BinRowNxMWide(const T* p, std::ptrdiff_t line, T* q, std::ptrdiff_t count, int n,
                             int m, double r);

// Results of this many bytes and more are written past the caches (non-temporal stores, their
// rows from a 64-byte boundary on): they do not fit in them, and a store that misses the caches
// would first read its line. The writer fences the stores (NonTemporalFence) before it ends.
// 16 MiB unless a test has set another size.
std::int64_t BinningStreamBytes();
void SetBinningStreamBytes(std::int64_t bytes);
constexpr std::size_t BinningStreamAlign = 64;

// The float 2 x 2 means, ((p00 + p10) + p01) + p11 times 0.25 in float, of the first results
// of a run: as BinRowNxMWide. With stream, past the caches, q BinningStreamAlign-aligned.
std::ptrdiff_t BinRowFloat2x2Wide(const float* p, std::ptrdiff_t line, float* q,
                                  std::ptrdiff_t count, bool stream);

// The byte 2 x 2 means, the 32-bit sum shifted right by 2, of the first results of a run: as
// BinRowNxMWide.
std::ptrdiff_t BinRowByte2x2Wide(const std::uint8_t* p, std::ptrdiff_t line, std::uint8_t* q,
                                 std::ptrdiff_t count);

// Byte means of 2 x 2 and 4 x 4 blocks in the baseline build's 16-byte vectors, 16 results at
// a time: as BinRowNxMWide (the block of result k starts at p + 2 k or p + 4 k).
std::ptrdiff_t BinRowByte2x2Narrow(const std::uint8_t* p, std::ptrdiff_t line, std::uint8_t* q,
                                   std::ptrdiff_t count);
std::ptrdiff_t BinRowByte4x4Narrow(const std::uint8_t* p, std::ptrdiff_t line, std::uint8_t* q,
                                   std::ptrdiff_t count);

// The kernel units' entry points, one set per build.
namespace avx2 {
template <class T>
std::ptrdiff_t BinRowNxM(const T* p, std::ptrdiff_t line, T* q, std::ptrdiff_t count, int n, int m,
                         double r);
std::ptrdiff_t BinRowFloat2x2(const float* p, std::ptrdiff_t line, float* q, std::ptrdiff_t count,
                              bool stream);
std::ptrdiff_t BinRowByte2x2(const std::uint8_t* p, std::ptrdiff_t line, std::uint8_t* q,
                             std::ptrdiff_t count);
}  // namespace avx2
namespace avx512 {
template <class T>
std::ptrdiff_t BinRowNxM(const T* p, std::ptrdiff_t line, T* q, std::ptrdiff_t count, int n, int m,
                         double r);
std::ptrdiff_t BinRowFloat2x2(const float* p, std::ptrdiff_t line, float* q, std::ptrdiff_t count,
                              bool stream);
std::ptrdiff_t BinRowByte2x2(const std::uint8_t* p, std::ptrdiff_t line, std::uint8_t* q,
                             std::ptrdiff_t count);
}  // namespace avx512

}  // namespace detail
