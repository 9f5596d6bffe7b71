/*
 * Checks `QelAbs` and `QelSign` on integer, real and complex rows. Integers wrap: the absolute
 * value of the most negative value is itself. For reals, -0.0 and -NaN lose their sign bit, and
 * the sign of NaN is -1. For complex values, the modulus is placed in the real part with a zero
 * imaginary part, without overflow for huge parts, and an infinite part gives infinity even when
 * the other is NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imaging/ops/arith/abs_sign.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(AbsSign, Integers) {
    EXPECT_EQ(Read(QelAbs(Row<QelByte>({200, 0}))), (Pixels<QelByte>{200, 0}));
    // -32768 has no positive short, so its absolute value stays -32768.
    EXPECT_EQ(Read(QelAbs(Row<QelShort>({-32768, -5, 7}))), (Pixels<QelShort>{-32768, 5, 7}));
    const QelLong lmin = std::numeric_limits<QelLong>::min();
    EXPECT_EQ(Read(QelAbs(Row<QelLong>({lmin, -9}))), (Pixels<QelLong>{lmin, 9}));
    EXPECT_EQ(Read(QelSign(Row<QelShort>({-32768, 0, 3}))), (Pixels<QelShort>{-1, 0, 1}));
    EXPECT_EQ(Read(QelSign(Row<QelLong>({7}))), (Pixels<QelLong>{1}));
    // One function under two names.
    const auto a = Image<QelShort>(5, 3, 2, Random<QelShort>(30, 9));
    // `abs` and `QelAbs` give the same image on a random multichannel image.
    EXPECT_EQ(Read(QelAbs(a)), Read(abs(a)));
}

TEST(AbsSign, Reals) {
    const auto v = Read(QelAbs(Row<QelReal>({-0.0, -kInf, -kNaN})));
    EXPECT_TRUE(v[0] == 0 && !std::signbit(v[0]));
    EXPECT_EQ(v[1], kInf);
    EXPECT_TRUE(std::isnan(v[2]) && !std::signbit(v[2]));
    const auto s = Read(QelSign(Row<QelReal>({2.5, -0.0, kNaN, -kInf})));
    EXPECT_EQ(s[0], 1.0);
    EXPECT_TRUE(s[1] == 0 && !std::signbit(s[1]));
    // NaN is not above zero, so it takes the sign -1.
    EXPECT_EQ(s[2], -1.0);
    EXPECT_EQ(s[3], -1.0);
}

TEST(AbsSign, ComplexModulus) {
    using C = QelComplex;
    const auto m =
        Read(abs(Row<C>({C(3, 4), C(-3, -4), C(1e300, 1e300), C(kInf, kNaN), C(kNaN, 1)})));
    EXPECT_EQ(m[0], C(5, 0));
    EXPECT_EQ(m[1], C(5, 0));
    // Squaring 1e300 would overflow a double, yet the modulus comes out as 1e300 * sqrt(2).
    EXPECT_NEAR(m[2].real() / 1e300, std::sqrt(2.0), 1e-15);
    EXPECT_EQ(m[3], C(kInf, 0));
    EXPECT_TRUE(std::isnan(m[4].real()));
    EXPECT_EQ(m[4].imag(), 0);
}

}  // namespace
