#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/ops/spots/mean_gradient_spots.h"
#include "imaging/ops/spots/tests/spot_checks.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Image;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

// A background of 10 with a 3 x 3 square of 200 (x 1..3) and one of 100 (x 7..9); the gradient
// is 100 on the first square's eight outer pixels, 60 on the second's, 0 elsewhere.
struct TwoSquares {
    static constexpr int W = 11, H = 5;
    std::vector<QelByte> image = std::vector<QelByte>(W * H, 10);
    std::vector<double> gradient = std::vector<double>(W * H, 0.0);
    TwoSquares() {
        for (int y = 1; y <= 3; ++y)
            for (int x = 1; x <= 3; ++x) {
                const bool outer = x != 2 || y != 2;
                image[y * W + x] = 200;
                image[y * W + x + 6] = 100;
                gradient[y * W + x] = outer ? 100 : 0;
                gradient[y * W + x + 6] = outer ? 60 : 0;
            }
    }
    // label on the first square, then on the second.
    std::vector<QelLong> Expect(QelLong first, QelLong second) const {
        std::vector<QelLong> out(W * H, 0);
        for (int y = 1; y <= 3; ++y)
            for (int x = 1; x <= 3; ++x) {
                out[y * W + x] = first;
                out[y * W + x + 6] = second;
            }
        return out;
    }
};

template <class T>
class MeanGradientSpots : public ::testing::Test {};
using SpotTypes = ::testing::Types<QelByte, QelShort, QelLong, QelReal>;
TYPED_TEST_SUITE(MeanGradientSpots, SpotTypes);

TYPED_TEST(MeanGradientSpots, TwoSquaresAtThreeThresholds) {
    using T = TypeParam;
    const TwoSquares f;
    const std::vector<T> pixels(f.image.begin(), f.image.end());
    const auto image = Image<T>(f.W, f.H, 1, pixels);
    const auto gradient = Image<QelReal>(f.W, f.H, 1, f.gradient);
    // Measured as the flood leaves 200 and 100 (means 100 and 60), joined at 10 under the root.
    EXPECT_EQ(Read(QelBrightSpots<T>(image, gradient, 80, QelCon8)), f.Expect(1, 0));
    const auto both = Read(QelBrightSpots<T>(image, gradient, 50, QelCon8));
    EXPECT_EQ(both, f.Expect(2, 1));
    EXPECT_EQ(Read(QelBrightSpots<T>(image, gradient, 120, QelCon8)), f.Expect(0, 0));
    EXPECT_EQ(Read(QelBrightSpots2<T>(image, gradient, 50, QelCon8)), both);
}

TEST(MeanGradientSpots, ResultIsFramedByTheConnectivitysReach) {
    const TwoSquares f;
    const auto result = QelBrightSpots<QelByte>(
        Image<QelByte>(f.W, f.H, 1, f.image), Image<QelReal>(f.W, f.H, 1, f.gradient), 80, QelCon8);
    EXPECT_EQ(qel_test::Bounds(result.GetRoD()), (std::vector<int>{0, 0, 0, 0, 10, 4, 0, 0}));
    EXPECT_EQ(result(-1, -1, 0, 0, 0), -2);
    EXPECT_EQ(result(11, 2, 0, 0, 0), -2);
    EXPECT_EQ(result(5, 5, 0, 0, 0), -2);
}

TEST(MeanGradientSpots, ASingleMaximumIsPaintedOnlyAtThresholdZeroOrBelow) {
    const auto image = Image<QelShort>(3, 2, 1, {7, 7, 7, 7, 7, 7});
    const auto gradient = Image<QelReal>(3, 2, 1, {5, 5, 5, 5, 5, 5});
    EXPECT_EQ(Read(QelBrightSpots<QelShort>(image, gradient, 0.001, QelCon8)),
              std::vector<QelLong>(6, 0));
    EXPECT_EQ(Read(QelBrightSpots<QelShort>(image, gradient, 0, QelCon8)),
              std::vector<QelLong>(6, 1));
    EXPECT_EQ(Read(QelDarkSpots<QelShort>(image, gradient, -1, QelCon8)),
              std::vector<QelLong>(6, 1));
    EXPECT_EQ(Read(QelSpots<QelShort>(image, 0, QelCon8)), std::vector<QelLong>(6, 1));
}

TEST(MeanGradientSpots, EqualMeansKeepTheFirstLevel) {
    // One row: every pixel touches the frame, so the mean is over the whole node. The seed's
    // level 100 and the level 50 both give the mean 10; the root is painted at its best level.
    const auto image = Row<QelByte>({50, 100, 50, 20});
    const auto gradient = Row<QelReal>({10, 10, 10, 0});
    EXPECT_EQ(Read(QelBrightSpots<QelByte>(image, gradient, 0, QelCon8)),
              (std::vector<QelLong>{0, 1, 0, 0}));
    // A larger later mean moves the level.
    EXPECT_EQ(Read(QelBrightSpots<QelByte>(image, Row<QelReal>({10, 10, 13, 0}), 0, QelCon8)),
              (std::vector<QelLong>{1, 1, 1, 0}));
}

TEST(MeanGradientSpots, SpotsTakeTheLaterOfEqualMeans) {
    // A ring of 0 around a 5 inside a border of 9, flooded as its own gradient: the ring's
    // boundary mean is 0 when the flood leaves 0 and again when it leaves 5 (the 5 is enclosed,
    // never a boundary pixel). QelSpots moves the best level to 5 and paints ring and centre;
    // the dark form, flooding the same values, keeps 0 and paints the ring.
    std::vector<QelShort> v(25, 9);
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x) v[y * 5 + x] = 0;
    v[12] = 5;
    const auto image = Image<QelShort>(5, 5, 1, v);
    const auto gradient = Image<QelReal>(5, 5, 1, std::vector<double>(v.begin(), v.end()));
    std::vector<QelLong> block(25, 0);
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x) block[y * 5 + x] = 1;
    std::vector<QelLong> ring = block;
    ring[12] = 0;
    EXPECT_EQ(Read(QelSpots<QelShort>(image, 0, QelCon8)), block);
    EXPECT_EQ(Read(QelDarkSpots<QelShort>(image, gradient, 0, QelCon8)), ring);
}

TEST(MeanGradientSpots, SelectionTies) {
    // A node whose best mean equals what its subtree offers wins, and its children go.
    auto* root = new CRegionMMG<QelByte>();
    auto* a = new CRegionMMG<QelByte>();
    auto* b = new CRegionMMG<QelByte>();
    auto* c = new CRegionMMG<QelByte>();
    root->m_pChild = a;
    a->m_pSibling = b;
    b->m_pChild = c;
    root->m_BestMean = 0;
    a->m_BestMean = 3;
    b->m_BestMean = 5;
    c->m_BestMean = 5;
    EXPECT_EQ(MarkRegionsMMG<QelByte>(root, 4), 5);
    EXPECT_FALSE(root->m_Selected);
    EXPECT_TRUE(a->m_Selected == false && b->m_Selected);
    EXPECT_EQ(b->m_pChild, nullptr);  // c deleted
    delete root;

    // QelSpots: each leaf picks the largest best mean on its path, the one nearer the root on a
    // tie.
    root = new CRegionMMG<QelByte>();
    a = new CRegionMMG<QelByte>();
    b = new CRegionMMG<QelByte>();
    c = new CRegionMMG<QelByte>();
    auto* d = new CRegionMMG<QelByte>();
    root->m_pChild = a;
    a->m_pChild = b;
    b->m_pSibling = c;
    c->m_pChild = d;
    root->m_BestMean = 0;
    a->m_BestMean = 5;
    b->m_BestMean = 5;
    c->m_BestMean = 2;
    d->m_BestMean = 7;
    b->m_Selected = true;  // cleared by the walk
    MarkRegionsSpots<QelByte>(root, 5);
    EXPECT_EQ(b->m_pParent, a);
    EXPECT_EQ(d->m_pParent, c);
    EXPECT_EQ(c->m_pParent, a);
    EXPECT_FALSE(root->m_Selected);
    EXPECT_TRUE(a->m_Selected);  // b's pick
    EXPECT_FALSE(b->m_Selected);
    EXPECT_FALSE(c->m_Selected);
    EXPECT_TRUE(d->m_Selected);  // d's own
    MarkRegionsSpots<QelByte>(root, 7.5);
    EXPECT_FALSE(a->m_Selected || d->m_Selected);
    delete root;
}

TEST(MeanGradientSpots, DiagonalMaximaShareOneSeedUnderFourConnectivity) {
    // One seed: painted from its last boundary pixel at the seed's level, which under
    // 4-connectivity reaches only that pixel. Two seeds would have joined at 0 and the root
    // (which wins every tie at 0) would paint everything.
    const auto image = Image<QelByte>(2, 2, 1, {9, 0, 0, 9});
    const auto gradient = Image<QelReal>(2, 2, 1, {0, 0, 0, 0});
    EXPECT_EQ(Read(QelBrightSpots<QelByte>(image, gradient, 0, QelCon4)),
              (std::vector<QelLong>{0, 0, 0, 1}));
}

TEST(MeanGradientSpots, DarkSpotsMirrorBrightSpots) {
    const int w = 23, h = 17;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const auto v = spot_test::Plateaus<QelByte>(w * h, 9, seed);
        std::vector<QelByte> mirrored(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) mirrored[i] = static_cast<QelByte>(255 - v[i]);
        const auto g = spot_test::Plateaus<QelReal>(w * h, 40, seed + 100);
        const auto gradient = Image<QelReal>(w, h, 1, g);
        for (const auto* con : {&QelCon4, &QelCon8})
            EXPECT_EQ(
                Read(QelDarkSpots<QelByte>(Image<QelByte>(w, h, 1, mirrored), gradient, 3, *con)),
                Read(QelBrightSpots<QelByte>(Image<QelByte>(w, h, 1, v), gradient, 3, *con)))
                << seed;
    }
}

TYPED_TEST(MeanGradientSpots, PaintedLabelsAreComponentsOnRandomImages) {
    using T = TypeParam;
    const int w = 19, h = 13;
    for (unsigned seed = 1; seed <= 8; ++seed) {
        const auto v = spot_test::Plateaus<T>(w * h, 7, seed);
        const auto g = spot_test::Plateaus<QelReal>(w * h, 50, seed + 50);
        const auto image = Image<T>(w, h, 1, v);
        const auto gradient = Image<QelReal>(w, h, 1, g);
        for (const auto* con : {&QelCon4, &QelCon8}) {
            const std::string what =
                "seed " + std::to_string(seed) + (con == &QelCon4 ? " con4" : " con8");
            for (double threshold : {0.0, 10.0, 25.0}) {
                spot_test::ExpectComponents<T>(
                    v, Read(QelBrightSpots<T>(image, gradient, threshold, *con)), w, h, *con, true,
                    what + " bright");
                spot_test::ExpectComponents<T>(
                    v, Read(QelDarkSpots<T>(image, gradient, threshold, *con)), w, h, *con, false,
                    what + " dark");
            }
            // QelSpots paints descendants over ancestors: every label's pixels lie in the
            // component of values at most their largest around any of them.
            const auto labels = Read(QelSpots<T>(image, 1, *con));
            const QelLong k = *std::max_element(labels.begin(), labels.end());
            for (QelLong label = 1; label <= k; ++label) {
                std::vector<int> members;
                for (int i = 0; i < w * h; ++i)
                    if (labels[i] == label) members.push_back(i);
                if (members.empty()) continue;  // wholly painted over by later labels
                T level = v[members[0]];
                for (int i : members) level = std::max(level, v[i]);
                const auto set = spot_test::Component(w, h, spot_test::StepsOf(*con), members[0],
                                                      [&](int j) { return v[j] <= level; });
                for (int i : members) ASSERT_TRUE(set[i]) << what << " spots label " << label;
            }
        }
    }
}

TEST(MeanGradientSpots, NanAndInfinitiesEnd) {
    const double nan = qel_test::NaN, inf = qel_test::Inf;
    const auto image = Image<QelReal>(4, 2, 1, {nan, 1, inf, -inf, 3, nan, 2, 0});
    const auto gradient = Image<QelReal>(4, 2, 1, {1, inf, 2, nan, 3, 4, 5, 6});
    for (const auto* con : {&QelCon4, &QelCon8}) {
        EXPECT_EQ(Read(QelBrightSpots<QelReal>(image, gradient, 0, *con)).size(), 8u);
        EXPECT_EQ(Read(QelDarkSpots<QelReal>(image, gradient, 0, *con)).size(), 8u);
        EXPECT_EQ(Read(QelSpots<QelReal>(image, 0, *con)).size(), 8u);
    }
}

TEST(MeanGradientSpots, Refusals) {
    const auto image = Image<QelByte>(2, 1, 1, {1, 2});
    const auto gradient = Image<QelReal>(2, 1, 1, {1, 2});
    const auto two = Image<QelByte>(2, 1, 2, {1, 2, 3, 4});
    const auto twoGradient = Image<QelReal>(2, 1, 2, {1, 2, 3, 4});
    const QelImage<QelBool> noOrigin = Image<QelBool>(QelRect{1, 0, 0, 0, 1, 0, 0, 0}, 1, {1});
    const QelImage<QelBool> twoChannels =
        Image<QelBool>(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 2, {1, 0, 1, 1, 0, 1});
    const QelImage<QelBool> originOnly =
        Image<QelBool>(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, {0, 0, 0, 0, 1, 0, 0, 0, 0});
    const std::string bright =
        "QelMaxMeanGradientHighlights: Dimensions of the connectivity image are not allowed";
    const std::string dark = "QelDarkSpots: Dimensions of the connectivity image are not allowed";
    const std::string spots = "QelSpots: Dimensions of the connectivity image are not allowed";
    for (const auto* con : {&noOrigin, &twoChannels, &originOnly}) {
        EXPECT_EQ(ThrownMessage([&] { QelBrightSpots<QelByte>(two, gradient, 0, *con); }), bright);
        EXPECT_EQ(ThrownMessage([&] { QelBrightSpots2<QelByte>(image, gradient, 0, *con); }),
                  bright);
        EXPECT_EQ(ThrownMessage([&] { QelDarkSpots<QelByte>(image, gradient, 0, *con); }), dark);
        EXPECT_EQ(ThrownMessage([&] { QelSpots<QelByte>(image, 0, *con); }), spots);
    }
    EXPECT_EQ(ThrownMessage([&] { QelBrightSpots<QelByte>(two, gradient, 0, QelCon8); }),
              "QelMaxMeanGradientHighlights: Different number of channels");
    EXPECT_EQ(ThrownMessage([&] { QelDarkSpots<QelByte>(image, twoGradient, 0, QelCon8); }),
              "QelDarkSpots: Different number of channels");
    EXPECT_EQ(ThrownMessage([&] { QelBrightSpots<QelByte>(two, twoGradient, 0, QelCon8); }),
              "QelBrightSpots: It only accepts images with one channel (2)");
    EXPECT_EQ(ThrownMessage([&] { QelDarkSpots<QelByte>(two, twoGradient, 0, QelCon8); }),
              "QelDarkSpots: It only accepts images with one channel (2)");
    EXPECT_EQ(ThrownMessage([&] { QelSpots<QelByte>(two, 0, noOrigin); }),
              "QelSpots: it don't allows multichannel gradient images");
    // Disjoint regions leave nothing to flood: the seed step refuses.
    const auto apart = Image<QelByte>(2, 1, 1, {1, 2}, 5, 5);
    EXPECT_EQ(ThrownMessage([&] { QelBrightSpots<QelByte>(apart, gradient, 0, QelCon8); }),
              "QelRaster: It is not allowed create a framed raster with an empty RoD");
}

TEST(MeanGradientSpots, WideConnectivityCountsPast255) {
    // A 17 x 17 connectivity holds 288 neighbours: one-byte counts would wrap to 32 and drop
    // boundary pixels early. With every pixel a neighbour of every other, each level's mean is
    // over the node's pixels that still see a pixel of no node.
    const QelImage<QelBool> wide(QelRect{-8, -8, 0, 0, 8, 8, 0, 0}, 1, QelBool{true});
    const auto image = Image<QelByte>(4, 1, 1, {90, 10, 80, 20});
    const auto gradient = Image<QelReal>(4, 1, 1, {30, 0, 40, 0});
    // Under the wide connectivity 90 is the only maximum: one tree, painted at threshold 0 from
    // its best level (90, mean 30, beaten by no later level whose boundary holds 80's 40: the
    // mean at 80 is (30 + 40) / 2 = 35, so the best level is 80).
    EXPECT_EQ(Read(QelBrightSpots<QelByte>(image, gradient, 0, wide)),
              (std::vector<QelLong>{1, 0, 1, 0}));
}

TEST(MeanGradientSpots, DeepChainEnds) {
    // Peaks falling and valleys rising along one long row: every valley joins one more seed to
    // everything met before, a chain of half a million nodes.
    const int n = 1000000;
    std::vector<QelLong> v(n);
    for (int x = 0; x < n; ++x) v[x] = x % 2 == 0 ? 2000000 - x : x;
    const auto image = Image<QelLong>(n, 1, 1, v);
    const QelImage<QelReal> gradient(image.GetRoD(), 1, 1.0);
    const auto bright = Read(QelBrightSpots<QelLong>(image, gradient, 0.5, QelCon8));
    EXPECT_EQ(bright.size(), static_cast<std::size_t>(n));
    const auto spots = Read(QelSpots<QelLong>(image, 0.5, QelCon8));
    EXPECT_EQ(spots.size(), static_cast<std::size_t>(n));
}

}  // namespace
