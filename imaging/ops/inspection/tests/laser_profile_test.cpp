#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/inspection/laser_profile.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::NaN;
using qel_test::Read;
using qel_test::ThrownMessage;

constexpr double Unmeasured = -1e99;
constexpr double Kept = -7;  // what the output row holds before

// A profile of positions (row 0) and values (row 1) over columns x0 on.
QelImage<QelReal> Profile(const std::vector<double>& positions, const std::vector<double>& values,
                          int x0 = 0) {
    std::vector<double> pixels = positions;
    pixels.insert(pixels.end(), values.begin(), values.end());
    return qel_test::Image<QelReal>(static_cast<int>(positions.size()), 2, 1, pixels, x0, 0);
}

// Row 2 of a three-row output over x from x0 to x0 + width - 1, after drawing.
std::vector<double> Drawn(const QelImage<QelReal>& profile, double scale, int width = 8,
                          int x0 = 0) {
    QelImage<QelReal> output(QelRect{x0, 1, 0, 0, x0 + width - 1, 3, 0, 0}, 1, Kept);
    QelDrawLaserProfile(output, profile, scale, 2);
    // The other rows are never written.
    for (const int y : {1, 3})
        EXPECT_EQ(Read(output.Row(y)), std::vector<double>(width, Kept)) << y;
    return Read(output.Row(2));
}

TEST(DrawLaserProfile, Walks) {
    const double k = Kept;
    // Positions 0, 1, 2 at scale 0.5: pixels 0..2 and 2..4 interpolated, the last column one
    // pixel; later columns win on shared pixels.
    EXPECT_EQ(Drawn(Profile({0, 1, 2}, {10, 20, 40}), 0.5),
              (std::vector<double>{10, 15, 20, 30, 40, k, k, k}));
    // Decreasing positions fill the row from right to left, the same values.
    EXPECT_EQ(Drawn(Profile({2, 1, 0}, {40, 20, 10}), 0.5),
              (std::vector<double>{10, 15, 20, 30, 40, k, k, k}));
    // A column followed by an unmeasured one writes one pixel: round(1 / 0.5) = 2; the next
    // measured pair walks 6..7 and the last column writes 7 again.
    EXPECT_EQ(Drawn(Profile({1, Unmeasured, 3, 3.5}, {5, 6, 8, 9}), 0.5),
              (std::vector<double>{k, k, 5, k, k, k, 8, 9}));
    // Equal positions write the column's own value at their pixel (2: 0.15 x (1 / 0.1) + 0.5
    // is 2), which the last column's division (0.15 / 0.1 + 0.5 < 2) leaves alone.
    EXPECT_EQ(Drawn(Profile({0.15, 0.15}, {5, 9}), 0.1),
              (std::vector<double>{k, 9, 5, k, k, k, k, k}));
    // Columns at x = -3 on: the profile's own columns, whatever their numbers.
    EXPECT_EQ(Drawn(Profile({0, 1}, {10, 20}, -3), 0.5),
              (std::vector<double>{10, 15, 20, k, k, k, k, k}));
    // Positions below 0 round to their nearest pixel too: -2.75 to -3 and -0.75 to -1, on a
    // row from x = -4.
    EXPECT_EQ(Drawn(Profile({-2.75, -0.75}, {0, 16}), 1, 5, -4),
              (std::vector<double>{k, -2, 6, 16, k}));
}

TEST(DrawLaserProfile, RoundingOfEachBranch) {
    // 0.15 / 0.1 = 1.4999999999999998, while 0.15 x (1 / 0.1) = 1.5: the walk starts at pixel 2,
    // the lone column lands on pixel 1.
    const double k = Kept;
    EXPECT_EQ(Drawn(Profile({0.15, 0.35}, {1, 5}), 0.1)[1], k);
    EXPECT_EQ(Drawn(Profile({0.15, 0.35}, {1, 5}), 0.1)[2],
              1 + (2 * 0.1 - 0.15) / (0.35 - 0.15) * 4);
    EXPECT_EQ(Drawn(Profile({0.15}, {1}), 0.1), (std::vector<double>{k, 1, k, k, k, k, k, k}));
}

TEST(DrawLaserProfile, OutsideTheRegion) {
    const double k = Kept;
    // A walk across the whole row and beyond writes only the row's pixels 10..13.
    EXPECT_EQ(Drawn(Profile({-4, 60}, {-4, 60}), 1, 4, 10), (std::vector<double>{10, 11, 12, 13}));
    EXPECT_EQ(Drawn(Profile({40, 20}, {40, 20}), 1, 4, 10), (std::vector<double>(4, k)));
    EXPECT_EQ(Drawn(Profile({9, Unmeasured, 14}, {1, 0, 2}), 1, 4, 10),
              (std::vector<double>(4, k)));
    // A row, plane or frame outside the output's region: nothing is written.
    const QelImage<QelReal> profile = Profile({0, 4}, {0, 4});
    for (const QelRect& box : {QelRect{0, 0, 0, 0, 3, 1, 0, 0}, QelRect{0, 2, 1, 0, 3, 2, 1, 0},
                               QelRect{0, 2, 0, 1, 3, 2, 0, 1}}) {
        QelImage<QelReal> output(box, 1, Kept);
        QelDrawLaserProfile(output, profile, 1, 2);
        for (const double v : Read(output)) EXPECT_EQ(v, Kept);
    }
    // Only channel 0 is written.
    QelImage<QelReal> two(QelRect{0, 2, 0, 0, 3, 2, 0, 0}, 2, Kept);
    QelDrawLaserProfile(two, profile, 1, 2);
    EXPECT_EQ(Read(two), (std::vector<double>{0, 1, 2, 3, k, k, k, k}));
}

TEST(DrawLaserProfile, PositionsWithoutAPixel) {
    const double k = Kept;
    // NaN positions (they are not below -1e80) write nothing, nor does a walk towards one; a
    // NaN after a position makes it a lone column.
    EXPECT_EQ(Drawn(Profile({NaN, 3}, {1, 1}), 1), (std::vector<double>{k, k, k, 1, k, k, k, k}));
    EXPECT_EQ(Drawn(Profile({1, NaN}, {1, 1}), 1), (std::vector<double>{k, 1, k, k, k, k, k, k}));
    // Infinite and beyond int: the lone column is outside the row; a walk towards one fills the
    // rest of the row and stops there (a walk to pixel 1e300 would never end).
    EXPECT_EQ(Drawn(Profile({1e300}, {1}), 1), (std::vector<double>(8, k)));
    EXPECT_EQ(Drawn(Profile({qel_test::Inf}, {1}), 1), (std::vector<double>(8, k)));
    EXPECT_EQ(Drawn(Profile({2, qel_test::Inf}, {1, 1}), 1),
              (std::vector<double>{k, k, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(Drawn(Profile({5, 1e300}, {1, 1}), 1), (std::vector<double>{k, k, k, k, k, 1, 1, 1}));
    EXPECT_EQ(Drawn(Profile({5, 3e9}, {1, 1}), 1), (std::vector<double>{k, k, k, k, k, 1, 1, 1}));
    EXPECT_EQ(Drawn(Profile({-1e70, 2}, {1, 1}), 1), (std::vector<double>{1, 1, 1, k, k, k, k, k}));
    // Scale 0: every index infinite (or NaN at 0).
    EXPECT_EQ(Drawn(Profile({0, 1, 2}, {1, 1, 1}), 0), (std::vector<double>(8, k)));
}

TEST(DrawLaserProfile, ProfileRows) {
    QelImage<QelReal> output(QelRect{0, 0, 0, 0, 3, 0, 0, 0}, 1, Kept);
    const QelImage<QelReal> profile = Profile({0, 1}, {5, 6});
    for (const QelRect& box : {QelRect{0, 0, 0, 0, 1, 0, 0, 0}, QelRect{0, 1, 0, 0, 1, 1, 0, 0}})
        EXPECT_EQ(ThrownMessage([&] { QelDrawLaserProfile(output, profile.Cut(box), 1, 0); }),
                  "QelDrawLaserProfile: the profile needs rows 0 and 1");
    const QelImage<QelReal> planes(QelRect{0, 0, 1, 0, 1, 1, 1, 0}, 1, 0.0);
    EXPECT_EQ(ThrownMessage([&] { QelDrawLaserProfile(output, planes, 1, 0); }),
              "QelDrawLaserProfile: the profile needs rows 0 and 1");
    EXPECT_EQ(Read(output), std::vector<double>(4, Kept));
    // An empty profile draws nothing; a taller one reads only rows 0 and 1.
    QelDrawLaserProfile(output, QelImage<QelReal>(), 1, 0);
    EXPECT_EQ(Read(output), std::vector<double>(4, Kept));
    const QelImage<QelReal> tall =
        qel_test::Image<QelReal>(QelRect{0, -1, 0, 0, 1, 2, 0, 0}, 1, {9, 9, 0, 4, 5, 6, 9, 9});
    QelDrawLaserProfile(output, tall, 1, 0);
    EXPECT_EQ(Read(output), (std::vector<double>{5, 5.25, 5.5, 5.75}));
}

}  // namespace
