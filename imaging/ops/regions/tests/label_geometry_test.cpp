/*
 * Tests the per-label geometry measures: QelRegionMeasures2D's seven channels, area, coordinate
 * sums and extents along x, y, z and t, gravity centre, and Feret diameters at evenly spaced
 * angles. Each result has one pixel per label, from the smallest positive label to the largest.
 * Absent labels take fixed values that the cases spell out. Hand-worked cases cover gaps in the
 * label range, one-pixel labels and images without positive labels. A random multi-channel
 * four-dimensional image is checked against a plain loop under several pool sizes. A death test
 * expects a huge largest label to end in the library's out-of-memory exit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/regions/frontier_stats.h"
#include "imaging/ops/regions/label_geometry.h"
#include "imaging/ops/regions/region_moments.h"
#include "imaging/ops/watershed/tests/spot_test_util.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Bounds;
using qel_test::Image;
using qel_test::PoolSize;
using qel_test::Read;
using Longs = std::vector<QelLong>;
using Doubles = std::vector<double>;

constexpr double Inf = std::numeric_limits<double>::infinity();

// Labels 3 and 5 on a region (2, 1)-(7, 4): label 4 does not occur.
QelImage<QelLong> ThreeAndFive() {
    // The region starts at (2, 1), so label 3 covers (3, 2), (4, 2) and (3, 3), and label 5 sits
    // at (6, 3). The -2 in the corner is not a label.
    return Image<QelLong>(6, 4, 1, {0, 0, 0, 0, 0, 0,  //
                                    0, 3, 3, 0, 0, 0,  //
                                    0, 3, 0, 0, 5, 0,  //
                                    0, 0, 0, 0, 0, -2},
                          2, 1);
}

TEST(LabelGeometry, RangeAndLabelsThatDoNotOccur) {
    const QelImage<QelLong> labels = ThreeAndFive();
    // Bounds gives begin x, y, z, t and then end x, y, z, t: one pixel per label 3..5 along x.
    const std::vector<int> range{3, 0, 0, 0, 5, 0, 0, 0};
    const QelImage<QelLong> m = QelRegionMeasures2D(labels);
    EXPECT_EQ(Bounds(m.GetRoD()), range);
    EXPECT_EQ(m.GetCSz(), 7);
    // Channel by channel: smallest x, y, largest x, y, count, sums.
    EXPECT_EQ(Read(m), (Longs{3, 7, 6, 2, 4, 3, 4, 2, 6, 3, 1, 3, 3, 0, 1, 10, 0, 6, 7, 0, 3}));
    EXPECT_EQ(Read(QelRegionArea(labels)), (Longs{3, 0, 1}));
    EXPECT_EQ(Read(QelRegionSumX(labels)), (Longs{10, 0, 6}));
    EXPECT_EQ(Read(QelRegionSumY(labels)), (Longs{7, 0, 3}));
    EXPECT_EQ(Read(QelRegionSumZ(labels)), (Longs{0, 0, 0}));
    // The extent is largest minus smallest: label 3 gives 4 - 3 = 1. The absent label and the
    // one-pixel label give 0.
    EXPECT_EQ(Read(QelRegionSizeX(labels)), (Longs{1, 0, 0}));
    EXPECT_EQ(Read(QelRegionSizeY(labels)), (Longs{1, 0, 0}));
    EXPECT_EQ(Read(QelRegionSizeT(labels)), (Longs{0, 0, 0}));
    const QelImage<QelReal> g = QelRegionGravityCenter(labels);
    EXPECT_EQ(Bounds(g.GetRoD()), range);
    // Four channels hold the mean x, y, z and t. Label 3 gets 10 / 3 and 7 / 3, and absent label 4
    // gets 0.
    EXPECT_EQ(Read(g), (Doubles{10.0 / 3, 0, 6, 7.0 / 3, 0, 3, 0, 0, 0, 0, 0, 0}));
    const QelImage<QelReal> f = QelRegionFeretDiameters(labels, 2);
    // The second argument sets the number of angles, which runs along y.
    EXPECT_EQ(Bounds(f.GetRoD()), (std::vector<int>{3, 0, 0, 0, 5, 1, 0, 0}));
    const Doubles fv = Read(f);
    // At angle 0, label 3 projects onto x 3..4, a width of 1. Absent label 4 gets hi - lo = -Inf -
    // Inf = -Inf.
    EXPECT_EQ(fv[0], 1.0);
    EXPECT_EQ(fv[1], -Inf);
    EXPECT_EQ(fv[2], 0.0);
    // At angle pi / 2 the projection is close to -y, which spans 2..3. cos(pi / 2) is not exactly
    // 0 in doubles, hence NEAR.
    EXPECT_NEAR(fv[3], 1.0, 1e-15);
    EXPECT_EQ(fv[4], -Inf);
}

TEST(LabelGeometry, RangeOfPartsWithoutLabels) {
    // Labels 5 and 7 in the last rows only: the parts above them hold none.
    QelImage<QelLong> labels(QelRect{0, 0, 0, 0, 9, 39, 0, 0}, 1, QelLong{0});
    // Labels 5 and 7 are placed in the last rows of a 10 x 40 image.
    labels(2, 37, 0, 0, 0) = 5;
    labels(3, 39, 0, 0, 0) = 7;
    for (const int threads : {1, 8}) {
        PoolSize pool(threads);
        const QelImage<QelLong> m = QelRegionMeasures2D(labels);
        EXPECT_EQ(Bounds(m.GetRoD()), (std::vector<int>{5, 0, 0, 0, 7, 0, 0, 0}));
        // Absent label 6 keeps the image's end (9, 39) as smallest and its begin (0, 0) as
        // largest, whatever the thread count.
        EXPECT_EQ(Read(m),
                  (Longs{2, 9, 3, 37, 39, 39, 2, 0, 3, 37, 0, 39, 1, 0, 1, 2, 0, 3, 37, 0, 39}));
    }
}

TEST(LabelGeometry, OnePixelLabel) {
    QelImage<QelLong> labels(QelRect{0, 0, 0, 0, 9, 9, 0, 0}, 1, QelLong{0});
    labels(4, 6, 0, 0, 0) = 1;
    // A single pixel at (4, 6): bounding box (4, 6)-(4, 6), count 1 and sums 4 and 6.
    EXPECT_EQ(Read(QelRegionMeasures2D(labels)), (Longs{4, 6, 4, 6, 1, 4, 6}));
    EXPECT_EQ(Read(QelRegionGravityCenter(labels)), (Doubles{4.0, 6.0, 0.0, 0.0}));
    EXPECT_EQ(Read(QelRegionSizeX(labels)), (Longs{0}));
    // Three Feret angles, each 0 wide for one pixel.
    EXPECT_EQ(Read(QelRegionFeretDiameters(labels, 3)), (Doubles{0, 0, 0}));
    // A run from x 2 to 9: size 7 along x.
    for (int x = 2; x <= 9; ++x) labels(x, 1, 0, 0, 0) = 2;
    // x runs 2..9, so the extent is 9 - 2 = 7, not the run's 8 pixels; Feret at angle 0 agrees.
    EXPECT_EQ(Read(QelRegionSizeX(labels)), (Longs{0, 7}));
    EXPECT_EQ(Read(QelRegionFeretDiameters(labels, 1)), (Doubles{0, 7}));
}

TEST(LabelGeometry, NoPositiveLabelGivesEmptyImages) {
    // All zeros, all -1 in two channels, and a default image: none of them holds a positive label.
    for (const QelImage<QelLong>& labels :
         {QelImage<QelLong>(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 1, QelLong{0}),
          QelImage<QelLong>(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 2, QelLong{-1}),
          QelImage<QelLong>()}) {
        EXPECT_TRUE(QelRegionGravityCenter(labels).GetRoD().EmptyP());
        EXPECT_TRUE(QelRegionMeasures2D(labels).GetRoD().EmptyP());
        EXPECT_TRUE(QelRegionSizeY(labels).GetRoD().EmptyP());
        EXPECT_TRUE(QelRegionSumT(labels).GetRoD().EmptyP());
        EXPECT_TRUE(QelRegionArea(labels).GetRoD().EmptyP());
        EXPECT_TRUE(QelRegionFeretDiameters(labels, 4).GetRoD().EmptyP());
    }
    // Zero angles give an empty result even though the labels are valid.
    EXPECT_TRUE(QelRegionFeretDiameters(ThreeAndFive(), 0).GetRoD().EmptyP());
}

// Every measure of random label images (two channels, two planes, two frames) against a plain
// per-label loop over the pixels.
TEST(LabelGeometry, MatchesAPlainLoopOnRandomLabels) {
    std::mt19937 gen(11);
    // Rows wide enough for the measures' 64-pixel steps, and one long run across them.
    const QelRect box{-70, 5, 0, 2, 75, 17, 1, 3};
    const int channels = 2;
    QelImage<QelLong> labels(box, channels, QelLong{0});
    for (int c = 0; c < channels; ++c)
        for (int t = box.BeginT; t <= box.EndT; ++t)
            for (int z = box.BeginZ; z <= box.EndZ; ++z)
                for (int y = box.BeginY; y <= box.EndY; ++y)
                    for (int x = box.BeginX; x <= box.EndX; ++x)
                        labels(x, y, z, t, c) = QelLong(gen() % 14) - 3;  // -3..10
    // The label-7 run at y 9, z 1, t 3 of channel 1 spans x -60..70.
    for (int x = -60; x <= 70; ++x) labels(x, 9, 1, 3, 1) = 7;
    // Holds count, coordinate sums, smallest and largest x, y, z and t, and every (x, y) for the
    // Feret projection.
    struct Record {
        std::int64_t n = 0, sum[4] = {0, 0, 0, 0};
        int lo[4] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
        int hi[4] = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
        std::vector<std::pair<int, int>> xy;
    };
    // Ordered by label. Both channels feed the same record for a given label.
    std::map<QelLong, Record> ref;
    for (int c = 0; c < channels; ++c)
        for (int t = box.BeginT; t <= box.EndT; ++t)
            for (int z = box.BeginZ; z <= box.EndZ; ++z)
                for (int y = box.BeginY; y <= box.EndY; ++y)
                    for (int x = box.BeginX; x <= box.EndX; ++x) {
                        const QelLong l = labels(x, y, z, t, c);
                        if (l <= 0) continue;
                        Record& r = ref[l];
                        const int v[4] = {x, y, z, t};
                        ++r.n;
                        for (int a = 0; a < 4; ++a) {
                            r.sum[a] += v[a];
                            r.lo[a] = std::min(r.lo[a], v[a]);
                            r.hi[a] = std::max(r.hi[a], v[a]);
                        }
                        r.xy.emplace_back(x, y);
                    }
    // The test checks that the random draw produced labels 1 and 10.
    ASSERT_EQ(ref.begin()->first, 1);
    ASSERT_EQ(ref.rbegin()->first, 10);

    // Measured in parts and merged, or in one sweep.
    for (const int threads : {1, 3, 8}) {
        PoolSize pool(threads);
        const QelImage<QelLong> m = QelRegionMeasures2D(labels);
        EXPECT_EQ(Bounds(m.GetRoD()), (std::vector<int>{1, 0, 0, 0, 10, 0, 0, 0}));
        for (const auto& [l, r] : ref) {
            // Listed in the seven channels' order: smallest x, y, largest x, y, count, sum x, sum
            // y.
            const Longs measures{r.lo[0],      r.lo[1],           r.hi[0],          r.hi[1],
                                 QelLong(r.n), QelLong(r.sum[0]), QelLong(r.sum[1])};
            for (int c = 0; c < 7; ++c)
                EXPECT_EQ(m(l, 0, 0, 0, c), measures[c]) << threads << " " << l << " " << c;
        }
    }
    const QelImage<QelReal> g = QelRegionGravityCenter(labels);
    const QelImage<QelLong> area = QelRegionArea(labels);
    const QelImage<QelLong> sums[4] = {QelRegionSumX(labels), QelRegionSumY(labels),
                                       QelRegionSumZ(labels), QelRegionSumT(labels)};
    const QelImage<QelLong> sizes[4] = {QelRegionSizeX(labels), QelRegionSizeY(labels),
                                        QelRegionSizeZ(labels), QelRegionSizeT(labels)};
    const int n = 5;
    const QelImage<QelReal> feret = QelRegionFeretDiameters(labels, n);
    for (const auto& [l, r] : ref) {
        EXPECT_EQ(area(l, 0, 0, 0, 0), r.n) << l;
        for (int a = 0; a < 4; ++a) {
            EXPECT_EQ(sums[a](l, 0, 0, 0, 0), r.sum[a]) << l << " " << a;
            EXPECT_EQ(sizes[a](l, 0, 0, 0, 0), r.hi[a] - r.lo[a]) << l << " " << a;
            // Exact equality: the expectation divides the same sums in double.
            EXPECT_EQ(g(l, 0, 0, 0, a), double(r.sum[a]) / double(r.n)) << l << " " << a;
        }
        for (int k = 0; k < n; ++k) {
            // Angle k uses k * pi / n. The diameter is the spread of x cos - y sin over the
            // label's pixels, and z and t do not enter.
            const double angle = k * (3.141592653589793 / n);
            double lo = Inf, hi = -Inf;
            for (const auto& [x, y] : r.xy) {
                const double p = x * std::cos(angle) - y * std::sin(angle);
                lo = std::min(lo, p);
                hi = std::max(hi, p);
            }
            EXPECT_EQ(feret(l, k, 0, 0, 0), hi - lo) << l << " " << k;
        }
    }
}

// Labels 1 and 2147483647 ask for per-label tables of 2^31 entries: under an address-space limit
// every measure ends in the library's out-of-memory exception, not the standard library's.
TEST(QelRegionMeasuresDeathTest, TheLargestLabelIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Skipped under the address and thread sanitizers.
    GTEST_SKIP() << "the sanitizers map more than the limit leaves";
#endif
    // The threadsafe style re-runs the test binary for each death test's child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The per-label tables run from label 1 to 2147483647.
    const QelImage<QelLong> labels = Image<QelLong>(2, 1, 1, {1, 2147483647});
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"Area", [&] { QelRegionArea(labels); }},
        {"SizeX", [&] { QelRegionSizeX(labels); }},
        {"SizeY", [&] { QelRegionSizeY(labels); }},
        {"SizeZ", [&] { QelRegionSizeZ(labels); }},
        {"SizeT", [&] { QelRegionSizeT(labels); }},
        {"SumX", [&] { QelRegionSumX(labels); }},
        {"SumY", [&] { QelRegionSumY(labels); }},
        {"SumZ", [&] { QelRegionSumZ(labels); }},
        {"SumT", [&] { QelRegionSumT(labels); }},
        {"GravityCenter", [&] { QelRegionGravityCenter(labels); }},
        {"Circularity", [&] { QelRegionCircularity(labels); }},
        {"Elongation", [&] { QelRegionElongation(labels); }},
        {"CenteredMoment", [&] { QelRegionCenteredMoment(labels, 2, 0); }},
        {"ExtFrontierMean", [&] { QelRegionExtFrontierMean<QelLong>(labels, labels, QelCon4); }},
    };
    // Each measure is expected to end the process with exit code 3 under
    // spot_test::ExitByOutOfMemory.
    for (const auto& [name, call] : calls)
        EXPECT_EXIT(spot_test::ExitByOutOfMemory(call), testing::ExitedWithCode(3), "") << name;
}

}  // namespace
