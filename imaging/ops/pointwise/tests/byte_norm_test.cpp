/*
 * Checks the byte conversion and the three pixel norms against worked values: clamping and
 * truncation for each input type, 32-bit wraparound of long results, the order in which double
 * channels are summed, and empty regions or zero channels. Row builds a one-row image whose values
 * are listed channel plane by channel plane, so ({-3, 3, -32768, 4, -4, -32768}, 2) holds the
 * pixels (-3, 4), (3, -4) and (-32768, -32768).
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "imaging/ops/pointwise/byte_norm.h"
#include "imaging/testing/image_test_util.h"

namespace {

using namespace qel_test;
using Bytes = std::vector<QelByte>;
using Longs = std::vector<QelLong>;
using Reals = std::vector<QelReal>;

TEST(QelImToByte, ClampsEachTypeChannelByChannel) {
    EXPECT_EQ(Read(QelImToByte(Row<QelBool>({0, 1, 2, 255}))), (Bytes{0, 1, 1, 1}));
    EXPECT_EQ(Read(QelImToByte(Row<QelShort>({-1, 0, 17, 255, 256, -32768, 32767}))),
              (Bytes{0, 0, 17, 255, 255, 0, 255}));
    EXPECT_EQ(Read(QelImToByte(Row<QelLong>({100000, INT32_MIN, 254, -5}))),
              (Bytes{255, 0, 254, 0}));
    // Reals are truncated toward zero (254.9 to 254, 128.99999999 to 128) and clamped; NaN gives
    // 0.
    EXPECT_EQ(Read(QelImToByte(Row<QelReal>(
                  {254.9, 0.7, -0.5, 255.0, 1e10, NaN, Inf, -Inf, 1.0, -0.0, 128.99999999}))),
              (Bytes{254, 0, 0, 255, 255, 0, 255, 0, 1, 0, 128}));
    // Three channels stay three; bytes are copied into a raster of their own.
    const QelImage<QelByte> rgb = Row<QelByte>({1, 2, 3, 4, 5, 6}, 3);
    const QelImage<QelByte> copy = QelImToByte(rgb);
    EXPECT_EQ(copy.GetCSz(), 3);
    EXPECT_EQ(Read(copy), Read(rgb));
    // Equal values but a different data pointer: the result owns a new raster.
    EXPECT_NE(copy.GetData(), rgb.GetData());
    EXPECT_EQ(copy.GetRoD().Get(), rgb.GetRoD().Get());
}

TEST(QelNorms, TwoAndThreeChannels) {
    const QelImage<QelShort> s = Row<QelShort>({-3, 3, -32768, 4, -4, -32768}, 2);
    // Per pixel 3 + 4, 4 + 3 and 32768 + 32768, which a short could not hold.
    EXPECT_EQ(Read(QelNormL1<QelLong>(s)), (Longs{7, 7, 65536}));
    EXPECT_EQ(Read(QelNorm(s)), (Reals{5.0, 5.0, 32768.0 * std::sqrt(2.0)}));
    // 2 x 2^30 wraps to -2^31.
    EXPECT_EQ(Read(QelSqrNorm<QelLong>(s)), (Longs{25, 25, INT32_MIN}));
    const QelImage<QelByte> white = Row<QelByte>({255, 255, 255}, 3);
    // 3 × 255² = 195075: the sum is taken wider than a byte.
    EXPECT_EQ(Read(QelSqrNorm<QelLong>(white)), (Longs{3 * 255 * 255}));
    EXPECT_EQ(Read(QelNormL1<QelLong>(white)), (Longs{765}));
    const QelImage<QelReal> d = Row<QelReal>({3, -2, -4, 0.5, 12, 1}, 3);
    EXPECT_EQ(Read(QelNorm(d)), (Reals{13, std::sqrt(4 + 0.25 + 1.0)}));
    EXPECT_EQ(Read(QelSqrNorm<QelReal>(d)), (Reals{169, 5.25}));
    EXPECT_EQ(Read(QelNormL1<QelReal>(d)), (Reals{19, 3.5}));
    const QelImage<QelReal> n = QelNorm(d);
    EXPECT_EQ(n.GetCSz(), 1);
    EXPECT_EQ(n.GetRoD().Get(), d.GetRoD().Get());
}

TEST(QelNorms, OneChannel) {
    // |INT32_MIN| is exact in double, with no 32-bit negation.
    EXPECT_EQ(Read(QelNorm(Row<QelLong>({-7, INT32_MIN}))), (Reals{7, 2147483648.0}));
    // 46341² = 2147488281, minus 2^32, gives -2147479015.
    EXPECT_EQ(Read(QelSqrNorm<QelLong>(Row<QelLong>({-7, 46341}))), (Longs{49, -2147479015}));
    EXPECT_EQ(Read(QelNormL1<QelLong>(Row<QelLong>({-7, 9}))), (Longs{7, 9}));
    // No scaling: the square overflows.
    EXPECT_EQ(Read(QelNorm(Row<QelReal>({1e200, -0.0}))), (Reals{Inf, 0.0}));
    EXPECT_EQ(Read(QelNormL1<QelReal>(Row<QelReal>({-2.5}))), (Reals{2.5}));
}

// The long L1 norm keeps the low 32 bits of the exact sum: |-2^31| is 2^31, two of them 2^32.
TEST(QelNorms, LongL1BeyondThirtyTwoBits) {
    // Pixels (-2^31, -2^31), (-2^31, 0), (-2^31, 1).
    const QelImage<QelLong> l = Row<QelLong>({INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, 0, 1}, 2);
    EXPECT_EQ(Read(QelNormL1<QelLong>(l)), (Longs{0, INT32_MIN, -2147483647}));
}

// Channels are added p0, then p(n-1) down to p1; the naive order rounds differently.
TEST(QelNorms, ChannelOrderFixesTheRounding) {
    // a² = 9·2^-56; 1 + 18·2^-56 rounds to 1 + 2^-52, but adding 9·2^-56 twice rounds up each
    // time, to 1 + 2^-51.
    const double a = 3 * std::ldexp(1.0, -28), one = 1.0;
    const double right = (a * a + a * a) + one, naive = (a * a + one) + a * a;
    ASSERT_NE(right, naive);
    // Three channels (a, 1, a) and four (a, 1, 0, a), the generic path.
    for (const Reals& px : {Reals{a, one, a}, Reals{a, one, 0.0, a}}) {
        const QelImage<QelReal> image = Row<QelReal>(px, static_cast<int>(px.size()));
        EXPECT_EQ(Read(QelSqrNorm<QelReal>(image)), Reals{right});
        EXPECT_EQ(Read(QelNorm(image)), Reals{std::sqrt(right)});
        EXPECT_NE(std::sqrt(right), std::sqrt(naive));
    }
    // e is half an ulp of 1: alone it rounds away, while e + e = 2^-52 survives.
    const double e = std::ldexp(1.0, -53);
    EXPECT_EQ(Read(QelNormL1<QelReal>(Row<QelReal>({e, -1.0, -e}, 3))), Reals{(e + e) + 1.0});
    EXPECT_EQ(Read(QelNormL1<QelReal>(Row<QelReal>({e, -1.0, 0.0, -e}, 4))), Reals{(e + e) + 1.0});
}

TEST(QelNorms, EmptyRegionsAndNoChannels) {
    // On an empty region the norms still give one channel and the byte conversion keeps three.
    const QelImage<QelShort> empty(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 3, QelShort(1));
    EXPECT_TRUE(QelNorm(empty).GetRoD().EmptyP());
    EXPECT_EQ(QelSqrNorm<QelLong>(empty).GetCSz(), 1);
    EXPECT_EQ(QelImToByte(empty).GetCSz(), 3);
    EXPECT_TRUE(Read(QelNormL1<QelLong>(empty)).empty());
    // Zero channels: an empty sum.
    const QelImage<QelReal> none(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 0, 1.0);
    EXPECT_EQ(Read(QelNorm(none)), (Reals{0, 0, 0}));
    EXPECT_EQ(Read(QelNormL1<QelReal>(none)), (Reals{0, 0, 0}));
}

}  // namespace
