/*
 * Checks squares and square roots pixel by pixel for bool, byte, short, long and double inputs.
 * QelSqr's template argument sets the result type. Long results wrap, while double results stay
 * exact up to overflow to infinity. The checks also cover channel counts, regions and an empty
 * image.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "imaging/ops/pointwise/sqr.h"
#include "imaging/testing/image_test_util.h"

namespace {

using namespace qel_test;
using Longs = std::vector<QelLong>;
using Reals = std::vector<QelReal>;

// Example: 46341² is 2147488281, and minus 2^32 that is -2147479015; INT32_MIN² is 2^62, whose low
// 32 bits are all zero.
TEST(QelSqr, LongSquaresWrap) {
    EXPECT_EQ(Read(QelSqr<QelLong>(Row<QelBool>({0, 1}))), (Longs{0, 1}));
    EXPECT_EQ(Read(QelSqr<QelLong>(Row<QelByte>({255, 3}))), (Longs{65025, 9}));
    EXPECT_EQ(Read(QelSqr<QelLong>(Row<QelShort>({-32768, -3}))), (Longs{1073741824, 9}));
    // 46340^2 is the largest square below 2^31; 46341^2 wraps negative.
    EXPECT_EQ(Read(QelSqr<QelLong>(Row<QelLong>({46340, 46341, INT32_MIN}))),
              (Longs{2147395600, -2147479015, 0}));
}

TEST(QelSqr, DoubleSquares) {
    EXPECT_EQ(Read(QelSqr<QelReal>(Row<QelBool>({0, 1}))), (Reals{0, 1}));
    // In double the same squares come out exactly, since 2^62 is a power of two.
    EXPECT_EQ(Read(QelSqr<QelReal>(Row<QelLong>({46341, INT32_MIN}))),
              (Reals{2147488281.0, 4611686018427387904.0}));
    // 1e200 squared is beyond the double range and gives infinity.
    EXPECT_EQ(Read(QelSqr<QelReal>(Row<QelReal>({1e200, -3.0}))), (Reals{Inf, 9.0}));
    EXPECT_EQ(Read(QelSqr<QelReal>(Row<QelShort>({-32768}))), (Reals{1073741824.0}));
}

TEST(QelSqrt, RootsAndSpecialValues) {
    const Reals s = Read(QelSqrt(Row<QelShort>({-4, 16})));
    EXPECT_TRUE(std::isnan(s[0]));
    EXPECT_EQ(s[1], 4.0);
    EXPECT_EQ(Read(QelSqrt(Row<QelByte>({255, 0}))), (Reals{15.968719422671311, 0}));
    EXPECT_EQ(Read(QelSqrt(Row<QelLong>({INT32_MAX}))), (Reals{std::sqrt(2147483647.0)}));
    // Bits compares bit patterns, so the test checks that the root of -0.0 keeps its sign; any
    // negative nonzero input, even -1e-300, gives NaN.
    const Reals d = Read(QelSqrt(Row<QelReal>({-0.0, -1e-300, Inf, NaN, 2.0})));
    EXPECT_EQ(Bits({d[0], d[2], d[4]}), Bits({-0.0, Inf, std::sqrt(2.0)}));
    EXPECT_TRUE(std::isnan(d[1]));
    EXPECT_TRUE(std::isnan(d[3]));
}

TEST(QelSqr, ChannelsRegionsAndEmptyImages) {
    const QelImage<QelShort> rgb = Image<QelShort>(2, 1, 3, {1, 2, -3, -4, 5, 6}, 7, 9);
    const QelImage<QelLong> sq = QelSqr<QelLong>(rgb);
    EXPECT_EQ(sq.GetCSz(), 3);
    EXPECT_EQ(sq.GetRoD().Get(), rgb.GetRoD().Get());
    EXPECT_EQ(Read(sq), (Longs{1, 4, 9, 16, 25, 36}));
    // The rectangle ends before it starts in x, so it is empty; the root still keeps the two
    // channels.
    const QelImage<QelReal> empty(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 2, 1.0);
    EXPECT_EQ(QelSqrt(empty).GetCSz(), 2);
    EXPECT_TRUE(QelSqr<QelReal>(empty).GetRoD().EmptyP());
}

}  // namespace
