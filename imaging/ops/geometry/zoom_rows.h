// The row copies of the zooms by 2 and 3 in x, in vector registers: a group of source bytes is
// loaded once and each of the 2 or 3 vectors it becomes is one byte shuffle of it, by a table
// made for the factor and the pixel's size. AVX-512 with byte permutes (VBMI) shuffles 64-byte
// vectors, AVX2 32-byte ones (two 16-byte halves, each from the same 16 source bytes); on other
// processors the zoom copies pixel by pixel. Every form writes the same bytes.
#pragma once

#include <cstdint>

namespace detail {

// The width of the vector stores of the row copies: 64, 32, or 0 where the zoom copies pixel
// by pixel. Follows the chosen vector build (the widest with byte permutes: 64).
int ZoomVectorBytes();

// Results of this many bytes and more are written past the caches (non-temporal stores): they
// do not fit in them, and a store that misses the caches would first read its line.
constexpr std::int64_t ZoomStreamBytes = std::int64_t{16} << 20;

// Writes each of the count pixels at from (1, 2, 4 or 8 bytes each) n times in a row (n = 2
// or 3) from to, in whole groups of width source bytes (width: ZoomVectorBytes(), not 0), and
// returns how many source pixels it wrote; the caller copies the rest. With stream, to is
// aligned to width and the stores are non-temporal: the caller fences after them.
std::int64_t ZoomRowVectors(const void* from, void* to, std::int64_t count, int n, int size,
                            int width, bool stream);

// The kernel units' groups (zoom_rows_avx2.cpp, zoom_rows_avx512.cpp): groups of 32 or 64
// source bytes from p to q, n output vectors per group (n = 2 or 3). The AVX2 form's output
// vector j takes both halves from the 16 source bytes at base[j] of its group, shuffled by
// table[j]; the AVX-512 form's permutes index the group's 64 bytes by table[j].
namespace avx2 {
void ZoomGroups(const std::uint8_t* p, std::uint8_t* q, std::int64_t groups, int n, bool stream,
                const std::uint8_t (*table)[32], const int* base);
}
namespace avx512 {
void ZoomGroups(const std::uint8_t* p, std::uint8_t* q, std::int64_t groups, int n, bool stream,
                const std::uint8_t (*table)[64]);
}

}  // namespace detail
