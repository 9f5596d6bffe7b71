#include "imaging/ops/distance/skeleton_angle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/distance/skeleton.h"
#include "imaging/ops/distance/tests/pictures.h"
#include "imaging/testing/image_test_util.h"
#include "services/platform/box.h"

namespace {

using distance_test::Picture;
using distance_test::Text;
using qel_test::ThrownMessage;
using Rows = std::vector<std::string>;
using Labelling = QelImage<QelLong> (*)(const QelImage<QelBool>&, double);

// A label image as rows of digits ('.' for 0), over the region widened by margin (the frame).
Rows Codes(const QelImage<QelLong>& image, int margin = 0) {
    const QelRect b = image.GetRoD().Rect();
    Rows rows;
    for (int y = b.BeginY - margin; y <= b.EndY + margin; ++y) {
        std::string r;
        for (int x = b.BeginX - margin; x <= b.EndX + margin; ++x) {
            const QelLong v =
                *static_cast<const QelLong*>(image.GetRaster().PixelAddress(x, y, 0, 0, 0));
            r += v == 0 ? '.' : (v >= 0 && v <= 9 ? char('0' + v) : '?');
        }
        rows.push_back(r);
    }
    return rows;
}

const Rows Rectangle = {"............", ".##########.", ".##########.", ".##########.",
                        ".##########.", ".##########.", "............"};
const Rows Isolated = {".....", ".....", "..#..", ".....", "....."};

TEST(QelEuclideanSkeletonAngle, RectangleByAngle) {
    KvRecordingBoxHandler boxes;
    const struct {
        double angle;
        Rows expected;
    } cases[] = {
        {1.0,
         {"............", ".2........2.", "..1......1..", "...222222...", "..1......1..",
          ".2........2.", "............"}},
        // Above pi/2 the diagonal arms pass too; at 0.5 the corners no longer do.
        {2.0,
         {"............", ".2........2.", "..2......2..", "...222222...", "..2......2..",
          ".2........2.", "............"}},
        {0.5,
         {"............", ".1........1.", "..1......1..", "...222222...", "..1......1..",
          ".1........1.", "............"}},
        {std::numbers::pi,
         {"............", ".2........2.", "..2......2..", "...222222...", "..2......2..",
          ".2........2.", "............"}},
        {0.0,
         {"............", ".1........1.", "..1......1..", "...111111...", "..1......1..",
          ".1........1.", "............"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Codes(QelEuclideanSkeletonAngle(Picture(Rectangle), c.angle)), c.expected)
            << c.angle;
        // Only the cosine counts.
        for (double a : {-c.angle, 2 * std::numbers::pi - c.angle})
            EXPECT_EQ(Codes(QelEuclideanSkeletonAngle(Picture(Rectangle), a)), c.expected) << a;
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(QelEuclideanSkeletonAngle, SmallShapes) {
    KvRecordingBoxHandler boxes;
    EXPECT_EQ(Codes(QelEuclideanSkeletonAngle(Picture({"...", "...", "..."}), 1.0)),
              (Rows{"...", "...", "..."}));
    EXPECT_EQ(Codes(QelEuclideanSkeletonAngle(Picture(Isolated), 1.0))[2], "..2..");
    EXPECT_EQ(Codes(QelEuclideanSkeletonAngle(Picture(Isolated), 0.0))[2], "..1..");
    // A band three high: the middle row, away from the ends, sees its points straight across.
    const Rows band = Codes(
        QelEuclideanSkeletonAngle(Picture({"..............", ".############.", ".############.",
                                           ".############.", ".............."}),
                                  0.1));
    EXPECT_EQ(band[1].substr(4, 6), "......");
    EXPECT_EQ(band[2].substr(4, 6), "222222");
    EXPECT_EQ(band[3].substr(4, 6), "......");
    // Every pixel true: the frame is the background, so the skeleton is that of the box.
    const QelImage<QelBool> full(QelRect{0, 0, 0, 0, 8, 6, 0, 0}, 1, true);
    const Rows labels = Codes(QelEuclideanSkeletonAngle(full, std::numbers::pi));
    const Rows skeleton = Text(QelEuclideanSkeleton(full));
    for (std::size_t y = 0; y < labels.size(); ++y)
        for (std::size_t x = 0; x < labels[y].size(); ++x)
            EXPECT_EQ(labels[y][x] == '2', skeleton[y][x] == '#') << x << "," << y;
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(QelEuclideanSkeletonAngle, Refusals) {
    const QelImage<QelBool> volume(QelRect{0, 0, 0, 0, 4, 4, 2, 0}, 1, true);
    const QelImage<QelBool> plane(QelRoDRef(new QelRoDRect(QelRect{0, 0, 1, 0, 4, 4, 1, 0})),
                                  volume.GetRaster());
    const QelImage<QelBool> colour(QelRect{0, 0, 0, 0, 4, 4, 0, 0}, 3, true);
    for (Labelling f :
         {&QelEuclideanSkeletonAngle, &QelEuclideanSkeletonAngle2, &QelEuclideanSkeletonAngle3,
          &QelEuclideanSkeletonAngle4, &QelEuclideanSkeletonAngle5}) {
        EXPECT_EQ(ThrownMessage([&] { f(plane, 1.0); }),
                  "QelEuclideanSkeleton: it only allows bidimensional images");
        EXPECT_EQ(ThrownMessage([&] { f(colour, 1.0); }),
                  "QelEuclideanSkeleton: it don't allow multichannel images");
        // One channel of the colour image is a plain picture.
        EXPECT_EQ(Codes(f(colour.Channel(1), 1.0))[2], "..2..");
    }
}

const Labelling Objectwise[] = {&QelEuclideanSkeletonAngle2, &QelEuclideanSkeletonAngle3,
                                &QelEuclideanSkeletonAngle4, &QelEuclideanSkeletonAngle5};

TEST(QelEuclideanSkeletonAngleObjectwise, RectangleKeepsItsMiddleRun) {
    KvRecordingBoxHandler boxes;
    for (Labelling f : Objectwise)
        EXPECT_EQ(Codes(f(Picture(Rectangle), 1.0)),
                  (Rows{"............", "............", "............", "...222222...",
                        "............", "............", "............"}));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(QelEuclideanSkeletonAngleObjectwise, IsolatedPixel) {
    KvRecordingBoxHandler boxes;
    // Real arc length: half-way round the chain is 2 sqrt 2, not more than sqrt 2 times 2.
    const char expected[] = {'2', '2', '.', '2'};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(Codes(Objectwise[k](Picture(Isolated), 1.0))[2][2], expected[k]) << k + 2;
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(QelEuclideanSkeletonAngle2, ResultHoldsOnlyFinalCodes) {
    KvRecordingBoxHandler boxes;
    // Two objects, one touching the region's border.
    const QelImage<QelLong> r = QelEuclideanSkeletonAngle2(
        Picture({"#####.......", "#####...###.", "#####..####.", "........###."}), 1.0);
    for (const std::string& row : Codes(r, 2))
        EXPECT_EQ(row.find_first_not_of(".12"), std::string::npos) << row;
    EXPECT_TRUE(boxes.Boxes().empty());
}

// A one-pixel hole: the contour follower finds it walled in on every side and ends there; the
// chains find no chain start next to it.
TEST(QelEuclideanSkeletonAngleObjectwise, OnePixelHole) {
    const Rows block = {".........", ".#######.", ".#######.", ".#######.", ".###.###.",
                        ".#######.", ".#######.", ".#######.", "........."};
    for (int k = 0; k < 4; ++k) {
        KvRecordingBoxHandler boxes;
        const Rows labels = Codes(Objectwise[k](Picture(block), 1.0));
        // The loop between the hole and the outside: pairs with a point on the hole count as
        // pairs across two contours.
        EXPECT_EQ(labels, (Rows{".........", ".........", "...2222..", "..2...2..", "..2...2..",
                                "..2...2..", "..22222..", ".........", "........."}))
            << k + 2;
        if (k < 2) {
            EXPECT_TRUE(boxes.Boxes().empty());
        } else {
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].title, "Verify");
            EXPECT_NE(boxes.Boxes()[0].text.find("skeleton"), std::string::npos);
        }
    }
}

// Grown from the deepest plateau, the labelling keeps the piece of skeleton reached first; the
// labelling of every pixel keeps both.
TEST(QelEuclideanSkeletonAngle3, KeepsThePieceReachedFirst) {
    KvRecordingBoxHandler boxes;
    const QelImage<QelBool> shape = Picture(
        {"........", ".###....", ".###....", ".######.", ".######.", ".######.", "........"});
    EXPECT_EQ(Codes(QelEuclideanSkeletonAngle2(shape, 3.0), 2),
              (Rows{"............", "............", "............", "............", "....2.......",
                    "............", "....2222....", "............", "............", "............",
                    "............"}));
    EXPECT_EQ(Codes(QelEuclideanSkeletonAngle3(shape, 3.0), 2),
              (Rows{"............", "............", "............", "............", "....2.......",
                    "............", "............", "............", "............", "............",
                    "............"}));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(QelEuclideanSkeletonAngle, ContourFilter) {
    // Three apart in city-block distance needs six steps along the contour, either way round.
    const struct {
        std::int64_t si, sj, length, cb;
        bool passes;
    } cases[] = {
        {0, 6, 20, 3, true},   {0, 5, 20, 3, false}, {6, 0, 20, 3, true}, {2, 16, 20, 3, true},
        {2, 17, 20, 3, false}, {0, 4, 8, 2, true},   {0, 4, 8, 1, false}, {0, 10, 20, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::FarAlongContour(c.si, c.sj, c.length, c.cb), c.passes)
            << c.si << " " << c.sj << " " << c.length << " " << c.cb;
}

TEST(QelEuclideanSkeletonAngle, CrossingsRoundInTheirOwnOrder) {
    // The bisector meets the column right at -0.5: the plain labelling's order of operations
    // lands just inside, the object-by-object labellings' just outside.
    EXPECT_TRUE(detail::SkeletonAngleCrossing({-10, -3}, {-4, 9}));
    EXPECT_FALSE(detail::ObjectwiseAngleCrossing({-10, -3}, {-4, 9}));
    // Points on one row or column: the division by zero fails only its own test.
    EXPECT_TRUE(detail::SkeletonAngleCrossing({1, 0}, {-1, 0}));
    EXPECT_TRUE(detail::ObjectwiseAngleCrossing({0, 1}, {0, -1}));
    EXPECT_FALSE(detail::SkeletonAngleCrossing({1, 0}, {1, 0}));
    EXPECT_FALSE(detail::ObjectwiseAngleCrossing({2, 1}, {2, 1}));
}

}  // namespace
