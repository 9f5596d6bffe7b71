/*
 * Exercises the skeleton experiments: QelPathFinder, which floods a distance image from a start
 * point and marks a path to the targets; the Skeleton1 to Skeleton4 routines; and
 * FarthestPointReport. The Experiments fixture connects a display server that keeps each window's
 * pictures, so tests check the windows opened, their page counts and pixel colours along with
 * captured standard output. For refused inputs, the throw must come before anything is printed or
 * any window opens.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/core/point_list.h"
#include "imaging/ops/distance/junctions_experiments.h"
#include "imaging/ops/distance/tests/experiment_windows.h"
#include "imaging/ops/distance/tests/pictures.h"
#include "imaging/testing/image_test_util.h"
#include "services/testing/captured_stdout.h"

namespace {

using distance_test::Text;
using qel_test::ThrownMessage;

using distance_test::Cross;
using distance_test::Figure;
using Experiments = distance_test::RecordedWindows;

// Stacks the rows, top to bottom, into a row-major image whose width is the first row's length.
QelImage<QelLong> Distances(const std::vector<std::vector<QelLong>>& rows) {
    qel_test::Pixels<QelLong> p;
    for (const auto& r : rows) p.insert(p.end(), r.begin(), r.end());
    return qel_test::Image<QelLong>(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()),
                                    1, p);
}

QelImage<QelBool> Targets(int w, int h, const std::vector<std::pair<int, int>>& points) {
    return distance_test::Sites(w, h, points);
}

// Every finder run that starts at (1, 1) prints these lines, with the start in the second line.
constexpr char PathFinderLines[] =
    ">>QelPathFinder\n(1, 1, 0, 0)\nExpandir con miguitas\nVuelta atras\n<<QelPathFinder\n";

// The flood goes on from the highest distance queued: the path to (5, 1) leaves the row of 1s
// for the 9s below, and stops short of the start. A target in another component is left.
TEST_F(Experiments, PathFinderFollowsTheRidge) {
    // The path in the result takes the 1s along the top, leaves them at (1, 2) for the 9s, comes
    // up at (5, 2) to the target (5, 1), and leaves the start unmarked; (1, 5) is cut off by the
    // row of zeros.
    const QelImage<QelLong> d = Distances({{0, 0, 0, 0, 0, 0, 0},
                                           {0, 1, 1, 1, 1, 1, 0},
                                           {0, 1, 0, 0, 0, 1, 0},
                                           {0, 1, 9, 9, 9, 1, 0},
                                           {0, 0, 0, 0, 0, 0, 0},
                                           {0, 7, 0, 0, 0, 0, 0}});
    kvtest::CapturedStdout out;
    const QelImage<QelBool> path = QelPathFinder({1, 1, 0, 0}, Targets(7, 6, {{5, 1}, {1, 5}}), d);
    EXPECT_EQ(out.Take(), PathFinderLines);
    EXPECT_EQ(Text(path), (std::vector<std::string>{".......", ".....#.", ".#...#.", "..###..",
                                                    ".......", "......."}));
    // The finder opens one window with two pages.
    EXPECT_EQ(Windows(), (std::vector<std::string>{"Default:2"}));
}

TEST_F(Experiments, PathFinderStartAsOnlyTarget) {
    const QelImage<QelLong> d = Distances({{0, 0, 0, 0}, {0, 1, 2, 0}, {0, 0, 0, 0}});
    kvtest::CapturedStdout out;
    // When the start is the only target, no pixel is marked, not even the start.
    const QelImage<QelBool> path = QelPathFinder({1, 1, 0, 0}, Targets(4, 3, {{1, 1}}), d);
    EXPECT_EQ(out.Take(), PathFinderLines);
    EXPECT_EQ(Text(path), (std::vector<std::string>{"....", "....", "...."}));
}

// Distances on the region's border: beyond it nothing is passable.
TEST_F(Experiments, PathFinderOnTheBorder) {
    const QelImage<QelLong> d = Distances({{1, 1, 1, 1}});
    kvtest::CapturedStdout out;
    const QelImage<QelBool> path = QelPathFinder({0, 0, 0, 0}, Targets(4, 1, {{3, 0}}), d);
    out.Take();
    // The path marks (1, 0) to (3, 0) but not the start at (0, 0).
    EXPECT_EQ(Text(path), (std::vector<std::string>{".###"}));
}

// Mended: a start outside the distance image is refused before anything is written.
TEST_F(Experiments, PathFinderRefusesAStartOutside) {
    const QelImage<QelLong> d = Distances({{0, 1}, {1, 0}});
    kvtest::CapturedStdout out;
    EXPECT_EQ(ThrownMessage([&] {
                  // (2, -1) lies outside the 2 x 2 region on both axes.
                  QelPathFinder({2, -1, 0, 0}, Targets(2, 2, {}), d);
              }),
              "QelPathFinder: the point (2, -1, 0, 0) is outside the image");
    EXPECT_EQ(out.Take(), "");
    EXPECT_TRUE(server.opened.empty());
}

TEST_F(Experiments, Skeleton1ReachesTheEnd) {
    kvtest::CapturedStdout out;
    // The figure is a box from (100, 100) to (240, 140) in a 260 x 160 region.
    Skeleton1(Figure(260, 160, {{100, 100, 240, 140}}));
    EXPECT_EQ(out.Take(), "FINAL  L=0\n");
    EXPECT_EQ(Windows(), (std::vector<std::string>{"Default:2", "Default:3"}));
    // (116, 116) and (225, 125) are Skeleton1's fixed points (see the refusals below); the first
    // ends up pure green on the second window's first page, the second does not.
    EXPECT_TRUE(Colour(1, 0, 116, 116) == "0,255,0");
    EXPECT_FALSE(Colour(1, 0, 225, 125) == "0,255,0");
}

// Decided: an end the flood does not reach marks nothing.
TEST_F(Experiments, Skeleton1WithTheEndUnreached) {
    kvtest::CapturedStdout out;
    // The box now starts at x = 200, so (116, 116) lies in the region but off the figure.
    Skeleton1(Figure(260, 160, {{200, 100, 240, 140}}));
    EXPECT_EQ(out.Take(), "FINAL  L=0\n");
    ASSERT_EQ(Windows(), (std::vector<std::string>{"Default:2", "Default:3"}));
    EXPECT_EQ(Coloured(1, 0), 0);
}

// Mended: the fixed points outside the region are refused before any line or window.
TEST_F(Experiments, Skeleton1RefusesPointsOutside) {
    kvtest::CapturedStdout out;
    EXPECT_EQ(ThrownMessage([] {
                  // In a 0..99 region both fixed points are outside and (225, 125) is named, so it
                  // is checked first; in the second region, 200..259 by 100..159, only (116, 116)
                  // is outside.
                  Skeleton1(Figure(100, 100, {{10, 10, 20, 20}}));
              }),
              "Skeleton1: the point (225, 125, 0, 0) is outside the image");
    EXPECT_EQ(ThrownMessage([] {
                  Skeleton1(Figure(60, 60, {{210, 110, 230, 130}}, 200, 100));
              }),
              "Skeleton1: the point (116, 116, 0, 0) is outside the image");
    EXPECT_EQ(out.Take(), "");
    EXPECT_TRUE(server.opened.empty());
}

TEST_F(Experiments, Skeleton2JoinsJunctionCentres) {
    kvtest::CapturedStdout out;
    // A cross centred at (60, 35), with bars 11 pixels wide and arms of 30; its one junction is
    // printed and then used as the finder's start.
    Skeleton2(Cross(120, 80, 60, 35, 5, 30));
    EXPECT_EQ(out.Take(), std::string("1:(60,35)\n") +
                              ">>QelPathFinder\n(60, 35, 0, 0)\nExpandir con miguitas\n"
                              "Vuelta atras\n<<QelPathFinder\n");
    EXPECT_EQ(Windows(), (std::vector<std::string>{"Default:1", "Default:2", "Default:4"}));
    EXPECT_GT(Coloured(0, 0), 0);
}

TEST_F(Experiments, Skeleton2WithoutJunctions) {
    kvtest::CapturedStdout out;
    // A single bar has no junction: nothing is printed, the finder's window is not opened, and
    // neither picture has a colour.
    Skeleton2(Figure(120, 80, {{10, 30, 110, 40}}));
    EXPECT_EQ(out.Take(), "");
    EXPECT_EQ(Windows(), (std::vector<std::string>{"Default:1", "Default:4"}));
    EXPECT_EQ(Coloured(0, 0), 0);
    EXPECT_EQ(Coloured(1, 0), 0);
}

TEST_F(Experiments, Skeleton3) {
    Skeleton3(Cross(120, 80, 60, 35, 5, 30));
    EXPECT_EQ(Windows(), (std::vector<std::string>{"Default:4"}));
}

TEST_F(Experiments, Skeleton4TracesItsPixel) {
    kvtest::CapturedStdout out;
    // A cross centred at (287, 125), with bars 21 pixels wide and arms of 90. The report prints a
    // line for each of the four half-pixel offsets, then a radius and the four branches, and each
    // branch gets a one-page window.
    Skeleton4(Cross(400, 250, 287, 125, 10, 90));
    EXPECT_EQ(out.Take(),
              "Puntos de la frontera exterior \n"
              "(0,0) Diferencia= 17.0294 en (-11, -13, 0, 0)\n"
              "(0.5,0) Diferencia= 17.4141 en (-13, -11, 0, 0)\n"
              "(0,0.5) Diferencia= 17.4141 en (-11, -13, 0, 0)\n"
              "(0.5,0.5) Diferencia= 17.7341 en (-11, -13, 0, 0)\n"
              "radius= 15.5563 branches= 4\n");
    EXPECT_EQ(Windows(), (std::vector<std::string>{"TMP:3", "Branch 1:1", "Branch 2:1",
                                                   "Branch 3:1", "Branch 4:1", "Skeleton:4"}));
    // The counts: 0 where the ball test fails (the middle of a side), the most at the crossing.
    const QelImage<QelByte>& counts = server.opened.back().pictures[1];
    EXPECT_EQ(counts(220, 115, 0, 0, 0), 0);
    EXPECT_EQ(counts(287, 125, 0, 0, 0), 255);
}

TEST_F(Experiments, Skeleton4WithoutTheTracedPixel) {
    kvtest::CapturedStdout out;
    // Without the traced pixel, nothing is printed and only the Skeleton window opens.
    Skeleton4(Figure(120, 80, {{10, 30, 110, 40}}));
    EXPECT_EQ(out.Take(), "");
    EXPECT_EQ(Windows(), (std::vector<std::string>{"Skeleton:4"}));
}

// Decided: no point beyond the centre gives 0 and (0, 0, 0, 0); otherwise the first farthest.
TEST(FarthestPointReport, Lines) {
    QelPointList points(100);
    // An empty list prints the given offsets with 0 and the zero point.
    EXPECT_EQ(kvtest::StdoutOf([&] { detail::FarthestPointReport(points, 0.5, 0); }),
              "(0.5,0) Diferencia= 0 en (0, 0, 0, 0)\n");
    // This point is at distance 0 from the centre in x and y, so it is not beyond it and the zero
    // point is still reported rather than (0, 0, 3, 1).
    points.Put({0, 0, 3, 1});
    EXPECT_EQ(kvtest::StdoutOf([&] { detail::FarthestPointReport(points, 0, 0); }),
              "(0,0) Diferencia= 0 en (0, 0, 0, 0)\n");
    points.Put({3, 4, 5, 6});
    points.Put({-4, -3, 0, 0});
    points.Put({1, 1, 0, 0});
    // (3, 4) and (-4, -3) are both at sqrt(9 + 16) = 5; the one put first is reported, and (1, 1)
    // is nearer.
    EXPECT_EQ(kvtest::StdoutOf([&] { detail::FarthestPointReport(points, 0, 0); }),
              "(0,0) Diferencia= 5 en (3, 4, 0, 0)\n");
    EXPECT_EQ(points.GetLength(), 4);  // the report took a copy
}

}  // namespace
