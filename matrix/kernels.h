// Inner loops shared by the matrix operators and the linear algebra. Every element receives its
// products one at a time in the order the operation defines (no fused multiply-add, no
// reassociation), so blocking and vector registers never change a last bit.
#pragma once

#include <cstddef>

namespace detail {

// c (m x n, row stride ldc) = a (m x k) * b (k x n), each element summed from +0 over ascending k.
[[gnu::visibility("hidden")]] void MultiplyInto(int m, int n, int k, const double* a,
                                                std::ptrdiff_t lda, const double* b,
                                                std::ptrdiff_t ldb, double* c, std::ptrdiff_t ldc);
// The same, each element of c starting from its present value instead of +0 (c += a * b, one
// product at a time). c may lie in the same block as b, but not overlap it.
[[gnu::visibility("hidden")]] void MultiplyAdd(int m, int n, int k, const double* a,
                                               std::ptrdiff_t lda, const double* b,
                                               std::ptrdiff_t ldb, double* c, std::ptrdiff_t ldc);

// Back substitution with the upper triangle of u (element (i, e) at u[i * uRow + e * uColumn]) on
// the k columns of x (n x k, row stride ldx), in place: for i = n - 1 down to 0,
// x[i] = (x[i] - sum) / u(i, i), the sum over e = i + 1 ... n - 1 of u(i, e) * x[e] formed from +0
// in ascending e.
[[gnu::visibility("hidden")]] void BackSubstitute(int n, int k, const double* u,
                                                  std::ptrdiff_t uRow, std::ptrdiff_t uColumn,
                                                  double* x, std::ptrdiff_t ldx);

}  // namespace detail
