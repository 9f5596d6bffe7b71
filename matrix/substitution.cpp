#include <algorithm>

#include "matrix/kernels.h"

namespace detail {

namespace {

// One right-hand column: a dot product per row.
void BackSubstituteColumn(int n, const double* u, std::ptrdiff_t uRow, std::ptrdiff_t uColumn,
                          double* x, std::ptrdiff_t ldx) {
    for (int i = n - 1; i >= 0; --i) {
        const double* ui = u + i * uRow;
        double sum = 0.0;
        for (int e = i + 1; e < n; ++e) sum += ui[e * uColumn] * x[e * ldx];
        x[i * ldx] = (x[i * ldx] - sum) / ui[i * uColumn];
    }
}

// Columns are independent: a chunk of W of them keeps its sums in registers while the rows
// below are read once per row.
template <int W>
void BackSubstituteChunk(int n, const double* u, std::ptrdiff_t uRow, std::ptrdiff_t uColumn,
                         double* x, std::ptrdiff_t ldx) {
    for (int i = n - 1; i >= 0; --i) {
        double sum[W] = {};
        const double* ui = u + i * uRow;
        for (int e = i + 1; e < n; ++e) {
            const double f = ui[e * uColumn];
            const double* xe = x + e * ldx;
            for (int c = 0; c < W; ++c) sum[c] += f * xe[c];
        }
        const double d = ui[i * uColumn];
        double* xi = x + i * ldx;
        for (int c = 0; c < W; ++c) xi[c] = (xi[c] - sum[c]) / d;
    }
}

}  // namespace

void BackSubstitute(int n, int k, const double* u, std::ptrdiff_t uRow, std::ptrdiff_t uColumn,
                    double* x, std::ptrdiff_t ldx) {
    int c0 = 0;
    for (; c0 + 16 <= k; c0 += 16) BackSubstituteChunk<16>(n, u, uRow, uColumn, x + c0, ldx);
    for (; c0 + 8 <= k; c0 += 8) BackSubstituteChunk<8>(n, u, uRow, uColumn, x + c0, ldx);
    for (; c0 + 4 <= k; c0 += 4) BackSubstituteChunk<4>(n, u, uRow, uColumn, x + c0, ldx);
    for (; c0 < k; ++c0) BackSubstituteColumn(n, u, uRow, uColumn, x + c0, ldx);
}

}  // namespace detail
