// Gaussian elimination with partial pivoting and what is built on it: the two solvers, the
// Gauss-Jordan inverse and the determinant.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>

#include "matrix/kernels.h"
#include "matrix/linalg.h"
#include "services/kernel/exception.h"

namespace {

// Pivots whose updates of the columns right of their block are delayed and then applied
// together; smaller systems are eliminated column by column.
constexpr int kBlock = 16;
constexpr int kSmallest = 48;

// Applies the delayed updates of pivots p0 ... pEnd - 1 to the columns from c0 on: each element
// still receives its updates one product at a time in pivot order. negated[q * kBlock + p - p0]
// holds -f, the negated multiplier of row q at pivot p (adding -f * u is subtracting f * u).
void ApplyDelayed(KvMatrix& m, const double* negated, int p0, int pEnd, int c0) {
    const int width = m.columns - c0;
    if (width <= 0) return;
    // The pivot rows first, in order: each one's updates use the rows before it.
    for (int q = p0 + 1; q < pEnd; ++q) {
        double* row = m.rowPointers[q] + c0;
        const double* f = negated + q * kBlock - p0;
        int p = p0;
        for (; p + 4 <= q; p += 4) {  // four pivots per pass over the row
            const double* u0 = m.rowPointers[p] + c0;
            const double* u1 = m.rowPointers[p + 1] + c0;
            const double* u2 = m.rowPointers[p + 2] + c0;
            const double* u3 = m.rowPointers[p + 3] + c0;
            const double f0 = f[p], f1 = f[p + 1], f2 = f[p + 2], f3 = f[p + 3];
            for (int k = 0; k < width; ++k) {
                row[k] = (((row[k] + f0 * u0[k]) + f1 * u1[k]) + f2 * u2[k]) + f3 * u3[k];
            }
        }
        for (; p < q; ++p) {
            const double* u = m.rowPointers[p] + c0;
            for (int k = 0; k < width; ++k) row[k] += f[p] * u[k];
        }
    }
    detail::MultiplyAdd(m.rows - pEnd, width, pEnd - p0, negated + pEnd * kBlock, kBlock,
                        m.rowPointers[p0] + c0, m.columns, m.rowPointers[pEnd] + c0, m.columns);
}

// Forward elimination of m (rows <= columns) in place; returns the number of row exchanges.
// Pivot p takes the first row holding the largest |m[r][p]|. Only the pivots before the last are
// tested, and only for an exact zero. When that test fails, the matrix is left as plain column
// by column elimination leaves it.
int KvLowGauss(KvMatrix& m) {
    const int n = m.rows;
    const int columns = m.columns;
    const bool blocked = n >= kSmallest;
    std::unique_ptr<double[]> negated(blocked ? new double[static_cast<std::size_t>(n) * kBlock]
                                              : nullptr);
    int exchanges = 0;
    for (int p0 = 0; p0 + 1 < n; p0 += kBlock) {
        const int p1 = blocked ? std::min(p0 + kBlock, n - 1) : n - 1;
        // Columns up to panelEnd receive their updates at once, the others when the block ends.
        const int panelEnd = blocked ? p1 : columns;
        for (int p = p0; p < p1; ++p) {
            int r = p;
            double largest = std::fabs(m.rowPointers[p][p]);
            for (int i = p + 1; i < n; ++i) {
                const double v = std::fabs(m.rowPointers[i][p]);
                if (v > largest) {
                    largest = v;
                    r = i;
                }
            }
            if (largest == 0.0) {
                if (blocked) ApplyDelayed(m, negated.get(), p0, p, panelEnd);
                throw KvException("KvLowGauss: Singular matrix");
            }
            if (r != p) {
                std::swap_ranges(m.rowPointers[r], m.rowPointers[r] + columns, m.rowPointers[p]);
                if (blocked) {
                    std::swap_ranges(&negated[r * kBlock], &negated[r * kBlock] + (p - p0),
                                     &negated[p * kBlock]);
                }
                ++exchanges;
            }
            const double* pivotRow = m.rowPointers[p];
            for (int q = p + 1; q < n; ++q) {
                double* row = m.rowPointers[q];
                const double f = row[p] / pivotRow[p];
                row[p] = 0.0;
                for (int k = p + 1; k < panelEnd; ++k) row[k] -= f * pivotRow[k];
                if (blocked) negated[q * kBlock + p - p0] = -f;
            }
        }
        if (blocked) ApplyDelayed(m, negated.get(), p0, p1, panelEnd);
    }
    return exchanges;
}

// The solution of an eliminated n x (n + k) system: its right-hand columns substituted back.
KvMatrix SolveEliminated(const KvMatrix& m) {
    const int n = m.rows;
    KvMatrix x = m.Cut(0, n - 1, n, m.columns - 1);
    detail::BackSubstitute(n, x.columns, m.data, m.columns, 1, x.data, x.columns);
    return x;
}

void PrintStage(const char* title, const KvMatrix& m) {
    std::cout << title << std::endl << m << std::endl;
}

}  // namespace

KvMatrix KvSolveGauss(const KvMatrix& m, const KvMatrix& b) {
    if (m.rows != m.columns) throw KvException("KvSolveGauss: m is not a square matrix");
    if (m.rows != b.rows) {
        throw KvException("KvSolveGauss: m and b have different number of rows");
    }
    KvMatrix augmented = KvAppendColumns(m, b);
    KvLowGauss(augmented);
    return SolveEliminated(augmented);
}

KvMatrix KvSolveGauss(KvMatrix& m) {
    if (m.columns < m.rows + 1) throw KvException("KvSolveGauss: m don't have enough columns");
    KvLowGauss(m);
    return SolveEliminated(m);
}

KvMatrix KvInverseGauss(const KvMatrix& a) {
    if (a.rows != a.columns) {
        throw KvException("KvInverseGauss: Only a rectangular matrix is invertible (%d x %d)",
                          a.rows, a.columns);
    }
    const int n = a.rows;
    const int width = 2 * n;
    KvMatrix m(n, width, 0.0);
    for (int i = 0; i < n; ++i) {
        std::copy_n(a.rowPointers[i], n, m.rowPointers[i]);
        m.rowPointers[i][n + i] = 1.0;
    }
    PrintStage("Matriz a triangular ", m);
    KvLowGauss(m);
    PrintStage("Matriz a medio triangular ", m);
    for (int i = n - 1; i >= 0; --i) {
        double* rowI = m.rowPointers[i];
        const double p = rowI[i];
        if (p == 0.0) throw KvException("KvInverseGauss: this matrix isn't invertible");
        const double scale = 1.0 / p;
        for (int k = 0; k < width; ++k) rowI[k] *= scale;
        for (int j = 0; j < i; ++j) {
            double* rowJ = m.rowPointers[j];
            const double c = rowJ[i];
            for (int k = 0; k < width; ++k) rowJ[k] -= c * rowI[k];
        }
    }
    PrintStage("Matriz triangulada ", m);
    return m.Cut(0, n - 1, n, width - 1);
}

double KvDeterminant(const KvMatrix& a) {
    if (a.rows != a.columns) throw KvException("KvSolveGauss: m is not a square matrix");
    KvMatrix m(a);
    const int exchanges = KvLowGauss(m);
    double product = 1.0;
    for (int i = 0; i < m.rows; ++i) product *= m.rowPointers[i][i];
    // Each row exchange flips the sign of the determinant.
    return exchanges % 2 == 0 ? product : -product;
}

double KvModule(const KvMatrix& a) {
    if (a.rows != 1 && a.columns != 1) {
        throw KvException("KvModule: only accept vector matrix (1,n) or (n,1) (%d,%d)", a.rows,
                          a.columns);
    }
    double sum = 0.0;
    const std::size_t n = a.IsEmpty() ? 0 : static_cast<std::size_t>(a.rows) * a.columns;
    for (std::size_t i = 0; i < n; ++i) sum += a.data[i] * a.data[i];
    return std::sqrt(sum);
}
