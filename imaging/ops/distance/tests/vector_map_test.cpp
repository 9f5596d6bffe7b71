/*
 * Checks the two vector distance maps on small pictures: the squared distance and the
 * site-to-pixel vector in channels 0 to 2, the tie and jump codes in channel 3, the starting
 * values left when there is no site, and the refusal of unsuitable images. Every test loops over
 * Maps, so both functions meet the same expectations except where their codes differ.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/distance/tests/pictures.h"
#include "imaging/ops/distance/vector_map.h"
#include "imaging/testing/image_test_util.h"

namespace {

using distance_test::Sites;
using qel_test::Image;
using qel_test::Pixels;
using qel_test::Read;
using qel_test::ThrownMessage;

// The starting distance of non-site pixels and of the frame, which stays in channel 0 wherever no
// site reaches.
constexpr QelLong Inf = 0x7ffffff0;

using MapFunction = QelImage<QelLong> (*)(const QelImage<QelBool>&);
// Each test runs both maps. Their outputs differ only in the codes of channel 3.
const std::vector<std::pair<std::string, MapFunction>> Maps = {{"map 2", &QelSqrEuclideanDistMap2},
                                                               {"map 3", &QelSqrEuclideanDistMap3}};

TEST(QelSqrEuclideanDistMapVector, TiesBetweenTwoSitesOnTheMiddleColumn) {
    const QelImage<QelBool> in = Sites(11, 11, {{0, 5}, {10, 5}});
    for (const auto& [name, map] : Maps) {
        const QelImage<QelLong> m = map(in);
        for (int y = 0; y < 11; ++y) {
            // On x = 5 the sites (0,5) and (10,5) are equally near, with vectors (5, y-5) and (-5,
            // y-5). Their x parts differ by 10, so both maps' tie rules set code 1.
            EXPECT_EQ(m(5, y, 0, 0, 3), 1) << name << " y " << y;
            EXPECT_EQ(m(5, y, 0, 0, 0), 25 + (y - 5) * (y - 5)) << name << " y " << y;
        }
        // One column off the middle, one site is strictly nearer, so neither neighbour gets a tie
        // code.
        EXPECT_EQ(m(4, 5, 0, 0, 3) == 1 || m(6, 5, 0, 0, 3) == 1, false) << name;
    }
}

// One site: exact vectors and distances everywhere, and the codes the frame's vector (0, 0)
// gives along the border: map 2 on the bottom row and the right column, map 3 on the left column
// and the top row (and on the frame pixels beside them).
TEST(QelSqrEuclideanDistMapVector, OneSiteAndTheBorderCodes) {
    const QelImage<QelBool> in = Sites(11, 11, {{5, 5}});
    for (const auto& [name, map] : Maps) {
        const QelImage<QelLong> m = map(in);
        // The four channels are squared distance, x and y of the vector from the nearest site to
        // the pixel, and the code.
        EXPECT_EQ(m.GetCSz(), 4);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 11; ++x) {
                EXPECT_EQ(m(x, y, 0, 0, 1), x - 5) << name << " " << x << "," << y;
                EXPECT_EQ(m(x, y, 0, 0, 2), y - 5) << name << " " << x << "," << y;
                EXPECT_EQ(m(x, y, 0, 0, 0), (x - 5) * (x - 5) + (y - 5) * (y - 5));
                QelLong flag = 0;
                if (name == "map 2") {
                    if (y == 10)
                        flag = 4;
                    else if (x == 10 && y >= 5)
                        flag = 2;
                } else {
                    if (x == 0)
                        flag = 2;
                    else if (y == 0)
                        flag = 3;
                }
                // Example: for pixel (3,10), map 2's backward pass gets an offer from the lower
                // frame pixel, vector (0,0) plus step (0,-1). Its y part -1 is 6 away from the
                // pixel's 5, so the code is 4.
                EXPECT_EQ(m(x, y, 0, 0, 3), flag) << name << " " << x << "," << y;
            }
        // Frame pixels keep the infinite distance. Only map 3's jump passes write codes into them.
        EXPECT_EQ(m(-1, 5, 0, 0, 0), Inf);
        EXPECT_EQ(m(-1, 5, 0, 0, 3), name == "map 3" ? 2 : 0) << name;
        EXPECT_EQ(m(4, -1, 0, 0, 3), name == "map 3" ? 3 : 0) << name;
    }
}

TEST(QelSqrEuclideanDistMapVector, NoSiteLeavesTheStartingValues) {
    for (const auto& [name, map] : Maps) {
        const QelImage<QelLong> m = map(Sites(4, 3, {}));
        // Without a site no offer ever beats infinity, so distances stay infinite and vectors and
        // codes stay 0.
        EXPECT_EQ(Read(m.Channel(0)), Pixels<QelLong>(12, Inf)) << name;
        EXPECT_EQ(Read(m.Channels(1, 3)), Pixels<QelLong>(36, 0)) << name;
    }
}

TEST(QelSqrEuclideanDistMapVector, Refusals) {
    for (const auto& [name, map] : Maps) {
        EXPECT_EQ(ThrownMessage([&] {
                      // A region with more than one plane is refused.
                      map(QelImage<QelBool>(QelRect{0, 0, 0, 0, 2, 2, 0, 1}, 1, true));
                  }),
                  "QelEuclidean2DistMap: it only allows bidimensional images");
        EXPECT_EQ(ThrownMessage([&] {
                      // Three channels are refused.
                      map(QelImage<QelBool>(QelRect{0, 0, 0, 0, 2, 2, 0, 0}, 3, true));
                  }),
                  "QelEuclidean2DistMap: it don't allow multichannel images");
        // An empty image gets past the planar check. The refusal comes from building its framed
        // raster.
        EXPECT_EQ(ThrownMessage([&] { map(QelImage<QelBool>()); }),
                  "QelRaster: It is not allowed create a framed raster with an empty RoD");
    }
}

}  // namespace
