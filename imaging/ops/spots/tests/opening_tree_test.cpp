/*
 * Checks the opening tree that QelBrightSpotsMGOA builds and the labels that QelMaxGradOpeningArea
 * paints from it. Small rows pin down node fields, tree links and how RegionMGOASelect weighs a
 * node against its children's average and the threshold. Constant and two-level images pin down
 * the inclusive area bounds and the crop to the image and gradient intersection. The remaining
 * tests check the refusal messages and that random, non-finite, very deep and wide-connectivity
 * inputs still give one label per pixel.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/ops/spots/contrast_tree.h"
#include "imaging/ops/spots/opening_tree.h"
#include "imaging/ops/spots/tests/spot_checks.h"
#include "imaging/ops/watershed/tests/spot_test_util.h"
#include "imaging/testing/image_test_util.h"
#include "services/testing/captured_stdout.h"

namespace {

using qel_test::Image;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;
using TreeNode = CRegionMGOA<QelByte, QelReal>;
// Assigned as a node's mean so that it acts like a node outside the area bounds, which has no mean
// of its own.
constexpr double Lowest = std::numeric_limits<double>::lowest();

// Fixes 8-connectivity and returns the labels in row order, so each test compares a flat vector.
std::vector<QelLong> Opening(const QelImage<QelByte>& image, const QelImage<QelReal>& gradient,
                             int minArea, int maxArea, double threshold) {
    return Read(QelMaxGradOpeningArea<QelByte, QelReal>(image, gradient, minArea, maxArea,
                                                        threshold, QelCon8));
}

// On one row every pixel touches the frame, so all three are border pixels and the root's border
// gradient is 1 + 2 + 4 = 7.
TEST(OpeningTree, TwoPeaksMeetThroughTheBackground) {
    const auto image = Row<QelByte>({200, 10, 180});
    QelImage<QelLong> labels;
    std::unique_ptr<TreeNode> root(
        QelBrightSpotsMGOA<QelByte, QelReal>(image, Row<QelReal>({1, 2, 4}), labels, QelCon8));
    EXPECT_EQ(root->m_Level, 10);
    EXPECT_EQ(root->m_Max, 200);
    EXPECT_EQ(root->m_NPixels, 3);
    EXPECT_EQ(root->m_NBorder, 3);
    EXPECT_EQ(root->m_BorderGrad, 7);
    // The leaf of 180 comes first among the root's children and the leaf of 200 second; the labels
    // show the background pixel sharing the 200 peak's label.
    const TreeNode* first = root->m_pChild;
    ASSERT_NE(first, nullptr);
    const TreeNode* second = first->m_pSibling;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->m_pSibling, nullptr);
    EXPECT_EQ(first->m_Max, 180);
    EXPECT_EQ(second->m_Max, 200);
    EXPECT_EQ(first->m_pParent, root.get());
    EXPECT_EQ(Read(labels), (std::vector<QelLong>{1, 1, 2}));
}

TEST(OpeningTree, SelectionAgainstTheChildrensAverage) {
    const auto image = Row<QelByte>({200, 10, 180});
    QelImage<QelLong> labels;
    std::unique_ptr<TreeNode> root(
        QelBrightSpotsMGOA<QelByte, QelReal>(image, Row<QelReal>({0, 0, 0}), labels, QelCon8));
    TreeNode* leaf180 = root->m_pChild;
    TreeNode* leaf200 = leaf180->m_pSibling;
    QelDisplacementArray labOffsets, inOffsets;
    labOffsets.FromNonZeroPixels(labels.GetRaster(), QelCon8);
    inOffsets.FromNonZeroPixels(image.GetRaster(), QelCon8);
    // The order matters: flags left from the previous call would change the choice, so they are
    // reset first. The means are then overwritten and selection runs. Labels are cleared because
    // painting writes only the selected nodes' pixels, and the counter starts at 1 so that 0 stays
    // unpainted.
    auto run = [&](double rootMean, double mean200, double mean180, double t) {
        RegionMGOAResetSelection(root.get());
        root->m_MeanGrad = rootMean;
        leaf200->m_MeanGrad = mean200;
        leaf180->m_MeanGrad = mean180;
        const double r = RegionMGOASelect(root.get(), t);
        labels.SetPixels(QelLong{0});
        int counter = 1;
        RegionMGOAPaint(labOffsets, inOffsets, root.get(), counter);
        return std::make_pair(r, Read(labels));
    };
    using Result = std::pair<double, std::vector<QelLong>>;
    // A parent equal to its children's average wins and is painted alone.
    EXPECT_EQ(run(5, 6, 4, 5), (Result{5, {1, 1, 1}}));
    // The leaf keeps its own flag even though its parent won; painting from the root covers it
    // with the parent's single label.
    EXPECT_TRUE(leaf200->m_Selected && root->m_Selected);
    // A parent beaten by the average: its children are painted, each with its label.
    EXPECT_EQ(run(4.9, 6, 4, 3), (Result{5, {2, 0, 1}}));
    EXPECT_FALSE(root->m_Selected);
    // The threshold gates only a node's own mean.
    EXPECT_EQ(run(5, 6, 4, 5.5), (Result{5, {1, 0, 0}}));
    // A node out of the area bounds passes the average of its children up.
    EXPECT_EQ(run(Lowest, 6, 4, 0), (Result{5, {2, 0, 1}}));
    // Children with no mean offer Lowest, so the root's 5 wins and its label is recorded in
    // m_Label.
    EXPECT_EQ(run(5, Lowest, Lowest, 0), (Result{5, {1, 1, 1}}));
    EXPECT_EQ(root->m_Label, 1);
}

// A constant 3 x 3 image is one leaf: area 9, and mean 2 over its border. The threshold is
// inclusive, so 2 passes and 2.01 does not, and minArea 10 excludes it.
TEST(OpeningTree, AreaBoundsAndTheThreshold) {
    // A constant image is one leaf: mean 2 over its border.
    const auto image = Image<QelByte>(3, 3, 1, std::vector<QelByte>(9, 7));
    const QelImage<QelReal> gradient(image.GetRoD(), 1, 2.0);
    EXPECT_EQ(Opening(image, gradient, 1, 9, 2), std::vector<QelLong>(9, 1));
    EXPECT_EQ(Opening(image, gradient, 9, 9, 2.01), std::vector<QelLong>(9, 0));
    EXPECT_EQ(Opening(image, gradient, 10, 100, 2), std::vector<QelLong>(9, 0));
    // minArea above maxArea: nothing has a mean.
    EXPECT_EQ(Opening(image, gradient, 5, 4, -1e300), std::vector<QelLong>(9, 0));
    // Bounds are inclusive: the square of 200 (4 pixels) inside the bounds, the root (100) not.
    std::vector<QelByte> v(100, 10);
    for (int i : {44, 45, 54, 55}) v[i] = 200;
    const auto squares = Image<QelByte>(10, 10, 1, v);
    const QelImage<QelReal> ones(squares.GetRoD(), 1, 1.0);
    std::vector<QelLong> square(100, 0);
    for (int i : {44, 45, 54, 55}) square[i] = 1;
    EXPECT_EQ(Opening(squares, ones, 4, 4, 1), square);
    EXPECT_EQ(Opening(squares, ones, 4, 99, 1), square);
    // Once the 100-pixel root fits the bounds, its mean of 1 ties its single child's 1, and the
    // parent wins, painting everything.
    EXPECT_EQ(Opening(squares, ones, 4, 100, 1), std::vector<QelLong>(100, 1));
}

// The image spans x 0..3 and the gradient x 2..5, so only x 2..3 holds both. The result covers
// just those two pixels, 9 and 1, which share one label.
TEST(OpeningTree, ImagesAreCutToTheirIntersection) {
    const auto image = Image<QelByte>(4, 1, 1, {1, 9, 9, 1});
    const auto gradient = Image<QelReal>(4, 1, 1, {5, 5, 5, 5}, 2, 0);  // x 2..5
    const QelImage<QelLong> result =
        QelMaxGradOpeningArea<QelByte, QelReal>(image, gradient, 1, 10, 0, QelCon8);
    EXPECT_EQ(result.GetRoD().BeginX(), 2);
    EXPECT_EQ(result.GetRoD().EndX(), 3);
    EXPECT_EQ(Read(result), (std::vector<QelLong>{1, 1}));
}

TEST(OpeningTree, Refusals) {
    const auto image = Row<QelByte>({1, 2});
    const auto gradient = Row<QelReal>({1, 2});
    const auto two = Image<QelByte>(2, 1, 2, {1, 2, 3, 4});
    const auto twoGradient = Image<QelReal>(2, 1, 2, {1, 2, 3, 4});
    const QelImage<QelBool> noOrigin = Image<QelBool>(QelRect{1, 0, 0, 0, 1, 0, 0, 0}, 1, {1});
    const QelImage<QelBool> twoChannels =
        Image<QelBool>(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 2, {1, 0, 1, 1, 0, 1});
    // Each malformed connectivity is refused by both entry points; the tree builder reports it
    // under LocalMax.
    for (const auto* con : {&noOrigin, &twoChannels}) {
        EXPECT_EQ(ThrownMessage([&] {
                      QelMaxGradOpeningArea<QelByte, QelReal>(two, twoGradient, 0, 9, 0, *con);
                  }),
                  "QelMaxGradOpeningArea: Dimensions of the connectivity image are not allowed");
        QelImage<QelLong> labels;
        EXPECT_EQ(ThrownMessage([&] {
                      // The delete frees a tree if one is ever returned; a refusal throws before
                      // that.
                      delete QelBrightSpotsMGOA<QelByte, QelReal>(image, gradient, labels, *con);
                  }),
                  "LocalMax: Dimensions of the connectivity image are not allowed");
    }
    const std::string multi = "QelMaxGradOpeningArea: mutichannel images are not allowed";
    EXPECT_EQ(ThrownMessage([&] {
                  QelMaxGradOpeningArea<QelByte, QelReal>(two, gradient, 0, 9, 0, QelCon8);
              }),
              multi);
    EXPECT_EQ(ThrownMessage([&] {
                  QelMaxGradOpeningArea<QelByte, QelReal>(image, twoGradient, 0, 9, 0, QelCon8);
              }),
              multi);
    // A gradient that does not reach over the image, in its region or its channels, would be
    // read outside its storage.
    const std::string cover = "QelBrightSpotsMGOA: the gradient image does not cover the image";
    QelImage<QelLong> labels;
    EXPECT_EQ(ThrownMessage([&] {
                  delete QelBrightSpotsMGOA<QelByte, QelReal>(image, Row<QelReal>({1}), labels,
                                                              QelCon8);
              }),
              cover);
    // The connectivity here has no origin, yet the cover message is what comes out, so the cover
    // check runs before the connectivity check.
    EXPECT_EQ(ThrownMessage([&] {
                  delete QelBrightSpotsMGOA<QelByte, QelReal>(two, gradient, labels, noOrigin);
              }),
              cover);
    // A refused call leaves the output label image with an empty region rather than a partial
    // result.
    EXPECT_EQ(labels.GetRoD().NPixels(), 0);  // untouched
}

template <class P>
class OpeningTyped : public testing::Test {};
template <class T, class R>
struct Pair {
    using Image = T;
    using Gradient = R;
};
using OpeningPairs =
    testing::Types<Pair<QelByte, QelLong>, Pair<QelShort, QelLong>, Pair<QelLong, QelLong>,
                   Pair<QelReal, QelLong>, Pair<QelByte, QelReal>, Pair<QelShort, QelReal>,
                   Pair<QelLong, QelReal>, Pair<QelReal, QelReal>>;
TYPED_TEST_SUITE(OpeningTyped, OpeningPairs);

TYPED_TEST(OpeningTyped, PaintedLabelsAreComponentsOnRandomImages) {
    using T = typename TypeParam::Image;
    using R = typename TypeParam::Gradient;
    const int w = 19, h = 13;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const auto v = spot_test::Plateaus<T>(w * h, 7, seed);
        const auto image = Image<T>(w, h, 1, v);
        const auto gradient = Image<R>(w, h, 1, spot_test::Plateaus<R>(w * h, 30, seed + 30));
        for (const auto* con : {&QelCon4, &QelCon8})
            for (auto [minArea, maxArea, threshold] :
                 {std::tuple{1, 1000, -100.0}, std::tuple{2, 40, 0.0}, std::tuple{1, 10, 5.0}}) {
                const auto labels = Read(QelMaxGradOpeningArea<T, R>(image, gradient, minArea,
                                                                     maxArea, threshold, *con));
                spot_test::ExpectComponents<T>(
                    v, labels, w, h, *con, true,
                    "seed " + std::to_string(seed) + (con == &QelCon4 ? " con4" : " con8"));
            }
    }
}

// Only the label count is checked: NaN and infinities in image and gradient must still let the
// call finish with one label per pixel.
TEST(OpeningTree, NanAndInfinitiesEnd) {
    const double nan = qel_test::NaN, inf = qel_test::Inf;
    const auto image = Image<QelReal>(4, 2, 1, {nan, 1, inf, -inf, 3, nan, 2, 0});
    const auto gradient = Image<QelReal>(4, 2, 1, {1, inf, 2, nan, 3, 4, 5, 6});
    for (const auto* con : {&QelCon4, &QelCon8})
        EXPECT_EQ(
            Read(QelMaxGradOpeningArea<QelReal, QelReal>(image, gradient, 1, 8, 0, *con)).size(),
            8u);
}

TEST(OpeningTree, DeepChainsEnd) {
    // The first row is run on a reduced stack, so depth in building, selecting or painting the
    // tree must not exhaust it.
    spot_test::OnSmallStack([] {
        const auto image = spot_test::DeepRow<QelShort>(60000, 30000);
        const QelImage<QelLong> gradient(image.GetRoD(), 1, QelLong{1});
        EXPECT_EQ(
            Read(QelMaxGradOpeningArea<QelShort, QelLong>(image, gradient, 1, 100000, 0, QelCon8))
                .size(),
            60000u);
    });
    const auto image = spot_test::DeepRow<QelReal>(1000000, 1000000);
    const QelImage<QelReal> gradient(image.GetRoD(), 1, 1.0);
    // maxArea is above the pixel count, so the upper bound excludes no node of the million-pixel
    // row.
    EXPECT_EQ(Read(QelMaxGradOpeningArea<QelReal, QelReal>(image, gradient, 1, 2000000, 0, QelCon8))
                  .size(),
              1000000u);
}

TEST(OpeningTree, WideConnectivitiesCountPast255) {
    // A 17 x 17 connectivity holds 288 neighbours; on a 20 x 20 image the pixels 8 away from
    // every edge see 288 pixels of the image. Once the flood is over, the border is exactly the
    // pixels that see the frame: 400 less the 4 x 4 centre. One-byte counts would wrap and let
    // pixels leave the border early.
    const QelImage<QelBool> wide(QelRect{-8, -8, 0, 0, 8, 8, 0, 0}, 1, QelBool{true});
    const auto v = spot_test::Plateaus<QelByte>(400, 5, 3);
    const auto image = Image<QelByte>(20, 20, 1, v);
    const QelImage<QelReal> ones(image.GetRoD(), 1, 1.0);
    QelImage<QelLong> labels;
    std::unique_ptr<TreeNode> root(QelBrightSpotsMGOA<QelByte, QelReal>(image, ones, labels, wide));
    EXPECT_EQ(root->m_NPixels, 400);
    EXPECT_EQ(root->m_NBorder, 384);
    // With a gradient of ones, the border gradient equals the border count.
    EXPECT_EQ(root->m_BorderGrad, 384);

    // Captures anything the generic builder prints so it does not reach the test log.
    kvtest::CapturedStdout quiet;
    std::unique_ptr<CRegionGen<QelByte>> gen(
        QelBrightSpotsGen<QelByte, QelByte>(image, image, labels, wide));
    EXPECT_EQ(gen->m_NPixels, 400);
    EXPECT_EQ(gen->m_NBorder, 384);
}

}  // namespace
