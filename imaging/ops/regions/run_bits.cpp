#include "imaging/ops/regions/run_bits.h"

#include <algorithm>
#include <cstring>

#include "imaging/ops/regions/run_bits_kernels.h"
#include "services/platform/cpu.h"

namespace {

// The byte's top bit set where the byte is not 0, eight bytes at a time: the low seven bits
// added to 0x7F carry into the top bit when any is set, and the top bit is the byte's own.
std::uint64_t NonzeroTopBits(std::uint64_t bytes) {
    constexpr std::uint64_t Low = 0x7F7F7F7F7F7F7F7F;
    return (((bytes & Low) + Low) | bytes) & ~Low;
}

// Bit i set where byte i of the (up to) 64 bytes is not 0. A whole word gathers each group of
// eight top bits into one byte by a multiplication, whose partial products never overlap.
std::uint64_t NonzeroBits(const unsigned char* p, std::ptrdiff_t n) {
    std::uint64_t bits = 0;
    if (n == 64) {
        for (int k = 0; k < 8; ++k) {
            std::uint64_t bytes;
            std::memcpy(&bytes, p + 8 * k, 8);
            bits |= ((NonzeroTopBits(bytes) >> 7) * 0x0102040810204080) >> 56 << (8 * k);
        }
        return bits;
    }
    for (std::ptrdiff_t k = 0; k < n; ++k) bits |= std::uint64_t(p[k] != 0) << k;
    return bits;
}

}  // namespace

void detail::NonzeroWords(const unsigned char* p, std::ptrdiff_t n, std::uint64_t* words) {
    std::ptrdiff_t j = 0;
#if defined(__x86_64__)
    switch (ChosenVectorBuild()) {
        case VectorBuild::Widest:
            avx512::NonzeroWords(p, j = n / 64, words);
            break;
        case VectorBuild::Wide:
            avx2::NonzeroWords(p, j = n / 64, words);
            break;
        case VectorBuild::Baseline:
            break;
    }
#endif
    for (; 64 * j < n; ++j)
        words[j] = NonzeroBits(p + 64 * j, std::min<std::ptrdiff_t>(64, n - 64 * j));
}

void detail::ChangeWords(const QelLong* row, std::ptrdiff_t first, std::ptrdiff_t end,
                         std::uint64_t* words) {
    std::ptrdiff_t j = 0;
    // The row's first label has none before it to compare with.
    if (first == 0) words[j++] = ChangeBits(row, 0, end);
#if defined(__x86_64__)
    const std::ptrdiff_t whole = (end - first) / 64 - j;
    if (whole > 0) {
        switch (ChosenVectorBuild()) {
            case VectorBuild::Widest:
                avx512::ChangeWords(row + first + 64 * j, whole, words + j);
                j += whole;
                break;
            case VectorBuild::Wide:
                avx2::ChangeWords(row + first + 64 * j, whole, words + j);
                j += whole;
                break;
            case VectorBuild::Baseline:
                break;
        }
    }
#endif
    for (; first + 64 * j < end; ++j) words[j] = ChangeBits(row, first + 64 * j, end);
}
