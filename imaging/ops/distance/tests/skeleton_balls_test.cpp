#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/distance/junctions_balls.h"
#include "imaging/ops/distance/junctions_experiments.h"
#include "imaging/ops/distance/tests/experiment_windows.h"
#include "imaging/testing/image_test_util.h"
#include "services/testing/captured_stdout.h"

namespace {

using detail::SkeletonBallWork;
using qel_test::ThrownMessage;

using distance_test::Cross;
using distance_test::Figure;
using BallExperiments = distance_test::RecordedWindows;

// The upper neighbour of a first-row pixel is the frame: never removed. Below it, pixels whose
// upper neighbour shares a nearest background straight below are removed; near the sides the
// background lies to the side and they stay.
TEST_F(BallExperiments, Skeleton5) {
    kvtest::CapturedStdout out;
    Skeleton5(Figure(11, 6, {{2, 0, 8, 2}}));
    EXPECT_EQ(out.Take(), "");
    ASSERT_EQ(Windows(), (std::vector<std::string>{"XYDMAP:5", "Skeleton:3"}));
    const std::string green = "0,255,0", white = "255,255,255";
    EXPECT_EQ(Colour(1, 0, 5, 0), green);
    EXPECT_EQ(Colour(1, 0, 5, 1), white);
    EXPECT_EQ(Colour(1, 0, 5, 2), white);
    EXPECT_EQ(Colour(1, 0, 2, 1), green);
    EXPECT_EQ(Colour(1, 0, 8, 2), green);
}

TEST_F(BallExperiments, Skeleton6WithoutCentreTypes) {
    kvtest::CapturedStdout out;
    Skeleton6(Figure(20, 10, {}));
    EXPECT_EQ(out.Take(), "");
    ASSERT_EQ(Windows(), (std::vector<std::string>{"XYDMAP:6", "Skeleton:4"}));
    EXPECT_EQ(Coloured(1, 0), 0);
    EXPECT_EQ(Coloured(1, 1), 0);
}

// The short lower arm is explored but not counted.
TEST_F(BallExperiments, Skeleton6TracesItsCentre) {
    kvtest::CapturedStdout out;
    Skeleton6(Figure(500, 440, {{300, 405, 490, 425}, {383, 330, 403, 435}}));
    EXPECT_EQ(out.Take(),
              "Tipo de centro 1\nBranch 1: maxDist =17 minBranchLength=19\n"
              "Tipo de centro 1\nBranch 2: maxDist =20 minBranchLength=19\n"
              "Tipo de centro 1\nBranch 3: maxDist =20 minBranchLength=19\n"
              "Tipo de centro 1\nBranch 4: maxDist =20 minBranchLength=19\n"
              "radius= 15.5563 branches= 3\n");
    EXPECT_EQ(Windows(), (std::vector<std::string>{"XYDMAP:6", "TMP:3", "Branch 1:2", "Branch 2:2",
                                                   "Branch 3:2", "Branch 4:2", "Skeleton:4"}));
    EXPECT_EQ(Colour(6, 1, 393, 415), "255,0,0");  // three branches
}

// A centre of squared distance 1: a ball of its own pixel, branches from 5 on.
TEST_F(BallExperiments, Skeleton6CentreOfRadiusOne) {
    kvtest::CapturedStdout out;
    Skeleton6(Figure(500, 440, {{300, 415, 490, 416}}));
    const std::string text = out.Take();
    EXPECT_NE(text.find("minBranchLength=5\n"), std::string::npos);
    EXPECT_NE(text.find("radius= 1 branches= "), std::string::npos);
}

TEST_F(BallExperiments, Skeleton7TracesItsCentre) {
    kvtest::CapturedStdout out;
    Skeleton7(Cross(260, 270, 149, 244, 10, 90));
    EXPECT_EQ(out.Take(),
              "Tipo de centro 1\nBranch 1: maxDist =20 minBranchLength=19\n"
              "Tipo de centro 1\nBranch 2: maxDist =20 minBranchLength=19\n"
              "Tipo de centro 1\nBranch 3: maxDist =20 minBranchLength=19\n"
              "Tipo de centro 1\nBranch 4: maxDist =20 minBranchLength=19\n"
              "radius= 15.5563 branches= 4\n");
    EXPECT_EQ(Windows(), (std::vector<std::string>{"XYDMAP:6", "TMP:3", "Branch 1:2", "Branch 2:2",
                                                   "Branch 3:2", "Branch 4:2", "Skeleton:4"}));
}

TEST_F(BallExperiments, Skeleton8TracesItsPoint) {
    kvtest::CapturedStdout out;
    Skeleton8(Cross(230, 90, 125, 42, 10, 85));
    EXPECT_EQ(out.Take(),
              "Branch 1: maxDist =20 minBranchLength=19\n"
              "Branch 2: maxDist =20 minBranchLength=19\n"
              "Branch 3: maxDist =20 minBranchLength=19\n"
              "Branch 4: maxDist =20 minBranchLength=19\n"
              "Pixel= (125, 42)\nCentro= (125, 42)\nradius= 15.5563 branches= 4\n");
    EXPECT_EQ(Windows(),
              (std::vector<std::string>{"Euclidean Skeleton:1", "TMP:3", "Branch 1:2", "Branch 2:2",
                                        "Branch 3:2", "Branch 4:2", "Skeleton:3"}));
}

// The nearest background one step away: v = 1, branches from 5 on.
TEST_F(BallExperiments, Skeleton9CentreNextToTheBackground) {
    kvtest::CapturedStdout out;
    Skeleton9(Figure(430, 100, {{240, 76, 410, 77}}));
    EXPECT_EQ(out.Take(),
              "Tipo de centro 3\nBranch 1: maxDist =7 minBranchLength=5\n"
              "radius= 1 branches= 1\n");
    EXPECT_EQ(Windows(),
              (std::vector<std::string>{"XYDMAP:6", "TMP:3", "Branch 1:2", "Skeleton:4"}));
}

TEST_F(BallExperiments, Skeleton10) {
    kvtest::CapturedStdout out;
    Skeleton10(Cross(120, 80, 60, 35, 5, 30));
    EXPECT_EQ(out.Take(), "");
    EXPECT_EQ(Windows(), (std::vector<std::string>{"Skeleton:4"}));
    EXPECT_GT(Coloured(0, 1), 0);
}

// The branch length is the ring's radius with nothing added: on a bar 11 high and 50 long, the
// medial pixels with two branches start 9 pixels in from each end (11 with 4 added).
TEST_F(BallExperiments, Skeleton10BranchLength) {
    Skeleton10(Figure(60, 21, {{5, 5, 54, 15}}));
    ASSERT_EQ(Windows(), (std::vector<std::string>{"Skeleton:4"}));
    std::string medial;
    for (int x = 0; x < 60; ++x) medial += Colour(0, 0, x, 10) == "255,0,0" ? 'R' : '.';
    EXPECT_EQ(medial, std::string(14, '.') + std::string(32, 'R') + std::string(14, '.'));
    EXPECT_EQ(Coloured(0, 0), Coloured(0, 1));  // blue centres alike, no third branch in red
}

// Decided: without a false pixel the offset table is refused before it is built.
TEST_F(BallExperiments, TablesRefuseAFigureWithoutBackground) {
    const QelImage<QelBool> full = Figure(8, 8, {{0, 0, 7, 7}});
    EXPECT_EQ(ThrownMessage([&] { Skeleton9(full); }),
              "Skeleton9: the image has no background pixel");
    EXPECT_EQ(ThrownMessage([&] { Skeleton10(full); }),
              "Skeleton10: the image has no background pixel");
    EXPECT_TRUE(server.opened.empty());
}

// The work image's row y as codes.
std::string Row(const SkeletonBallWork& work, int y, int x0, int x1) {
    std::string r;
    for (int x = x0; x <= x1; ++x) r += std::to_string(*work.At(x, y));
    return r;
}

TEST(SkeletonBallWork, BallOfRadiusOneIsItsPixel) {
    SkeletonBallWork work(Figure(7, 7, {{1, 1, 5, 5}}), 2);
    QelLong* c = work.At(3, 3);
    work.q.Append({0, 0, 0, c});
    *c = 2;
    work.GrowBall(false, SkeletonBallWork::WholeStep, [](QelLong d) { return d < 1; });
    EXPECT_EQ(Row(work, 2, 1, 5), "13331");
    EXPECT_EQ(Row(work, 3, 1, 5), "13231");
    EXPECT_EQ(work.a.Size(), 8u);
}

// Offsets from an exact centre 0.3 right of its pixel drop their fraction at the first step:
// the left neighbour is at 0, the right one at 1.
TEST(SkeletonBallWork, ExactCentresTruncateTheirFirstStep) {
    SkeletonBallWork work(Figure(10, 7, {{0, 3, 9, 3}}), 2);
    QelLong* c = work.At(4, 3);
    work.q.Append({0.3, 0, 0.09, c});
    *c = 2;
    work.GrowBall(false, SkeletonBallWork::TruncatedStep, [](QelLong d) { return !(d > 1.0); });
    EXPECT_EQ(Row(work, 3, 0, 9), "1322223111");
}

// A centre type given to a background pixel: its ball is its own pixel, every object neighbour
// is frontier, and the reset leaves the pixel at 1, an object pixel for later balls (kept).
TEST(SkeletonBallWork, ResetLeavesABackgroundCentreAtOne) {
    SkeletonBallWork work(Figure(7, 7, {{1, 1, 5, 2}, {1, 3, 2, 3}, {4, 3, 5, 3}, {1, 4, 5, 5}}),
                          2);
    QelLong* c = work.At(3, 3);
    ASSERT_EQ(*c, 0);
    work.q.Append({0, 0, 0, c});
    *c = 2;
    work.GrowBall(true, SkeletonBallWork::WholeStep, [](QelLong d) { return d < 0; });
    EXPECT_EQ(Row(work, 3, 1, 5), "13231");
    work.Reset(c);
    EXPECT_EQ(Row(work, 2, 0, 6), "0111110");
    EXPECT_EQ(Row(work, 3, 0, 6), "0111110");
}

}  // namespace
