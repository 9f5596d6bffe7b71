/*
 * Exercises KvMatrix storage and sizes, copying, allocation failures, slices, elementwise and
 * scalar operators, the matrix product, transpose and appending, and the text form in both
 * directions. The product is compared bit for bit with PlainProduct, which fixes the order of
 * summation. Text round trips are compared the same way. Errors are matched by their exact thrown
 * text. Division by a matrix is also checked by the verification boxes a KvRecordingBoxHandler
 * collects while it exists.
 */
#include "matrix/matrix.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <random>
#include <sstream>
#include <string>

#include "matrix/tests/matrix_testing.h"
#include "services/platform/box.h"
#include "services/testing/thrown_message.h"

namespace {

// Writes with a fresh stream's default settings, so expectations show default precision and flags.
std::string Text(const KvMatrix& m) {
    std::ostringstream out;
    out << m;
    return out.str();
}

// Rows point into one contiguous row-major block, row i at data + 4 * i. A zero dimension keeps
// the other size but allocates nothing, and the largest index is size - 1, so -1 when empty.
TEST(KvMatrix, StorageFollowsTheSizesAndZeroSizesKeepThem) {
    KvMatrix m(3, 4, 2.5);
    ASSERT_NE(m.data, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m.rowPointers[i], m.data + 4 * i);
    EXPECT_EQ(Elements(m), std::vector<double>(12, 2.5));
    EXPECT_EQ(m.GetMaxRowIndex(), 2);
    EXPECT_EQ(m.GetMaxColumnIndex(), 3);

    KvMatrix empty(3, 0);
    EXPECT_EQ(empty.GetRows(), 3);
    EXPECT_EQ(empty.GetColumns(), 0);
    EXPECT_EQ(empty.GetMaxColumnIndex(), -1);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.rowPointers, nullptr);
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(KvMatrix().GetMaxRowIndex(), -1);

    // Clear drops both sizes and the storage; Resize afterwards rebuilds the row pointers, row 1
    // starting one element in.
    m.Clear();
    EXPECT_EQ(m.rows, 0);
    EXPECT_EQ(m.columns, 0);
    EXPECT_EQ(m.data, nullptr);
    m.Resize(2, 1);  // a cleared matrix is reusable
    EXPECT_EQ(m.rowPointers[1], m.data + 1);
}

// Make with a longer vector keeps the first rows * columns values in row-major order, so (2, 0) is
// the fifth value, 5; a shorter vector throws. Copy construction and assignment are deep: writing
// to the copy leaves the source unchanged.
TEST(KvMatrix, ConstructorsCopyTheirValuesInRowMajorOrder) {
    double values[] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(Elements(KvMatrix(2, 3, values)), std::vector<double>({1, 2, 3, 4, 5, 6}));
    KvMatrix fromVector = Make(3, 2, {1, 2, 3, 4, 5, 6, 7});  // longer vectors are fine
    EXPECT_EQ(fromVector(2, 0), 5);
    EXPECT_EQ(ThrownMessage([] {
                  Make(2, 3, {1, 2, 3, 4, 5});
              }),
              "KvMatrix: vector con menos de 2x3 elementos");

    KvMatrix copy(fromVector);
    copy(0, 0) = 9;
    EXPECT_EQ(fromVector(0, 0), 1);
    KvMatrix assigned;
    assigned = fromVector;
    EXPECT_EQ(Elements(assigned), Elements(fromVector));
    const double* before = assigned.data;
    assigned = *&assigned;  // self-assignment keeps the storage and the values
    EXPECT_EQ(assigned.data, before);
    EXPECT_EQ(Elements(assigned), Elements(fromVector));
}

TEST(KvMatrix, SizesThatCannotBeAllocatedThrowTheAllocationException) {
    // 2^48 + 2^24 elements: a 32-bit product would give a block of 2^24. The sanitizers'
    // allocators end the process on such a size instead of throwing.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_THROW(KvMatrix((1 << 24) + 1, 1 << 24), std::bad_alloc);
#endif
    // A negative size, and a size whose byte count cannot be addressed, both surface as
    // std::bad_alloc.
    EXPECT_THROW(KvMatrix(-1, 3), std::bad_alloc);
    const int big = std::numeric_limits<std::int32_t>::max();
    EXPECT_THROW(KvMatrix(big, big), std::bad_alloc);  // more bytes than can be addressed
    KvMatrix m(2, 2, 1.0);
    EXPECT_THROW(m.Resize(3, -2), std::bad_alloc);
    EXPECT_EQ(m.rows, 0);  // left cleared, not half-built
    EXPECT_EQ(m.data, nullptr);
}

// Cut takes inclusive first and last row, then first and last column, so Cut(1, 2, 0, 0) is the 2
// x 1 block 10, 20. GetRow and GetColumn copy their elements out.
TEST(KvMatrix, CutRowAndColumnCopyTheirElements) {
    const KvMatrix m = Make(3, 3, {0, 1, 2, 10, 11, 12, 20, 21, 22});
    const KvMatrix cut = m.Cut(1, 2, 0, 0);
    EXPECT_EQ(cut.rows, 2);
    EXPECT_EQ(cut.columns, 1);
    EXPECT_EQ(Elements(cut), std::vector<double>({10, 20}));
    EXPECT_EQ(Elements(m.Cut(0, 1, 1, 2)), std::vector<double>({1, 2, 11, 12}));
    EXPECT_EQ(Elements(m.GetRow(2)), std::vector<double>({20, 21, 22}));
    EXPECT_EQ(m.GetColumn(1).rows, 3);
    EXPECT_EQ(Elements(m.GetColumn(1)), std::vector<double>({1, 11, 21}));
    m(0, 0) = 5;  // the const accessor hands out a writable element
    EXPECT_EQ(m[0][0], 5);
}

// Each operator works element by element on equal shapes. A scalar applies on the side it is
// written, so 1 - a and a - 1 differ in sign.
TEST(KvMatrixOperators, ElementwiseResults) {
    const KvMatrix a = Make(1, 3, {1, -2, 8});
    const KvMatrix b = Make(1, 3, {4, 5, -2});
    struct Case {
        const char* name;
        KvMatrix result;
        std::vector<double> expected;
    } cases[] = {
        {"a+b", a + b, {5, 3, 6}},
        {"a-b", a - b, {-3, -7, 10}},
        {"point", KvPointProduct(a, b), {4, -10, -16}},
        {"x+a", 1.0 + a, {2, -1, 9}},
        {"a+x", a + 1.0, {2, -1, 9}},
        {"x-a", 1.0 - a, {0, 3, -7}},
        {"a-x", a - 1.0, {0, -3, 7}},
        {"x*a", 2.0 * a, {2, -4, 16}},
        {"a*x", a * 2.0, {2, -4, 16}},
        {"a/x", a / 4.0, {0.25, -0.5, 2}},
        {"-a", -a, {-1, 2, -8}},
    };
    for (const Case& c : cases) EXPECT_EQ(Elements(c.result), c.expected) << c.name;

    // Negation flips the sign bit: -(+0) is -0, where 0 - x would give +0.
    const KvMatrix negatedZeros = -KvMatrix(1, 2, 0.0);
    EXPECT_TRUE(std::signbit(negatedZeros(0, 0)) && std::signbit(negatedZeros(0, 1)));

    // Scalar forms keep an empty operand's sizes.
    const KvMatrix empty(3, 0);
    for (const KvMatrix& r : {empty + 1.0, 2.0 * empty, -empty, empty / 2.0}) {
        EXPECT_EQ(r.rows, 3);
        EXPECT_EQ(r.columns, 0);
    }
}

// Each message names its operation and both shapes. Two 2 x 3 matrices cannot be multiplied
// because the inner sizes 3 and 2 differ.
TEST(KvMatrixOperators, ShapeMismatchesNameBothShapes) {
    const KvMatrix a(2, 3, 1.0);
    const KvMatrix b(3, 2, 1.0);
    EXPECT_EQ(ThrownMessage([&] { a + b; }),
              "Suma de matices con dimensiones incompatibles 2x3 3x2");
    EXPECT_EQ(ThrownMessage([&] { a - b; }),
              "Resta de matices con dimensiones incompatibles 2x3 3x2");
    EXPECT_EQ(ThrownMessage([&] { KvPointProduct(a, b); }),
              "Point Product de matices con dimensiones incompatibles 2x3 3x2");
    EXPECT_EQ(ThrownMessage([&] { a* a; }),
              "Producto de matices con dimensiones incompatibles 2x3 2x3");
}

// Matrix-by-matrix and scalar-by-matrix division both raise a verification box and then throw. The
// first box text is matched exactly, the second only by its line.
TEST(KvMatrixOperators, DivisionsByAMatrixAreRefusedAfterAVerificationBox) {
    KvRecordingBoxHandler boxes;
    const KvMatrix a(2, 2, 1.0);
    EXPECT_EQ(ThrownMessage([&] { a / a; }), "operator/: division de matrices no soportada");
    EXPECT_EQ(ThrownMessage([&] { 2.0 / a; }), "operator/: division de matrices no soportada");
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text,
              "Verification failed\r\nFile \"kvmatrix\"\r\nLine 568\r\nCond: 0\r\nMessage: ");
    EXPECT_NE(shown[1].text.find("Line 592\r\n"), std::string::npos);
}

// The product's defined order: each element from +0, products added in ascending k.
KvMatrix PlainProduct(const KvMatrix& a, const KvMatrix& b) {
    // Each sum starts at +0.0 and adds products in ascending k; with an empty inner dimension
    // every element stays +0.
    KvMatrix c(a.rows, b.columns);
    for (int i = 0; i < a.rows; ++i) {
        for (int j = 0; j < b.columns; ++j) {
            double sum = 0.0;
            for (int k = 0; k < a.columns; ++k) sum += a(i, k) * b(k, j);
            c(i, j) = sum;
        }
    }
    return c;
}

// Agreement bit for bit with PlainProduct means each element is summed in ascending k from +0,
// whatever blocking the product uses. For example -0 * 1 is -0, and +0 + -0 is +0.
TEST(KvMatrixProduct, EveryElementIsSummedInAscendingOrder) {
    std::mt19937_64 rng(7);
    // Shapes around the register tiles, several blocks of k and of columns.
    const int shapes[][3] = {{1, 1, 1},   {3, 5, 2},   {4, 4, 4},      {7, 9, 13},
                             {9, 300, 6}, {5, 600, 3}, {66, 257, 530}, {1, 1100, 1}};
    for (const auto& s : shapes) {
        const KvMatrix a = Random(s[0], s[1], rng);
        const KvMatrix b = Random(s[1], s[2], rng);
        SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << " * " << s[1] << "x" << s[2]);
        ExpectSameBits(a * b, PlainProduct(a, b));
    }
    // Starting from +0: the sum of a single -0 product is +0.
    EXPECT_FALSE(std::signbit((Make(1, 1, {-0.0}) * Make(1, 1, {1.0}))(0, 0)));
    // An empty inner dimension gives zeros.
    EXPECT_EQ(Elements(KvMatrix(2, 0) * KvMatrix(0, 3)), std::vector<double>(6, 0.0));
}

// The transpose lists a's columns as rows. Appended rows go below a, and appended columns extend
// each row on the right.
TEST(KvMatrix, TransposeAndAppending) {
    const KvMatrix a = Make(2, 3, {1, 2, 3, 4, 5, 6});
    const KvMatrix t = KvTranspose(a);
    EXPECT_EQ(t.rows, 3);
    EXPECT_EQ(Elements(t), std::vector<double>({1, 4, 2, 5, 3, 6}));

    const KvMatrix rows = KvAppendRows(a, Make(1, 3, {7, 8, 9}));
    EXPECT_EQ(rows.rows, 3);
    EXPECT_EQ(Elements(rows), std::vector<double>({1, 2, 3, 4, 5, 6, 7, 8, 9}));
    const KvMatrix columns = KvAppendColumns(a, Make(2, 1, {7, 8}));
    EXPECT_EQ(columns.columns, 4);
    EXPECT_EQ(Elements(columns), std::vector<double>({1, 2, 3, 7, 4, 5, 6, 8}));

    // Emptiness is tested before the shapes: the other operand comes back whatever its shape.
    for (const KvMatrix& empty : {KvMatrix(), KvMatrix(5, 0), KvMatrix(0, 7)}) {
        // Any zero size counts as empty, so 5 x 0 and 0 x 7 are passed over even though their
        // other size does not match a.
        EXPECT_EQ(Elements(KvAppendRows(empty, a)), Elements(a));
        EXPECT_EQ(KvAppendRows(a, empty).rows, 2);
        EXPECT_EQ(KvAppendColumns(empty, t).columns, 2);
        EXPECT_EQ(Elements(KvAppendColumns(t, empty)), Elements(t));
    }
    // Without an empty operand the shapes must agree: 2 x 2 over 2 x 3, and 2 x 3 beside 3 x 2,
    // both throw.
    EXPECT_EQ(ThrownMessage([&] { KvAppendRows(KvMatrix(2, 2, 0.0), a); }),
              "KvAppendRows: Dimensiones incompatibles");
    EXPECT_EQ(ThrownMessage([&] { KvAppendColumns(a, t); }),
              "KvAppendColumns: Dimensiones incompatibles");
}

// Elements are separated by ", " and rows by "; ", with numbers in the stream's own precision and
// flags. A 0 x n matrix prints nothing inside, but a 2 x 0 one still prints its row separator.
TEST(KvMatrixText, WrittenWithTheStreamsOwnNumbers) {
    EXPECT_EQ(Text(Make(2, 2, {1, 2, 3, 4})), "KvMatrix(1, 2; 3, 4)");
    EXPECT_EQ(Text(KvMatrix()), "KvMatrix()");
    EXPECT_EQ(Text(KvMatrix(0, 3)), "KvMatrix()");
    EXPECT_EQ(Text(KvMatrix(2, 0)), "KvMatrix(; )");
    EXPECT_EQ(Text(Make(1, 3, {0.5, -0.0, 1e300})), "KvMatrix(0.5, -0, 1e+300)");
    std::ostringstream out;
    out.precision(3);
    out << std::fixed << Make(1, 2, {1.0 / 3, 2});
    EXPECT_EQ(out.str(), "KvMatrix(0.333, 2.000)");
}

// Commas separate elements and semicolons rows, with any white space around tokens. The target
// starts as a 1 x 1 nine to show it is replaced. Two matrices read in sequence from one stream.
TEST(KvMatrixText, ReadsTheTextWithAnyWhiteSpaceBetweenTokens) {
    struct Case {
        const char* text;
        int rows, columns;
        std::vector<double> values;
    } cases[] = {
        {"KvMatrix(1, 2; 3, 4)", 2, 2, {1, 2, 3, 4}},
        {"KvMatrix( 1 ,2 ;3, 4 )", 2, 2, {1, 2, 3, 4}},
        {"  KvMatrix(\n-1.5e2;\t2;3)", 3, 1, {-150, 2, 3}},
        {"KvMatrix(7)", 1, 1, {7}},
        {"KvMatrix()", 0, 0, {}},
        {"KvMatrix( )", 0, 0, {}},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        KvMatrix m(1, 1, 9.0);
        in >> m;
        EXPECT_EQ(m.rows, c.rows) << c.text;
        EXPECT_EQ(m.columns, c.columns) << c.text;
        EXPECT_EQ(Elements(m), c.values) << c.text;
    }
    std::istringstream two("KvMatrix(1) KvMatrix(2, 3)");
    KvMatrix first, second;
    two >> first >> second;
    EXPECT_EQ(Elements(second), std::vector<double>({2, 3}));
}

// Every failure throws before the target changes, so it keeps 1 x 2 {5, 6}. The form written for a
// 2 x 0 matrix cannot be read back. A space between the name and the parenthesis is refused.
TEST(KvMatrixText, ReadingErrorsLeaveTheTargetAsItWas) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"KvMatrix(1, 2; 3)", "operator>>: Error reading KvMatrix: rows with different length"},
        {"KvMatrix(1; 2, 3)", "operator>>: Error reading KvMatrix: rows with different length"},
        {"KvMatrix(1 2)", "operator>>: Error reading KvMatrix: unknown character 2"},
        {"KvMatrix(1, x)", "operator>>: Error reading KvMatrix: number expected"},
        {"KvMatrix(; )", "operator>>: Error reading KvMatrix: number expected"},
        {"KvMatrix(1, 2", "operator>>: Error reading KvMatrix: unexpected end of input"},
        {"KvMatrix(", "operator>>: Error reading KvMatrix: unexpected end of input"},
        {"KvMatrix (1)", ">>operator: 2 text not found in input: KvMatrix(   !=("},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        KvMatrix m = Make(1, 2, {5, 6});
        EXPECT_EQ(ThrownMessage([&] { in >> m; }), c.message) << c.text;
        EXPECT_EQ(m.rows, 1);
        EXPECT_EQ(Elements(m), std::vector<double>({5, 6})) << c.text;
    }
}

// Infinities and NaNs, including a negative NaN's sign, read back whether written in lower or
// upper case. Reading also accepts a leading + and the spelling Infinity. "infinite" and "-x" fail
// as missing numbers, while "nan2" reads NaN and then stops at the 2.
TEST(KvMatrixText, InfinitiesAndNaNsReadBackAsWritten) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const KvMatrix m = Make(2, 2, {inf, -inf, nan, -nan});
    for (const bool upper : {false, true}) {
        std::stringstream io;
        if (upper) io << std::uppercase;
        io << m;
        KvMatrix back;
        io >> back;
        ExpectSameBits(back, m);
    }
    std::istringstream spelled("KvMatrix(+Infinity, -1, +2, NaN)");
    KvMatrix back;
    spelled >> back;
    EXPECT_EQ(back(0, 0), inf);
    EXPECT_EQ(back(0, 1), -1);
    EXPECT_EQ(back(0, 2), 2);
    EXPECT_TRUE(std::isnan(back(0, 3)));
    for (const char* text : {"KvMatrix(infinite)", "KvMatrix(-x)", "KvMatrix(nan2)"}) {
        std::istringstream in(text);
        EXPECT_EQ(ThrownMessage([&] { in >> back; }),
                  text == std::string("KvMatrix(nan2)")
                      ? "operator>>: Error reading KvMatrix: unknown character 2"
                      : "operator>>: Error reading KvMatrix: number expected")
            << text;
    }
}

// Seventeen significant digits identify any finite double. So negative zero, the smallest
// subnormal, the most negative finite value and 1/3 must all come back bit for bit.
TEST(KvMatrixText, WrittenAtPrecision17AFiniteMatrixReadsBackBitForBit) {
    std::mt19937_64 rng(3);
    KvMatrix m = Random(4, 5, rng);
    m(0, 0) = -0.0;
    m(1, 1) = 4.9e-324;
    m(2, 2) = -1.7976931348623157e308;
    m(3, 3) = 1.0 / 3.0;
    std::stringstream io;
    io.precision(17);
    io << m;
    KvMatrix back;
    io >> back;
    ExpectSameBits(back, m);
}

}  // namespace
