// What the binnings' kernel units (binning_wide_avx2.cpp, binning_wide_avx512.cpp) share:
// each unit includes it for a copy of its own in its build.
#pragma once

#include <cstddef>

namespace detail {
namespace {

// How far ahead of the loads the wide forms ask for the block rows, in bytes: every block row
// is a stream of its own, which the processor's prefetching follows badly past page ends.
constexpr std::ptrdiff_t Ahead = 2048;

// Asks for the lines of the bytes [at + Ahead, at + Ahead + bytes) of m rows, line bytes apart.
inline void AskAhead(const void* at, std::ptrdiff_t line, int m, int bytes) {
    const char* row = static_cast<const char*>(at) + Ahead;
    for (int j = 0; j < m; ++j, row += line)
        for (int o = 0; o < bytes; o += 64) __builtin_prefetch(row + o, 0, 3);
}

// The 32-bit words of a group of lanes' block row, a row at a time: lane t of block column i
// is element n t + i, a float word or the two words of a double. Entry o of column i's table
// is the word that goes to word o of the lanes (float: the first `lanes` words only).
template <class T>
int ColumnWord(int n, int i, int lanes, int o) {
    if constexpr (sizeof(T) == 4)
        return o < lanes ? n * o + i : 0;
    else
        return 2 * (n * (o / 2) + i) + o % 2;
}

}  // namespace
}  // namespace detail
