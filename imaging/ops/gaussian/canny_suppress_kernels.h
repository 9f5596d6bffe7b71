// The wide kernels of QelCanny's one-pass suppression (canny_suppress_avx2.cpp and
// canny_suppress_avx512.cpp, each compiled for its instruction set; canny2_inst.cpp chooses).
// From the gradient's gx at g (gy pl further, rows ln apart), the candidates c and seeds e of
// the run's pixels, whole vectors only, bit for bit as the portable loop forms them: each module
// gx² + gy² formed as a product, a product and a sum (no fused multiply-add), every comparison an
// ordered one (false with a NaN). Both return the pixels done; the portable loop does the rest.
#pragma once

#include <cstddef>

namespace detail::avx2 {
std::ptrdiff_t CannySuppressRun(const double* g, unsigned char* c, unsigned char* e,
                                std::ptrdiff_t n, std::ptrdiff_t ln, std::ptrdiff_t pl, double lo,
                                double hi);
}  // namespace detail::avx2

namespace detail::avx512 {
std::ptrdiff_t CannySuppressRun(const double* g, unsigned char* c, unsigned char* e,
                                std::ptrdiff_t n, std::ptrdiff_t ln, std::ptrdiff_t pl, double lo,
                                double hi);
}  // namespace detail::avx512
