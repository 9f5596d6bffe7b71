// The wide kernels of run_bits.h, each compiled for one instruction set (run_bits_avx2.cpp,
// run_bits_avx512.cpp), over whole words only: run_bits.cpp chooses among them and does the
// words they leave (a row's first word of labels, and a last word of fewer than 64 pixels).
#pragma once

#include <cstddef>
#include <cstdint>

namespace detail {

namespace avx2 {
// words[j] for the 64 bytes from p + 64 j, j < count, as NonzeroWords gives them.
void NonzeroWords(const unsigned char* p, std::ptrdiff_t count, std::uint64_t* words);
// words[j] for the 64 labels from l + 64 j, each compared with the one before it (l[-1] is read).
void ChangeWords(const std::int32_t* l, std::ptrdiff_t count, std::uint64_t* words);
}  // namespace avx2

namespace avx512 {
void NonzeroWords(const unsigned char* p, std::ptrdiff_t count, std::uint64_t* words);
void ChangeWords(const std::int32_t* l, std::ptrdiff_t count, std::uint64_t* words);
}  // namespace avx512

}  // namespace detail
