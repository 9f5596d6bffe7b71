#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/regions/region_filters.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/recording_display_server.h"
#include "services/kernel/display_link.h"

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

// Region growing reports through the standard output and a display server recorded in-process.
class RegionGrowing : public testing::Test {
protected:
    void SetUp() override { KvConnectIOWinServer(&server); }
    void TearDown() override { KvDisconnectIOServer(); }

    // The labels, with what was written kept in `printed`.
    Pixels<QelLong> Grow(const QelImage<QelByte>& values, const QelImage<QelByte>& relief,
                         double threshold) {
        testing::internal::CaptureStdout();
        const QelImage<QelLong> labels = QelRegionGrowing(values, relief, 0, threshold);
        printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(Bounds(labels.GetRoD()), Bounds(relief.GetRoD()));
        return Read(labels);
    }
    std::vector<std::string> Titles() const {
        std::vector<std::string> titles;
        for (const auto& w : server.opened) titles.push_back(w.title + " " + w.pages.at(0));
        return titles;
    }

    qel_test::RecordingServer server;
    std::string printed;
};

// Three basins side by side, parted by lines of relief 9; values 10, 20 and 30 (lines with
// the basin on their left).
const auto Basins = Image<QelByte>(8, 3, 1, {0, 0, 9, 0, 0, 9, 0, 0,  //
                                             0, 0, 9, 0, 0, 9, 0, 0,  //
                                             0, 0, 9, 0, 0, 9, 0, 0});
const auto BasinValues = Image<QelByte>(8, 3, 1, {10, 10, 10, 20, 20, 20, 30, 30,  //
                                                  10, 10, 10, 20, 20, 20, 30, 30,  //
                                                  10, 10, 10, 20, 20, 20, 30, 30});

TEST_F(RegionGrowing, StopsAboveTheThresholdAndMergesAtIt) {
    // Both pairs cost 10 + 9: the smaller first label wins; 19 itself still merges. Then region
    // 1 has mean 14 (9 pixels of 10, 6 of 20) and the pair costs 16 + 9.
    EXPECT_EQ(Grow(BasinValues, Basins, 19), (Pixels<QelLong>{1, 1, 1, 1, 1, -1, 3, 3,  //
                                                              1, 1, 1, 1, 1, -1, 3, 3,  //
                                                              1, 1, 1, 1, 1, -1, 3, 3}));
    EXPECT_EQ(printed, "QelRegionGrowing\nSalir por: 25\n");
    EXPECT_EQ(Titles(), std::vector<std::string>{"RegionGrowing 8 x 3"});
    // Below every cost: the watershed as it is, nothing shown.
    server.opened.clear();
    EXPECT_EQ(Grow(BasinValues, Basins, -1), (Pixels<QelLong>{1, 1, -1, 2, 2, -1, 3, 3,  //
                                                              1, 1, -1, 2, 2, -1, 3, 3,  //
                                                              1, 1, -1, 2, 2, -1, 3, 3}));
    EXPECT_EQ(printed, "QelRegionGrowing\nSalir por: 19\n");
    EXPECT_TRUE(server.opened.empty());
}

TEST_F(RegionGrowing, MergesUntilNoPairIsLeft) {
    EXPECT_EQ(Grow(BasinValues, Basins, 1000), Pixels<QelLong>(24, 1));
    EXPECT_EQ(printed, "QelRegionGrowing\nSalir por: 1e+99\n");
    EXPECT_EQ(Titles(), (std::vector<std::string>{"RegionGrowing 8 x 3", "RegionGrowing 8 x 3"}));
    // One regional minimum: one region, nothing to merge.
    server.opened.clear();
    const auto bowl = Image<QelByte>(4, 3, 1, {5, 4, 4, 5, 4, 1, 2, 4, 5, 4, 4, 5});
    EXPECT_EQ(Grow(bowl, bowl, 1000), Pixels<QelLong>(12, 1));
    EXPECT_EQ(printed, "QelRegionGrowing\nSalir por: 1e+99\n");
    EXPECT_TRUE(server.opened.empty());
    // A single row: neighbours above and below fall on the frame.
    const auto row = Image<QelByte>(5, 1, 1, {0, 9, 0, 9, 0}, 3, -2);
    EXPECT_EQ(Grow(row, row, -1), (Pixels<QelLong>{1, -1, 2, -1, 3}));
    EXPECT_EQ(Grow(row, row, 1000), Pixels<QelLong>(5, 1));
}

// Label 1 borders 2 and 3 at equal cost: the pair met last in the sweep heads 1's list and wins.
// A line pixel touching three regions counts for no pair and is not taken by a merge.
TEST_F(RegionGrowing, LatestPairFirstAndThreeRegionPixelsLeft) {
    const auto relief = Image<QelByte>(5, 4, 1, {0, 0, 0, 0, 0,  //
                                                 9, 9, 9, 9, 9,  //
                                                 0, 0, 9, 0, 0,  //
                                                 0, 0, 9, 0, 0});
    const auto values = Image<QelByte>(5, 4, 1, {20, 20, 20, 20, 20,  //
                                                 20, 20, 20, 20, 20,  //
                                                 10, 10, 20, 30, 30,  //
                                                 10, 10, 20, 30, 30});
    EXPECT_EQ(Grow(values, relief, 19), (Pixels<QelLong>{1,  1,  1,  1, 1,  //
                                                         -1, -1, -1, 1, 1,  //
                                                         2,  2,  -1, 1, 1,  //
                                                         2,  2,  -1, 1, 1}));
    // Region 1 then holds 5 + 2 pixels of 20 and 4 of 30.
    EXPECT_EQ(printed, "QelRegionGrowing\nSalir por: 22.6364\n");
    EXPECT_EQ(server.opened.size(), 1u);
}

TEST_F(RegionGrowing, Refusals) {
    const QelImage<QelByte> two(Basins.GetRoD(), 2, QelByte(1));
    const auto part = Image<QelByte>(7, 3, 1, Pixels<QelByte>(21, 1));
    testing::internal::CaptureStdout();
    EXPECT_EQ(ThrownMessage([&] { QelRegionGrowing(two, Basins, 0, 1); }),
              "QelRegionGrowing: It only accepts one channel images");
    EXPECT_EQ(ThrownMessage([&] { QelRegionGrowing(Basins, two, 0, 1); }),
              "QelRegionGrowing: It only accepts one channel images");
    EXPECT_EQ(ThrownMessage([&] { QelRegionGrowing(part, Basins, 0, 1); }),
              "QelRegionGrowing: The value image does not cover the relief image");
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(server.opened.empty());
}

}  // namespace
