/*
 * Checks addition, subtraction, negation and symmetric subtraction. Integer types wrap modulo
 * their width. Reals keep signed zeros and NaN signs as described below. Complex values work
 * component by component. For bool pixels the operators are logical: subtraction is a AND NOT b,
 * symmetric subtraction is XOR, and negation is NOT. A typed test checks that the scalar forms
 * agree whichever side the scalar is on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imaging/ops/arith/additive.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

constexpr QelLong kLongMax = std::numeric_limits<QelLong>::max();
constexpr QelLong kLongMin = std::numeric_limits<QelLong>::min();

TEST(Additive, IntegersWrap) {
    // 200 + 100 = 300, and 300 - 256 = 44.
    EXPECT_EQ(Read(Row<QelByte>({200}) + Row<QelByte>({100})), (Pixels<QelByte>{44}));
    // 10 - 20 = -10, which wraps to 256 - 10 = 246.
    EXPECT_EQ(Read(Row<QelByte>({10}) - Row<QelByte>({20})), (Pixels<QelByte>{246}));
    EXPECT_EQ(Read(QelByte(0) - Row<QelByte>({1, 7, 0})), (Pixels<QelByte>{255, 249, 0}));
    EXPECT_EQ(Read(-Row<QelByte>({1, 0})), (Pixels<QelByte>{255, 0}));
    EXPECT_EQ(Read(Row<QelShort>({32767}) + QelShort(1)), (Pixels<QelShort>{-32768}));
    // Negating the most negative short wraps back to itself.
    EXPECT_EQ(Read(-Row<QelShort>({-32768})), (Pixels<QelShort>{-32768}));
    EXPECT_EQ(Read(Row<QelLong>({kLongMax}) + Row<QelLong>({1})), (Pixels<QelLong>{kLongMin}));
    EXPECT_EQ(Read(Row<QelLong>({kLongMin}) - 1), (Pixels<QelLong>{kLongMax}));
}

TEST(Additive, SymmetricSubtraction) {
    // Unsigned comparisons give the true distance in every form and order.
    const auto a = Row<QelByte>({10, 250}), b = Row<QelByte>({250, 10});
    // |10 - 250| = 240 in both orders. The difference is not wrapped to 16.
    EXPECT_EQ(Read(QelSymmetricSubtraction(a, b)), (Pixels<QelByte>{240, 240}));
    EXPECT_EQ(Read(QelSymmetricSubtraction(a, QelByte(250))), (Pixels<QelByte>{240, 0}));
    EXPECT_EQ(Read(QelSymmetricSubtraction(QelByte(10), a)), (Pixels<QelByte>{0, 240}));
    // A signed distance beyond the range wraps.
    EXPECT_EQ(Read(QelSymmetricSubtraction(Row<QelShort>({32767}), Row<QelShort>({-32768}))),
              (Pixels<QelShort>{-1}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto d =
        Read(QelSymmetricSubtraction(Row<QelReal>({nan, -0.0, 3}), Row<QelReal>({1, 0.0, 5})));
    EXPECT_TRUE(std::isnan(d[0]));
    EXPECT_TRUE(d[1] == 0 && std::signbit(d[1]));  // equal values take a - b
    EXPECT_EQ(d[2], 2);
}

TEST(Additive, RealsAndComplex) {
    const auto neg = Read(-Row<QelReal>({0.0, -std::numeric_limits<double>::quiet_NaN()}));
    EXPECT_TRUE(std::signbit(neg[0]));
    // Negating -NaN clears its sign bit.
    EXPECT_TRUE(std::isnan(neg[1]) && !std::signbit(neg[1]));

    using C = QelComplex;
    EXPECT_EQ(Read(C(1, 2) - Row<C>({C(3, 5)})), (Pixels<C>{C(-2, -3)}));
    const auto cneg = Read(-Row<C>({C(1, -0.0)}));
    EXPECT_EQ(cneg[0], C(-1, 0));
    // The imaginary -0.0 becomes +0.0 after negation.
    EXPECT_FALSE(std::signbit(cneg[0].imag()));
    EXPECT_EQ(Read(Row<C>({C(1, 2)}) + Row<C>({C(10, 20)})), (Pixels<C>{C(11, 22)}));
}

TEST(Additive, BoolIsLogical) {
    const auto a = Row<QelBool>({1, 0, 0, 1}), b = Row<QelBool>({1, 1, 0, 0});
    // a AND NOT b: only the pair (1,0) gives 1.
    EXPECT_EQ(Read(a - b), (Pixels<QelBool>{0, 0, 0, 1}));
    EXPECT_EQ(Read(a - true), (Pixels<QelBool>{0, 0, 0, 0}));
    EXPECT_EQ(Read(true - a), (Pixels<QelBool>{0, 1, 1, 0}));
    // XOR of a and b: 1 where exactly one of the two is set.
    EXPECT_EQ(Read(QelSymmetricSubtraction(a, b)), (Pixels<QelBool>{0, 1, 0, 1}));
    EXPECT_EQ(Read(QelSymmetricSubtraction(a, true)), (Pixels<QelBool>{0, 1, 1, 0}));
    EXPECT_EQ(Read(QelSymmetricSubtraction(false, a)), (Pixels<QelBool>{1, 0, 0, 1}));
    EXPECT_EQ(Read(-a), (Pixels<QelBool>{0, 1, 1, 0}));
}

template <class T>
class AdditiveTyped : public testing::Test {};
using AddTypes = testing::Types<QelByte, QelShort, QelLong, QelReal, QelComplex>;
TYPED_TEST_SUITE(AdditiveTyped, AddTypes);

// The scalar may come first or second: the same image either way.
TYPED_TEST(AdditiveTyped, SumIsSymmetric) {
    using T = TypeParam;
    const auto a = Image<T>(9, 4, 2, Random<T>(72, 3));
    // Any one random value of the type serves as the scalar.
    const T s = Random<T>(1, 4)[0];
    EXPECT_EQ(Read(a + s), Read(s + a));
    // Subtraction is checked through the negated reverse difference, since a - s and s - a are not
    // equal.
    EXPECT_EQ(Read(a - s), Read(-(s - a)));
}

}  // namespace
