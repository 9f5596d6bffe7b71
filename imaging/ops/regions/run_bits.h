// Rows of pixels as bit masks, 64 pixels a word, from which the walks over runs find where runs
// start and end without a branch per pixel: the true pixels of a mask row, and the places where
// a row of labels changes value. The wider builds make the same words from whole vectors
// (run_bits_avx2.cpp, run_bits_avx512.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/core/pixel_type.h"

namespace detail {

// Bit i of words[j] set where byte 64 j + i of the n bytes at p is not 0; the last word holds
// only the bytes there are.
void NonzeroWords(const unsigned char* p, std::ptrdiff_t n, std::uint64_t* words);

// Bit i of words[j] set where label first + 64 j + i of the row differs from the one before it,
// for the labels first..end-1 (first < end); the row's first label always starts a run.
void ChangeWords(const QelLong* row, std::ptrdiff_t first, std::ptrdiff_t end,
                 std::uint64_t* words);

// The same as one word of ChangeWords, for the (up to) 64 labels from first that lie before end:
// the loop the wider builds replace, inlined where a row is no longer than one word.
inline std::uint64_t ChangeBits(const QelLong* row, std::ptrdiff_t first, std::ptrdiff_t end) {
    std::uint64_t changes = 0;
    for (std::ptrdiff_t i = 0; i < 64 && first + i < end; ++i)
        if (first + i == 0 || row[first + i] != row[first + i - 1])
            changes |= std::uint64_t(1) << i;
    return changes;
}

}  // namespace detail
