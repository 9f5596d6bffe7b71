#include <algorithm>

#include "matrix/kernels.h"

namespace detail {

void BackSubstitute(int n, int k, const double* u, std::ptrdiff_t uRow, std::ptrdiff_t uColumn,
                    double* x, std::ptrdiff_t ldx) {
    // Columns are independent: a chunk of them keeps its sums in registers while the rows below
    // are read once per row.
    constexpr int kChunk = 16;
    for (int c0 = 0; c0 < k; c0 += kChunk) {
        const int w = std::min(kChunk, k - c0);
        for (int i = n - 1; i >= 0; --i) {
            double sum[kChunk] = {};
            const double* ui = u + i * uRow;
            for (int e = i + 1; e < n; ++e) {
                const double f = ui[e * uColumn];
                const double* xe = x + e * ldx + c0;
                for (int c = 0; c < w; ++c) sum[c] += f * xe[c];
            }
            const double d = ui[i * uColumn];
            double* xi = x + i * ldx + c0;
            for (int c = 0; c < w; ++c) xi[c] = (xi[c] - sum[c]) / d;
        }
    }
}

}  // namespace detail
