/*
 * Tests the per-label moment features of a label image: raw and centred moments of orders 0 to 2
 * in x and y, elongation and circularity. Each feature returns a real image with one value per
 * label along x, spanning the smallest to the largest positive label. Labels 0 and below are
 * skipped, and a label without pixels gets 0 moments and NaN elongation. Cases are traced by hand
 * on a 10 x 10 box, and raw moments are matched against a plain sum over random labels in two
 * channels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/regions/region_moments.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Bounds;
using qel_test::Image;
using qel_test::Read;
using qel_test::ThrownMessage;
using Doubles = std::vector<double>;

// Used for circularity, which the expectations give as 4 pi times the area over the square of the
// border pixel count.
constexpr double Pi = 3.141592653589793;

// Builds a one-channel label image over box, 0 everywhere except the listed pixels, each of which
// gets its label.
QelImage<QelLong> LabelsOf(const QelRect& box,
                           const std::vector<std::pair<QelBasePoint<int>, int>>& on) {
    QelImage<QelLong> labels(box, 1, QelLong{0});
    for (const auto& [p, l] : on) labels(p, 0) = l;
    return labels;
}

const QelRect kMomentsBox{0, 0, 0, 0, 9, 9, 0, 0};

TEST(QelRegionMoment, OnePixel) {
    const QelImage<QelLong> labels = LabelsOf(kMomentsBox, {{{3, 4, 0, 0}, 1}});
    // For the pixel at (3, 4) each raw moment M_pq is 3^p times 4^q, e.g. M21 = 9 x 4 = 36.
    const std::map<std::pair<int, int>, double> expected = {
        {{0, 0}, 1},  {{1, 0}, 3},  {{0, 1}, 4},  {{2, 0}, 9},  {{1, 1}, 12},
        {{0, 2}, 16}, {{2, 1}, 36}, {{1, 2}, 48}, {{2, 2}, 144}};
    for (const auto& [pq, m] : expected)
        EXPECT_EQ(Read(QelRegionMoment(labels, pq.first, pq.second)), Doubles{m})
            << pq.first << pq.second;
    // Every centred moment above order one is 0.
    for (const auto& [p, q] : {std::pair{2, 0}, {0, 2}, {1, 1}, {2, 1}, {1, 2}})
        EXPECT_EQ(Read(QelRegionCenteredMoment(labels, p, q)), Doubles{0.0}) << p << q;
}

TEST(QelRegionMoment, CentredMomentsOfTwoPixels) {
    // (0, 0) and (2, 0): M20 4, M10 2, D 2: mu20 = 4 - (2 / 2) 2 = 2.
    const QelImage<QelLong> labels = LabelsOf(kMomentsBox, {{{0, 0, 0, 0}, 1}, {{2, 0, 0, 0}, 1}});
    EXPECT_EQ(Read(QelRegionCenteredMoment(labels, 2, 0)), Doubles{2.0});
    EXPECT_EQ(Read(QelRegionCenteredMoment(labels, 0, 2)), Doubles{0.0});
    EXPECT_EQ(Read(QelRegionCenteredMoment(labels, 1, 1)), Doubles{0.0});
    // mu00 is the pixel count, and each first-order centred moment is 0 because the centre is the
    // mean.
    EXPECT_EQ(Read(QelRegionCenteredMoment(labels, 0, 0)), Doubles{2.0});
    EXPECT_EQ(Read(QelRegionCenteredMoment(labels, 1, 0)), Doubles{0.0});
    // With mu02 and mu11 both 0, a straight line of pixels gives elongation 1.
    EXPECT_EQ(Read(QelRegionElongation(labels)), Doubles{1.0});
}

TEST(QelRegionMoment, LabelsThatDoNotOccur) {
    // LabelsOf 1 and 3: label 2 has 0 for every moment and NaN elongation.
    const QelImage<QelLong> labels = LabelsOf(
        kMomentsBox, {{{1, 1, 0, 0}, 1}, {{2, 1, 0, 0}, 1}, {{5, 5, 0, 0}, 3}, {{5, 7, 0, 0}, 3}});
    const QelImage<QelReal> m11 = QelRegionMoment(labels, 1, 1);
    // The result spans labels 1..3 on x, including label 2, which has no pixel.
    EXPECT_EQ(Bounds(m11.GetRoD()), (std::vector<int>{1, 0, 0, 0, 3, 0, 0, 0}));
    // M11 sums x times y: label 1 gives 1 + 2 = 3, and label 3 gives 25 + 35 = 60.
    EXPECT_EQ(Read(m11), (Doubles{3, 0, 60}));
    // Label 3 has y 5 and 7 about a mean of 6, giving 1 + 1 = 2; label 1 lies on one row, so it
    // gives 0.
    EXPECT_EQ(Read(QelRegionCenteredMoment(labels, 0, 2)), (Doubles{0, 0, 2}));
    EXPECT_EQ(Read(QelRegionCenteredMoment(labels, 2, 1)), (Doubles{0, 0, 0}));
    const Doubles e = Read(QelRegionElongation(labels));
    EXPECT_EQ(e[0], 1.0);
    EXPECT_TRUE(std::isnan(e[1]));
    EXPECT_EQ(e[2], 1.0);
    // A single pixel: 0 / 0.
    EXPECT_TRUE(
        std::isnan(Read(QelRegionElongation(LabelsOf(kMomentsBox, {{{4, 4, 0, 0}, 1}})))[0]));
}

TEST(QelRegionMoment, ThirdOrderCentredMoments) {
    // An L of three pixels, against the sums about the centre.
    const std::vector<std::pair<int, int>> pixels = {{1, 1}, {1, 2}, {3, 2}};
    QelImage<QelLong> labels(kMomentsBox, 1, QelLong{0});
    for (const auto& [x, y] : pixels) labels(x, y, 0, 0, 0) = 2;
    // The mean of x 1, 1, 3 and the mean of y 1, 2, 2 are both 5 / 3.
    const double xb = 5.0 / 3, yb = 5.0 / 3;
    for (const auto& [p, q] : {std::pair{2, 1}, {1, 2}, {2, 0}, {1, 1}}) {
        double mu = 0;
        // The reference sums (x - xb)^p (y - yb)^q over the region and is compared within 1e-12,
        // as the two routes round differently.
        for (const auto& [x, y] : pixels) mu += std::pow(x - xb, p) * std::pow(y - yb, q);
        EXPECT_NEAR(Read(QelRegionCenteredMoment(labels, p, q))[0], mu, 1e-12) << p << q;
    }
}

TEST(QelRegionMoment, Refusals) {
    const QelImage<QelLong> labels = LabelsOf(kMomentsBox, {{{3, 4, 0, 0}, 1}});
    const char* raw = "QelRegionMoment: it only calcules moments of order 0,1 and 2";
    const char* centred = "QelRegionCenteredMoment: it only calcules moments of order 0,1 and 2";
    // Each order must lie in 0..2, and both forms throw their own message.
    for (const auto& [p, q] : {std::pair{3, 0}, {0, -1}, {-1, 2}}) {
        EXPECT_EQ(ThrownMessage([&] { QelRegionMoment(labels, p, q); }), raw);
        EXPECT_EQ(ThrownMessage([&] { QelRegionCenteredMoment(labels, p, q); }), centred);
    }
    // The centred form also refuses (2, 2), which the raw form accepts in OnePixel.
    EXPECT_EQ(ThrownMessage([&] { QelRegionCenteredMoment(labels, 2, 2); }), centred);
    // Without a positive label the empty image comes back before the orders are looked at.
    const QelImage<QelLong> none(kMomentsBox, 1, QelLong{-1});
    EXPECT_TRUE(QelRegionMoment(none, 3, 0).GetRoD().EmptyP());
    EXPECT_TRUE(QelRegionCenteredMoment(none, 2, 2).GetRoD().EmptyP());
    EXPECT_TRUE(QelRegionCircularity(none).GetRoD().EmptyP());
    EXPECT_TRUE(QelRegionElongation(none).GetRoD().EmptyP());
}

TEST(QelRegionCircularity, SquareAndPixel) {
    std::vector<std::pair<QelBasePoint<int>, int>> on;
    for (int y = 2; y <= 4; ++y)
        for (int x = 2; x <= 4; ++x) on.push_back({{x, y, 0, 0}, 1});
    on.push_back({{7, 7, 0, 0}, 2});
    // A square at the image border: the border beyond counts as background.
    on.push_back({{0, 8, 0, 0}, 3});
    on.push_back({{1, 8, 0, 0}, 3});
    on.push_back({{0, 9, 0, 0}, 3});
    on.push_back({{1, 9, 0, 0}, 3});
    const Doubles c = Read(QelRegionCircularity(LabelsOf(kMomentsBox, on)));
    // In label order: the 3 x 3 square has area 9 and 8 border pixels, so 9 x 4 pi / 64; the lone
    // pixel gives 4 pi; the corner square gives 4 x 4 pi / 16, since all four of its pixels are
    // border.
    EXPECT_EQ(c, (Doubles{9 * 4.0 * Pi / 64, 4.0 * Pi, 4 * 4.0 * Pi / 16}));
}

TEST(QelRegionCircularity, BorderPixelsCountForTheirOwnRegion) {
    // A lone pixel of label 1, and labels 2 and 3 touching elsewhere; and a -1 line between
    // two 2 x 3 blocks of labels 4 and 5.
    const auto labels = Image<QelLong>(8, 4, 1, {1, 0, 2,  2, 3, 3, 0, 0,  //
                                                 0, 0, 2,  2, 3, 3, 0, 0,  //
                                                 4, 4, -1, 5, 5, 0, 0, 0,  //
                                                 4, 4, -1, 5, 5, 0, 0, 0});
    // Neighbouring labels and -1 count as outside each region, so labels 2 to 5, each a 2 x 2
    // block, keep all four of their pixels as border.
    const Doubles c = Read(QelRegionCircularity(labels));
    // Every pixel of each region is on its border.
    EXPECT_EQ(c, (Doubles{4.0 * Pi, 4 * 4.0 * Pi / 16, 4 * 4.0 * Pi / 16, 4 * 4.0 * Pi / 16,
                          4 * 4.0 * Pi / 16}));
}

// Raw moments of random labels against a plain sum.
TEST(QelRegionMoment, MatchesAPlainSumOnRandomLabels) {
    std::mt19937 gen(4);
    const QelRect box{-20, 7, 0, 0, 30, 40, 0, 0};
    QelImage<QelLong> labels(box, 2, QelLong{0});
    std::map<QelLong, std::vector<std::pair<int, int>>> pixels;
    for (int c = 0; c < 2; ++c)
        for (int y = box.BeginY; y <= box.EndY; ++y)
            for (int x = box.BeginX; x <= box.EndX; ++x) {
                // Labels run from -2 to 6, so about a third of the pixels carry 0 or below and are
                // skipped. Both channels add to the same label's list.
                const QelLong l = QelLong(gen() % 9) - 2;
                labels(x, y, 0, 0, c) = l;
                if (l > 0) pixels[l].emplace_back(x, y);
            }
    for (int p = 0; p <= 2; ++p)
        for (int q = 0; q <= 2; ++q) {
            // Each call gives one value per label along x, read back at x = label.
            const QelImage<QelReal> m = QelRegionMoment(labels, p, q);
            for (const auto& [l, xy] : pixels) {
                double sum = 0;
                for (const auto& [x, y] : xy) sum += std::pow(x, p) * std::pow(y, q);
                // Every term is an integer well below 2^53, so the double sums are exact and plain
                // equality holds whatever order the terms are added in.
                EXPECT_EQ(m(l, 0, 0, 0, 0), sum) << l << " " << p << q;
            }
        }
}

}  // namespace
