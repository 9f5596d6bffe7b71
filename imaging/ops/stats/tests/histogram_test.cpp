#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/stats/histogram.h"
#include "imaging/testing/image_test_util.h"
#include "services/kernel/exception.h"

namespace {

using qel_test::Image;
using qel_test::PoolSize;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

using Box = std::vector<int>;

// Counts of a one-channel histogram along x, from its begin.
std::vector<QelLong> Counts(const QelImage<QelLong>& h) {
    return Read(h);
}

QelLong Total(const QelImage<QelLong>& h) {
    const auto counts = Read(h);
    return std::accumulate(counts.begin(), counts.end(), QelLong{0});
}

TEST(QelHistogram, ByteLevelsZeroAnd256IndexByValue) {
    const auto pixels = qel_test::Random<QelByte>(5000, 3);
    const QelImage<QelByte> image = Image<QelByte>(50, 100, 1, pixels);
    std::vector<QelLong> expected(256, 0);
    for (QelByte v : pixels) ++expected[v];
    for (unsigned levels : {0u, 256u}) {
        const QelImage<QelLong> h = QelHistogram(image, levels, QelByte{0}, QelByte{255});
        EXPECT_EQ(qel_test::Bounds(h.GetRoD()), (Box{0, 0, 0, 0, 255, 0, 0, 0}));
        EXPECT_EQ(Counts(h), expected);
    }
}

TEST(QelHistogram, ByteMappings) {
    // Offset from low: 10 levels over [50, 59].
    EXPECT_EQ(
        Counts(QelHistogram(Row<QelByte>({55, 0, 9, 50, 59, 60}), 10, QelByte{50}, QelByte{59})),
        (std::vector<QelLong>{1, 0, 0, 0, 0, 1, 0, 0, 0, 1}));
    // Scaled, truncated toward zero: 5 levels over [10, 19] (scale 4/9).
    EXPECT_EQ(Counts(QelHistogram(Row<QelByte>({8, 9, 10, 20, 21, 7, 22, 19}), 5, QelByte{10},
                                  QelByte{19})),
              (std::vector<QelLong>{3, 0, 0, 0, 3}));
    // The rounded scale puts 49 in level 0 of 2 levels over [0, 49].
    EXPECT_EQ(Counts(QelHistogram(Row<QelByte>({49, 48, 0}), 2, QelByte{0}, QelByte{49})),
              (std::vector<QelLong>{3, 0}));
    // low > high: the whole range.
    const QelImage<QelLong> whole =
        QelHistogram(Row<QelByte>({0, 255, 255}), 0, QelByte{200}, QelByte{100});
    EXPECT_EQ(qel_test::Bounds(whole.GetRoD()), (Box{0, 0, 0, 0, 255, 0, 0, 0}));
    EXPECT_EQ(whole(0, 0, 0, 0, 0), 1);
    EXPECT_EQ(whole(255, 0, 0, 0, 0), 2);
    // One level over a wider range: scale 0, every pixel in level 0.
    EXPECT_EQ(Counts(QelHistogram(Row<QelByte>({0, 100, 255}), 1, QelByte{10}, QelByte{20})),
              (std::vector<QelLong>{3}));
    // high = low: one level counts the pixels equal to it, more levels count nothing.
    EXPECT_EQ(Counts(QelHistogram(Row<QelByte>({7, 7, 8}), 1, QelByte{7}, QelByte{7})),
              (std::vector<QelLong>{2}));
    EXPECT_EQ(Counts(QelHistogram(Row<QelByte>({7, 7, 8}), 3, QelByte{7}, QelByte{7})),
              (std::vector<QelLong>{0, 0, 0}));
}

TEST(QelHistogram, ShortAndLongRanges) {
    const QelImage<QelLong> h =
        QelHistogram(Row<QelShort>({-10, -11, 0, 10, 11, 3}), 0, QelShort{-10}, QelShort{10});
    EXPECT_EQ(qel_test::Bounds(h.GetRoD()), (Box{-10, 0, 0, 0, 10, 0, 0, 0}));
    EXPECT_EQ(h(-10, 0, 0, 0, 0), 1);
    EXPECT_EQ(h(0, 0, 0, 0, 0), 1);
    EXPECT_EQ(h(3, 0, 0, 0, 0), 1);
    EXPECT_EQ(h(10, 0, 0, 0, 0), 1);
    EXPECT_EQ(
        qel_test::Bounds(QelHistogram(Row<QelShort>({1}), 0, QelShort{5}, QelShort{-5}).GetRoD()),
        (Box{-32768, 0, 0, 0, 32767, 0, 0, 0}));

    // Long offsets and spans beyond 2^31 are formed in 64 bits: 4 levels over
    // [-2,000,000,000, 2,000,000,000] (scale 3 / 4e9).
    EXPECT_EQ(Counts(QelHistogram(Row<QelLong>({-2000000000, 0, 1999999999, 2000000000, INT32_MIN}),
                                  4, QelLong{-2000000000}, QelLong{2000000000})),
              (std::vector<QelLong>{2, 1, 1, 1}));
    // One level per value over the whole long range starting at INT32_MIN.
    EXPECT_EQ(Counts(QelHistogram(Row<QelLong>({INT32_MIN, INT32_MIN + 2, 0}), 3,
                                  QelLong{INT32_MIN}, QelLong{INT32_MIN + 2})),
              (std::vector<QelLong>{1, 0, 1}));
}

TEST(QelHistogram, Doubles) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Counts(QelHistogram(Row<QelReal>({0.5, 1.0, -0.05, -0.2, 1.2, nan, INFINITY}), 11,
                                  0.0, 1.0)),
              (std::vector<QelLong>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    // One level: every finite value in level 0.
    EXPECT_EQ(Counts(QelHistogram(Row<QelReal>({-1e300, 3.0, 1e300, -INFINITY}), 1, 0.0, 1.0)),
              (std::vector<QelLong>{3}));
    // high = low counts nothing.
    EXPECT_EQ(Counts(QelHistogram(Row<QelReal>({2.0, 2.5}), 1, 2.0, 2.0)),
              (std::vector<QelLong>{0}));
    EXPECT_EQ(Counts(QelHistogram(Row<QelReal>({2.0, 2.5}), 4, 2.0, 2.0)),
              (std::vector<QelLong>{0, 0, 0, 0}));
    // Scaled coordinates beyond an int are outside.
    EXPECT_EQ(Counts(QelHistogram(Row<QelReal>({1e12, 0.5}), 3, 0.0, 1.0)),
              (std::vector<QelLong>{0, 1, 0}));
}

TEST(QelHistogram, SeveralChannels) {
    // Two channels, 4 levels over [0, 255]: (0, 255) lands in cell (0, 3).
    const QelImage<QelLong> h2 =
        QelHistogram(Image<QelByte>(2, 1, 2, {0, 128, 255, 64}), 4, QelByte{0}, QelByte{255});
    EXPECT_EQ(qel_test::Bounds(h2.GetRoD()), (Box{0, 0, 0, 0, 3, 3, 0, 0}));
    EXPECT_EQ(h2(0, 3, 0, 0, 0), 1);
    EXPECT_EQ(h2(1, 0, 0, 0, 0), 1);
    EXPECT_EQ(Total(h2), 2);
    // Three channels, 8 levels: channel 2 picks z.
    const QelImage<QelLong> h3 =
        QelHistogram(Image<QelByte>(1, 1, 3, {0, 40, 255}), 8, QelByte{0}, QelByte{255});
    EXPECT_EQ(qel_test::Bounds(h3.GetRoD()), (Box{0, 0, 0, 0, 7, 7, 7, 0}));
    EXPECT_EQ(h3(0, 1, 7, 0, 0), 1);
    // Four channels of short, levels 0: the histogram spans the range on each axis.
    const QelImage<QelLong> h4 =
        QelHistogram(Image<QelShort>(1, 1, 4, {-1, 0, 1, 2}), 0, QelShort{-1}, QelShort{2});
    EXPECT_EQ(qel_test::Bounds(h4.GetRoD()), (Box{-1, -1, -1, -1, 2, 2, 2, 2}));
    EXPECT_EQ(h4.GetCSz(), 1);
    EXPECT_EQ(h4(-1, 0, 1, 2, 0), 1);
    // A pixel outside on one axis is not counted at all.
    EXPECT_EQ(Total(QelHistogram(Image<QelReal>(1, 1, 2, {0.5, 7.0}), 2, 0.0, 1.0)), 0);
}

TEST(QelHistogram, Refusals) {
    const QelImage<QelByte> five(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 5, QelByte{0});
    EXPECT_EQ(ThrownMessage([&] { QelHistogram(five, 4, QelByte{0}, QelByte{255}); }),
              "QelHistogram only allows images with 1,2,3, or 4 channels");
    EXPECT_EQ(ThrownMessage(
                  [&] { QelHistogram(QelImage<QelShort>(five), 4, QelShort{0}, QelShort{255}); }),
              "QelHistogram only allows images with 1,2,3, or 4 channels");
    EXPECT_EQ(
        ThrownMessage([&] { QelHistogram(QelImage<QelLong>(five), 4, QelLong{0}, QelLong{255}); }),
        "QelHistogram only allows images with 1,2,3, or 4 channels");
    EXPECT_EQ(ThrownMessage([&] { QelHistogram(QelImage<QelReal>(five), 4, 0.0, 255.0); }),
              "QelHistogram only allows images with 1,2,3 or 4 channels");
    EXPECT_EQ(ThrownMessage([] { QelHistogram(Row<QelLong>({1}), 4, QelLong{5}, QelLong{4}); }),
              "QelHistogram: Histogram too big");
    EXPECT_EQ(ThrownMessage([] { QelHistogram(Row<QelReal>({1}), 4, 5.0, 4.0); }),
              "QelHistogram: Histogram too big");
    EXPECT_EQ(ThrownMessage([] { QelHistogram(Row<QelReal>({1}), 0, 0.0, 1.0); }),
              "QelHistogram: Histogram with 0 level is not allowed");
    // Axis bounds beyond an int.
    EXPECT_EQ(
        ThrownMessage([] { QelHistogram(Row<QelByte>({1}), 3000000000u, QelByte{0}, QelByte{9}); }),
        "QelHistogram: Histogram too big");
    // Too many cells: the image model's out-of-memory failure.
    EXPECT_THROW(QelHistogram(Row<QelLong>({1}), 0, QelLong{-2000000000}, QelLong{2000000000}),
                 KvExcepOutOfMemory);
    EXPECT_THROW(QelHistogram(Image<QelByte>(1, 1, 4, {1, 2, 3, 4}), 0, QelByte{0}, QelByte{255}),
                 KvExcepOutOfMemory);
}

TEST(QelHistogram, EmptyImageGivesZeros) {
    const QelImage<QelLong> h = QelHistogram(QelImage<QelByte>(), 4, QelByte{0}, QelByte{255});
    EXPECT_EQ(Counts(h), (std::vector<QelLong>{0, 0, 0, 0}));
}

// The Part's mapping written out pixel by pixel, for a cross-check on random images.
template <class T>
std::vector<QelLong> Reference(const QelImage<T>& image, unsigned levels, T low, T high) {
    const int c = image.GetCSz();
    std::vector<std::vector<QelStoredPixel<T>>> planes;
    for (int k = 0; k < c; ++k) planes.push_back(Read(image.Channel(k)));
    const std::int64_t lo = std::is_floating_point_v<T> ? 0 : std::int64_t(low);
    const std::int64_t cells = levels ? levels : std::int64_t(high) - lo + 1;
    const bool exact =
        !std::is_floating_point_v<T> && std::int64_t(levels) == std::int64_t(high) - lo + 1;
    const double scale = double(levels - 1) / (double(high) - double(low));
    std::vector<QelLong> counts(static_cast<std::size_t>(std::pow(cells, c)), 0);
    for (std::size_t i = 0; i < planes[0].size(); ++i) {
        std::int64_t index = 0;
        bool inside = true;
        for (int k = c - 1; k >= 0; --k) {
            const T v = planes[k][i];
            std::int64_t level;
            if (levels == 0 || exact) {
                level = std::int64_t(v) - lo;
            } else {
                const double d = (std::is_floating_point_v<T> ? double(v) - double(low)
                                                              : double(std::int64_t(v) - lo)) *
                                 scale;
                inside = inside && d > -1 && d < double(cells);
                level = inside ? std::int64_t(d) : 0;
            }
            inside = inside && level >= 0 && level < cells;
            index = index * cells + level;
        }
        if (inside) ++counts[index];
    }
    return counts;
}

// Images of 72,000 pixels are counted in parts at 8 threads (bytes and shorts by value first);
// the smaller ones on the calling thread, shorts level by level.
template <class T>
void CrossCheck(int channels, unsigned levels, T low, T high, int h = 240) {
    const auto pixels = qel_test::Random<T>(300 * h * channels, levels + channels);
    std::vector<QelStoredPixel<T>> narrowed(pixels.begin(), pixels.end());
    // Integer values folded into a band a little wider than [low, high].
    if constexpr (!std::is_floating_point_v<T>) {
        const std::int64_t span = std::int64_t(high) - std::int64_t(low) + 7;
        for (auto& v : narrowed)
            v = static_cast<T>(std::int64_t(low) - 3 + (std::int64_t(v) % span + span) % span);
    }
    const QelImage<T> image = Image<T>(300, h, channels, narrowed, 3, -8);
    const auto expected = Reference(image, levels, low, high);
    for (int threads : {1, 8}) {
        const PoolSize pool(threads);
        EXPECT_EQ(Read(QelHistogram(image, levels, low, high)), expected)
            << channels << " channels, " << levels << " levels, " << threads << " threads";
    }
}

TEST(QelHistogram, RandomImagesAgainstTheMappingPixelByPixel) {
    CrossCheck<QelByte>(1, 256, 0, 255);
    CrossCheck<QelByte>(1, 7, 20, 230);
    CrossCheck<QelByte>(2, 16, 0, 255);
    CrossCheck<QelByte>(3, 5, 40, 90);
    CrossCheck<QelByte>(2, 0, 40, 50);
    CrossCheck<QelShort>(1, 0, -300, 300);
    CrossCheck<QelShort>(2, 9, -1000, 30000);
    CrossCheck<QelShort>(1, 601, -300, 300);
    CrossCheck<QelShort>(1, 50, -300, 300, 20);
    CrossCheck<QelLong>(1, 13, -2000000000, 2000000000);
    CrossCheck<QelLong>(2, 0, -20, 20);
    CrossCheck<QelReal>(1, 100, -500.0, 700.0);
    CrossCheck<QelReal>(2, 10, -1000.0, 1000.0);
}

}  // namespace
