// Binning in AVX2 and AVX-512 lanes, for processors that have them: one lane
// per result pixel, the block's columns pulled apart with permutes, and each lane doing the
// plain rule's operations in its order, so the means are the same bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace detail {

// The widest form the binnings take: 0 the baseline build, 2 AVX2, 512 AVX-512.
int BinningWideForm();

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

}  // namespace detail
