/*
 * Checks QelPow on reals, with scalars on either side and a scalar exponent per channel, and on
 * complex values, where the principal value is taken.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imaging/ops/arith/power.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

TEST(Power, Reals) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A zero exponent gives 1 even for a NaN base.
    EXPECT_EQ(Read(QelPow(Row<QelReal>({nan, 3}), 0.0)), (Pixels<QelReal>{1, 1}));
    // A negative base with a fractional exponent gives NaN rather than the real cube root -2, and
    // 0 to the power -1 gives +infinity.
    const auto v = Read(QelPow(Row<QelReal>({-8, 0}), Row<QelReal>({1.0 / 3, -1})));
    EXPECT_TRUE(std::isnan(v[0]));
    EXPECT_EQ(v[1], std::numeric_limits<double>::infinity());
    const auto a = Row<QelReal>({3, 4});
    EXPECT_EQ(Read(QelPow(2.0, a)), (Pixels<QelReal>{8, 16}));
    EXPECT_EQ(Read(QelPow(a, 2.0)), (Pixels<QelReal>{9, 16}));
    EXPECT_EQ(Read(QelPow(Image<QelReal>(1, 1, 3, {1, 2, 3}), 2.0)), (Pixels<QelReal>{1, 4, 9}));
    EXPECT_EQ(ThrownMessage([&] {
                  // Unlike operator*, a one-channel operand does not stretch over three channels.
                  QelPow(Image<QelReal>(1, 1, 3, {1, 2, 3}), Row<QelReal>({1}));
              }),
              "Diferent number of channels");
    EXPECT_EQ(ThrownMessage([&] {
                  QelPow(Row<QelReal>({1}), Image<QelReal>(1, 1, 3, {1, 2, 3}));
              }),
              "Diferent number of channels");
}

TEST(Power, ComplexPrincipalValue) {
    using C = QelComplex;
    const auto r = Read(QelPow(Row<C>({C(-1, 0), C(4, 0)}), C(0.5, 0)));
    // (-1)^0.5 lands near i; its real part is only required within 1e-15 of 0.
    EXPECT_NEAR(r[0].real(), 0, 1e-15);
    EXPECT_NEAR(r[0].imag(), 1, 1e-15);
    EXPECT_EQ(r[1], C(2, 0));
    EXPECT_EQ(Read(QelPow(Row<C>({C(4, 0)}), Row<C>({C(0.5, 0)}))), (Pixels<C>{C(2, 0)}));
}

}  // namespace
