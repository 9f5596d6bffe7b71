/*
 * Tests QelSum, which folds every sample of an image's region into one value, and QelSumChannels,
 * which adds the channels of each pixel into a one-channel image over the same region. Integer
 * results are checked to wrap at 32 bits, shorts to sign-extend and bools to count true samples.
 * Real and complex sums, empty images and cuts of larger rasters are checked too.
 */
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/stats/sums.h"
#include "services/testing/pool_size.h"

namespace {

// One row; the values come channel by channel, as the image stores them.
template <class T>
QelImage<T> Row(const std::vector<T>& values, int channels = 1) {
    // Values come channel by channel, so their count must be a multiple of channels: six values in
    // three channels give w = 2, a row on x 0..1.
    const int w = static_cast<int>(values.size()) / channels;
    return QelImage<T>(QelRect{0, 0, 0, 0, w - 1, 0, 0, 0}, channels, values.data());
}

TEST(QelSum, IntegerSumsWrapAt32Bits) {
    // 16,843,010 x 255 = 2^32 + 254.
    const QelImage<QelByte> bright(QelRect{0, 0, 0, 0, 1684300, 9, 0, 0}, 1, QelByte{255});
    // The box is 1,684,301 x 10 pixels, the count in the comment above; only the low 32 bits, 254,
    // are kept.
    EXPECT_EQ((QelSum<QelLong, QelByte>(bright)), 254);
    // INT32_MAX + 1 wraps to INT32_MIN, and adding 5 gives the expected value.
    EXPECT_EQ((QelSum<QelLong, QelLong>(Row<QelLong>({INT32_MAX, 1, 5}))), INT32_MIN + 5);
    // Short values are sign-extended.
    EXPECT_EQ((QelSum<QelLong, QelShort>(Row<QelShort>({-3, 1}))), -2);
    // Bool pixels count the true samples of every channel.
    const bool flags[] = {true, false, true, true, false, true};
    // Three pixels of two channels; four of the six flags are true, and the channels are not kept
    // apart in the count.
    const QelImage<QelBool> mask(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 2, flags);
    EXPECT_EQ((QelSum<QelLong, QelBool>(mask)), 4);
}

TEST(QelSum, RealAndComplexSums) {
    EXPECT_EQ((QelSum<QelReal, QelReal>(QelImage<QelReal>())), 0.0);
    // Two channels of three pixels: 1.5 + 2 - 0.25 + 4 + 8 + 16 = 31.25, exact in binary, so
    // equality holds.
    EXPECT_EQ((QelSum<QelReal, QelReal>(Row<QelReal>({1.5, 2.0, -0.25, 4.0, 8.0, 16.0}, 3))),
              31.25);
    const QelComplex values[] = {{1, 2}, {3, -4}, {0.5, 0.25}};
    const QelImage<QelComplex> z(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 1, values);
    // (1 + 3 + 0.5, 2 - 4 + 0.25) = (4.5, -1.75).
    EXPECT_EQ((QelSum<QelComplex, QelComplex>(z)), QelComplex(4.5, -1.75));
    EXPECT_EQ((QelSum<QelLong, QelByte>(QelImage<QelByte>())), 0);
}

TEST(QelSum, OnlyTheRegionCounts) {
    QelImage<QelShort> big(QelRect{0, 0, 0, 0, 5, 5, 0, 0}, 2, QelShort{1000});
    big.Cut(QelRect{1, 1, 0, 0, 4, 4, 0, 0}).SetPixels(QelShort{-2});
    // The 4 x 4 cut of two channels holds 32 samples of -2, so -64; the 1000s of the frame must
    // not be counted.
    EXPECT_EQ((QelSum<QelLong, QelShort>(big.Cut(QelRect{1, 1, 0, 0, 4, 4, 0, 0}))), -64);
}

TEST(QelSumChannels, AddsTheChannelsOfEachPixel) {
    const PoolSize pool(4);
    // Channel 0 is {200, 0, 7}, channel 1 {100, 0, 8}, channel 2 {50, 0, 9}: pixel sums 350, 0 and
    // 24, and 350 needs the long result type.
    const std::vector<QelByte> rgb = {200, 0, 7, 100, 0, 8, 50, 0, 9};
    const QelImage<QelLong> sum = QelSumChannels<QelLong, QelByte>(Row(rgb, 3));
    EXPECT_EQ(sum.GetCSz(), 1);
    EXPECT_EQ(sum.GetRoD().Rect(), (QelRect{0, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(sum(0, 0, 0, 0, 0), 350);
    EXPECT_EQ(sum(1, 0, 0, 0, 0), 0);
    EXPECT_EQ(sum(2, 0, 0, 0, 0), 24);

    // One channel: the channel converted; two channels at the limit wrap.
    EXPECT_EQ((QelSumChannels<QelLong, QelShort>(Row<QelShort>({-7}))(0, 0, 0, 0, 0)), -7);
    // One pixel of two channels, INT32_MAX and 1, wraps to INT32_MIN.
    EXPECT_EQ((QelSumChannels<QelLong, QelLong>(Row<QelLong>({INT32_MAX, 1}, 2))(0, 0, 0, 0, 0)),
              INT32_MIN);
    // Channel 0 is {true, true}, channel 1 {false, true}, so pixel 0 counts 1 and pixel 1 counts
    // 2.
    const bool flags[] = {true, true, false, true};
    const QelImage<QelBool> mask(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 2, flags);
    const QelImage<QelLong> count = QelSumChannels<QelLong, QelBool>(mask);
    EXPECT_EQ(count(0, 0, 0, 0, 0), 1);
    EXPECT_EQ(count(1, 0, 0, 0, 0), 2);
    const QelImage<QelComplex> z =
        QelSumChannels<QelComplex, QelComplex>(Row<QelComplex>({{1, 1}, {2, -3}}, 2));
    EXPECT_EQ(z(0, 0, 0, 0, 0), QelComplex(3, -2));
}

TEST(QelSumChannels, ViewsAndEmptyImages) {
    // A region cut of a larger raster: the result's raster covers just the region.
    QelImage<QelReal> big(QelRect{0, 0, 0, 0, 63, 63, 0, 0}, 2, 1.0);
    big.Channel(1).SetPixels(0.5);
    const QelImage<QelReal> sum =
        QelSumChannels<QelReal, QelReal>(big.Cut(QelRect{10, 20, 0, 0, 40, 50, 0, 0}));
    // The cut spans x 10..40 and y 20..50, 31 pixels each way, not the 64 of the source raster.
    EXPECT_EQ(sum.GetRaster().GetXSz(), 31);
    EXPECT_EQ(sum.GetRaster().GetYSz(), 31);
    EXPECT_EQ((QelSum<QelReal, QelReal>(sum)), 31 * 31 * 1.5);

    // An empty input still gives a one-channel result whose region is empty.
    const QelImage<QelLong> none = QelSumChannels<QelLong, QelByte>(QelImage<QelByte>());
    EXPECT_TRUE(none.GetRoD().EmptyP());
    EXPECT_EQ(none.GetCSz(), 1);
}

}  // namespace
