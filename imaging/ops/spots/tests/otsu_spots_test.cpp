#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/ops/spots/otsu_spots.h"
#include "imaging/ops/spots/tests/spot_checks.h"
#include "imaging/ops/watershed/tests/spot_test_util.h"
#include "imaging/testing/image_test_util.h"
#include "services/platform/box.h"
#include "services/testing/captured_stdout.h"

namespace {

using qel_test::Image;
using qel_test::Read;
using qel_test::ThrownMessage;

const std::string Traces =
    ">>QelOtsuBrightSpots\nRegionsMaxOtsu\nMarkRegionsOtsu\nDrawMarkedBrightRegionsOtsu\n"
    "<<QelOtsuBrightSpots\n";

// The spots, with the traces checked and no check box shown.
template <class T>
std::vector<QelLong> Spots(const QelImage<T>& image, double threshold,
                           const QelImage<QelBool>& con = QelCon8) {
    KvRecordingBoxHandler boxes;
    kvtest::CapturedStdout out;
    const std::vector<QelLong> labels = Read(QelOtsuBrightSpots<T>(image, threshold, con));
    EXPECT_EQ(out.Take(), Traces);
    EXPECT_TRUE(boxes.Boxes().empty());
    return labels;
}

// A 10 x 10 background of 10 with 2 x 2 squares of the given values at (x, y) corners.
struct Squares {
    std::vector<QelByte> v = std::vector<QelByte>(100, 10);
    Squares& Add(int x, int y, QelByte value) {
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) v[(y + dy) * 10 + x + dx] = value;
        return *this;
    }
    QelImage<QelByte> Image() const { return qel_test::Image<QelByte>(10, 10, 1, v); }
    // label on each square given, by its corner.
    static std::vector<QelLong> Expect(std::vector<std::pair<int, int>> corners,
                                       std::vector<QelLong> labels) {
        std::vector<QelLong> out(100, 0);
        for (std::size_t i = 0; i < corners.size(); ++i)
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    out[(corners[i].second + dy) * 10 + corners[i].first + dx] = labels[i];
        return out;
    }
};

TEST(OtsuBrightSpots, ConstantImagesPaintNothing) {
    // One seed covering the region, whose only record is the whole population: no split. Sums
    // of 0 or below show no box (the criterion does not need a positive sum).
    EXPECT_EQ(Spots(Image<QelByte>(4, 3, 1, std::vector<QelByte>(12, 0)), -5),
              std::vector<QelLong>(12, 0));
    EXPECT_EQ(Spots(Image<QelShort>(4, 3, 1, std::vector<QelShort>(12, -7)), -5),
              std::vector<QelLong>(12, 0));
    EXPECT_EQ(Spots(Image<QelLong>(4, 3, 1, std::vector<QelLong>(12, 9)), -5),
              std::vector<QelLong>(12, 0));
    const auto image = Image<QelReal>(4, 3, 1, std::vector<QelReal>(12, -2.5));
    kvtest::CapturedStdout quiet;
    const QelImage<QelLong> result = QelOtsuBrightSpots<QelReal>(image, -5, QelCon8);
    EXPECT_EQ(result(-1, -1, 0, 0, 0), -2);
    EXPECT_EQ(result(4, 3, 0, 0, 0), -2);
}

TEST(OtsuBrightSpots, OneSquareOnABackground) {
    // Records (10: 100, 1800) and (210: 4, 840): (96/100)(4/100)(10 - 210)^2 = 1536 at 210.
    const auto image = Squares().Add(3, 4, 210).Image();
    EXPECT_EQ(Spots(image, 1500), Squares::Expect({{3, 4}}, {1}));
    EXPECT_EQ(Spots(image, 1535.99), Squares::Expect({{3, 4}}, {1}));
    EXPECT_EQ(Spots(image, 1536.01), std::vector<QelLong>(100, 0));
    EXPECT_EQ(Spots(image, 1600), std::vector<QelLong>(100, 0));
}

TEST(OtsuBrightSpots, SquaresAreWeighedWithoutTheirSiblings) {
    // Both seeds join at 10 into a new root without a qualifying record; the square of 200 is
    // weighed against 96 pixels of sum 1720 (about 1441.5), that of 100 against 96 of sum 1320
    // (about 323.4).
    const auto image = Squares().Add(1, 1, 200).Add(6, 6, 100).Image();
    EXPECT_EQ(Spots(image, 500), Squares::Expect({{1, 1}}, {1}));
    EXPECT_EQ(Spots(image, 1441), Squares::Expect({{1, 1}}, {1}));
    EXPECT_EQ(Spots(image, 1442), std::vector<QelLong>(100, 0));
    EXPECT_EQ(Spots(image, 323), Squares::Expect({{1, 1}, {6, 6}}, {1, 2}));
    EXPECT_EQ(Spots(image, 300), Squares::Expect({{1, 1}, {6, 6}}, {1, 2}));
    EXPECT_EQ(Spots(image, 324), Squares::Expect({{1, 1}}, {1}));
}

// A node with records (value, area, sum), newest first.
struct Rec {
    QelByte value;
    QelLong area;
    double sum;
};
CRegionOtsu<QelByte>* NodeOf(std::vector<Rec> records) {
    auto* node = new CRegionOtsu<QelByte>();
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        node->m_pLevel = new CLevelOtsu<QelByte>{it->value, it->area, it->sum, node->m_pLevel};
    return node;
}

TEST(OtsuBrightSpots, BestSplitsAndTheirTies) {
    // Pixels 0, 2, 4, 6: the splits at 2 (three against one) and 6 (one against three) both
    // give 3; the tie goes to the higher level. The population record itself never counts.
    std::unique_ptr<CRegionOtsu<QelByte>> node(NodeOf({{0, 4, 12}, {2, 3, 12}, {6, 1, 6}}));
    RegionsMaxOtsu<QelByte>(node.get(), 4, 12);
    EXPECT_EQ(node->m_BestVariance, 3);
    EXPECT_EQ(node->m_BestLevel, 6);

    // A child's population is its parent's without its siblings: 100 - 4 and 2560 - 840 (a) or 2560
    // - 800 (b).
    std::unique_ptr<CRegionOtsu<QelByte>> root(NodeOf({{10, 100, 2560}}));
    CRegionOtsu<QelByte>* a = NodeOf({{200, 4, 800}});
    CRegionOtsu<QelByte>* b = NodeOf({{210, 4, 840}});
    root->m_pChild = a;
    a->m_pSibling = b;
    RegionsMaxOtsu<QelByte>(root.get(), 100, 2560);
    EXPECT_EQ(root->m_BestVariance, -1);
    EXPECT_DOUBLE_EQ(a->m_BestVariance, (92.0 / 96) * (4.0 / 96) * 190 * 190);
    EXPECT_DOUBLE_EQ(b->m_BestVariance, (92.0 / 96) * (4.0 / 96) * 200 * 200);

    // Marking: b beats a and the root; a tie between a node and its subtree goes to the node,
    // which loses its children; equality with the threshold paints.
    EXPECT_EQ(MarkRegionsOtsu<QelByte>(root.get(), b->m_BestVariance), b->m_BestVariance);
    EXPECT_FALSE(root->m_Marked);
    EXPECT_FALSE(a->m_Marked);
    EXPECT_TRUE(b->m_Marked);

    std::unique_ptr<CRegionOtsu<QelByte>> parent(NodeOf({{1, 2, 2}}));
    CRegionOtsu<QelByte>* child = NodeOf({{5, 1, 5}});
    parent->m_pChild = child;
    parent->m_BestVariance = child->m_BestVariance = 7;
    EXPECT_EQ(MarkRegionsOtsu<QelByte>(parent.get(), 7.5), 7);
    EXPECT_FALSE(parent->m_Marked);
    EXPECT_EQ(parent->m_pChild, nullptr);
}

TEST(OtsuBrightSpots, DiagonalMaximaShareOneSeedUnderFourConnectivity) {
    // Under 4-connectivity 9 and 7 are two maxima, one seed: a single tree, no box.
    const auto image = Image<QelByte>(3, 3, 1, {9, 0, 0, 0, 7, 0, 0, 0, 0});
    EXPECT_EQ(Spots(image, 0, QelCon4).size(), 9u);
}

TEST(OtsuBrightSpots, Refusals) {
    const auto two = Image<QelByte>(2, 1, 2, {1, 2, 3, 4});
    const QelImage<QelBool> noOrigin = Image<QelBool>(QelRect{1, 0, 0, 0, 1, 0, 0, 0}, 1, {1});
    const QelImage<QelBool> twoChannels =
        Image<QelBool>(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 2, {1, 0, 1, 1, 0, 1});
    for (const auto* con : {&noOrigin, &twoChannels}) {
        std::string message;
        const std::string out = kvtest::StdoutOf(
            [&] { message = ThrownMessage([&] { QelOtsuBrightSpots<QelByte>(two, 0, *con); }); });
        EXPECT_EQ(message,
                  "QelMaxMeanGradientHighlights: Dimensions of the connectivity image are not "
                  "allowed");
        EXPECT_EQ(out, ">>QelOtsuBrightSpots\n");
    }
    kvtest::CapturedStdout quiet;
    EXPECT_EQ(ThrownMessage([&] { QelOtsuBrightSpots<QelByte>(two, 0, QelCon8); }),
              "QelOtsuBrightSpots: It only accepts images with one channel (2)");
}

TEST(OtsuBrightSpots, ARegionFallingApartShowsOneBox) {
    // Under a row-only connectivity each of 1,000 rows is a tree of its own (their maxima, at
    // alternate ends, are not 8-neighbours): one box; the first row alone is scored.
    const QelImage<QelBool> rows = Image<QelBool>(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 1, {1, 0, 1});
    const int h = 1000;
    std::vector<QelShort> v;
    for (int y = 0; y < h; ++y)
        for (QelShort x : y % 2 ? std::vector<QelShort>{0, 1, 50} : std::vector<QelShort>{50, 1, 0})
            v.push_back(x);
    KvRecordingBoxHandler boxes;
    kvtest::CapturedStdout out;
    const auto labels = Read(QelOtsuBrightSpots<QelShort>(Image<QelShort>(3, h, 1, v), 0, rows));
    EXPECT_EQ(out.Take(), Traces);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("Cond: labels[i-1].m_pRegion==labels[i].m_pRegion"),
              std::string::npos);
    EXPECT_NE(boxes.Boxes()[0].text.find("File \"highlights\""), std::string::npos);
    EXPECT_EQ(labels[0], 1);
    for (std::size_t i = 3; i < labels.size(); ++i) ASSERT_EQ(labels[i], 0) << i;
}

template <class T>
class OtsuTyped : public testing::Test {};
using OtsuTypes = testing::Types<QelByte, QelShort, QelLong, QelReal>;
TYPED_TEST_SUITE(OtsuTyped, OtsuTypes);

TYPED_TEST(OtsuTyped, PaintedLabelsAreComponentsOnRandomImages) {
    using T = TypeParam;
    const int w = 19, h = 13;
    for (unsigned seed = 1; seed <= 8; ++seed) {
        const auto v = spot_test::Plateaus<T>(w * h, 7, seed);
        const auto image = Image<T>(w, h, 1, v);
        for (const auto* con : {&QelCon4, &QelCon8})
            for (double threshold : {0.0, 0.5, 2.0}) {
                const auto labels = Spots<T>(image, threshold, *con);
                spot_test::ExpectComponents<T>(
                    v, labels, w, h, *con, true,
                    "seed " + std::to_string(seed) + (con == &QelCon4 ? " con4" : " con8"));
            }
    }
}

TEST(OtsuBrightSpots, NanAndInfinitiesEnd) {
    const double nan = qel_test::NaN, inf = qel_test::Inf;
    const auto image = Image<QelReal>(4, 2, 1, {nan, 1, inf, -inf, 3, nan, 2, 0});
    for (const auto* con : {&QelCon4, &QelCon8})
        EXPECT_EQ(Spots<QelReal>(image, 0, *con).size(), 8u);
}

TEST(OtsuBrightSpots, DeepChainsEnd) {
    // The short row runs on a small stack: a walk by recursion would overflow it.
    spot_test::OnSmallStack([] {
        const auto labels = Spots<QelShort>(spot_test::DeepRow<QelShort>(60000, 30000), 0);
        EXPECT_EQ(labels.size(), 60000u);
    });
    EXPECT_EQ(Spots<QelLong>(spot_test::DeepRow<QelLong>(1000000, 1000000), 0).size(), 1000000u);
    EXPECT_EQ(Spots<QelReal>(spot_test::DeepRow<QelReal>(1000000, 1000000), 0).size(), 1000000u);
}

}  // namespace
