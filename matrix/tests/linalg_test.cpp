/*
 * Checks the linear algebra routines against small hand-worked cases and against plain reference
 * versions kept in this file. PlainEliminate with PlainSolve, and PlainInverse, fix one order of
 * floating point operations, so results on random matrices are compared bit for bit.
 * WellConditioned matrices add residual checks on accuracy. Errors are matched by their exact
 * thrown text, KvInverseGauss by what it prints, and the singular inverse by the trace log read
 * back from the program's directory.
 */
#include "matrix/linalg.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>

#include "matrix/tests/matrix_testing.h"
#include "services/kernel/paths.h"
#include "services/testing/thrown_message.h"

namespace {

// A random matrix with a heavy diagonal: well conditioned, yet pivoting still exchanges rows.
KvMatrix WellConditioned(int n, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    KvMatrix m(n, n);
    // Row i gets n added at column (i + 1) % n, so column j has its heavy entry in row j - 1,
    // wrapping to row n - 1 for column 0; with n = 1 it lands on the diagonal and nothing is
    // exchanged.
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) m(i, j) = d(rng);
        m(i, (i + 1) % n) += n;  // off the diagonal, so the largest pivots are in other rows
    }
    return m;
}

// Walks the shape of a, so b needs at least as many rows and columns.
double MaxDifference(const KvMatrix& a, const KvMatrix& b) {
    double worst = 0;
    for (int i = 0; i < a.rows; ++i) {
        for (int j = 0; j < a.columns; ++j) worst = std::max(worst, std::fabs(a(i, j) - b(i, j)));
    }
    return worst;
}

// Plain references, one element and one column at a time, in the defined order of operations.
void PlainEliminate(KvMatrix& m) {
    const int n = m.rows;
    // Pivots cover the first n columns, so appended right-hand columns just follow along. The loop
    // stops before p = n - 1, so the last pivot is never tested for zero.
    for (int p = 0; p + 1 < n; ++p) {
        int r = p;
        for (int i = p + 1; i < n; ++i) {
            // Strict comparison: on equal magnitudes the earliest row stays the pivot.
            if (std::fabs(m(i, p)) > std::fabs(m(r, p))) r = i;
        }
        if (m(r, p) == 0) throw KvException("KvLowGauss: Singular matrix");
        for (int k = 0; k < m.columns; ++k) std::swap(m(r, k), m(p, k));
        for (int q = p + 1; q < n; ++q) {
            const double f = m(q, p) / m(p, p);
            // Stored as an exact zero, which the augmented-form test expects in the caller's
            // matrix.
            m(q, p) = 0;
            for (int k = p + 1; k < m.columns; ++k) m(q, k) -= f * m(p, k);
        }
    }
}

// Back substitution reads each right-hand column from column n + c of the eliminated matrix and
// divides by unchecked pivots, so a zero last pivot yields infinities or NaNs.
KvMatrix PlainSolve(const KvMatrix& a, const KvMatrix& b) {
    const int n = a.rows;
    KvMatrix m = KvAppendColumns(a, b);
    PlainEliminate(m);
    KvMatrix x(n, b.columns);
    for (int c = 0; c < b.columns; ++c) {
        for (int i = n - 1; i >= 0; --i) {
            double sum = 0;
            for (int e = i + 1; e < n; ++e) sum += m(i, e) * x(e, c);
            x(i, c) = (m(i, n + c) - sum) / m(i, i);
        }
    }
    return x;
}

// Row-scaled LU with partial pivoting done in place in a, then one forward and one back
// substitution per unit column. Each row's scale is the reciprocal of its largest magnitude, so a
// zero row gets an infinite scale. A zero pivot becomes 1e-20 instead of failing.
KvMatrix PlainInverse(const KvMatrix& in) {
    const int n = in.rows;
    KvMatrix a(in), inverse(n, n);
    std::vector<double> scale(n);
    std::vector<int> perm(n);
    for (int i = 0; i < n; ++i) {
        double big = 0;
        for (int j = 0; j < n; ++j) big = std::max(big, std::fabs(a(i, j)));
        scale[i] = 1 / big;
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            double sum = 0;
            // Rows above the diagonal become upper-factor entries; rows on and below it become
            // pivot candidates not yet divided by the pivot.
            for (int t = 0; t < std::min(i, j); ++t) sum += a(i, t) * a(t, j);
            a(i, j) -= sum;
        }
        double big = 0;
        int imax = j;
        for (int i = j; i < n; ++i) {
            const double d = scale[i] * std::fabs(a(i, j));
            // With >= a later row wins an equal scaled candidate, as the tie matrix in the inverse
            // test needs.
            if (d >= big) {
                big = d;
                imax = i;
            }
        }
        for (int k = 0; k < n; ++k) std::swap(a(imax, k), a(j, k));
        // Row imax now holds the old row j, so it takes that scale; scale[j] is not read again,
        // since later columns search only rows below j.
        if (imax != j) scale[imax] = scale[j];
        perm[j] = imax;
        if (a(j, j) == 0) a(j, j) = 1e-20;
        const double d = 1 / a(j, j);
        for (int i = j + 1; i < n; ++i) a(i, j) *= d;
    }
    for (int c = 0; c < n; ++c) {
        std::vector<double> v(n, 0.0);
        v[c] = 1;
        // ii marks the first nonzero entry of the permuted right-hand side; sums start there, so
        // the leading zeros add no operations.
        int ii = -1;
        for (int i = 0; i < n; ++i) {
            // Undoes the exchanges on the fly: the entry at perm[i] is taken and v[i] moves into
            // its place.
            double s = v[perm[i]];
            v[perm[i]] = v[i];
            if (ii >= 0) {
                for (int t = ii; t < i; ++t) s -= a(i, t) * v[t];
            } else if (s != 0) {
                ii = i;
            }
            v[i] = s;
        }
        for (int i = n - 1; i >= 0; --i) {
            double sum = 0;
            for (int t = i + 1; t < n; ++t) sum += a(i, t) * v[t];
            v[i] = (v[i] - sum) / a(i, i);
        }
        for (int r = 0; r < n; ++r) inverse(r, c) = v[r];
    }
    return inverse;
}

// 2x + y = 3 and x + 3y = 5 give x = 0.8, y = 1.4 with no exchange, since 2 beats 1.
TEST(KvSolveGauss, SolvesWithPartialPivoting) {
    const KvMatrix m = Make(2, 2, {2, 1, 1, 3});
    const KvMatrix x = KvSolveGauss(m, Make(2, 1, {3, 5}));
    ASSERT_EQ(x.rows, 2);
    ASSERT_EQ(x.columns, 1);
    EXPECT_DOUBLE_EQ(x(0, 0), 0.8);
    EXPECT_DOUBLE_EQ(x(1, 0), 1.4);
    const KvMatrix both = KvSolveGauss(m, Make(2, 2, {3, 1, 5, 0}));
    EXPECT_DOUBLE_EQ(both(0, 0), 0.8);
    EXPECT_DOUBLE_EQ(both(1, 1), -0.2);  // (1, 0) solves to (0.6, -0.2)
    EXPECT_DOUBLE_EQ(both(0, 1), 0.6);
    EXPECT_EQ(Elements(KvSolveGauss(Make(2, 2, {0, 1, 1, 0}), Make(2, 1, {2, 3}))),
              std::vector<double>({3, 2}));
}

// For {1, 2, 2, 4} the exchange puts 2 first and elimination leaves row 1 as 0, 0 with right-hand
// side 0.5, so x1 = 0.5 / 0 is infinite and x0 = (1 - 4 * inf) / 2 follows.
TEST(KvSolveGauss, ExactZeroPivotsAreTheOnlySingularityTest) {
    const KvMatrix b = Make(2, 1, {1, 1});
    EXPECT_EQ(ThrownMessage([&] {
                  KvSolveGauss(Make(2, 2, {0, 0, 0, 1}), b);
              }),
              "KvLowGauss: Singular matrix");
    // Singular only at the last pivot: no exception, non-finite values.
    const KvMatrix x = KvSolveGauss(Make(2, 2, {1, 2, 2, 4}), b);
    EXPECT_FALSE(std::isfinite(x(0, 0)));
    EXPECT_FALSE(std::isfinite(x(1, 0)));
    // A tiny pivot is used as it is.
    EXPECT_TRUE(std::isfinite(KvSolveGauss(Make(2, 2, {1e-300, 0, 0, 1e-300}), b)(0, 0)));
}

// The checks run in order: squareness, row counts, then for the single-argument form at least one
// column beyond the square part. A 0 x 0 system with three right-hand columns gives a 0 x 3
// result.
TEST(KvSolveGauss, RefusesShapesInTheirOrder) {
    EXPECT_EQ(ThrownMessage([] { KvSolveGauss(KvMatrix(2, 3, 1.0), KvMatrix(3, 1, 1.0)); }),
              "KvSolveGauss: m is not a square matrix");
    EXPECT_EQ(ThrownMessage([] { KvSolveGauss(KvMatrix(2, 2, 1.0), KvMatrix(3, 1, 1.0)); }),
              "KvSolveGauss: m and b have different number of rows");
    KvMatrix square(2, 2, 1.0);
    EXPECT_EQ(ThrownMessage([&] { KvSolveGauss(square); }),
              "KvSolveGauss: m don't have enough columns");
    EXPECT_EQ(KvSolveGauss(KvMatrix(), KvMatrix(0, 3)).columns, 3);
}

// The single-argument form eliminates [A | B] in place. Row 1 moves up for pivot 4, f = 1 / 4, and
// the old first row becomes 0, 1 - 0.5, 2 - 1.5, 0 - 0.5.
TEST(KvSolveGauss, TheAugmentedFormEliminatesTheCallersMatrix) {
    KvMatrix m = Make(2, 4, {1, 1, 2, 0, 4, 2, 6, 2});
    const KvMatrix x = KvSolveGauss(m);
    EXPECT_EQ(Elements(x), std::vector<double>({1, 1, 1, -1}));  // solutions (1, 1), (1, -1)
    // Rows exchanged (4 > 1), the first column eliminated.
    EXPECT_EQ(Elements(m), std::vector<double>({4, 2, 6, 2, 0, 0.5, 0.5, -0.5}));
}

// Bit-for-bit agreement with PlainSolve catches any change in the order of operations, even one
// that stays accurate.
TEST(KvSolveGauss, MatchesThePlainEliminationBitForBit) {
    std::mt19937_64 rng(11);
    for (const auto& [n, k] : {std::pair{1, 1}, {5, 3}, {33, 1}, {70, 9}, {150, 20}}) {
        const KvMatrix m = Random(n, n, rng);
        const KvMatrix b = Random(n, k, rng);
        SCOPED_TRACE(testing::Message() << n << "x" << n << ", " << k << " columns");
        const KvMatrix x = KvSolveGauss(m, b);
        ExpectSameBits(x, PlainSolve(m, b));
        const KvMatrix w = WellConditioned(n, rng);
        EXPECT_LT(MaxDifference(w * KvSolveGauss(w, b), b), 1e-12 * n);
    }
}

// Row operations subtract only multiples of zeros in a zeroed column, so it stays zero and
// elimination throws exactly at that pivot, leaving a partly eliminated matrix to compare.
TEST(KvSolveGauss, ASingularPivotLeavesTheMatrixAsPlainEliminationDoes) {
    std::mt19937_64 rng(13);
    for (int zeroColumn : {3, 20, 47}) {
        KvMatrix m = Random(60, 62, rng);
        for (int i = 0; i < m.rows; ++i) m(i, zeroColumn) = 0;
        KvMatrix plain(m);
        EXPECT_EQ(ThrownMessage([&] { KvSolveGauss(m); }), "KvLowGauss: Singular matrix");
        EXPECT_EQ(ThrownMessage([&] { PlainEliminate(plain); }), "KvLowGauss: Singular matrix");
        ExpectSameBits(m, plain);
    }
}

TEST(KvInverse, MatchesThePlainDecompositionBitForBit) {
    std::mt19937_64 rng(5);
    for (int n : {1, 2, 3, 8, 17, 64, 131}) {
        SCOPED_TRACE(testing::Message() << "n = " << n);
        const KvMatrix a = Random(n, n, rng);
        ExpectSameBits(KvInverse(a), PlainInverse(a));
        const KvMatrix w = WellConditioned(n, rng);
        const KvMatrix inverse = KvInverse(w);
        KvMatrix identity(n, n, 0.0);
        for (int i = 0; i < n; ++i) identity(i, i) = 1;
        EXPECT_LT(MaxDifference(w * inverse, identity), 1e-13 * n);
        ExpectSameBits(inverse, PlainInverse(w));
    }
    // Equal scaled pivot candidates (1/2, 2/4, 3/6): the last one wins.
    const KvMatrix tie = Make(3, 3, {1, 0, 2, 2, 1, 4, 3, 6, 1});
    ExpectSameBits(KvInverse(tie), PlainInverse(tie));
    EXPECT_EQ(KvInverse(KvMatrix()).rows, 0);
}

// Scaled candidates in column 0 tie at 0.5, so row 1 is the first pivot; the second pivot is then
// 2 - 0.5 * 4 = 0.
TEST(KvInverse, ASingularMatrixGivesHugeValuesAndAZeroRowIsTraced) {
    const KvMatrix singular = KvInverse(Make(2, 2, {1, 2, 2, 4}));  // pivot 0 becomes 1e-20
    EXPECT_GT(std::fabs(singular(0, 0)), 1e15);

    // The zero row must be logged: the last singular-matrix message follows a tag at the start of
    // its line. Each of the three lines after it carries another tag and ends in zero written to
    // six decimals.
    const KvMatrix zeroRow = KvInverse(Make(3, 3, {1, 2, 3, 0, 0, 0, 4, 5, 7}));
    EXPECT_FALSE(std::fabs(zeroRow(0, 1)) < 1e15);  // huge or not a number
    std::ifstream log(std::string(KvProgramPath()) + "KvTrace.log");
    std::stringstream text;
    text << log.rdbuf();
    const std::string trace = text.str();
    const auto at = trace.rfind("Numerical recipes error: Singular matrix in routine LUDCMP 2 3\n");
    ASSERT_NE(at, std::string::npos) << trace;
    EXPECT_EQ(trace.rfind("kvmatrix(64) ", at), trace.rfind('\n', at) + 1);
    std::istringstream after(trace.substr(at));
    std::string line;
    std::getline(after, line);
    for (int j = 0; j < 3; ++j) {
        ASSERT_TRUE(std::getline(after, line));
        EXPECT_EQ(line.rfind("kvmatrix(65) ", 0), 0u) << line;
        EXPECT_EQ(line.substr(line.size() - 9), "0.000000 ") << line;
    }
    EXPECT_EQ(ThrownMessage([] { KvInverse(KvMatrix(2, 3, 1.0)); }),
              "KvInverse: Only a rectangular matrix is invertible (2 x 3)");
}

// [A | I] is printed before elimination, after the exchange that brings 4 up, and once reduced to
// [I | inverse].
TEST(KvInverseGauss, PrintsItsStagesAndReturnsTheInverse) {
    testing::internal::CaptureStdout();
    const KvMatrix inverse = KvInverseGauss(Make(2, 2, {0, 2, 4, 0}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Matriz a triangular \nKvMatrix(0, 2, 1, 0; 4, 0, 0, 1)\n"
              "Matriz a medio triangular \nKvMatrix(4, 0, 0, 1; 0, 2, 1, 0)\n"
              "Matriz triangulada \nKvMatrix(1, 0, 0, 0.25; 0, 1, 0.5, 0)\n");
    EXPECT_EQ(Elements(inverse), std::vector<double>({0, 0.25, 0.5, 0}));

    std::mt19937_64 rng(2);
    const KvMatrix w = WellConditioned(6, rng);
    // Captured only to keep the output off the console.
    testing::internal::CaptureStdout();
    EXPECT_LT(MaxDifference(KvInverseGauss(w), KvInverse(w)), 1e-14);
    testing::internal::GetCapturedStdout();
}

// After the exchange the left half of row 1 is 0, 0, printed at the second stage; the refusal
// comes before the third.
TEST(KvInverseGauss, RefusesNonSquareAndSingularMatrices) {
    EXPECT_EQ(ThrownMessage([] { KvInverseGauss(KvMatrix(2, 3, 1.0)); }),
              "KvInverseGauss: Only a rectangular matrix is invertible (2 x 3)");
    testing::internal::CaptureStdout();
    EXPECT_EQ(ThrownMessage([] {
                  KvInverseGauss(Make(2, 2, {1, 2, 2, 4}));
              }),
              "KvInverseGauss: this matrix isn't invertible");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Matriz a medio triangular \nKvMatrix(2, 4, 0, 1; 0, 0, 1, -0.5)\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("Matriz triangulada"), std::string::npos);
}

// {4, 3; 2, 1} has pivots 4 and 1 - 0.5 * 3 = -0.5, so -2. An empty matrix gives the empty product
// 1. {1, 2; 2, 4} gives 0 because its last pivot is not tested.
TEST(KvDeterminant, ProductOfThePivotsWithTheSignOfTheExchanges) {
    struct Case {
        KvMatrix m;
        double expected;
    } cases[] = {
        {Make(2, 2, {4, 3, 2, 1}), -2},
        {Make(2, 2, {0, 1, 1, 0}), -1},
        {Make(3, 3, {0, 1, 0, 0, 0, 1, 1, 0, 0}), 1},  // two exchanges
        {Make(1, 1, {-7.5}), -7.5},
        {KvMatrix(), 1},
        {Make(2, 2, {1, 2, 2, 4}), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(KvDeterminant(c.m), c.expected) << Elements(c.m).size();
    EXPECT_EQ(ThrownMessage([] { KvDeterminant(KvMatrix(2, 3, 1.0)); }),
              "KvSolveGauss: m is not a square matrix");
    EXPECT_EQ(ThrownMessage([] {
                  KvDeterminant(Make(2, 2, {0, 1, 0, 1}));
              }),
              "KvLowGauss: Singular matrix");
}

TEST(KvModule, EuclideanNormOfAVector) {
    EXPECT_EQ(KvModule(Make(1, 2, {3, 4})), 5);
    EXPECT_EQ(KvModule(Make(2, 1, {-3, 4})), 5);
    EXPECT_EQ(KvModule(Make(1, 1, {-2})), 2);
    EXPECT_EQ(ThrownMessage([] { KvModule(KvMatrix(2, 2, 1.0)); }),
              "KvModule: only accept vector matrix (1,n) or (n,1) (2,2)");
}

// x' = 2y - 2 and y' = -2x + 2 map (1, 1) to (0, 0) and (1, 2) to (2, 0); the coefficients fill
// the two rows of a 2 x 3 matrix.
TEST(KvCalcAfineTransform, TwoPairsGiveTheSimilarityThroughBoth) {
    const std::vector<KvPoint> in{{1, 1}, {1, 2}}, out{{0, 0}, {2, 0}};
    const KvMatrix t = KvCalcAfineTransform(in, out);
    EXPECT_EQ(Elements(t), std::vector<double>({0, 2, -2, -2, 0, 2}));
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(KvApplyAfineTransform(t, in[i]) == out[i]);
    // Coincident input points: non-finite coefficients, no exception.
    EXPECT_FALSE(std::isfinite(KvCalcAfineTransform({{1, 1}, {1, 1}}, out)(0, 0)));
}

// Three pairs fix the map exactly and five overdetermine it; with exact data both recover the
// coefficients within 1e-12.
TEST(KvCalcAfineTransform, MorePairsGiveTheLeastSquaresFit) {
    // Points mapped exactly by [[2, -1, 3], [0.5, 1, -4]] are fitted back up to rounding.
    const std::vector<KvPoint> in{{0, 0}, {4, 1}, {1, 5}, {-3, 2}, {2, -2}};
    std::vector<KvPoint> out;
    for (const KvPoint& p : in) out.emplace_back(2 * p.x - p.y + 3, 0.5 * p.x + p.y - 4);
    for (std::size_t count : {3, 5}) {
        const std::vector<KvPoint> someIn(in.begin(), in.begin() + count);
        const std::vector<KvPoint> someOut(out.begin(), out.begin() + count);
        const KvMatrix t = KvCalcAfineTransform(someIn, someOut);
        const std::vector<double> expected{2, -1, 3, 0.5, 1, -4};
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(t.data[i], expected[i], 1e-12) << count;
        for (std::size_t i = 0; i < count; ++i) {
            const KvPoint mapped = KvApplyAfineTransform(t, someIn[i]);
            EXPECT_NEAR(mapped.x, someOut[i].x, 1e-12);
            EXPECT_NEAR(mapped.y, someOut[i].y, 1e-12);
        }
    }
}

// The count mismatch is reported before the minimum-count check. A 3 x 4 transform is used through
// its top-left 2 x 3 block: 1*10 + 2*100 + 3 = 213 and 4*10 + 5*100 + 6 = 546.
TEST(KvCalcAfineTransform, RefusesCountsAndShapes) {
    const std::vector<KvPoint> three{{0, 0}, {1, 0}, {0, 1}};
    const std::vector<KvPoint> four{{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    EXPECT_EQ(ThrownMessage([&] { KvCalcAfineTransform(three, four); }),
              "KvCalcAfineTransform: different number of in/out points");
    EXPECT_EQ(ThrownMessage([] {
                  KvCalcAfineTransform({{0, 0}}, {{1, 1}});
              }),
              "TransformTR: not enough point pairs (two or more points");
    EXPECT_EQ(ThrownMessage([] { KvCalcAfineTransform({}, {}); }),
              "TransformTR: not enough point pairs (two or more points");
    EXPECT_EQ(ThrownMessage([] { KvApplyAfineTransform(KvMatrix(1, 3, 0.0), KvPoint(1, 1)); }),
              "KvApplyAfineTransform: la transformacion ha de ser 2x3 (1 x 3)");
    const KvPoint p =
        KvApplyAfineTransform(Make(3, 4, {1, 2, 3, 9, 4, 5, 6, 9, 9, 9, 9, 9}), KvPoint(10, 100));
    EXPECT_EQ(p.x, 213);
    EXPECT_EQ(p.y, 546);
}

}  // namespace
