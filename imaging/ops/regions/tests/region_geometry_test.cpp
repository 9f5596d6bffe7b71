/*
 * Checks the region geometry functions against hand-traced values on small images: the centre of
 * gravity for each pixel type, the region centre, width, height, rectangular hull, area and Feret
 * diameters. Masks are built by MaskOf over the 12 x 12 Box. Each test pins one rule: the centre
 * truncates toward zero, integer sums wrap at 32 bits, a total weight of 0 throws one message, an
 * empty region gives an inverted hull and -inf diameters, and hulls span all four axes and every
 * channel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/regions/region_geometry.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Image;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;
using Point = QelBasePoint<int>;

// Sets channel 0 true at each listed point and leaves every other pixel false, in every channel; a
// repeated point just sets the same pixel again.
QelImage<QelBool> MaskOf(const QelRect& box, const std::vector<Point>& on, int channels = 1) {
    QelImage<QelBool> mask(box, channels, false);
    for (const Point& p : on) mask(p, 0) = true;
    return mask;
}

// Begin and end are inclusive, so this box spans x and y 0..11, 12 x 12 pixels, on a single plane.
const QelRect Box{0, 0, 0, 0, 11, 11, 0, 0};

TEST(RegionGeometry, OnePixel) {
    const QelImage<QelBool> mask = MaskOf(Box, {{5, 7, 0, 0}});
    EXPECT_EQ(QelGravityCenter(mask), (Point{5, 7, 0, 0}));
    EXPECT_EQ(QelRegionGravityCenter(mask), (Point{5, 7, 0, 0}));
    // Width and height count pixels inclusively, end - begin + 1, so one pixel gives 1 and not 0.
    EXPECT_EQ(QelRegionWidth(mask), 1);
    EXPECT_EQ(QelRegionHeight(mask), 1);
    EXPECT_EQ(QelRegionRectHull(mask), (QelRect{5, 7, 0, 0, 5, 7, 0, 0}));
    EXPECT_EQ(QelRegionArea(mask), 1);
    // A single pixel has no extent in any direction, so each of the four requested diameters is 0.
    EXPECT_EQ(Read(QelRegionFeretDiameters(mask, 4)), (std::vector<double>(4, 0.0)));
}

TEST(RegionGeometry, RunAndColumn) {
    std::vector<Point> run, column;
    for (int i = 2; i <= 9; ++i) run.push_back({i, 4, 0, 0}), column.push_back({4, i, 0, 0});
    const QelImage<QelBool> r = MaskOf(Box, run), c = MaskOf(Box, column);
    EXPECT_EQ(QelRegionWidth(r), 8);
    EXPECT_EQ(QelRegionHeight(r), 1);
    EXPECT_EQ(QelRegionWidth(c), 1);
    EXPECT_EQ(QelRegionHeight(c), 8);
    EXPECT_EQ(QelRegionArea(r), 8);
    // Diameters are distances between pixel centres: the run spans x 2..9, so its diameter is 7
    // while its width is 8. The second direction is checked within a tolerance, as its projection
    // is only near 0.
    const std::vector<double> fr = Read(QelRegionFeretDiameters(r, 2));
    EXPECT_EQ(fr[0], 7.0);
    EXPECT_NEAR(fr[1], 0.0, 1e-14);
    const std::vector<double> fc = Read(QelRegionFeretDiameters(c, 2));
    EXPECT_EQ(fc[0], 0.0);
    EXPECT_NEAR(fc[1], 7.0, 1e-14);
    EXPECT_EQ(QelRegionGravityCenter(r), (Point{5, 4, 0, 0}));  // 44 / 8 truncated
}

TEST(RegionGeometry, CentreTruncatesTowardZero) {
    EXPECT_EQ(QelGravityCenter(Row<QelBool>({1, 1})).x, 0);
    // The pixels sit at x -2 and -1: -3 / 2 = -1.5 truncates to -1, not down to -2.
    EXPECT_EQ(QelGravityCenter(Image<QelBool>(2, 1, 1, {1, 1}, -2, 0)).x, -1);
    // Weights 3 at x 0 and 1 at x 4: 4 / 4.
    EXPECT_EQ(QelGravityCenter(Row<QelByte>({3, 0, 0, 0, 1})).x, 1);
    EXPECT_EQ(QelGravityCenter(Row<QelShort>({3, 0, 0, 0, 1})).x, 1);
    EXPECT_EQ(QelGravityCenter(Row<QelLong>({3, 0, 0, 0, 1})).x, 1);
    // Negative weights, and doubles: r = 1 / W, then r times each sum.
    EXPECT_EQ(QelGravityCenter(Row<QelLong>({0, 0, -4, 0, 0, 2})).x, -1);  // (-8 + 10) / -2
    EXPECT_EQ(QelGravityCenter(Row<QelReal>({0.5, 0, 0, 1.5})).x, 2);      // 0.5 x 4.5
    // Total weight 0.6 and weighted sum 0.8 give about 1.33, which truncates to 1.
    EXPECT_EQ(QelGravityCenter(Row<QelReal>({0.1, 0.2, 0.3})).x, 1);
    // Every channel counts at its pixel's position.
    EXPECT_EQ(QelGravityCenter(Row<QelBool>({1, 0, 0, 0, 0, 1}, 2)).x, 1);  // (0 + 2) / 2
    // The origin 3, 9 carries through: only the pixel at y 10 has weight, so the centre is that
    // pixel.
    EXPECT_EQ(QelGravityCenter(Image<QelByte>(1, 2, 1, {0, 5}, 3, 9)), (Point{3, 10, 0, 0}));
}

TEST(RegionGeometry, CentreWrapsAndNeverDividesByZero) {
    // Integer sums wrap at 32 bits: the weight 2^31 is -2^31 and the sum 5 x 2^30 is 2^30, so
    // x is 0 (wide sums would give 2).
    EXPECT_EQ(QelGravityCenter(Row<QelLong>({0, 0, 1 << 30, 1 << 30})).x, 0);
    // -2^31 / -1 wraps instead of faulting.
    EXPECT_EQ(QelGravityCenter(Row<QelLong>({INT32_MAX, INT32_MIN})).x, INT32_MIN);
    // The same message comes for an empty image, for a region with no true pixel, and for weights
    // that cancel, such as 2 and -2 or 1.5 and -1.5.
    const char* none = "QelGravityCenter: Centre of gravity undefined for a total weight of 0";
    EXPECT_EQ(ThrownMessage([] { QelGravityCenter(QelImage<QelBool>()); }), none);
    EXPECT_EQ(ThrownMessage([] { QelRegionGravityCenter(Row<QelBool>({0, 0})); }), none);
    EXPECT_EQ(ThrownMessage([] { QelGravityCenter(Row<QelShort>({2, 0, -2})); }), none);
    EXPECT_EQ(ThrownMessage([] { QelGravityCenter(Row<QelReal>({1.5, -1.5})); }), none);
    EXPECT_EQ(ThrownMessage([] { QelGravityCenter(Row<QelByte>({0, 0, 0})); }), none);
}

TEST(RegionGeometry, NothingTrue) {
    const QelImage<QelBool> none = MaskOf(QelRect{2, 3, 0, 0, 8, 9, 0, 0}, {});
    EXPECT_EQ(QelRegionWidth(none), 0);
    EXPECT_EQ(QelRegionHeight(none), 0);
    EXPECT_EQ(QelRegionArea(none), 0);
    // The untouched box: begin End + 1, end Begin.
    EXPECT_EQ(QelRegionRectHull(none), (QelRect{9, 10, 1, 1, 2, 3, 0, 0}));
    // A default image gives begin 1 and end 0 on every axis.
    EXPECT_EQ(QelRegionRectHull(QelImage<QelBool>()), (QelRect{1, 1, 1, 1, 0, 0, 0, 0}));
    const double inf = std::numeric_limits<double>::infinity();
    // With no pixel, every diameter is -inf, one per requested direction.
    EXPECT_EQ(Read(QelRegionFeretDiameters(none, 3)), (std::vector<double>(3, -inf)));
    // A direction count of zero or below gives an empty image, whatever the mask holds.
    EXPECT_TRUE(QelRegionFeretDiameters(none, 0).GetRoD().EmptyP());
    EXPECT_TRUE(QelRegionFeretDiameters(MaskOf(Box, {{1, 1, 0, 0}}), -2).GetRoD().EmptyP());
}

TEST(RegionGeometry, HullOverEveryAxisAndChannel) {
    QelImage<QelBool> mask(QelRect{0, 0, 0, 0, 5, 5, 3, 2}, 2, false);
    mask(1, 4, 2, 0, 0) = true;
    mask(3, 2, 0, 1, 1) = true;
    // The hull joins both channels' pixels over x, y, z and t, so one pixel per channel still
    // yields a 3 x 3 x 3 x 2 box.
    EXPECT_EQ(QelRegionRectHull(mask), (QelRect{1, 2, 0, 0, 3, 4, 2, 1}));
    EXPECT_EQ(QelRegionArea(mask), 2);
    EXPECT_EQ(QelRegionWidth(mask), 3);
    EXPECT_EQ(QelRegionHeight(mask), 3);
    // The centre is the mean of the two pixels on each axis, with t (0 + 1) / 2 truncated to 0.
    EXPECT_EQ(QelGravityCenter(mask), (Point{2, 3, 1, 0}));
}

TEST(RegionGeometry, FeretOfASquareDiagonal) {
    // A 3 x 3 square: 2 along the axes, 2 sqrt 2 along the diagonals.
    std::vector<Point> square;
    for (int y = 4; y <= 6; ++y)
        for (int x = 1; x <= 3; ++x) square.push_back({x, y, 0, 0});
    // Four directions put the axes at entries 0 and 2 and the diagonals at 1 and 3. Only entry 0
    // is compared exactly; the others are checked within a tolerance.
    const std::vector<double> f = Read(QelRegionFeretDiameters(MaskOf(Box, square), 4));
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0], 2.0);
    EXPECT_NEAR(f[1], 2 * std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(f[2], 2.0, 1e-12);
    EXPECT_NEAR(f[3], 2 * std::sqrt(2.0), 1e-12);
}

}  // namespace
