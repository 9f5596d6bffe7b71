// Small helpers shared by the matrix library's tests.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "matrix/matrix.h"

// Rows and columns are passed through as given; the values are handed over without a copy.
inline KvMatrix Make(int rows, int columns, std::vector<double> values) {
    return KvMatrix(rows, columns, std::move(values));
}

// The elements in row-major order.
inline std::vector<double> Elements(const KvMatrix& m) {
    std::vector<double> v;
    for (int i = 0; i < m.rows; ++i) {
        for (int j = 0; j < m.columns; ++j) v.push_back(m(i, j));
    }
    return v;
}

// Elements drawn uniformly from [-1, 1).
inline KvMatrix Random(int rows, int columns, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    KvMatrix m(rows, columns);
    for (int i = 0; i < rows; ++i) {
        // Elements are drawn in row-major order, so the same rng state gives the same matrix for a
        // given shape.
        for (int j = 0; j < columns; ++j) m(i, j) = d(rng);
    }
    return m;
}

// Compares bit patterns, not values, so 0.0 and -0.0 count as different and two NaNs with the same
// bits count as equal; ASSERT_EQ returns from this helper at the first mismatch, so only that
// element is reported.
inline void ExpectSameBits(const KvMatrix& a, const KvMatrix& b) {
    ASSERT_EQ(a.rows, b.rows);
    ASSERT_EQ(a.columns, b.columns);
    for (int i = 0; i < a.rows; ++i) {
        for (int j = 0; j < a.columns; ++j) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(a(i, j)), std::bit_cast<std::uint64_t>(b(i, j)))
                << "element (" << i << ", " << j << ")";
        }
    }
}
