// The AVX-512 kernel of the window sums (shared_window_rows_simd.h): the double sliding sums of a
// run, copied out. Compiled for x86-64-v4 (cmake/KvTargets.cmake).
#if defined(__x86_64__)
#include "imaging/ops/convolution/shared_window_rows_simd.h"

namespace detail::avx512 {

namespace {

// count sums from s to o.
[[gnu::always_inline]] inline void CopySums(double* o, const double* s, std::ptrdiff_t count) {
    // A count of zero or less copies nothing. The sources are the kernel's chunk buffers, which
    // the next chunk overwrites, so each chunk's sums have to be copied out before the kernel
    // moves on.
    for (std::ptrdiff_t i = 0; i < count; ++i) o[i] = s[i];
}

}  // namespace

// s1 and s2 each need room for n doubles, since the chunks together emit every pixel 0..n-1 of the
// run.
void SlidingDoubleSums(double* s1, double* s2, const double* in, std::ptrdiff_t n,
                       std::ptrdiff_t phase, const OffsetGroup* groups, std::size_t ngroups,
                       const WindowOffsets& enter, const WindowOffsets& leave) {
    // A null output selects the instantiation that skips that kind of sum. If both are null,
    // nothing is computed.
    if (s1 && s2)
        DoubleSlidingSums<true, true>(
            in, n, phase, groups, ngroups, enter, leave,
            [=](const double* a, const double* b, std::ptrdiff_t at, std::ptrdiff_t count)
                __attribute__((always_inline)) {
                    // at is relative to the run. With phase 40, the first chunk starts at b = -8,
                    // so lo = 8 and the emitted sums land at 0.
                    CopySums(s1 + at, a, count);
                    CopySums(s2 + at, b, count);
                });
    else if (s1)
        DoubleSlidingSums<true, false>(
            in, n, phase, groups, ngroups, enter, leave,
            [=](const double* a, const double*, std::ptrdiff_t at, std::ptrdiff_t count)
                __attribute__((always_inline)) { CopySums(s1 + at, a, count); });
    else if (s2)
        DoubleSlidingSums<false, true>(
            in, n, phase, groups, ngroups, enter, leave,
            [=](const double*, const double* b, std::ptrdiff_t at, std::ptrdiff_t count)
                __attribute__((always_inline)) { CopySums(s2 + at, b, count); });
}

}  // namespace detail::avx512

#endif
