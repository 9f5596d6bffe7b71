/*
 * Tests of circles and discs from the midpoint walk, outlined and filled polygons, filled ellipses
 * and the disc images of QelCircleIm. Each draw targets one channel of a small image and is
 * compared through Picture as rows of '#' and '.'. The tests cover clipping to the image region,
 * including a region with a hole. They also cover the order in which the channel, radius,
 * point-count and plane checks raise, and what a refused polygon has already drawn.
 */
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/drawing/shapes.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::ThrownMessage;
using Pt = QelBasePoint<int>;

// One channel of the plane z = t = 0 as rows of '#' (non-zero) and '.', top row first.
template <class T>
std::vector<std::string> Picture(const QelImage<T>& image, int c = 0) {
    // Rows and columns run from Begin to End inclusive, so a region 0..6 gives seven characters
    // per row; any value other than T(0) counts as set, which works for bool and complex alike.
    const QelRoDRef& r = image.GetRoD();
    std::vector<std::string> rows;
    for (int y = r.BeginY(); y <= r.EndY(); ++y) {
        std::string row;
        for (int x = r.BeginX(); x <= r.EndX(); ++x)
            row += image(x, y, 0, 0, c) != T(0) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

using Rows = std::vector<std::string>;

template <class T>
class Shapes : public testing::Test {};
using ShapeTypes = testing::Types<QelBool, QelByte, QelShort, QelLong, QelReal, QelComplex>;
TYPED_TEST_SUITE(Shapes, ShapeTypes);

// The midpoint walk's circles and discs, drawn in channel 1 only, centred at (3, 3).
TYPED_TEST(Shapes, CirclesAndDiscsOfTheMidpointWalk) {
    using T = TypeParam;
    const struct {
        int radius;
        bool filled;
        Rows expected;
    } cases[] = {
        {0, false, {".......", ".......", ".......", "...#...", ".......", ".......", "......."}},
        {0, true, {".......", ".......", ".......", "...#...", ".......", ".......", "......."}},
        {1, false, {".......", ".......", "...#...", "..#.#..", "...#...", ".......", "......."}},
        {2, false, {".......", "..###..", ".#...#.", ".#...#.", ".#...#.", "..###..", "......."}},
        {2, true, {".......", "..###..", ".#####.", ".#####.", ".#####.", "..###..", "......."}},
        {3, false, {"..###..", ".#...#.", "#.....#", "#.....#", "#.....#", ".#...#.", "..###.."}},
        {3, true, {"..###..", ".#####.", "#######", "#######", "#######", ".#####.", "..###.."}},
    };
    for (const auto& k : cases) {
        // A fresh two-channel image per case, so earlier cases leave no pixels behind and channel
        // 0 can show that the draw stayed in channel 1.
        QelImage<T> image(QelRect{0, 0, 0, 0, 6, 6, 0, 0}, 2, T(0));
        if (k.filled)
            QelDrawFilledCircle(image, Pt{3, 3, 0, 0}, k.radius, T(1), 1);
        else
            QelDrawCircle(image, Pt{3, 3, 0, 0}, k.radius, T(1), 1);
        EXPECT_EQ(Picture(image, 1), k.expected) << k.radius << k.filled;
        EXPECT_EQ(Picture(image, 0), Rows(7, ".......")) << "other channels stay";
    }
}

TYPED_TEST(Shapes, ShapesAreCutByTheRegion) {
    using T = TypeParam;
    QelImage<T> image(QelRect{0, 0, 0, 0, 3, 2, 0, 0}, 1, T(0));
    QelDrawCircle(image, Pt{1, 1, 5, 0}, 1, T(1), 0);              // plane outside: nothing
    QelDrawCircle(image, Pt{INT32_MAX - 1, 1, 0, 0}, 3, T(1), 0);  // past the int range: cut
    EXPECT_EQ(Picture(image), (Rows{"....", "....", "...."}));
    // The disc centred at (-1, 1) with radius 2 spans x = -3..1 on rows 0..2, leaving columns 0
    // and 1; of the circle at (4, 2) only its left point (3, 2) is inside.
    QelDrawFilledCircle(image, Pt{-1, 1, 0, 0}, 2, T(1), 0);  // centre outside
    QelDrawCircle(image, Pt{4, 2, 0, 0}, 1, T(1), 0);
    EXPECT_EQ(Picture(image), (Rows{"##..", "##..", "##.#"}));
}

TYPED_TEST(Shapes, ChecksAndTheirOrder) {
    using T = TypeParam;
    QelImage<T> image(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 1, T(0));
    const Pt two[] = {{0, 0, 0, 0}, {3, 3, 0, 0}};
    const Pt planes[] = {{0, 0, 0, 0}, {3, 0, 0, 0}, {3, 3, 1, 0}};
    // Channel 1 of a one-channel image is refused before the radius of -1 is looked at, so the
    // radius message appears only with a valid channel; polygons likewise check the channel before
    // the two-point count.
    EXPECT_EQ(ThrownMessage([&] { QelDrawCircle(image, Pt{}, -1, T(1), 1); }),
              "QelDrawLine: Out of channel range");
    EXPECT_EQ(ThrownMessage([&] { QelDrawFilledCircle(image, Pt{}, -1, T(1), 0); }),
              "QelDrawCircle: Radius less than zero");
    EXPECT_EQ(ThrownMessage([&] { QelDrawPolygon(image, two, 2, T(1), -1); }),
              "QelDrawPolygon: Out of channel range");
    EXPECT_EQ(ThrownMessage([&] { QelDrawPolygon(image, two, 2, T(1), 0); }),
              "QelDrawPolygon: few points");
    EXPECT_EQ(ThrownMessage([&] { QelDrawFilledPolygon(image, two, 2, T(1), 1); }),
              "QelDrawFilledPolygon: Out of channel range");
    EXPECT_EQ(ThrownMessage([&] { QelDrawFilledPolygon(image, two, 2, T(1), 0); }),
              "QelDrawFilledPolygon: few points");
    EXPECT_EQ(Picture(image), Rows(4, "...."));
    // The closing edge (3,3,1)-(0,0,0) is the first: it is refused before anything is drawn;
    // starting elsewhere, the edges before the bad one stay drawn.
    EXPECT_EQ(ThrownMessage([&] { QelDrawFilledPolygon(image, planes, 3, T(1), 0); }),
              "QelDrawLine only draws line on a X-Y plane");
    EXPECT_EQ(Picture(image), Rows(4, "...."));
    // Rotated, the closing edge runs (0, 0, 0)-(3, 0, 0) and is drawn along row 0; the next edge
    // reaches z = 1 and raises, leaving that row set.
    const Pt rotated[] = {planes[1], planes[2], planes[0]};
    EXPECT_EQ(ThrownMessage([&] { QelDrawPolygon(image, rotated, 3, T(1), 0); }),
              "QelDrawLine only draws line on a X-Y plane");
    EXPECT_EQ(Picture(image), (Rows{"####", "....", "....", "...."}));
}

TYPED_TEST(Shapes, PolygonsOutlinedAndFilled) {
    using T = TypeParam;
    const Pt square[] = {{1, 1, 0, 0}, {5, 1, 0, 0}, {5, 5, 0, 0}, {1, 5, 0, 0}};
    QelImage<T> image(QelRect{0, 0, 0, 0, 6, 6, 0, 0}, 1, T(0));
    QelDrawFilledPolygon(image, square, 4, T(1), 0);
    EXPECT_EQ(Picture(image),
              (Rows{".......", ".#####.", ".#####.", ".#####.", ".#####.", ".#####.", "......."}));

    // A triangle reaching past the right border and below the region: its rows inside are
    // filled up to EndX (the outline is the clipped edge's own walk); the collinear outline is
    // its two segments.
    QelImage<T> cut(QelRect{0, 0, 0, 0, 5, 3, 0, 0}, 1, T(0));
    const Pt wide[] = {{0, 0, 0, 0}, {12, 6, 0, 0}, {0, 6, 0, 0}};
    QelDrawFilledPolygon(cut, wide, 3, T(1), 0);
    // Row y is filled from x = 0 to 2y + 1, and row 3 is cut at the region's last column 5.
    EXPECT_EQ(Picture(cut), (Rows{"##....", "####..", "######", "######"}));
    QelImage<T> line(QelRect{0, 0, 0, 0, 4, 0, 0, 0}, 1, T(0));
    const Pt collinear[] = {{0, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}};
    // Segments (0,0)-(2,0), (2,0)-(3,0) and back cover x = 0..3, leaving x = 4 unset.
    QelDrawPolygon(line, collinear, 3, T(1), 0);
    EXPECT_EQ(Picture(line), (Rows{"####."}));
}

// A concave polygon: the even-odd rule leaves the notch empty, and the crossings are rounded
// half up (x + 0.5 truncated).
TEST(FilledPolygon, ConcaveNotchAndRounding) {
    QelImage<QelByte> image(QelRect{0, 0, 0, 0, 8, 6, 0, 0}, 1, 0);
    const Pt notch[] = {{0, 0, 0, 0}, {8, 0, 0, 0}, {8, 6, 0, 0}, {4, 2, 0, 0}, {0, 6, 0, 0}};
    // Row 2 ends at the notch tip (4, 2) with no gap; each row below it loses two more pixels in
    // the middle as the notch edges spread apart.
    QelDrawFilledPolygon(image, notch, 5, 1, 0);
    EXPECT_EQ(Picture(image), (Rows{"#########", "#########", "#########", "####.####", "###...###",
                                    "##.....##", "#.......#"}));
    // Row 1 crosses the edges at x = 0.5 and x = 2: the half rounds up, to 1 and 2.
    const Pt tri[] = {{0, 0, 0, 0}, {1, 2, 0, 0}, {5, -2, 0, 0}};
    // The expected scan range runs from row -1 to row 2 although the lowest vertex lies at y = -2;
    // in row 0 the vertex (0, 0), shared by two edges, gives the single crossing 0, and edge (1,
    // 2)-(5, -2) gives 3.
    detail::PolygonEdges edges(tri, 3);
    EXPECT_EQ(edges.First(), -1);
    EXPECT_EQ(edges.Last(), 2);
    EXPECT_EQ(edges.Crossings(0), (std::vector<int>{0, 3}));
    EXPECT_EQ(edges.Crossings(1), (std::vector<int>{1, 2}));
}

TEST(FilledEllipse, InscribedInTheRectangle) {
    const struct {
        QelRect rect;
        Rows expected;
    } cases[] = {
        {{0, 0, 0, 0, 4, 2, 0, 0}, {"..#..", "#####", "..#..", "....."}},
        {{1, 0, 0, 0, 1, 3, 0, 0}, {".#...", ".#...", ".#...", ".#..."}},
        {{0, 3, 0, 0, 9, 3, 0, 0}, {".....", ".....", ".....", "#####"}},  // cut at EndX
        {{2, 1, 0, 0, 2, 1, 0, 0}, {".....", "..#..", ".....", "....."}},
        {{0, 2, 0, 0, 4, 1, 0, 0}, {".....", ".....", ".....", "....."}},  // begin y > end y
    };
    for (const auto& k : cases) {
        // A fresh 5 by 4 image per case: a normal ellipse, a one-column line, a row cut at the
        // right side, a single pixel, and an inverted rectangle that draws nothing.
        QelImage<QelLong> image(QelRect{0, 0, 0, 0, 4, 3, 0, 0}, 1, 0);
        QelDrawFilledEllipse(image, k.rect, 7, 0);
        EXPECT_EQ(Picture(image), k.expected);
    }
    QelImage<QelByte> image(QelRect{0, 0, 0, 0, 4, 3, 0, 0}, 1, 0);
    // As with the circles, the channel is checked first: the empty rectangle with channel 1 raises
    // the channel message, while a valid channel with a rectangle reaching z = 1 raises the plane
    // message.
    EXPECT_EQ(ThrownMessage([&] { QelDrawFilledEllipse(image, QelRect{}, 1, 1); }),
              "QelDrawFilledEllipse: Out of channel range");
    EXPECT_EQ(ThrownMessage([&] {
                  QelDrawFilledEllipse(image, QelRect{0, 0, 0, 0, 1, 1, 1, 0}, 1, 0);
              }),
              "QelDrawFilledEllipse only draws ellipses on a X-Y plane");
}

TEST(CircleIm, DiscStructuringElements) {
    // QelCircleIm(r) yields a bool disc on x, y = -r..r around the origin, the same shape as the
    // filled midpoint disc of that radius; radius 0 is the single pixel (0, 0).
    const QelImage<QelBool> zero = QelCircleIm(0), one = QelCircleIm(1), two = QelCircleIm(2);
    EXPECT_EQ(zero.GetRoD().Rect(), (QelRect{0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Picture(zero), (Rows{"#"}));
    EXPECT_EQ(Picture(one), (Rows{".#.", "###", ".#."}));
    EXPECT_EQ(two.GetRoD().Rect(), (QelRect{-2, -2, 0, 0, 2, 2, 0, 0}));
    EXPECT_EQ(Picture(two), (Rows{".###.", "#####", "#####", "#####", ".###."}));
    EXPECT_EQ(ThrownMessage([] { QelCircleIm(-1); }), "QelDrawCircle: Radius less than zero");
}

// A region that is not a box (a box with a hole at (1, 1)): circles and ellipses skip the
// pixels outside it.
class HoledBox : public QelRoDRect {
public:
    using QelRoDRect::QelRoDRect;
    // (1, 1) is excluded while the base class test still decides every other point; the using line
    // keeps InP's other overloads, which this override would otherwise hide.
    bool InP(int x, int y, int z, int t) const override {
        return !(x == 1 && y == 1) && QelRoDRect::InP(x, y, z, t);
    }
    using QelRegionOfDefinition::InP;
};

TEST(Shapes, OtherRegionsAreTestedPixelByPixel) {
    const QelImage<QelByte> storage(QelRect{0, 0, 0, 0, 2, 2, 0, 0}, 1, 0);
    QelImage<QelByte> image(QelRoDRef(new HoledBox(0, 0, 0, 0, 2, 2, 0, 0)), storage.GetRaster());
    QelDrawFilledCircle(image, Pt{1, 1, 0, 0}, 1, 1, 0);
    // The radius-1 disc at (1, 1) is the plus shape of QelCircleIm(1) with its centre left out by
    // the hole.
    EXPECT_EQ(Picture(image), (Rows{".#.", "#.#", ".#."}));
    QelDrawFilledEllipse(image, QelRect{0, 0, 0, 0, 2, 2, 0, 0}, 2, 0);
    // The ellipse over the whole box writes 2 wherever the region allows, replacing the disc's 1
    // at (0, 1), while the hole keeps 0.
    EXPECT_EQ(image(1, 1, 0, 0, 0), 0);
    EXPECT_EQ(image(0, 1, 0, 0, 0), 2);
}

}  // namespace
