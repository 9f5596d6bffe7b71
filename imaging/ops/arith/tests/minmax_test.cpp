/*
 * Checks QelMax and QelMin on integers, the channel-count errors that name both counts, scalar
 * operands on either side, and how NaN and signed zero are resolved.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imaging/ops/arith/minmax.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

const double kQuietNaN = std::numeric_limits<double>::quiet_NaN();

TEST(MinMax, IntegersAndChannels) {
    EXPECT_EQ(Read(QelMax(Row<QelByte>({200}), Row<QelByte>({100}))), (Pixels<QelByte>{200}));
    EXPECT_EQ(Read(QelMin(Row<QelShort>({-5}), Row<QelShort>({3}))), (Pixels<QelShort>{-5}));
    const auto three = Image<QelLong>(1, 1, 3, {1, 5, 9}), one = Image<QelLong>(1, 1, 1, {4});
    EXPECT_EQ(ThrownMessage([&] { QelMax(three, one); }),
              "QelMax: Diferent number of channels 3!=1");
    EXPECT_EQ(ThrownMessage([&] { QelMin(one, three); }),
              "QelMin: Diferent number of channels 1!=3");
    // The scalar 4 is compared with every channel, so max over {1, 5, 9} gives {4, 5, 9}.
    EXPECT_EQ(Read(QelMax(three, 4)), (Pixels<QelLong>{4, 5, 9}));
    EXPECT_EQ(Read(QelMax(5, three)), Read(QelMax(three, 5)));
    EXPECT_EQ(Read(QelMin(three, 4)), (Pixels<QelLong>{1, 4, 4}));
}

TEST(MinMax, NaNsAndZeros) {
    const auto nan1 = Row<QelReal>({kQuietNaN}), one = Row<QelReal>({1.0});
    // The results fit a max that keeps the first operand only when it compares greater, and a min
    // that keeps the first unless the second compares less; so a NaN wins only in the second place
    // of max and the first place of min.
    EXPECT_EQ(Read(QelMax(nan1, one))[0], 1.0);
    EXPECT_TRUE(std::isnan(Read(QelMax(one, nan1))[0]));
    EXPECT_TRUE(std::isnan(Read(QelMin(nan1, one))[0]));
    EXPECT_EQ(Read(QelMin(one, nan1))[0], 1.0);

    EXPECT_EQ(Read(QelMax(nan1, 0.0))[0], 0.0);
    EXPECT_TRUE(std::isnan(Read(QelMin(nan1, 0.0))[0]));
    const auto v = Row<QelReal>({-3, 2});
    for (double x : Read(QelMax(v, kQuietNaN))) EXPECT_TRUE(std::isnan(x));
    EXPECT_EQ(Read(QelMin(v, kQuietNaN)), Read(v));
    // With the scalar written first, the result still matches QelMax(v, NaN), so the scalar acts
    // as the second operand either way.
    EXPECT_TRUE(std::isnan(Read(QelMax(kQuietNaN, v))[0]));

    // +0 and -0 compare equal: the maximum takes the second, the minimum the first.
    const auto pz = Row<QelReal>({0.0}), nz = Row<QelReal>({-0.0});
    EXPECT_TRUE(std::signbit(Read(QelMax(pz, nz))[0]));
    EXPECT_FALSE(std::signbit(Read(QelMin(pz, nz))[0]));
}

}  // namespace
