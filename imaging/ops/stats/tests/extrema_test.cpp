/*
 * Checks QelMax, QelMin and QelMinMax over pixel types, channel counts, views, empty images, NaN
 * and pool sizes. With a larger pool the region is cut into parts, as the comments below describe.
 * The answers must still equal those of a plain scan over every channel of the region. An empty
 * region throws, and NaN pixels are skipped, so only an all-NaN image gives NaN.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/stats/extrema.h"
#include "imaging/testing/image_test_util.h"
#include "services/kernel/exception.h"
#include "services/kernel/task.h"

namespace {

using qel_test::PoolSize;
using qel_test::Row;

TEST(QelExtremes, SmallRegionsAndManyParts) {
    const PoolSize pool(8);
    // 2 x 2: no axis reaches 8, so part 0 alone holds the pixels.
    const QelByte square[] = {7, 3, 9, 5};
    const QelImage<QelByte> a(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 1, square);
    EXPECT_EQ(QelMax(a), 9);
    EXPECT_EQ(QelMin(a), 3);
    // One row of 100: cut along x, every part holds pixels; the extremes lie in the last and
    // the first parts.
    std::vector<QelShort> row(100);
    for (int x = 0; x < 100; ++x) row[x] = static_cast<QelShort>(x % 10);
    // 300 near the end and -300 near the start, over a background of 0..9, put the extremes in the
    // outer parts only.
    row[97] = 300, row[4] = -300;
    QelShort lo = 0, hi = 0;
    QelMinMax(Row<QelShort>(row), lo, hi);
    EXPECT_EQ(lo, -300);
    EXPECT_EQ(hi, 300);
}

TEST(QelExtremes, OrderOfEachPixelType) {
    EXPECT_EQ(QelMax(Row<QelShort>({-5, -2})), -2);
    EXPECT_EQ(QelMin(Row<QelShort>({-5, -2})), -5);
    // QelByte orders as unsigned, so 200 is the larger value.
    EXPECT_EQ(QelMax(Row<QelByte>({200, 10})), 200);
    EXPECT_EQ(QelMin(Row<QelByte>({200, 10})), 10);
    EXPECT_EQ(QelMax(Row<QelLong>({INT32_MIN, -1, INT32_MAX})), INT32_MAX);
    EXPECT_EQ(QelMin(Row<QelLong>({INT32_MIN, -1, INT32_MAX})), INT32_MIN);
    EXPECT_EQ(QelMin(Row<QelReal>({0.5, -1e300, 2.0})), -1e300);

    // For bools, max is true when any pixel is true, and min is true only when all pixels are.
    const bool oneTrue[] = {false, true, false};
    const bool allTrue[] = {true, true, true};
    const QelImage<QelBool> one(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 1, oneTrue);
    const QelImage<QelBool> all(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 1, allTrue);
    EXPECT_TRUE(QelMax(one));
    EXPECT_FALSE(QelMin(one));
    EXPECT_TRUE(QelMax(all));
    EXPECT_TRUE(QelMin(all));

    QelSReal lo = 0, hi = 0;
    QelMinMax(QelImage<QelSReal>(QelRect{0, 0, 0, 0, 4, 3, 0, 0}, 2, 1.5f), lo, hi);
    EXPECT_EQ(lo, 1.5f);
    EXPECT_EQ(hi, 1.5f);
}

TEST(QelExtremes, EveryChannelAndOnlyTheRegion) {
    // The largest value lies in channel 2 only.
    std::vector<QelLong> values(3 * 6, 1);
    // Channels are planes of six values, indexed c * 6 + x. So 42 is in channel 2 at x 4, and -7
    // is in channel 1 at x 0.
    values[2 * 6 + 4] = 42;
    values[1 * 6 + 0] = -7;
    EXPECT_EQ(QelMax(Row<QelLong>(values, 3)), 42);
    EXPECT_EQ(QelMin(Row<QelLong>(values, 3)), -7);

    // A view whose region is smaller than its raster: the frame does not count.
    QelImage<QelByte> big(QelRect{0, 0, 0, 0, 9, 9, 0, 0}, 1, QelByte{50});
    // Both corners lie outside the cut 1..8, so a read of the whole raster would give 255 and 0.
    big(0, 0, 0, 0, 0) = 255;
    big(9, 9, 0, 0, 0) = 0;
    const QelImage<QelByte> inner = big.Cut(QelRect{1, 1, 0, 0, 8, 8, 0, 0});
    EXPECT_EQ(QelMax(inner), 50);
    EXPECT_EQ(QelMin(inner), 50);
}

TEST(QelExtremes, EmptyImagesThrowAndLeaveTheReferences) {
    const QelImage<QelByte> empty;
    EXPECT_EQ(ThrownMessage([&] { QelMax(empty); }), "QelMax:Valor indefinido por imagen vacia");
    EXPECT_EQ(ThrownMessage([] { QelMin(QelImage<QelReal>()); }),
              "QelMin:Valor indefinido por imagen vacia");
    QelShort lo = 11, hi = 22;
    EXPECT_EQ(
        ThrownMessage([&] {
            // An end x of -1 before a begin of 0 leaves the region empty, despite the fill value.
            QelMinMax(QelImage<QelShort>(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 1, QelShort{0}), lo, hi);
        }),
        "QelMinMax:Valor indefinido por imagen vacia");
    // The throw leaves both references at their earlier values.
    EXPECT_EQ(lo, 11);
    EXPECT_EQ(hi, 22);
}

TEST(QelExtremes, NaNPixelsAreIgnored) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<QelSReal> values(40, 2.0f);
    // NaN sits at the first pixel, a middle pixel and the last pixel, so it must be skipped at
    // either end and inside.
    values[0] = nan, values[17] = nan, values[39] = nan;
    values[5] = -3.0f, values[33] = 8.0f;
    QelSReal lo = 0, hi = 0;
    QelMinMax(Row<QelSReal>(values), lo, hi);
    EXPECT_EQ(lo, -3.0f);
    EXPECT_EQ(hi, 8.0f);
    // Infinities are numbers.
    EXPECT_EQ(QelMax(Row<QelReal>({1.0, HUGE_VAL})), HUGE_VAL);
    // Nothing but NaN: no number to give.
    EXPECT_TRUE(std::isnan(QelMax(Row<QelReal>({NAN, NAN, NAN}))));
    EXPECT_TRUE(std::isnan(QelMin(Row<QelSReal>({nan}))));
}

// Random images of several shapes and pool sizes against the standard algorithms; row lengths
// around the vector width exercise the lane and tail paths.
template <class T>
void CrossCheck(std::mt19937& rng) {
    using Dist = std::conditional_t<std::is_floating_point_v<T>, std::uniform_real_distribution<T>,
                                    std::uniform_int_distribution<long long>>;
    // Halving each bound keeps their difference within max(), which uniform_real_distribution
    // needs. For QelByte the values fall in 0..127.
    Dist dist(std::numeric_limits<T>::lowest() / 2, std::numeric_limits<T>::max() / 2);
    for (const int threads : {1, 3, 8}) {
        const PoolSize pool(threads);
        for (const int w : {1, 7, 16, 33, 70}) {
            // Widths 1, 7, 16, 33 and 70 give heights 2, 3, 2, 4, 1 and channel counts 2, 2, 2, 1,
            // 2.
            const int h = 1 + w % 5, channels = 1 + w % 3;
            std::vector<T> values(static_cast<std::size_t>(w) * h * channels);
            for (T& v : values) v = static_cast<T>(dist(rng));
            // The box begins at (-3, 2) and holds exactly w x h pixels per channel, so the whole
            // buffer lies inside the region.
            const QelImage<T> image(QelRect{-3, 2, 0, 0, w - 4, h + 1, 0, 0}, channels,
                                    values.data());
            const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
            T min{}, max{};
            QelMinMax(image, min, max);
            EXPECT_EQ(min, *lo) << w << " wide, " << threads << " threads";
            EXPECT_EQ(max, *hi) << w << " wide, " << threads << " threads";
            EXPECT_EQ(QelMax(image), *hi);
            EXPECT_EQ(QelMin(image), *lo);
        }
    }
}

TEST(QelExtremes, AgreeWithTheStandardAlgorithms) {
    // One generator with a fixed seed, shared in order, gives each type its own repeatable values.
    std::mt19937 rng(5);
    CrossCheck<QelByte>(rng);
    CrossCheck<QelShort>(rng);
    CrossCheck<QelLong>(rng);
    CrossCheck<QelSReal>(rng);
    CrossCheck<QelReal>(rng);
}

}  // namespace
