/*
 * Checks the value-based region operations on small images whose results can be traced by hand.
 * QelRegionValueLabel gives each pixel a zone number counted from 0, and a random image is checked
 * against QelRegionLabel run once per value. QelRegionsOfInfluence spreads nonzero labels over
 * zero pixels, and the two QelExtendRegion functions grow a seed mask along paths whose values do
 * not fall (Max) or do not rise (Min). The last test pins the exact error texts and that the
 * connectivity check comes before the channel check.
 */
#include "imaging/ops/regions/value_labels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Image;
using qel_test::Pixels;
using qel_test::Read;
using qel_test::ThrownMessage;
using Labels = std::vector<QelLong>;

TEST(QelRegionValueLabel, FlatZonesInScanOrder) {
    const auto checker = Image<QelBool>(3, 3, 1, {1, 0, 1, 0, 1, 0, 1, 0, 1});
    // Under 4 neighbours no two equal values touch, so each of the nine pixels is its own zone,
    // numbered in scan order; under 8 neighbours the ones meet diagonally as zone 0 and the zeros
    // as zone 1.
    EXPECT_EQ(Read(QelRegionValueLabel(checker, QelCon4)), (Labels{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Read(QelRegionValueLabel(checker, QelCon8)), (Labels{0, 1, 0, 1, 0, 1, 0, 1, 0}));
    const QelImage<QelBool> none(QelRect{0, 0, 0, 0, 2, 1, 0, 0}, 1, false);
    // All six pixels share one value, so the whole image is one zone labelled 0.
    EXPECT_EQ(Read(QelRegionValueLabel(none, QelCon8)), Labels(6, 0));
    // Values of the other types; a zone keeps to its channel.
    EXPECT_EQ(
        Read(QelRegionValueLabel(Image<QelShort>(4, 1, 2, {5, 5, -5, 5, 5, 5, 5, 5}), QelCon8)),
        (Labels{0, 0, 1, 2, 3, 3, 3, 3}));
    // Complex values match only when both parts match, so (1,3) starts a new zone after the two
    // equal (1,2) pixels.
    EXPECT_EQ(
        Read(QelRegionValueLabel(
            Image<QelComplex>(3, 1, 1, {QelComplex(1, 2), QelComplex(1, 2), QelComplex(1, 3)}),
            QelCon8)),
        (Labels{0, 0, 1}));
    // Each NaN is a zone of its own.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN compares equal to nothing, itself included, so the two NaNs get 0 and 1 while the two
    // ones share 2.
    EXPECT_EQ(Read(QelRegionValueLabel(Image<QelReal>(4, 1, 1, {nan, nan, 1, 1}), QelCon8)),
              (Labels{0, 1, 2, 2}));
}

// Zones reached by several routes (pixels pushed more than once): every pixel labelled, as
// many zones as the components of each value, and neighbours share a label exactly when they
// share a value.
TEST(QelRegionValueLabel, ZonesOfRandomImages) {
    const int w = 23, h = 17;
    Pixels<QelLong> pixels = qel_test::Random<QelLong>(w * h, 3);
    // Keeping only the lowest bit leaves values 0 and 1, a busy two-valued image whose zones wind
    // around each other.
    for (auto& v : pixels) v &= 1;
    const auto image = Image<QelLong>(w, h, 1, pixels);
    const QelImage<QelLong> value = QelRegionValueLabel(image, QelCon4);
    // Zones are numbered from 0, so their count is the largest label plus one.
    QelLong zones = 0;
    for (QelLong l : Read(value)) {
        ASSERT_GE(l, 0);
        zones = std::max(zones, l + 1);
    }
    QelLong components = 0;
    // QelRegionLabel numbers components from 1, so the largest label in each value's mask is that
    // value's component count; the two counts together must equal the zones.
    for (int v = 0; v < 2; ++v) {
        QelImage<QelBool> mask(image.GetRoD(), 1, false);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) mask(x, y, 0, 0, 0) = image(x, y, 0, 0, 0) == v;
        QelLong n = 0;
        for (QelLong l : Read(QelRegionLabel(mask, QelCon4))) n = std::max(n, l);
        components += n;
    }
    EXPECT_EQ(zones, components);
    // Only horizontal neighbours are compared: equal labels must mean equal values and the other
    // way round.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x + 1 < w; ++x)
            EXPECT_EQ(value(x, y, 0, 0, 0) == value(x + 1, y, 0, 0, 0),
                      image(x, y, 0, 0, 0) == image(x + 1, y, 0, 0, 0));
}

// In the seven-pixel row the middle free pixel is three steps from both labels, the two to its
// left are nearer 1 and the two to its right nearer 2.
TEST(QelRegionsOfInfluence, NearestLabelWins) {
    // Five free pixels: the middle one goes to the label found first in scan order.
    EXPECT_EQ(Read(QelRegionsOfInfluence(Image<QelByte>(7, 1, 1, {1, 0, 0, 0, 0, 0, 2}), QelCon8)),
              (Pixels<QelByte>{1, 1, 1, 1, 2, 2, 2}));
    // No pixel holds a label, so nothing spreads and the zeros stay.
    EXPECT_EQ(Read(QelRegionsOfInfluence(Image<QelLong>(3, 1, 1, {0, 0, 0}), QelCon8)),
              (Labels{0, 0, 0}));
    // With no zero pixels there is nothing to fill, and the image comes back unchanged, negative
    // label included.
    EXPECT_EQ(Read(QelRegionsOfInfluence(Image<QelShort>(2, 1, 1, {3, -4}), QelCon8)),
              (Pixels<QelShort>{3, -4}));
    // An obstacle-free grid spreads under 4 neighbours in city-block distance.
    const auto grid = Image<QelReal>(3, 3, 1, {0, 0, 0, 0, 0, 0, 0, 0, 7});
    EXPECT_EQ(Read(QelRegionsOfInfluence(grid, QelCon4)), std::vector<double>(9, 7));
    // A NaN is a label and spreads.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto spread = Read(QelRegionsOfInfluence(Image<QelReal>(2, 1, 1, {nan, 0}), QelCon8));
    EXPECT_TRUE(std::isnan(spread[0]) && std::isnan(spread[1]));
}

TEST(QelExtendRegion, MonotonePaths) {
    const auto values = Image<QelByte>(6, 1, 1, {3, 1, 2, 2, 5, 4});
    const auto seed = Image<QelBool>(6, 1, 1, {0, 0, 1, 0, 0, 0});
    // Max from the seed at value 2 passes the equal 2 and the rising 5, and stops at the drop to 4
    // and at the 1 on the left.
    EXPECT_EQ(Read(QelExtendRegionToMax(seed, values, QelCon8)),
              (Pixels<QelBool>{0, 0, 1, 1, 1, 0}));
    // Min passes the lower 1 on the left and the equal 2 on the right, and stops at 3 and 5, which
    // rise.
    EXPECT_EQ(Read(QelExtendRegionToMin(seed, values, QelCon8)),
              (Pixels<QelBool>{0, 1, 1, 1, 0, 0}));
    // A strict maximum does not grow under Max, nor a strict minimum under Min.
    const auto top = Image<QelBool>(6, 1, 1, {0, 0, 0, 0, 1, 0});
    EXPECT_EQ(Read(QelExtendRegionToMax(top, values, QelCon8)), Read(top));
    const auto bottom = Image<QelBool>(6, 1, 1, {0, 1, 0, 0, 0, 0});
    EXPECT_EQ(Read(QelExtendRegionToMin(bottom, values, QelCon8)), Read(bottom));
    // Constant values: the whole connected work region; the result on the intersection.
    const auto flat = Image<QelLong>(4, 1, 1, {7, 7, 7, 7}, 1, 0);
    // Equal values pass under both rules, so the seed fills every pixel of the flat row.
    EXPECT_EQ(Read(QelExtendRegionToMax(seed, flat, QelCon8)), (Pixels<QelBool>{1, 1, 1, 1}));
    // An empty seed has nothing to grow from, so the result stays empty.
    EXPECT_EQ(
        Read(QelExtendRegionToMin(Image<QelBool>(6, 1, 1, {0, 0, 0, 0, 0, 0}), flat, QelCon8)),
        (Pixels<QelBool>{0, 0, 0, 0}));
    // NaN never passes.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto withNaN = Image<QelReal>(3, 1, 1, {1, nan, 1});
    // Every comparison with NaN is false, so the seed on the left cannot step onto the NaN and
    // never reaches the 1 beyond it.
    EXPECT_EQ(Read(QelExtendRegionToMax(Image<QelBool>(3, 1, 1, {1, 0, 0}), withNaN, QelCon8)),
              (Pixels<QelBool>{1, 0, 0}));
    // A seed on the NaN stays alone, since no comparison between it and the ones beside it holds.
    EXPECT_EQ(Read(QelExtendRegionToMin(Image<QelBool>(3, 1, 1, {0, 1, 0}), withNaN, QelCon8)),
              (Pixels<QelBool>{0, 1, 0}));
}

TEST(QelValueLabelFamilies, MessagesConnectivityFirst) {
    // The connectivity image bad is refused by every function below; two has two channels against
    // the mask's one.
    const QelImage<QelBool> bad(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 2, true);
    const auto one = Image<QelShort>(2, 1, 1, {1, 0});
    const auto two = Image<QelShort>(2, 1, 2, {1, 0, 0, 1});
    const auto mask = Image<QelBool>(2, 1, 1, {1, 0});
    // The expected text for the value labelling carries the prefix RegionLabel rather than the
    // function's own name.
    EXPECT_EQ(ThrownMessage([&] { QelRegionValueLabel(one, bad); }),
              "RegionLabel: Dimensions of the connectivity image are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelRegionsOfInfluence(one, bad); }),
              "RegionsOfInfluence: Dimensions of the connectivity image are not allowed");
    // With both faults present the connectivity message is the one thrown, so that check runs
    // before the channel check.
    EXPECT_EQ(ThrownMessage([&] { QelExtendRegionToMax(mask, two, bad); }),
              "QelExtendRegionToMax: Dimensions of the connectivity image are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelExtendRegionToMax(mask, two, QelCon8); }),
              "QelExtendRegionToMax: Images with different number of channels are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelExtendRegionToMin(mask, two, bad); }),
              "QelExtendRegionToMin: Dimensions of the connectivity image are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelExtendRegionToMin(mask, two, QelCon8); }),
              "QelExtendRegionToMin: Images with different number of channels are not allowed");
}

}  // namespace
