#include <gtest/gtest.h>

#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/regions/region_filters.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Bounds;
using qel_test::Image;
using qel_test::Pixels;
using qel_test::Read;
using qel_test::ThrownMessage;
using Mask = Pixels<QelBool>;

// Regions of 1, 5, 4 and 10 pixels under QelCon4 (the first touches the square at a corner).
const Mask Regions = {1, 0, 0, 0, 1, 1, 1, 1, 1,  //
                      0, 1, 1, 0, 0, 0, 0, 0, 0,  //
                      0, 1, 1, 0, 1, 1, 1, 1, 1,  //
                      0, 0, 0, 0, 1, 1, 1, 1, 1};

TEST(QelBigRegion, LargestRegionFirstOnTies) {
    const auto image = Image<QelBool>(9, 4, 1, Regions);
    EXPECT_EQ(Read(QelBigRegion(image, QelCon4)), (Mask{0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                                        0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                                        0, 0, 0, 0, 1, 1, 1, 1, 1,  //
                                                        0, 0, 0, 0, 1, 1, 1, 1, 1}));
    // Two regions of 5 pixels: the one met first in the sweep wins.
    const auto tie = Image<QelBool>(9, 2, 1,
                                    {0, 1, 1, 1, 1, 1, 0, 1, 1,  //
                                     0, 0, 0, 0, 0, 0, 1, 1, 1});
    EXPECT_EQ(Read(QelBigRegion(tie, QelCon4)), (Mask{0, 1, 1, 1, 1, 1, 0, 0, 0,  //
                                                      0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Nothing true: nothing kept.
    const QelImage<QelBool> none(QelRect{0, 0, 0, 0, 3, 2, 0, 0}, 1, false);
    const QelImage<QelBool> kept = QelBigRegion(none, QelCon8);
    EXPECT_EQ(Bounds(kept.GetRoD()), Bounds(none.GetRoD()));
    EXPECT_EQ(Read(kept), Mask(12, 0));
}

TEST(QelAreaFilter, BoundsInclusiveAndTheBackgroundAtZero) {
    const auto image = Image<QelBool>(9, 4, 1, Regions);
    // Regions: 1 pixel, the 2 x 2 square (4), the run of 5, the block of 10.
    EXPECT_EQ(Read(QelAreaFilter(image, 5, 10, QelCon4)), (Mask{0, 0, 0, 0, 1, 1, 1, 1, 1,  //
                                                                0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                                                0, 0, 0, 0, 1, 1, 1, 1, 1,  //
                                                                0, 0, 0, 0, 1, 1, 1, 1, 1}));
    EXPECT_EQ(Read(QelAreaFilter(image, 1, 4, QelCon4)), (Mask{1, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                                               0, 1, 1, 0, 0, 0, 0, 0, 0,  //
                                                               0, 1, 1, 0, 0, 0, 0, 0, 0,  //
                                                               0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // A smallest area of 0 lets the background through.
    EXPECT_EQ(Read(QelAreaFilter(image, 0, 4, QelCon4)), (Mask{1, 1, 1, 1, 0, 0, 0, 0, 0,  //
                                                               1, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                                               1, 1, 1, 1, 0, 0, 0, 0, 0,  //
                                                               1, 1, 1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Read(QelAreaFilter(image, 6, 9, QelCon4)), Mask(36, 0));
}

TEST(QelFillRegion, HolesUnderTheBackgroundsConnectivity) {
    // A ring, and a second hole that meets the outside at a corner only.
    const auto image = Image<QelBool>(8, 5, 1, {1, 1, 1, 0, 0, 1, 1, 0,  //
                                                1, 0, 1, 0, 1, 0, 1, 0,  //
                                                1, 1, 1, 0, 1, 1, 0, 0,  //
                                                0, 0, 0, 0, 0, 0, 0, 0,  //
                                                0, 0, 0, 0, 0, 0, 0, 0},
                                      -2, 3);
    const QelImage<QelBool> filled4 = QelFillRegion(image, QelCon4);
    EXPECT_EQ(Bounds(filled4.GetRoD()), Bounds(image.GetRoD()));
    EXPECT_EQ(Read(filled4), (Mask{1, 1, 1, 0, 0, 1, 1, 0,  //
                                   1, 1, 1, 0, 1, 1, 1, 0,  //
                                   1, 1, 1, 0, 1, 1, 0, 0,  //
                                   0, 0, 0, 0, 0, 0, 0, 0,  //
                                   0, 0, 0, 0, 0, 0, 0, 0}));
    // Under QelCon8 the second hole leaks out through its corner.
    EXPECT_EQ(Read(QelFillRegion(image, QelCon8)), (Mask{1, 1, 1, 0, 0, 1, 1, 0,  //
                                                         1, 1, 1, 0, 1, 0, 1, 0,  //
                                                         1, 1, 1, 0, 1, 1, 0, 0,  //
                                                         0, 0, 0, 0, 0, 0, 0, 0,  //
                                                         0, 0, 0, 0, 0, 0, 0, 0}));
    // A region touching the border keeps the outside: the frame joins every border pixel.
    const auto border = Image<QelBool>(3, 3, 1, {0, 1, 0, 1, 0, 1, 0, 1, 0});
    EXPECT_EQ(Read(QelFillRegion(border, QelCon4)), (Mask{0, 1, 0, 1, 1, 1, 0, 1, 0}));
    EXPECT_EQ(Read(QelFillRegion(border, QelCon8)), (Mask{0, 1, 0, 1, 0, 1, 0, 1, 0}));
}

TEST(QelFillRegion, FurtherChannelsAreHoles) {
    // The second channel's background is labelled apart from the outside, so it is filled.
    const auto image = Image<QelBool>(3, 1, 2, {0, 1, 0, 0, 1, 0});
    EXPECT_EQ(Read(QelFillRegion(image, QelCon4)), (Mask{0, 1, 0, 1, 1, 1}));
}

TEST(RegionFilters, Refusals) {
    const QelImage<QelBool> twoChannels(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 2, true);
    const auto image = Image<QelBool>(2, 1, 1, {1, 0});
    const char* con = "RegionLabel: Dimensions of the connectivity image are not allowed";
    EXPECT_EQ(ThrownMessage([&] { QelBigRegion(image, twoChannels); }), con);
    EXPECT_EQ(ThrownMessage([&] { QelAreaFilter(image, 1, 2, twoChannels); }), con);
    EXPECT_EQ(ThrownMessage([&] { QelFillRegion(image, twoChannels); }), con);
    EXPECT_EQ(ThrownMessage([] { QelFillRegion(QelImage<QelBool>(), QelCon4); }),
              "QelAddFrame: It is not allowed add a frame to an empty image");
}

}  // namespace
