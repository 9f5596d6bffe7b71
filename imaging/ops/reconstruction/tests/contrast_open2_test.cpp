#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/reconstruction/contrast_open2.h"
#include "imaging/ops/reconstruction/tests/line_connectivity.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Bounds;
using qel_test::Image;
using qel_test::Line;
using qel_test::Pixels;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

template <class T>
Pixels<QelLong> Open(const QelImage<T>& image, const QelImage<QelReal>& gradient,
                     double minGradient, const QelImage<QelBool>& con = Line()) {
    return Read(QelOpeningAreaMaxContrast2<T>(image, gradient, 0, minGradient, con));
}

template <class T>
Pixels<QelLong> OpenRow(const Pixels<T>& image, const Pixels<QelReal>& gradient,
                        double minGradient) {
    return Open(Row<T>(image), Row<QelReal>(gradient), minGradient);
}

// (10, 5, 8, 3, 1): the seeds x = 0 and x = 2 meet at level 5 in a merge node whose perimeter,
// measured at level 3, is x = 0 alone; its children are seed 2, then seed 1.
template <class T>
void ExpectTwoPeaks() {
    const Pixels<T> image{10, 5, 8, 3, 1};
    struct Case {
        Pixels<QelReal> gradient;
        double minGradient;
        Pixels<QelLong> labels;
    } cases[] = {
        // The merge node's 4 is not beaten below it: painted at or above level 5.
        {{4, 0, 1, 0, 0}, 2, {1, 1, 1, 0, 0}},
        // Seed 2's 6 beats it: the walk goes down, seed 2 first.
        {{4, 0, 6, 0, 0}, 2, {2, 0, 1, 0, 0}},
        // Below the threshold: nothing, and nothing below it is looked at.
        {{4, 0, 1, 0, 0}, 5, {0, 0, 0, 0, 0}},
        // A tie goes to the node above.
        {{4, 0, 4, 0, 0}, 2, {1, 1, 1, 0, 0}},
        // The gradient off the perimeter counts for nothing.
        {{4, 9, 1, 9, 9}, 2, {1, 1, 1, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpenRow<T>(image, c.gradient, c.minGradient), c.labels)
            << c.gradient[2] << " " << c.minGradient;
}

TEST(QelOpeningAreaMaxContrast2, TwoPeaksEveryType) {
    ExpectTwoPeaks<QelByte>();
    ExpectTwoPeaks<QelShort>();
    ExpectTwoPeaks<QelLong>();
    ExpectTwoPeaks<QelReal>();
}

// Four peaks: x = 1 and x = 5 make two merge nodes at level 5, which x = 3 then joins at that
// same level into one node with the four seeds as children (2, 1, 4, 3). Kept apart, the
// second merge node would come first and seeds 4 and 3 would be painted first.
TEST(QelOpeningAreaMaxContrast2, NodesMadeAtOneLevelBecomeOne) {
    EXPECT_EQ(OpenRow<QelByte>({9, 5, 9, 5, 9, 5, 9}, {10, 0, 20, 0, 30, 0, 40}, 1),
              (Pixels<QelLong>{2, 0, 1, 0, 4, 0, 3}));
}

// One seed covers a constant image; its perimeter is the pixels next to the region border.
TEST(QelOpeningAreaMaxContrast2, ConstantImagePaintedByItsBorder) {
    const QelImage<QelShort> flat = Image<QelShort>(4, 3, 1, Pixels<QelShort>(12, 7));
    const QelImage<QelReal> gradient =
        Image<QelReal>(4, 3, 1, {2, 2, 2, 2, 2, 100, 100, 2, 2, 2, 2, 2});
    EXPECT_EQ(Open(flat, gradient, 2, QelCon4), Pixels<QelLong>(12, 1));
    EXPECT_EQ(Open(flat, gradient, 2.5, QelCon4), Pixels<QelLong>(12, 0));
}

// The result lives on the intersection of the two regions, x = 2..6. The image's x = 0, 1 lie
// outside it: read, x = 1 would keep x = 2 from being a regional maximum.
TEST(QelOpeningAreaMaxContrast2, WorksOnTheIntersection) {
    const QelImage<QelByte> image = Row<QelByte>({200, 50, 10, 5, 8, 3, 1});
    const QelImage<QelReal> gradient =
        Image<QelReal>(8, 1, 1, {4, 0, 1, 0, 0, 1e9, 1e9, 1e9}, 2, 0);
    const QelImage<QelLong> labels = QelOpeningAreaMaxContrast2(image, gradient, 0, 2, Line());
    EXPECT_EQ(Bounds(labels.GetRoD()),
              Bounds(Image<QelByte>(5, 1, 1, {0, 0, 0, 0, 0}, 2).GetRoD()));
    EXPECT_EQ(Read(labels), (Pixels<QelLong>{1, 1, 1, 0, 0}));
}

// 280 neighbours, x - 140 .. x + 140, over a peak at x = 150 falling to both sides: a region
// pixel keeps a neighbour in no region until the region is 281 wide, so every pixel of the
// growing region stays on its perimeter. The mean over it never beats the seed's own 1 (the
// gradient is 1 over x = 140..160, 49 at x = 90 and 210, 0 elsewhere), so only the seed is
// painted. Counted in bytes, pixels would leave the perimeter after 256 neighbours had been
// flooded and the region of radius 60 would win.
TEST(QelOpeningAreaMaxContrast2, ManyNeighboursCounted) {
    const int n = 301;
    Pixels<QelShort> image(n);
    Pixels<QelReal> gradient(n, 0);
    for (int x = 0; x < n; ++x) {
        image[x] = static_cast<QelShort>(2000 - 2 * std::abs(x - 150) + (x > 150));
        if (std::abs(x - 150) <= 10) gradient[x] = 1;
    }
    gradient[90] = gradient[210] = 49;
    Pixels<QelBool> con(281, 1);
    con[140] = 0;
    Pixels<QelLong> want(n, 0);
    want[150] = 1;
    EXPECT_EQ(Open(Row<QelShort>(image), Row<QelReal>(gradient), 0.5,
                   Image<QelBool>(281, 1, 1, con, -140)),
              want);
}

TEST(QelOpeningAreaMaxContrast2, NonFiniteValuesEnd) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(OpenRow<QelReal>({7, nan, 3, inf, nan, 1}, {1, 1, 1, 1, 1, 1}, 0).size(), 6u);
    EXPECT_EQ(OpenRow<QelReal>({7, 1, 3, 2, 9, 1}, {nan, 1, inf, 1, nan, -inf}, 0).size(), 6u);
}

TEST(QelOpeningAreaMaxContrast2, Refusals) {
    const QelImage<QelBool> away = Image<QelBool>(2, 2, 1, {1, 1, 1, 1}, 1, 1);
    const QelImage<QelBool> two = Image<QelBool>(3, 1, 2, {1, 0, 1, 1, 0, 1}, -1, 0);
    const QelImage<QelBool> none = Image<QelBool>(3, 1, 1, {0, 0, 0}, -1, 0);
    const std::string shape =
        "QelOpeningAreaMaxContrast2: Dimensions of the connectivity image are not allowed";
    const QelImage<QelByte> oneChannel = Row<QelByte>({1, 2});
    const QelImage<QelByte> twoChannels = Image<QelByte>(2, 1, 2, {1, 2, 3, 4});
    const QelImage<QelReal> gradient = Row<QelReal>({1, 2});
    const QelImage<QelReal> gradient2 = Image<QelReal>(2, 1, 2, {1, 2, 3, 4});
    auto open = [](const QelImage<QelByte>& image, const QelImage<QelReal>& g,
                   const QelImage<QelBool>& con) {
        QelOpeningAreaMaxContrast2(image, g, 0, 0, con);
    };
    EXPECT_EQ(ThrownMessage([&] { open(twoChannels, gradient, away); }), shape);
    EXPECT_EQ(ThrownMessage([&] { open(twoChannels, gradient, two); }), shape);
    EXPECT_EQ(ThrownMessage([&] { open(twoChannels, gradient, Line()); }),
              "QelOpeningAreaMaxContrast2: Different number of channels");
    EXPECT_EQ(ThrownMessage([&] { open(twoChannels, gradient2, Line()); }),
              "QelOpeningAreaMaxContrast2: It only accepts images with one channel (2)");
    EXPECT_EQ(ThrownMessage([&] { open(oneChannel, gradient, none); }),
              "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener "
              "como m\xC3\xADnimo un pixel");
    const std::string empty =
        "QelRaster: It is not allowed create a framed raster with an empty RoD";
    EXPECT_EQ(ThrownMessage([&] { open(QelImage<QelByte>(), gradient, Line()); }), empty);
    EXPECT_EQ(ThrownMessage([&] {
                  open(oneChannel, Image<QelReal>(2, 1, 1, {1, 2}, 5), Line());
              }),
              empty);
}

}  // namespace
