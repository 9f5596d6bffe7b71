// The inverse by LU decomposition: Crout's method with implicit partial pivoting, then one
// forward and one backward substitution per unit vector.
//
// The work matrix is stored by columns, so that the sums of a column and the scaling of the
// multipliers run over adjacent elements. The substitutions of all unit vectors run together,
// row by row; every element still receives its products in the order of the one-column method.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

#include "matrix/kernels.h"
#include "matrix/linalg.h"
#include "services/kernel/exception.h"

namespace {

// Element (i, j) of the column-stored n x n work matrix.
struct ColumnMatrix {
    double* at;
    int n;
    double& operator()(int i, int j) const { return at[static_cast<std::ptrdiff_t>(j) * n + i]; }
    double* Column(int j) const { return at + static_cast<std::ptrdiff_t>(j) * n; }
};

constexpr int kTile = 16;  // side of the tiles that transposes move through the cache

void TransposeInPlace(ColumnMatrix a) {
    const int n = a.n;
    for (int i0 = 0; i0 < n; i0 += kTile) {
        for (int j0 = i0; j0 < n; j0 += kTile) {
            for (int i = i0; i < std::min(i0 + kTile, n); ++i) {
                for (int j = std::max(j0, i + 1); j < std::min(j0 + kTile, n); ++j) {
                    std::swap(a(i, j), a(j, i));
                }
            }
        }
    }
}

// Decomposes a in place into L (unit diagonal, below) and U (on and above the diagonal) of the
// row-exchanged matrix; perm[j] is the row exchanged with row j at step j. scale and sums are
// work vectors of n doubles.
void KvLUDecomposition(ColumnMatrix a, int* perm, double* scale, double* sums) {
    const int n = a.n;
    // The largest |a(i, j)| of every row, gathered column by column (the order of a maximum does
    // not matter; a NaN is passed over wherever it stands).
    std::fill_n(scale, n, 0.0);
    for (int j = 0; j < n; ++j) {
        const double* cj = a.Column(j);
        for (int i = 0; i < n; ++i) scale[i] = std::max(scale[i], std::fabs(cj[i]));
    }
    for (int i = 0; i < n; ++i) {
        const double big = scale[i];
        if (big == 0.0) {
            KvPrintHeadTrace("kvmatrix", 64);
            KvPrintFTrace("Numerical recipes error: Singular matrix in routine LUDCMP %d %d", i + 1,
                          n);
            for (int j = 0; j < n; ++j) {
                KvPrintHeadTrace("kvmatrix", 65);
                KvPrintFTrace("%f ", a(i, j));
            }
        }
        scale[i] = 1.0 / big;
    }
    for (int j = 0; j < n; ++j) {
        double* cj = a.Column(j);
        // sums[i] collects a(i, t) * a(t, j) over ascending t, for t < min(i, j).
        std::fill_n(sums, n, 0.0);
        int t = 0;
        // Four terms per pass over the sums; the triangle among the four rows goes first.
        for (; t + 4 <= j; t += 4) {
            const double* c0 = a.Column(t);
            const double* c1 = a.Column(t + 1);
            const double* c2 = a.Column(t + 2);
            const double* c3 = a.Column(t + 3);
            cj[t] -= sums[t];
            const double x0 = cj[t];
            for (int i = t + 1; i < t + 4; ++i) sums[i] += c0[i] * x0;
            cj[t + 1] -= sums[t + 1];
            const double x1 = cj[t + 1];
            for (int i = t + 2; i < t + 4; ++i) sums[i] += c1[i] * x1;
            cj[t + 2] -= sums[t + 2];
            const double x2 = cj[t + 2];
            sums[t + 3] += c2[t + 3] * x2;
            cj[t + 3] -= sums[t + 3];
            const double x3 = cj[t + 3];
            for (int i = t + 4; i < n; ++i) {
                sums[i] = (((sums[i] + c0[i] * x0) + c1[i] * x1) + c2[i] * x2) + c3[i] * x3;
            }
        }
        for (; t < j; ++t) {
            cj[t] -= sums[t];
            const double x = cj[t];
            const double* ct = a.Column(t);
            for (int i = t + 1; i < n; ++i) sums[i] += ct[i] * x;
        }
        double big = 0.0;
        int imax = j;
        for (int i = j; i < n; ++i) {
            cj[i] -= sums[i];
            const double d = scale[i] * std::fabs(cj[i]);
            if (d >= big) {  // the last of equal candidates wins
                big = d;
                imax = i;
            }
        }
        if (imax != j) {
            for (int c = 0; c < n; ++c) std::swap(a(imax, c), a(j, c));
            scale[imax] = scale[j];
        }
        perm[j] = imax;
        if (cj[j] == 0.0) cj[j] = 1e-20;
        if (j != n - 1) {
            const double d = 1.0 / cj[j];
            for (int i = j + 1; i < n; ++i) cj[i] *= d;
        }
    }
}

// Solves L U x = e_c for every unit vector e_c at once into inverse (row-major n x n). v is a
// work matrix of n x n doubles, column[] a work vector of n integers.
void KvLUBackSubstitution(ColumnMatrix a, const int* perm, double* v, int* column,
                          double* inverse) {
    const int n = a.n;
    // The exchanges move the 1 of e_c to the row where the forward pass starts for it; column k
    // of v is the unit vector whose 1 ends in row k, and its elements above row k stay 0.
    std::iota(column, column + n, 0);
    for (int i = 0; i < n; ++i) std::swap(column[i], column[perm[i]]);
    std::fill_n(v, static_cast<std::ptrdiff_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i) {
        double* vi = v + static_cast<std::ptrdiff_t>(i) * n;
        vi[i] = 1.0;
        // Forward pass: element k of row i subtracts a(i, t) * v(t, k) for t = k ... i - 1, four
        // values of t per pass over the row.
        int t = 0;
        for (; t + 4 <= i; t += 4) {
            const double x0 = a(i, t), x1 = a(i, t + 1), x2 = a(i, t + 2), x3 = a(i, t + 3);
            const double* v0 = v + static_cast<std::ptrdiff_t>(t) * n;
            const double* v1 = v0 + n;
            const double* v2 = v1 + n;
            const double* v3 = v2 + n;
            for (int k = 0; k <= t; ++k) {
                vi[k] = (((vi[k] - x0 * v0[k]) - x1 * v1[k]) - x2 * v2[k]) - x3 * v3[k];
            }
            vi[t + 1] = ((vi[t + 1] - x1 * v1[t + 1]) - x2 * v2[t + 1]) - x3 * v3[t + 1];
            vi[t + 2] = (vi[t + 2] - x2 * v2[t + 2]) - x3 * v3[t + 2];
            vi[t + 3] -= x3 * v3[t + 3];
        }
        for (; t < i; ++t) {
            const double x = a(i, t);
            const double* vt = v + static_cast<std::ptrdiff_t>(t) * n;
            for (int k = 0; k <= t; ++k) vi[k] -= x * vt[k];
        }
    }
    // The backward pass reads U by rows: store it by rows first.
    TransposeInPlace(a);
    detail::BackSubstitute(n, n, a.at, n, 1, v, n);
    for (int r = 0; r < n; ++r) {
        const double* vr = v + static_cast<std::ptrdiff_t>(r) * n;
        double* out = inverse + static_cast<std::ptrdiff_t>(r) * n;
        for (int k = 0; k < n; ++k) out[column[k]] = vr[k];
    }
}

}  // namespace

KvMatrix KvInverse(const KvMatrix& a) {
    if (a.rows != a.columns) {
        throw KvException("KvInverse: Only a rectangular matrix is invertible (%d x %d)", a.rows,
                          a.columns);
    }
    const int n = a.rows;
    KvMatrix result(n, n);
    if (n == 0) return result;
    // Small systems work on the stack: for them the allocations would cost more than the
    // arithmetic.
    constexpr int kOnStack = 16;
    const std::size_t square = static_cast<std::size_t>(n) * n;
    double workOnStack[2 * kOnStack * kOnStack + 2 * kOnStack];
    int indicesOnStack[2 * kOnStack];
    std::unique_ptr<double[]> workOnHeap;
    std::unique_ptr<int[]> indicesOnHeap;
    double* work = workOnStack;
    int* indices = indicesOnStack;
    if (n > kOnStack) {
        workOnHeap.reset(new double[2 * square + 2 * n]);
        indicesOnHeap.reset(new int[2 * n]);
        work = workOnHeap.get();
        indices = indicesOnHeap.get();
    }
    ColumnMatrix lu{work, n};
    for (int i0 = 0; i0 < n; i0 += kTile) {  // by tiles, so that the writes stay in the cache
        for (int j0 = 0; j0 < n; j0 += kTile) {
            for (int i = i0; i < std::min(i0 + kTile, n); ++i) {
                for (int j = j0; j < std::min(j0 + kTile, n); ++j) lu(i, j) = a.rowPointers[i][j];
            }
        }
    }
    double* scale = work + square;
    double* sums = scale + n;
    KvLUDecomposition(lu, indices, scale, sums);
    KvLUBackSubstitution(lu, indices, sums + n, indices + n, result.data);
    return result;
}
