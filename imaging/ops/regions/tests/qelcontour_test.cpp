#include "imaging/ops/regions/qelcontour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <utility>
#include <vector>

#include "imaging/ops/watershed/tests/spot_test_util.h"
#include "imaging/testing/image_test_util.h"
#include "services/platform/box.h"

namespace {

using qel_test::Image;
using qel_test::Read;
using qel_test::ThrownMessage;
using Pt = QelBasePoint2D<int>;
using Points = std::vector<Pt>;

constexpr double kPi = 3.14159265358979323846;

// The elements of a circular list, from its head.
template <class E>
std::vector<E> Elements(const KvSimpleCircularDblList<E>& c) {
    std::vector<E> out;
    const auto* head = c.GetHeadNode();
    if (!head) return out;
    const auto* n = head;
    do {
        out.push_back(n->element);
        n = n->next;
    } while (n != head);
    return out;
}
Points PointsOf(const QelContour& c) {
    return Elements<Pt>(c);
}
std::vector<Points> AllPoints(const KvSimpleList<QelContour>& list) {
    std::vector<Points> out;
    for (const QelContour& c : list) out.push_back(PointsOf(c));
    return out;
}
// A filled w x h box of true pixels inside a one-pixel false border.
QelImage<QelBool> FilledBox(int w, int h) {
    QelImage<QelBool> image(QelRect{-1, -1, 0, 0, w, h, 0, 0}, 1, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image(x, y, 0, 0, 0) = true;
    return image;
}

TEST(QelCalcContour, TracedShapes) {
    struct Case {
        const char* name;
        QelImage<QelBool> image;
        std::vector<Points> contours;
    };
    const Case cases[] = {
        {"3x3 square",
         FilledBox(3, 3),
         {{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}}},
        {"line out and back",
         FilledBox(5, 1),
         {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {3, 0}, {2, 0}, {1, 0}}}},
        {"diagonal pair", Image<QelBool>(2, 2, 1, {1, 0, 0, 1}), {{{0, 0}, {1, 1}}}},
        {"one pixel", Image<QelBool>(3, 1, 1, {0, 1, 0}, 4, 4), {{{5, 4}}}},
        {"rectangle with a hole",
         Image<QelBool>(4, 3, 1, {1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1}),
         {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {2, 2}, {1, 2}, {0, 2}, {0, 1}},
          {{3, 1}, {3, 0}, {2, 0}, {1, 0}, {0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}}}},
        {"nothing", Image<QelBool>(2, 2, 1, {0, 0, 0, 0}), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(AllPoints(QelCalcContour(c.image)), c.contours) << c.name;
}

TEST(QelCalcContour, EmptyRegionIsRefused) {
    EXPECT_EQ(ThrownMessage([] { QelCalcContour(QelImage<QelBool>()); }),
              "QelRaster: It is not allowed create a framed raster with an empty RoD");
}

// Whatever the picture, every contour has a point and lists object pixels only, and its
// curvature needs no verification report.
TEST(QelCalcContour, RandomImagesGiveOnlyPointsOfObjects) {
    KvRecordingBoxHandler boxes;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const int w = 19, h = 13;
        const auto image = Image<QelBool>(w, h, 1, qel_test::Random<QelBool>(w * h, seed));
        const auto contours = QelCalcContour(image);
        for (const Points& points : AllPoints(contours)) {
            ASSERT_FALSE(points.empty()) << seed;
            for (const Pt& p : points) EXPECT_TRUE(image(p.x, p.y, 0, 0, 0)) << seed;
        }
        QelCalcContourCurvature(contours, 1.0, 2);
    }
    // A ring of four pixels around one hole pixel.
    const auto diamond = Image<QelBool>(3, 3, 1, {0, 1, 0, 1, 0, 1, 0, 1, 0});
    for (const Points& points : AllPoints(QelCalcContour(diamond))) EXPECT_FALSE(points.empty());
    QelCalcContourCurvature(QelCalcContour(diamond), 1.0, 2);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(QelCalcContourCurvature, OnePixelTwoPixelsAndNone) {
    KvRecordingBoxHandler boxes;
    QelContour one;
    one.PushBack({3, 4});
    for (int n : {0, 1, 2, 7}) {
        const auto e = Elements<QelPointCurvature>(QelCalcContourCurvature(one, 1.0, n));
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].curvature, 2 * kPi);
        EXPECT_EQ(e[0].minimum, 2 * kPi);
        EXPECT_EQ(e[0].maximum, 2 * kPi);
        // Exactly 0, without the rounding residue of the sums.
        EXPECT_EQ(e[0].deviation, 0.0) << n;
        EXPECT_TRUE(e[0].marked);
    }
    QelContour two = one;
    two.PushBack({4, 5});
    const auto e = Elements<QelPointCurvature>(QelCalcContourCurvature(two, 1.0, 1));
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].curvature, kPi);
    EXPECT_EQ(e[1].point, (Pt{4, 5}));
    EXPECT_TRUE(boxes.Boxes().empty());

    // An empty contour from a caller: the report, and no element.
    EXPECT_TRUE(QelCalcContourCurvature(QelContour(), 1.0, 1).EmptyP());
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text,
              "Verification failed\r\nFile \"qelcontour\"\r\nLine 651\r\nCond: 0\r\nMessage: ");
}

// The curvature of the point at p of the first contour of the image.
QelPointCurvature At(const QelImage<QelBool>& image, Pt p, double distance, int n) {
    for (const QelPointCurvature& e : Elements<QelPointCurvature>(
             QelCalcContourCurvature(QelCalcContour(image).Front(), distance, n)))
        if (e.point == p) return e;
    ADD_FAILURE() << "no point (" << p.x << ", " << p.y << ")";
    return {};
}

TEST(QelCalcContourCurvature, CornersAndStraightSides) {
    // Convex corners turn positively on an outer contour, about 1.79 at distance 1.
    for (Pt corner : {Pt{0, 0}, Pt{9, 0}, Pt{9, 9}, Pt{0, 9}})
        EXPECT_NEAR(At(FilledBox(10, 10), corner, 1.0, 2).curvature, 1.79, 0.01);
    // 50 collinear points on each side: no turn at all.
    EXPECT_EQ(At(FilledBox(130, 5), {65, 0}, 1.0, 2).curvature, 0.0);
    EXPECT_EQ(At(FilledBox(130, 5), {65, 4}, 1.0, 2).curvature, 0.0);
    // A concave corner turns negatively: the inner corner of an L.
    QelImage<QelBool> l = FilledBox(10, 10);
    for (int y = 0; y < 5; ++y)
        for (int x = 5; x < 10; ++x) l(x, y, 0, 0, 0) = false;
    EXPECT_LT(At(l, {5, 5}, 1.0, 2).curvature, -0.5);
}

TEST(QelCalcContourCurvature, WindowMeasures) {
    // Curvatures around a square: the window of a corner holds it and its straight
    // neighbours.
    const auto e = Elements<QelPointCurvature>(
        QelCalcContourCurvature(QelCalcContour(FilledBox(10, 10)).Front(), 1.0, 3));
    const std::size_t n = e.size();
    for (std::size_t i = 0; i < n; ++i) {
        double lo = 1e9, hi = -1e9, s = 0, q = 0, sb = 0, sf = 0;
        for (int k = -3; k <= 3; ++k) {
            const double c = e[(i + n + k) % n].curvature;
            lo = std::min(lo, c), hi = std::max(hi, c), s += c, q += c * c;
            if (k < 0) sb += c;
            if (k > 0) sf += c;
        }
        EXPECT_EQ(e[i].minimum, lo);
        EXPECT_EQ(e[i].maximum, hi);
        EXPECT_NEAR(e[i].deviation, std::sqrt(std::max(0.0, 7 * q - s * s)) / 7, 1e-12);
        EXPECT_NEAR(
            e[i].lateralDifference,
            std::min(std::fabs(sf / 3 - e[i].curvature), std::fabs(sb / 3 - e[i].curvature)),
            1e-12);
    }
}

TEST(QelContourImages, PointsAndMeasures) {
    const auto image = Image<QelBool>(3, 3, 1, {0, 0, 0, 0, 1, 0, 0, 0, 0});
    EXPECT_EQ(Read(QelContourImage(image)), (qel_test::Pixels<QelBool>{0, 0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(Read(QelContourCurvatureImage(image, 1, 2)),
              (std::vector<double>{0, 0, 0, 0, 2 * kPi, 0, 0, 0, 0}));
    EXPECT_EQ(QelContourMinCurvatureImage(image, 1, 2)(1, 1, 0, 0, 0), 2 * kPi);
    EXPECT_EQ(QelContourMaxCurvatureImage(image, 1, 2)(1, 1, 0, 0, 0), 2 * kPi);
    EXPECT_EQ(QelContourCurvatureStdDeviationImage(image, 1, 2)(1, 1, 0, 0, 0), 0.0);
    EXPECT_EQ(QelContourCurvatureLateralMinDifferenceImage(image, 1, 2)(1, 1, 0, 0, 0), 0.0);
    const auto none = Image<QelBool>(2, 1, 1, {0, 0});
    EXPECT_EQ(Read(QelContourImage(none)), (qel_test::Pixels<QelBool>{0, 0}));
}

TEST(QelContourDefects, SquareHasNoneAndAnLOnlyNearItsInnerCorner) {
    EXPECT_EQ(Read(QelContourDefects(FilledBox(12, 12))), qel_test::Pixels<QelBool>(14 * 14, 0));
    QelImage<QelBool> l = FilledBox(40, 40);
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x) l(x, y, 0, 0, 0) = false;
    const QelImage<QelBool> defects = QelContourDefects(l);
    // Chords reach past the corners: near the inner corner a window holds its concave turn and
    // the convex slope towards the next corner.
    EXPECT_TRUE(defects(19, 15, 0, 0, 0));
    EXPECT_TRUE(defects(24, 20, 0, 0, 0));
    // The far sides are out of the corners' reach.
    EXPECT_FALSE(defects(0, 20, 0, 0, 0));
    EXPECT_FALSE(defects(20, 39, 0, 0, 0));
    EXPECT_FALSE(defects(39, 30, 0, 0, 0));
}

TEST(QelDrawContour, FormsAndChecks) {
    const auto contours = QelCalcContour(FilledBox(2, 1));
    const auto curvatures = QelCalcContourCurvature(contours, 1, 1);
    QelImage<QelByte> bytes(QelRect{-1, -1, 0, 0, 2, 1, 0, 0}, 2, 0);
    QelDrawContour<QelByte>(bytes, contours, 7, 1);
    EXPECT_EQ(bytes(0, 0, 0, 0, 1), 7);
    EXPECT_EQ(bytes(1, 0, 0, 0, 1), 7);
    EXPECT_EQ(bytes(0, 0, 0, 0, 0), 0);
    QelImage<QelComplex> complexes(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 1, QelComplex(0));
    QelDrawContour<QelComplex>(complexes, curvatures.Front(), QelComplex(1, 2), 0);
    EXPECT_EQ(complexes(1, 0, 0, 0, 0), QelComplex(1, 2));

    // Only marked points.
    QelContourCurvature marked = curvatures.Front();
    marked.GetHeadNode()->element.marked = false;
    QelImage<QelLong> longs(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 1, 0);
    QelDrawContourMarket<QelLong>(longs, marked, 5, 0);
    EXPECT_EQ(Read(longs), (std::vector<QelLong>{0, 5}));

    // Outside the image: the setter's message, the points before drawn.
    QelImage<QelShort> small(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, 0);
    EXPECT_EQ(ThrownMessage([&] { QelDrawContour<QelShort>(small, contours, 3, 0); }),
              "Pixel coordinates out of image (1,0,0,0,0)");
    EXPECT_EQ(small(0, 0, 0, 0, 0), 3);
    QelImage<QelReal> reals(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 1, 0.0);
    EXPECT_EQ(ThrownMessage([&] { QelDrawContourCurvature(reals, curvatures, 1); }),
              "Pixel coordinates out of image (0,0,0,0,1)");
    QelDrawContourCurvature(reals, curvatures, 0);
    EXPECT_EQ(Read(reals), (std::vector<double>{kPi, kPi}));
}

// Lists longer than the memory left end in the library's out-of-memory exception. Columns of
// one pixel, every other one: every pixel of a 4000 x 4000 image is a contour point, 16 million
// points (about 500 MB of nodes) where the limit leaves 256 MB. A zigzag of 4 million points
// fits, its curvature points (about 300 MB) do not; its chords end after two points.
TEST(QelCalcContourDeathTest, ListsLargerThanTheMemoryLeftAreOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers map more than the limit leaves";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr int Side = 4000;
    QelImage<QelBool> columns(QelRect{0, 0, 0, 0, Side - 1, Side - 1, 0, 0}, 1, false);
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; x += 2) columns.SetPixel(x, y, 0, 0, 0, true);
    KvSimpleList<QelContour> zigzag;
    QelContour& points = zigzag.Append(QelContour());
    for (int x = 0; x < 4000000; ++x) points.PushBack({x, x % 2});
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"QelCalcContour", [&] { QelCalcContour(columns); }},
        {"QelContourImage", [&] { QelContourImage(columns); }},
        {"QelCalcContourCurvature", [&] { QelCalcContourCurvature(zigzag, 0.5, 1); }},
    };
    for (const auto& [name, call] : calls)
        EXPECT_EXIT(spot_test::ExitByOutOfMemory(call, rlim_t{256} << 20),
                    testing::ExitedWithCode(3), "")
            << name;
}

}  // namespace
