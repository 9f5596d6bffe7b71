/*
 * Checks the circle searches on small hand-built edge maps: the integer circumcircle, the Hough
 * vote over nearby edge triples, the opposite-gradient pair vote of QelSearchCircles, and the
 * bisector and horseshoe maps. Edges and PairField place single edge pixels, with a two-channel
 * gradient for PairField. Taken drains the linked list that QelSearchCircles returns. Traces go
 * through kvtest::StdoutOf so they can be compared or silenced. The refusal test runs last and
 * checks each entry point's messages for channel counts and angle steps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/pattern/circles.h"
#include "imaging/testing/image_test_util.h"
#include "services/kernel/memory.h"
#include "services/testing/captured_stdout.h"

namespace {

using qel_test::Read;
using qel_test::ThrownMessage;

constexpr double Pi = std::numbers::pi;
// Most tests use this angle step; the sector counts in their comments (9 and 27 of 37) follow from
// it.
const double kStep36 = 2 * Pi / 36;  // 37 sectors

TEST(Circumcircle, TheTwoRules) {
    // The centre starts at (7, 8), not 0, so the collinear case below can show that it is left
    // untouched.
    int cx = 7, cy = 8, r = 0;
    // A vertical chord, then a horizontal one.
    QelCircumcircle({0, 0}, {0, 4}, {4, 4}, cx, cy, r);
    // The right angle is at (0, 4), so the centre is the hypotenuse midpoint ((0 + 4) / 2, (0 + 4)
    // / 2) = (2, 2), with radius 2.
    EXPECT_EQ(std::tie(cx, cy, r), std::make_tuple(2, 2, 2));
    // The right-angle rule halves by floor: an x sum of -3 gives -2.
    QelCircumcircle({0, 0}, {0, 4}, {-3, 4}, cx, cy, r);
    EXPECT_EQ(std::tie(cx, cy, r), std::make_tuple(-2, 2, 2));
    // The slope rule.
    QelCircumcircle({1, 0}, {0, 1}, {-1, 0}, cx, cy, r);
    // Three points of the unit circle give centre (0, 0) and radius 1.
    EXPECT_EQ(std::tie(cx, cy, r), std::make_tuple(0, 0, 1));
    QelCircumcircle({0, 5}, {3, 4}, {5, 0}, cx, cy, r);
    // All three points lie at distance 5 from the origin (3-4-5 triangle), so the radius is 5.
    EXPECT_EQ(std::tie(cx, cy, r), std::make_tuple(0, 0, 5));
    // Equal slopes: radius -1, the centre as it was.
    cx = 7, cy = 8;
    QelCircumcircle({0, 0}, {2, 2}, {4, 4}, cx, cy, r);
    EXPECT_EQ(std::tie(cx, cy, r), std::make_tuple(7, 8, -1));
}

QelImage<QelBool> Edges(const QelRect& box, const std::vector<QelBasePoint2D<int>>& points) {
    QelImage<QelBool> e(box, 1, false);
    for (const auto& p : points) e(p, 0) = true;
    return e;
}

TEST(HoughCircleTransform, CountsTheCircumcirclesOfNearbyTriples) {
    const QelRect box{0, 0, 0, 0, 9, 9, 0, 0};
    QelImage<QelLong> votes;
    const std::string trace = kvtest::StdoutOf([&] {
        // The arguments 0 and 3 give the radius planes 0..3, matching the z bound checked below;
        // the trace prints the edge count, then each point.
        votes = QelHoughCircleTransform(Edges(box, {{0, 0}, {0, 4}, {4, 4}, {9, 9}}), 0, 3);
    });
    EXPECT_EQ(trace, "4\n(0,0)(0,4)(4,4)(9,9)");
    EXPECT_EQ(qel_test::Bounds(votes.GetRoD()), (std::vector<int>{0, 0, 0, 0, 9, 9, 3, 0}));
    // D = trunc(3 x 2.84) = 8 keeps (9, 9) out of every triple.
    std::vector<QelLong> expected(10 * 10 * 4, 0);
    // The index is z * 100 + y * 10 + x, so the single vote lands at centre (2, 2) in plane 2, the
    // radius.
    expected[2 * 100 + 2 * 10 + 2] = 1;
    EXPECT_EQ(Read(votes), expected);
    // Collinear points have no circle.
    QelImage<QelLong> line;
    kvtest::StdoutOf([&] {
        // A straight line of edges has equal slopes, so no triple gives a circle and all 400 cells
        // stay 0.
        line = QelHoughCircleTransform(Edges(box, {{0, 0}, {2, 2}, {4, 4}}), 0, 3);
    });
    EXPECT_EQ(Read(line), std::vector<QelLong>(400, 0));
    EXPECT_EQ(
        ThrownMessage([&] { QelHoughCircleTransform(QelImage<QelBool>(box, 2, false), 0, 3); }),
        "QelHoughCircleTransform: only a one channel 2D image is allowed");
}

// Edge points with their gradients, over a box.
struct PairField {
    QelImage<QelBool> edges;
    QelImage<QelReal> gradient;
    // Each listed point becomes a true edge pixel, with gradient (gx, gy) in channels 0 and 1;
    // every other pixel is false with a zero gradient.
    PairField(const QelRect& box, const std::vector<std::tuple<int, int, double, double>>& points)
        : edges(box, 1, false), gradient(box, 2, 0.0) {
        for (const auto& [x, y, gx, gy] : points) {
            edges(x, y, 0, 0, 0) = true;
            gradient(x, y, 0, 0, 0) = gx;
            gradient(x, y, 0, 0, 1) = gy;
        }
    }
};

// QelSearchCircles returns a heap list linked by next; this copies each (x, y, r) in list order
// and frees each node with KvFree, so the list is used up.
std::vector<std::vector<int>> Taken(QelCircle* list) {
    std::vector<std::vector<int>> circles;
    while (list) {
        circles.push_back({list->x, list->y, list->r});
        QelCircle* next = list->next;
        KvFree(list);
        list = next;
    }
    return circles;
}

const QelRect kCircleBox{-5, -5, 0, 0, 30, 30, 0, 0};
using Circles = std::vector<std::vector<int>>;

TEST(SearchCircles, AnOppositePairVotesForItsDiameter) {
    // Gradients pointing away from each other: sectors 9 and 27 of 37.
    const PairField out(kCircleBox, {{10, 0, 0, -1}, {10, 20, 0, 1}});
    // The edges (10, 0) and (10, 20) are 20 apart with outward gradients, which gives the diameter
    // circle centred at (10, 10) with radius 10.
    EXPECT_EQ(Taken(QelSearchCircles(out.edges, out.gradient, 5, 0.01, kStep36)),
              (Circles{{10, 10, 10}}));
    // One vote is below 10 x 0.1 x pi; a diameter below 2 rmin does not vote.
    EXPECT_EQ(QelSearchCircles(out.edges, out.gradient, 5, 0.1, kStep36), nullptr);
    // With rmin 10.5 the pair would need a diameter of at least 21, so the 20-pixel pair casts no
    // vote.
    EXPECT_EQ(QelSearchCircles(out.edges, out.gradient, 10.5, 0.01, kStep36), nullptr);
    // Pointing inward: no vote.
    const PairField in(kCircleBox, {{10, 0, 0, 1}, {10, 20, 0, -1}});
    EXPECT_EQ(QelSearchCircles(in.edges, in.gradient, 5, 0.01, kStep36), nullptr);
}

TEST(SearchCircles, AStrongerNeighbourDropsACircle) {
    // 361 sectors: a pair 1 pixel off the vertical fails the angle test.
    const double step = 2 * Pi / 360;
    const std::vector<std::tuple<int, int, double, double>> twoCircles = {
        {10, 0, 0, -1}, {10, 20, 0, 1}, {11, 0, 0, -1}, {11, 22, 0, 1}};
    // (10, 10, 10) and (11, 11, 11) have one vote each: both stay, the later accepted first.
    const PairField equal(kCircleBox, twoCircles);
    // Both circles have equal votes, so neither drops the other; the list comes back newest first.
    EXPECT_EQ(Taken(QelSearchCircles(equal.edges, equal.gradient, 1, 0.01, step)),
              (Circles{{11, 11, 11}, {10, 10, 10}}));
    // A horizontal diameter gives (10, 10, 10) a second vote.
    auto three = twoCircles;
    three.push_back({0, 10, -1, 0});
    three.push_back({20, 10, 1, 0});
    const PairField stronger(kCircleBox, three);
    // The extra diagonal-free pair at (0, 10) and (20, 10) raises (10, 10, 10) to two votes, which
    // removes its one-vote neighbour (11, 11, 11).
    EXPECT_EQ(Taken(QelSearchCircles(stronger.edges, stronger.gradient, 1, 0.01, step)),
              (Circles{{10, 10, 10}}));
}

TEST(Bisectors, EitherSenseAndTruncatedMidpoints) {
    const PairField in(kCircleBox, {{10, 0, 0, 1}, {10, 20, 0, -1}});
    const auto b = QelBisectors(in.edges, in.gradient, 5, kStep36);
    EXPECT_EQ(b(10, 10, 0, 0, 0), Pi / 20);
    double sum = 0;
    for (const double v : Read(b)) sum += v;
    // The sum over the whole image equals the centre value, so the inward pair puts weight only at
    // (10, 10).
    EXPECT_EQ(sum, Pi / 20);
    // x -3 and 0: the midpoint is -1 (toward zero); angle pi goes to sector 0.
    const PairField row(kCircleBox, {{-3, 4, -1, 0}, {0, 4, 1, 0}});
    const auto m = QelBisectors(row.edges, row.gradient, 1, kStep36);
    // The midpoint of x = -3 and 0 truncates toward zero to -1, so the weight sits at (-1, 4), not
    // at floor (-2, 4).
    EXPECT_EQ(m(-1, 4, 0, 0, 0), Pi / 3);
    // A region without plane z = 0 gets nothing.
    QelImage<QelBool> high(QelRect{0, 0, 1, 0, 30, 30, 1, 0}, 1, false);
    QelImage<QelReal> highGradient(high.GetRoD(), 2, 0.0);
    // The pair lies only in plane z = 1, outside plane 0, so the result is checked to be all
    // zeros.
    high(10, 0, 1, 0, 0) = high(10, 20, 1, 0, 0) = true;
    highGradient(10, 0, 1, 0, 1) = 1, highGradient(10, 20, 1, 0, 1) = -1;
    const auto none = Read(QelBisectors(high, highGradient, 5, kStep36));
    EXPECT_EQ(none, std::vector<QelReal>(none.size(), 0.0));
}

TEST(Horseshoe, NeedsAThirdPointAtTheQuarter) {
    const PairField lone(kCircleBox, {{10, 0, 0, -1}, {10, 20, 0, 1}});
    // Two opposite points alone give no horseshoe value, because a third point at the quarter is
    // needed.
    const auto zero = Read(QelHorseshoe(lone.edges, lone.gradient, 5, kStep36, 0.1));
    EXPECT_EQ(zero, std::vector<QelReal>(zero.size(), 0.0));
    const PairField three(kCircleBox, {{10, 0, 0, -1}, {10, 20, 0, 1}, {20, 10, 1, 0}});
    const auto h = QelHorseshoe(three.edges, three.gradient, 5, kStep36, 0.1);
    EXPECT_EQ(h(10, 10, 0, 0, 0), Pi / 20);
    double sum = 0;
    for (const double v : Read(h)) sum += v;
    EXPECT_EQ(sum, Pi / 20);
    // A third point whose gradient points inward does not count.
    const PairField inward(kCircleBox, {{10, 0, 0, -1}, {10, 20, 0, 1}, {20, 10, -1, 0}});
    // The same third point with gradient (-1, 0) points toward the centre, so the centre stays 0.
    EXPECT_EQ(QelHorseshoe(inward.edges, inward.gradient, 5, kStep36, 0.1)(10, 10, 0, 0, 0), 0.0);
    // Four to six sectors: the sector walks stay in the table and end.
    for (const double step : {2.0, 1.5, 1.2})
        EXPECT_NO_THROW(QelHorseshoe(three.edges, three.gradient, 5, step, 0.1));
}

TEST(CircleSearches, Refusals) {
    const PairField f(kCircleBox, {{10, 0, 0, -1}});
    const QelImage<QelBool> two(kCircleBox, 2, false);
    const QelImage<QelReal> one(kCircleBox, 1, 0.0);
    EXPECT_EQ(ThrownMessage([&] { QelSearchCircles(two, f.gradient, 5, 0.1, kStep36); }),
              "QelSearchCircles: Edge image has more than one channel");
    EXPECT_EQ(ThrownMessage([&] { QelSearchCircles(f.edges, one, 5, 0.1, kStep36); }),
              "QelSearchCircles: It allows only normGrad image with two channels");
    EXPECT_EQ(ThrownMessage([&] { QelBisectors(two, f.gradient, 5, kStep36); }),
              "QelBisector: Edge image has more than one channel");
    EXPECT_EQ(ThrownMessage([&] { QelHorseshoe(f.edges, one, 5, kStep36, 0.1); }),
              "QelBisector: It allows only normGrad image with two channels");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The rejected steps are zero, negative, NaN, and 2π/3 + 0.01; that last step gives fewer than
    // the four sectors 2π/3 would allow (by the same count that makes 2π/36 give 37).
    for (const double step : {0.0, -1.0, 2 * Pi / 3 + 0.01, nan}) {
        EXPECT_EQ(ThrownMessage([&] { QelSearchCircles(f.edges, f.gradient, 5, 0.1, step); }),
                  "QelSearchCircles: the angle step must give at least four sectors");
        EXPECT_EQ(ThrownMessage([&] { QelBisectors(f.edges, f.gradient, 5, step); }),
                  "QelBisectors: the angle step must give at least four sectors");
        EXPECT_EQ(ThrownMessage([&] { QelHorseshoe(f.edges, f.gradient, 5, step, 0.1); }),
                  "QelHorseshoe: the angle step must give at least four sectors");
    }
}

}  // namespace
