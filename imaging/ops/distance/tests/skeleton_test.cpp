#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/array.h"
#include "imaging/core/image.h"
#include "imaging/ops/distance/skeleton.h"
#include "imaging/ops/distance/tests/pictures.h"
#include "imaging/testing/image_test_util.h"
#include "services/platform/box.h"

namespace {

using distance_test::Picture;
using distance_test::Text;
using qel_test::Image;
using qel_test::Pixels;
using qel_test::Read;
using qel_test::ThrownMessage;

TEST(QelEuclideanSkeleton, ImageFormOfSquaresAndBands) {
    KvRecordingBoxHandler boxes;
    // A square filling its region: the frame is the background.
    EXPECT_EQ(
        Text(QelEuclideanSkeleton(QelImage<QelBool>(QelRect{0, 0, 0, 0, 6, 6, 0, 0}, 1, true))),
        (std::vector<std::string>{"#.....#", ".#...#.", "..#.#..", "...#...", "..#.#..", ".#...#.",
                                  "#.....#"}));
    // The same square inside a background.
    EXPECT_EQ(
        Text(QelEuclideanSkeleton(
            Picture({".........", ".#######.", ".#######.", ".#######.", ".#######.", ".#######.",
                     ".#######.", ".#######.", "........."}))),
        (std::vector<std::string>{".........", ".#.....#.", "..#...#..", "...#.#...", "....#....",
                                  "...#.#...", "..#...#..", ".#.....#.", "........."}));
    // An even width: the line takes the lower of the two middle rows (the crossing at -0.5
    // belongs to the pixel); the corners' arms meet it.
    EXPECT_EQ(
        Text(QelEuclideanSkeleton(QelImage<QelBool>(QelRect{0, 0, 0, 0, 9, 3, 0, 0}, 1, true))),
        (std::vector<std::string>{"#........#", ".#......#.", ".########.", "#........#"}));
    EXPECT_EQ(
        Text(QelEuclideanSkeleton(QelImage<QelBool>(QelRect{0, 0, 0, 0, 9, 4, 0, 0}, 1, true))),
        (std::vector<std::string>{"#........#", ".#......#.", "..######..", ".#......#.",
                                  "#........#"}));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(QelEuclideanSkeleton, PointFormTiesBetweenTwoSites) {
    KvRecordingBoxHandler boxes;
    Pixels<QelBool> bits(121, 0);
    bits[5 * 11 + 0] = bits[5 * 11 + 10] = 1;
    testing::internal::CaptureStdout();
    const QelArray<CSkeletonPoint> points =
        QelEuclideanSkeleton<QelArray<CSkeletonPoint>>(Image<QelBool>(11, 11, 1, bits));
    testing::internal::GetCapturedStdout();
    std::vector<int> tiedRows;
    for (unsigned i = 0; i < points.GetLength(); ++i) {
        const CSkeletonPoint& p = points[i];
        if (p.pixelX != 5 || p.centreX != 5.0) continue;
        EXPECT_EQ(p.centreY, p.pixelY);
        EXPECT_DOUBLE_EQ(p.radius, std::sqrt(25.0 + (p.pixelY - 5) * (p.pixelY - 5)));
        tiedRows.push_back(p.pixelY);
    }
    EXPECT_EQ(tiedRows, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // The tie points come first.
    for (unsigned i = 0; i < 11; ++i) EXPECT_EQ(points[i].pixelX, 5);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// One site: the frame's vector (0, 0) is a different site for the first column (horizontal
// jumps, each printed, being more than a pixel away) and then for the first row (vertical
// jumps, except the corner, already flagged).
TEST(QelEuclideanSkeleton, PointFormJumpsAtTheFrame) {
    KvRecordingBoxHandler boxes;
    Pixels<QelBool> bits(121, 0);
    bits[5 * 11 + 5] = 1;
    testing::internal::CaptureStdout();
    const QelArray<CSkeletonPoint> points =
        QelEuclideanSkeleton<QelArray<CSkeletonPoint>>(Image<QelBool>(11, 11, 1, bits));
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(points.GetLength(), 21u);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(points[i].pixelX, 0);
        EXPECT_EQ(points[i].pixelY, i);
    }
    for (int i = 11; i < 21; ++i) {
        EXPECT_EQ(points[i].pixelX, i - 10);
        EXPECT_EQ(points[i].pixelY, 0);
    }
    // Between the site (5, 5) and the frame pixel (-1, 5): the bisector x = 2, radius 3.
    EXPECT_EQ(points[5].centreX, 2.0);
    EXPECT_EQ(points[5].centreY, 5.0);
    EXPECT_EQ(points[5].radius, 3.0);
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 11);
    EXPECT_NE(printed.find("\n(2,0)\n"), std::string::npos) << printed;
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The nearest sites the passes hand on are background, and jump points lie on their bisector:
// no consistency report on any picture.
TEST(QelEuclideanSkeleton, NoConsistencyReportOnRandomPictures) {
    KvRecordingBoxHandler boxes;
    std::mt19937 gen(23);
    for (int round = 0; round < 20; ++round) {
        const int w = 5 + gen() % 30, h = 5 + gen() % 30;
        Pixels<QelBool> bits(w * h);
        const unsigned percent = 5 + gen() % 90;
        for (auto& b : bits) b = gen() % 100 < percent;
        const QelImage<QelBool> in = Image<QelBool>(w, h, 1, bits);
        const QelImage<QelBool> skeleton = QelEuclideanSkeleton(in);
        for (std::size_t i = 0; i < bits.size(); ++i)
            if (Read(skeleton)[i]) {
                EXPECT_TRUE(bits[i]);
            }
        testing::internal::CaptureStdout();
        QelEuclideanSkeleton<QelArray<CSkeletonPoint>>(in);
        testing::internal::GetCapturedStdout();
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(QelEuclideanSkeleton, Refusals) {
    const QelImage<QelBool> planes(QelRect{0, 0, 0, 0, 3, 3, 1, 0}, 1, true);
    const QelImage<QelBool> channels(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 2, true);
    for (auto form : {+[](const QelImage<QelBool>& in) { QelEuclideanSkeleton(in); },
                      +[](const QelImage<QelBool>& in) {
                          QelEuclideanSkeleton<QelArray<CSkeletonPoint>>(in);
                      }}) {
        EXPECT_EQ(ThrownMessage([&] { form(planes); }),
                  "QelEuclideanSkeleton: it only allows bidimensional images");
        EXPECT_EQ(ThrownMessage([&] { form(channels); }),
                  "QelEuclideanSkeleton: it don't allow multichannel images");
    }
}

}  // namespace
