/*
 * Tests the four QelRegionExtFrontier statistics: Sum, Mean, Min and Max. For each positive label,
 * they combine the values of pixels outside that label that have a pixel of the label at one of
 * the connectivity's steps. The result is one row with one pixel per label, from the smallest
 * positive label to the largest. A pixel counts once per label however many neighbours join it to
 * that label, and a pixel between two regions counts for both. Labels without a frontier keep an
 * initial value. The cases also cover boolean values, added channels, 32-bit wrap, refusals, and a
 * random comparison with a coordinate-based reference.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/regions/frontier_stats.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Bounds;
using qel_test::Image;
using qel_test::Pixels;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;
using Longs = std::vector<QelLong>;
using Reals = std::vector<double>;

// Region 1 on the left, region 2 on the right, a background column between them.
const QelImage<QelLong>& TwoRegions() {
    // Built once on first call; the static keeps the reference valid for every test.
    static const auto labels = Image<QelLong>(5, 3, 1,
                                              {1, 1, 0, 2, 2,  //
                                               1, 1, 0, 2, 2,  //
                                               1, 0, 0, 0, 2});
    return labels;
}
const QelImage<QelByte>& Values() {
    static const auto values = Image<QelByte>(5, 3, 1,
                                              {1, 2, 10, 3, 4,  //
                                               5, 6, 20, 7, 8,  //
                                               9, 40, 30, 50, 60});
    return values;
}

TEST(QelRegionExtFrontier, BackgroundBetweenTwoRegionsCountsForBoth) {
    // Under the 4 neighbours: region 1's frontier is 10, 20, 40; region 2's 10, 20, 50.
    EXPECT_EQ(Read(QelRegionExtFrontierSum<QelLong>(TwoRegions(), Values(), QelCon4)),
              (Longs{70, 80}));
    // Region 1: (10 + 20 + 40) / 3. Region 2: (10 + 20 + 50) / 3.
    EXPECT_EQ(Read(QelRegionExtFrontierMean(TwoRegions(), Values(), QelCon4)),
              (Reals{70.0 / 3, 80.0 / 3}));
    EXPECT_EQ(Read(QelRegionExtFrontierMin(TwoRegions(), Values(), QelCon4)),
              (Pixels<QelByte>{10, 10}));
    EXPECT_EQ(Read(QelRegionExtFrontierMax(TwoRegions(), Values(), QelCon4)),
              (Pixels<QelByte>{40, 50}));
    // Under the 8, the background pixel 40 touches region 1 through three neighbours and counts
    // once; 30 now touches both.
    EXPECT_EQ(Read(QelRegionExtFrontierSum<QelLong>(TwoRegions(), Values(), QelCon8)),
              (Longs{100, 110}));
    // Region 1's frontier under the 8 is 10, 20, 40 and 30, giving 100 / 4 = 25. Region 2's is 10,
    // 20, 30 and 50, giving 110 / 4 = 27.5.
    EXPECT_EQ(Read(QelRegionExtFrontierMean(TwoRegions(), Values(), QelCon8)), (Reals{25.0, 27.5}));
}

TEST(QelRegionExtFrontier, PixelsOfAnotherRegionBelongToTheFrontier) {
    // The own pixel may carry another positive label. Region 1's frontier is the label-2 pixel at
    // x = 2 (value -3), and region 2's is the label-1 pixel at x = 1 (value -2).
    const auto labels = Row<QelLong>({1, 1, 2, 2});
    const auto values = Row<QelShort>({-1, -2, -3, -4});
    EXPECT_EQ(Read(QelRegionExtFrontierSum<QelLong>(labels, values, QelCon4)), (Longs{-3, -2}));
    EXPECT_EQ(Read(QelRegionExtFrontierMax(labels, values, QelCon4)), (Pixels<QelShort>{-3, -2}));
}

TEST(QelRegionExtFrontier, LabelsWithoutFrontierKeepTheInitialValue) {
    // Labels 2 and 5 only; 3 and 4 do not occur.
    const auto labels = Row<QelLong>({2, 0, 5});
    const auto values = Row<QelReal>({1.5, 2.5, 3.5});
    const QelImage<QelReal> mean = QelRegionExtFrontierMean(labels, values, QelCon4);
    // The range runs from label 2 to label 5, so the row spans x 2..5, including labels 3 and 4,
    // which do not occur.
    EXPECT_EQ(Bounds(mean.GetRoD()), (std::vector<int>{2, 0, 0, 0, 5, 0, 0, 0}));
    // The background pixel (value 2.5) touches both 2 and 5. The absent labels 3 and 4 keep 0 in
    // the mean and the sum.
    EXPECT_EQ(Read(mean), (Reals{2.5, 0, 0, 2.5}));
    EXPECT_EQ(Read(QelRegionExtFrontierSum<QelReal>(labels, values, QelCon4)),
              (Reals{2.5, 0, 0, 2.5}));
    // For real values, Min starts at the largest double and Max at its negative; absent labels
    // keep these values.
    const double big = std::numeric_limits<double>::max();
    EXPECT_EQ(Read(QelRegionExtFrontierMin(labels, values, QelCon4)), (Reals{2.5, big, big, 2.5}));
    EXPECT_EQ(Read(QelRegionExtFrontierMax(labels, values, QelCon4)),
              (Reals{2.5, -big, -big, 2.5}));
    // One region over the whole working region: no frontier at all.
    const auto whole = Row<QelLong>({3, 3, 3});
    // For QelLong values, Min's initial value is 2147483647. For QelByte values, Max's initial
    // value is 0.
    EXPECT_EQ(Read(QelRegionExtFrontierMin(whole, Row<QelLong>({1, 2, 3}), QelCon8)),
              (Longs{2147483647}));
    EXPECT_EQ(Read(QelRegionExtFrontierMax(whole, Row<QelByte>({1, 2, 3}), QelCon8)),
              (Pixels<QelByte>{0}));
}

TEST(QelRegionExtFrontier, BoolValuesCountAndCombine) {
    const auto labels = Row<QelLong>({0, 1, 0, 2, 0});
    const auto values = Row<QelBool>({1, 0, 0, 0, 1});
    // Region 1's frontier holds x = 0 (true) and x = 2 (false), and region 2's holds x = 2 (false)
    // and x = 4 (true). Each sum is 1, each mean 0.5, each min false and each max true.
    EXPECT_EQ(Read(QelRegionExtFrontierSum<QelLong>(labels, values, QelCon4)), (Longs{1, 1}));
    EXPECT_EQ(Read(QelRegionExtFrontierMean(labels, values, QelCon4)), (Reals{0.5, 0.5}));
    EXPECT_EQ(Read(QelRegionExtFrontierMin(labels, values, QelCon4)), (Pixels<QelBool>{0, 0}));
    EXPECT_EQ(Read(QelRegionExtFrontierMax(labels, values, QelCon4)), (Pixels<QelBool>{1, 1}));
}

TEST(QelRegionExtFrontier, OnlyTheWorkingRegionIsSeenAndChannelsAdd) {
    // Labels 1 and 4 lie beyond the values (x = 1..3): they set the range, nobody sees them.
    const auto labels = Row<QelLong>({1, 2, 0, 3, 4});
    // The trailing 1 places the values at x = 1..3, which becomes the working region.
    const auto values = Image<QelLong>(3, 1, 1, {5, 6, 7}, 1);
    // In x 1..3, the 0 at x = 2 (value 6) touches label 2 at x = 1 and label 3 at x = 3. No pixel
    // at x = 1..3 touches labels 1 or 4.
    EXPECT_EQ(Read(QelRegionExtFrontierSum<QelLong>(labels, values, QelCon4)), (Longs{0, 6, 6, 0}));
    // Two equal channels: twice the sum, the same mean.
    const auto labels2 = Row<QelLong>({1, 0, 2, 1, 0, 2}, 2);
    const auto values2 = Row<QelByte>({1, 7, 3, 1, 7, 3}, 2);
    // Each channel holds labels 1 0 2 over values 1 7 3. The 7 is both regions' frontier in each
    // channel: sum 7 + 7 = 14, mean 14 / 2 = 7.
    EXPECT_EQ(Read(QelRegionExtFrontierSum<QelLong>(labels2, values2, QelCon4)), (Longs{14, 14}));
    EXPECT_EQ(Read(QelRegionExtFrontierMean(labels2, values2, QelCon4)), (Reals{7, 7}));
}

TEST(QelRegionExtFrontier, SumsWrapAt32Bits) {
    const auto labels = Row<QelLong>({0, 1, 0});
    const auto values = Row<QelLong>({2000000000, 0, 2000000000});
    // 2 * 2,000,000,000 = 4,000,000,000, and 4,000,000,000 - 2^32 = -294,967,296.
    EXPECT_EQ(Read(QelRegionExtFrontierSum<QelLong>(labels, values, QelCon4)), (Longs{-294967296}));
}

TEST(QelRegionExtFrontier, RefusalsInOrder) {
    const auto labels = Row<QelLong>({1, 0});
    const auto values = Row<QelByte>({1, 2});
    const auto twoChannels = Row<QelByte>({1, 2}, 2);
    const auto noOrigin = Image<QelBool>(QelRect{1, 0, 0, 0, 1, 0, 0, 0}, 1, {1});
    const auto twoPlanes = Image<QelBool>(1, 1, 2, {1, 1});
    const auto falseOnly = Image<QelBool>(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 1, {0, 0, 0});
    // Each entry pairs a function's name with a call, so that each refusal's message prefix is
    // checked for all four functions.
    const std::vector<std::pair<
        std::string, std::function<void(const QelImage<QelByte>&, const QelImage<QelBool>&)>>>
        families{
            {"QelRegionExtFrontierSum",
             [&](auto& v, auto& c) { QelRegionExtFrontierSum<QelLong>(labels, v, c); }},
            {"QelRegionExtFrontierMean",
             [&](auto& v, auto& c) { QelRegionExtFrontierMean(labels, v, c); }},
            {"QelRegionExtFrontierMin",
             [&](auto& v, auto& c) { QelRegionExtFrontierMin(labels, v, c); }},
            {"QelRegionExtFrontierMax",
             [&](auto& v, auto& c) { QelRegionExtFrontierMax(labels, v, c); }},
        };
    for (const auto& [name, call] : families) {
        // The channel mismatch is reported before the connectivity's dimensions are checked, even
        // with noOrigin.
        EXPECT_EQ(ThrownMessage([&] { call(twoChannels, noOrigin); }),
                  name + ": Images with different number of channels are not allowed");
        // noOrigin spans x = 1 only, and twoPlanes has two channels. Both get the same dimensions
        // message.
        EXPECT_EQ(ThrownMessage([&] { call(values, noOrigin); }),
                  name + ": Dimensions of the connectivity image are not allowed");
        EXPECT_EQ(ThrownMessage([&] { call(values, twoPlanes); }),
                  name + ": Dimensions of the connectivity image are not allowed");
        // falseOnly covers the origin but holds no true pixel.
        EXPECT_EQ(ThrownMessage([&] { call(values, falseOnly); }),
                  "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener "
                  "como mínimo un pixel");
        EXPECT_EQ(ThrownMessage([&] {
                      // Values at x = 5..6 do not overlap the labels at x = 0..1.
                      call(Image<QelByte>(2, 1, 1, {1, 2}, 5), QelCon4);
                  }),
                  "QelRaster: It is not allowed create a framed raster with an empty RoD");
    }
    // No positive label: an empty image, before the connectivity's pixels are looked at.
    const auto none = Row<QelLong>({0, -1});
    // Labels 0 and -1 give an empty label range. The call returns at once, before either the
    // false-only connectivity or the empty overlap raises anything.
    EXPECT_TRUE(QelRegionExtFrontierMean(none, values, falseOnly).GetRoD().EmptyP());
    EXPECT_TRUE(QelRegionExtFrontierMin(none, Image<QelByte>(2, 1, 1, {1, 2}, 5), falseOnly)
                    .GetRoD()
                    .EmptyP());
}

// Random labels under a one-sided connectivity against a plain reference: each pixel's set of
// neighbouring labels, found by coordinates.
TEST(QelRegionExtFrontier, RandomAgainstCoordinates) {
    const int w = 23, h = 17;
    std::mt19937 gen(3);
    Longs labels(std::size_t(w) * h);
    // The labels range from -1 to 4.
    for (QelLong& l : labels) l = QelLong(gen() % 6) - 1;
    const Pixels<QelShort> values = qel_test::Random<QelShort>(labels.size(), 4);
    // The connectivity spans x -1..2 and y -2..0, with true pixels at (-1, -2), (2, -2), (0, -1),
    // (-1, 0) and (2, 0). Every step has dy <= 0, and the origin is not among them.
    const auto connectivity = Image<QelBool>(QelRect{-1, -2, 0, 0, 2, 0, 0, 0}, 1,
                                             {1, 0, 0, 1,  //
                                              0, 1, 0, 0,  //
                                              1, 0, 0, 1});
    const auto l = Image<QelLong>(w, h, 1, labels);
    const auto v = Image<QelShort>(w, h, 1, values);
    // Statistics for label b sit at index b - 1. Sums use 64 bits; count is the number of frontier
    // pixels for the mean.
    std::vector<std::int64_t> sum(5, 0);
    std::vector<int> count(5, 0);
    // 32767 is the largest QelShort value.
    std::vector<QelShort> mn(5, 32767);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QelLong own = labels[y * w + x];
            // A set, so a label met through several steps adds the pixel's value once.
            std::set<QelLong> seen;
            for (int dy = -2; dy <= 0; ++dy)
                for (int dx = -1; dx <= 2; ++dx) {
                    const int qx = x + dx, qy = y + dy;
                    // Because dy <= 0, qy can never reach h, so the bottom edge needs no test.
                    if (!connectivity.GetPixel(dx, dy, 0, 0, 0) || qx < 0 || qx >= w || qy < 0)
                        continue;
                    const QelLong b = labels[qy * w + qx];
                    // Only positive labels that differ from the pixel's own label take the pixel
                    // as frontier.
                    if (b >= 1 && b != own) seen.insert(b);
                }
            for (const QelLong b : seen) {
                const QelShort value = values[y * w + x];
                sum[b - 1] += value;
                ++count[b - 1];
                mn[b - 1] = std::min(mn[b - 1], value);
            }
        }
    const auto gotSum = Read(QelRegionExtFrontierSum<QelLong>(l, v, connectivity));
    const auto gotMean = Read(QelRegionExtFrontierMean(l, v, connectivity));
    const auto gotMin = Read(QelRegionExtFrontierMin(l, v, connectivity));
    // Four pixels, for labels 1..4: with this seed each of them occurs.
    ASSERT_EQ(gotSum.size(), 4u);
    for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(gotSum[b], sum[b]);
        EXPECT_NEAR(gotMean[b], double(sum[b]) / count[b], 1e-9);
        EXPECT_EQ(gotMin[b], mn[b]);
    }
}

}  // namespace
