#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/stats/moments.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Image;
using qel_test::Row;

TEST(QelMean, SmallImages) {
    EXPECT_EQ(QelMean(Image<QelByte>(2, 2, 1, {1, 2, 3, 4})), 2.5);
    // Two channels: every sample of both counts.
    EXPECT_EQ(QelMean(Image<QelByte>(2, 1, 2, {1, 2, 3, 10})), 4.0);
    EXPECT_EQ(QelMean(Row<QelShort>({-7, 1})), -3.0);
    EXPECT_EQ(QelMean(Row<QelLong>({INT32_MAX, INT32_MAX})), double(INT32_MAX));
    EXPECT_EQ(QelMean(Row<QelReal>({0.5, 1.5, 4.0})), 2.0);
}

TEST(QelStdDeviationVariance, SmallImages) {
    EXPECT_EQ(QelStdDeviation(Row<QelByte>({0, 2})), 1.0);
    EXPECT_EQ(QelVariance(Row<QelByte>({0, 2})), 1.0);
    EXPECT_EQ(QelStdDeviation(Row<QelReal>({1.0, 3.0})), 1.0);
    EXPECT_EQ(QelVariance(Row<QelReal>({1.0, 3.0})), 1.0);
    // Signed samples: S1 = 0.
    EXPECT_EQ(QelStdDeviation(Row<QelShort>({-1, 1})), 1.0);
    EXPECT_EQ(QelVariance(Row<QelShort>({-1, 1})), 1.0);
    EXPECT_EQ(QelStdDeviation(Row<QelLong>({-5, 5, -5, 5})), 5.0);
    // Constant images: the clamp absorbs rounding; the square of S1 = 1,280,000 is exact.
    const QelImage<QelByte> grey(QelRect{0, 0, 0, 0, 99, 99, 0, 0}, 1, QelByte{128});
    EXPECT_EQ(QelVariance(grey), 0.0);
    EXPECT_EQ(QelStdDeviation(grey), 0.0);
    EXPECT_EQ(QelStdDeviation(QelImage<QelReal>(QelRect{0, 0, 0, 0, 6, 4, 0, 0}, 3, 0.75)), 0.0);
}

TEST(QelStdDeviationVariance, IntegerSumsDoNotWrap) {
    // 8,421,505 samples of 255 add up past 2^31 - 1: a 32-bit sum wrapped and gave a huge
    // deviation.
    const QelImage<QelByte> bright(QelRect{0, 0, 0, 0, 8421504, 0, 0, 0}, 1, QelByte{255});
    EXPECT_EQ(QelStdDeviation(bright), 0.0);
    EXPECT_NEAR(QelVariance(bright), 0.0, 1e-3);
    EXPECT_EQ(QelMean(bright), 255.0);
    // Long samples whose sum passes 2^31 (every product below is exact in double).
    EXPECT_EQ(QelStdDeviation(Row<QelLong>({1500000000, 1500000000})), 0.0);
}

TEST(QelMeanDeviationVariance, EmptyImagesGiveNaN) {
    const QelImage<QelByte> none;
    const QelImage<QelReal> emptyBox(QelRect{0, 0, 0, 0, -1, 5, 0, 0}, 1, 0.0);
    EXPECT_TRUE(std::isnan(QelMean(none)));
    EXPECT_TRUE(std::isnan(QelStdDeviation(none)));
    EXPECT_TRUE(std::isnan(QelVariance(none)));
    EXPECT_TRUE(std::isnan(QelMean(emptyBox)));
    EXPECT_TRUE(std::isnan(QelStdDeviation(emptyBox)));
    EXPECT_TRUE(std::isnan(QelVariance(emptyBox)));
}

// The statistics over views (a shifted box, a cut, one channel of several) against plain sums of
// the same samples in double.
template <class T>
void CheckAgainstPlainSums() {
    const auto pixels = qel_test::Random<T>(37 * 23 * 3, 11);
    const QelImage<T> image = Image<T>(37, 23, 3, pixels, -5, 4);
    const QelImage<T> views[] = {image, image.Channel(1),
                                 image.Cut(QelRect{0, 6, 0, 0, 30, 20, 0, 0}),
                                 image.Channels(1, 2)};
    for (const QelImage<T>& view : views) {
        long double s1 = 0, s2 = 0;
        std::size_t n = 0;
        for (T v : qel_test::Read(view)) s1 += v, s2 += (long double)v * v, ++n;
        const long double mean = s1 / n;
        const long double variance = s2 / n - mean * mean;
        const double scale = std::is_floating_point_v<T> ? 1.0 : double(s2 / n);
        EXPECT_NEAR(QelMean(view), double(mean), 1e-12 * (1 + std::fabs(double(mean))));
        EXPECT_NEAR(QelVariance(view), double(variance), 1e-9 * scale);
        EXPECT_NEAR(QelStdDeviation(view), std::sqrt(double(variance)), 1e-6 * std::sqrt(scale));
    }
}

// Large images are summed in bands of rows on the pool and the rows added in order: the same bits
// as one sweep on the calling thread.
template <class T>
void CheckPoolSizes() {
    const auto pixels = qel_test::Random<T>(700 * 200 * 2, 5);
    const QelImage<T> image = Image<T>(700, 200, 2, pixels, 9, -30);
    double mean[2], deviation[2], variance[2];
    for (int i = 0; i < 2; ++i) {
        const qel_test::PoolSize pool(i == 0 ? 1 : 8);
        mean[i] = QelMean(image), deviation[i] = QelStdDeviation(image),
        variance[i] = QelVariance(image);
    }
    EXPECT_EQ(mean[0], mean[1]);
    EXPECT_EQ(deviation[0], deviation[1]);
    EXPECT_EQ(variance[0], variance[1]);
    long double s1 = 0;
    for (T v : qel_test::Read(image)) s1 += v;
    EXPECT_NEAR(mean[1], double(s1 / pixels.size()),
                1e-9 * (1 + std::fabs(double(s1 / pixels.size()))));
}

TEST(QelMeanDeviationVariance, SameBitsOnAnyPool) {
    CheckPoolSizes<QelByte>();
    CheckPoolSizes<QelShort>();
    CheckPoolSizes<QelLong>();
    CheckPoolSizes<QelReal>();
}

TEST(QelMeanDeviationVariance, ViewsOfEveryPixelType) {
    CheckAgainstPlainSums<QelByte>();
    CheckAgainstPlainSums<QelShort>();
    CheckAgainstPlainSums<QelLong>();
    CheckAgainstPlainSums<QelReal>();
}

QelImage<QelBool> OneTrue(const QelRect& box, int x, int y, int z = 0, int t = 0) {
    QelImage<QelBool> image(box, 1, false);
    image(x, y, z, t, 0) = true;
    return image;
}

TEST(QelMoment, PowersOfOneTruePixel) {
    const QelRect box{0, 0, 0, 0, 5, 4, 0, 0};
    const QelImage<QelBool> at32 = OneTrue(box, 3, 2);
    EXPECT_EQ(QelMoment(at32, 2, 1, 0, 0), 18.0);
    EXPECT_EQ(QelMoment(at32, 1, 1, 0, 0, 1.0, 1.0, 0.0, 0.0), 2.0);
    EXPECT_EQ(QelMoment(at32, 0, 0, 0, 0), 1.0);
    // 0^0 = 1 on every axis.
    EXPECT_EQ(QelMoment(OneTrue(box, 0, 0), 0, 0, 0, 0), 1.0);
    EXPECT_EQ(QelMoment(OneTrue(box, 0, 0), 0, 0, 0, 0, 0.0, 0.0, 0.0, 0.0), 1.0);
    EXPECT_EQ(QelMoment(OneTrue(box, 0, 3), 1, 0, 0, 0), 0.0);
    // z and t powers.
    const QelRect volume{0, 0, 0, 0, 2, 2, 3, 2};
    EXPECT_EQ(QelMoment(OneTrue(volume, 1, 2, 3, 2), 1, 1, 2, 3), 1.0 * 2 * 9 * 8);
    EXPECT_EQ(QelMoment(OneTrue(volume, 1, 2, 3, 2), 0, 0, 1, 1, 0, 0, 1.5, 0.5), 1.5 * 1.5);
    // The plain form multiplies in 32 bits and wraps: 70000^2 = 4,900,000,000 = 605,032,704
    // modulo 2^32; the centred form works in double.
    const QelImage<QelBool> far = OneTrue(QelRect{69999, 0, 0, 0, 70001, 0, 0, 0}, 70000, 0);
    EXPECT_EQ(QelMoment(far, 2, 0, 0, 0), 605032704.0);
    EXPECT_EQ(QelMoment(far, 2, 0, 0, 0, 0, 0, 0, 0), 4.9e9);
}

TEST(QelMoment, CountsTrueSamplesOfEveryChannel) {
    // 3 x 1, two channels: channel 0 true at x = 0 and 2, channel 1 true at x = 2.
    const QelImage<QelBool> image = Image<QelBool>(3, 1, 2, {1, 0, 1, 0, 0, 1});
    EXPECT_EQ(QelMoment(image, 0, 0, 0, 0), 3.0);
    EXPECT_EQ(QelMoment(image, 1, 0, 0, 0), 4.0);
    // About x = 1: dx steps by 1 for every sample, true or not, in each channel's run.
    EXPECT_EQ(QelMoment(image, 1, 0, 0, 0, 1.0, 0, 0, 0), 1.0);
    EXPECT_EQ(QelMoment(image, 2, 0, 0, 0, 1.0, 0, 0, 0), 3.0);
    EXPECT_EQ(QelMoment(QelImage<QelBool>(), 0, 0, 0, 0), 0.0);
    EXPECT_EQ(QelMoment(QelImage<QelBool>(), 0, 0, 0, 0, 1, 1, 1, 1), 0.0);
}

}  // namespace
