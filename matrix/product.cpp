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

constexpr int kTileRows = 4;     // rows of a register tile
constexpr int kTileColumns = 4;  // columns of a register tile: two pairs
constexpr int kDepth = 256;      // k of a block: a packed panel of b stays in the first-level cache
constexpr int kWidth = 512;      // columns of b packed at once

Pair LoadPair(const double* p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void StorePair(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }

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

// One tile: rows a[0..kTileRows) (row stride lda, starting at this block's k) against one packed
// panel; c is a kTileRows x kTileColumns tile with row stride ldc, loaded first unless this is
// the first block of k.
void Tile(int depth, const double* a, std::ptrdiff_t lda, const double* panel, double* c,
          std::ptrdiff_t ldc, bool first) {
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
    const double* a0 = a;
    const double* a1 = a + lda;
    const double* a2 = a + 2 * lda;
    const double* a3 = a + 3 * lda;
    for (int k = 0; k < depth; ++k, panel += kTileColumns) {
        const Pair b0 = LoadPair(panel);
        const Pair b1 = LoadPair(panel + 2);
        const Pair x0 = Pair{a0[k], a0[k]};
        acc[0][0] += x0 * b0;
        acc[0][1] += x0 * b1;
        const Pair x1 = Pair{a1[k], a1[k]};
        acc[1][0] += x1 * b0;
        acc[1][1] += x1 * b1;
        const Pair x2 = Pair{a2[k], a2[k]};
        acc[2][0] += x2 * b0;
        acc[2][1] += x2 * b1;
        const Pair x3 = Pair{a3[k], a3[k]};
        acc[3][0] += x3 * b0;
        acc[3][1] += x3 * b1;
    }
    for (int r = 0; r < kTileRows; ++r) {
        StorePair(c + r * ldc, acc[r][0]);
        StorePair(c + r * ldc + 2, acc[r][1]);
    }
}

// A tile at the right or bottom edge goes through a full-size scratch tile; rows past the end
// read the last row again and are thrown away.
void EdgeTile(int rows, int columns, int depth, const double* a, std::ptrdiff_t lda,
              const double* panel, double* c, std::ptrdiff_t ldc, bool first) {
    double scratch[kTileRows * kTileColumns] = {};
    const double* rowsOfA[kTileRows];
    for (int r = 0; r < kTileRows; ++r) rowsOfA[r] = a + std::min(r, rows - 1) * lda;
    if (!first) {
        for (int r = 0; r < rows; ++r) std::copy_n(c + r * ldc, columns, scratch + r * kTileColumns);
    }
    // Tile() walks rows by a stride; rebuild a contiguous copy of the edge rows' block of k.
    double stripe[kTileRows * kDepth];
    for (int r = 0; r < kTileRows; ++r) std::copy_n(rowsOfA[r], depth, stripe + r * kDepth);
    Tile(depth, stripe, kDepth, panel, scratch, kTileColumns, first);
    for (int r = 0; r < rows; ++r) std::copy_n(scratch + r * kTileColumns, columns, c + r * ldc);
}

}  // namespace

void MultiplyInto(int m, int n, int k, const double* a, std::ptrdiff_t lda, const double* b,
                  std::ptrdiff_t ldb, double* c, std::ptrdiff_t ldc) {
    if (k == 0) {
        for (int i = 0; i < m; ++i) std::fill_n(c + i * ldc, n, 0.0);
        return;
    }
    const int packedWidth = std::min(n, kWidth);
    const int packedColumns = (packedWidth + kTileColumns - 1) / kTileColumns * kTileColumns;
    std::unique_ptr<double[]> packed(
        new double[static_cast<std::size_t>(std::min(k, kDepth)) * packedColumns]);
    for (int j0 = 0; j0 < n; j0 += kWidth) {
        const int width = std::min(kWidth, n - j0);
        for (int p0 = 0; p0 < k; p0 += kDepth) {
            const int depth = std::min(kDepth, k - p0);
            const bool first = p0 == 0;
            PackPanels(depth, width, b + p0 * ldb + j0, ldb, packed.get());
            for (int i0 = 0; i0 < m; i0 += kTileRows) {
                const int rows = std::min(kTileRows, m - i0);
                const double* rowA = a + i0 * lda + p0;
                for (int jt = 0; jt < width; jt += kTileColumns) {
                    const int columns = std::min(kTileColumns, width - jt);
                    const double* panel = packed.get() + static_cast<std::ptrdiff_t>(jt) * depth;
                    double* tile = c + i0 * ldc + j0 + jt;
                    if (rows == kTileRows && columns == kTileColumns) {
                        Tile(depth, rowA, lda, panel, tile, ldc, first);
                    } else {
                        EdgeTile(rows, columns, depth, rowA, lda, panel, tile, ldc, first);
                    }
                }
            }
        }
    }
}

}  // namespace detail
