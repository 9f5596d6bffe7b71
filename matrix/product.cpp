// The matrix product, blocked for the caches and tiled for the registers. Each element of the
// result lives in one accumulator per block of k: it starts from +0 (or from the partial sum
// stored by the previous block), receives a[i][k] * b[k][j] for ascending k, one product and one
// addition at a time, and is stored. That is exactly the plain triple loop's sequence of
// roundings, only faster.
#include <algorithm>
#include <cstring>
#include <memory>

#include "matrix/kernels.h"

namespace detail {
namespace {

using Pair = double __attribute__((vector_size(16)));

constexpr int kTileRows = 6;     // rows of a register tile
constexpr int kTileColumns = 4;  // columns of a register tile: two pairs
constexpr int kDepth = 256;      // k of a block: a packed panel of b stays in the first-level cache
constexpr int kWidth =
    128;  // columns of b packed at once: the packed block stays in the second-level cache

Pair LoadPair(const double* p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void StorePair(double* p, Pair v) {
    std::memcpy(p, &v, sizeof v);
}

// Packs b[0..depth)[0..width) as panels of kTileColumns columns, k-major, padded with zeros.
void PackPanels(int depth, int width, const double* b, std::ptrdiff_t ldb, double* packed) {
    for (int j0 = 0; j0 < width; j0 += kTileColumns) {
        const int w = std::min(kTileColumns, width - j0);
        for (int k = 0; k < depth; ++k) {
            const double* from = b + k * ldb + j0;
            int c = 0;
            for (; c < w; ++c) packed[c] = from[c];
            for (; c < kTileColumns; ++c) packed[c] = 0.0;
            packed += kTileColumns;
        }
    }
}

// Packs the rows a[0..rows) (row stride lda) of this block of k, each value twice so that the
// kernel loads a pair instead of building it; missing rows of an edge tile repeat the last one.
void PackRows(int rows, int depth, const double* a, std::ptrdiff_t lda, double* packed) {
    for (int k = 0; k < depth; ++k) {
        for (int r = 0; r < kTileRows; ++r) {
            const double v = a[std::min(r, rows - 1) * lda + k];
            packed[2 * r] = v;
            packed[2 * r + 1] = v;
        }
        packed += 2 * kTileRows;
    }
}

// One kTileRows x kTileColumns tile of c (row stride ldc): the packed rows against one packed
// panel, added to the partial sums unless this is the first block of k.
void FullTile(int depth, const double* rows, const double* panel, double* c, std::ptrdiff_t ldc,
              bool first) {
    Pair acc[kTileRows][2];
    for (int r = 0; r < kTileRows; ++r) {
        if (first) {
            acc[r][0] = Pair{0.0, 0.0};
            acc[r][1] = Pair{0.0, 0.0};
        } else {
            acc[r][0] = LoadPair(c + r * ldc);
            acc[r][1] = LoadPair(c + r * ldc + 2);
        }
    }
    for (int k = 0; k < depth; ++k, panel += kTileColumns, rows += 2 * kTileRows) {
        const Pair b0 = LoadPair(panel);
        const Pair b1 = LoadPair(panel + 2);
        for (int r = 0; r < kTileRows; ++r) {
            const Pair x = LoadPair(rows + 2 * r);
            acc[r][0] += x * b0;
            acc[r][1] += x * b1;
        }
    }
    for (int r = 0; r < kTileRows; ++r) {
        StorePair(c + r * ldc, acc[r][0]);
        StorePair(c + r * ldc + 2, acc[r][1]);
    }
}

// A tile at the right or bottom edge goes through a full-size scratch tile.
void Tile(int rows, int columns, int depth, const double* packedRows, const double* panel,
          double* c, std::ptrdiff_t ldc, bool first) {
    if (rows == kTileRows && columns == kTileColumns) {
        FullTile(depth, packedRows, panel, c, ldc, first);
        return;
    }
    double scratch[kTileRows * kTileColumns] = {};
    if (!first) {
        for (int r = 0; r < rows; ++r)
            std::copy_n(c + r * ldc, columns, scratch + r * kTileColumns);
    }
    FullTile(depth, packedRows, panel, scratch, kTileColumns, first);
    for (int r = 0; r < rows; ++r) std::copy_n(scratch + r * kTileColumns, columns, c + r * ldc);
}

void Multiply(int m, int n, int k, const double* a, std::ptrdiff_t lda, const double* b,
              std::ptrdiff_t ldb, double* c, std::ptrdiff_t ldc, bool accumulate) {
    // The packed block of b is kept per thread: allocating it afresh would cost page faults on
    // every call once it passes the C library's mapping threshold.
    thread_local std::unique_ptr<double[]> packedBlock;
    if (!packedBlock) packedBlock.reset(new double[static_cast<std::size_t>(kDepth) * kWidth]);
    double* packed = packedBlock.get();
    alignas(16) double packedRows[2 * kTileRows * kDepth];
    for (int j0 = 0; j0 < n; j0 += kWidth) {
        const int width = std::min(kWidth, n - j0);
        for (int p0 = 0; p0 < k; p0 += kDepth) {
            const int depth = std::min(kDepth, k - p0);
            const bool first = p0 == 0 && !accumulate;
            PackPanels(depth, width, b + p0 * ldb + j0, ldb, packed);
            for (int i0 = 0; i0 < m; i0 += kTileRows) {
                const int rows = std::min(kTileRows, m - i0);
                PackRows(rows, depth, a + i0 * lda + p0, lda, packedRows);
                for (int jt = 0; jt < width; jt += kTileColumns) {
                    const int columns = std::min(kTileColumns, width - jt);
                    const double* panel = packed + static_cast<std::ptrdiff_t>(jt) * depth;
                    Tile(rows, columns, depth, packedRows, panel, c + i0 * ldc + j0 + jt, ldc,
                         first);
                }
            }
        }
    }
}

}  // namespace

void MultiplyInto(int m, int n, int k, const double* a, std::ptrdiff_t lda, const double* b,
                  std::ptrdiff_t ldb, double* c, std::ptrdiff_t ldc) {
    if (k == 0) {
        for (int i = 0; i < m; ++i) std::fill_n(c + i * ldc, n, 0.0);
        return;
    }
    Multiply(m, n, k, a, lda, b, ldb, c, ldc, false);
}

void MultiplyAdd(int m, int n, int k, const double* a, std::ptrdiff_t lda, const double* b,
                 std::ptrdiff_t ldb, double* c, std::ptrdiff_t ldc) {
    Multiply(m, n, k, a, lda, b, ldb, c, ldc, true);
}

}  // namespace detail
