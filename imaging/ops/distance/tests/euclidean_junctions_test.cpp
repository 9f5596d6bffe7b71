#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/distance/junctions.h"
#include "imaging/ops/distance/tests/pictures.h"
#include "imaging/testing/image_test_util.h"
#include "services/platform/box.h"

namespace {

using distance_test::Picture;
using qel_test::ThrownMessage;

using distance_test::Counts;
// A band 5 pixels high and 44 long, one background row and column around it.
QelImage<QelBool> Band() {
    const std::string row = "." + std::string(44, '#') + ".";
    const std::string empty(46, '.');
    return Picture({empty, row, row, row, row, row, empty});
}

TEST(QelEuclideanJunctions, BandAtFactorOne) {
    KvRecordingBoxHandler boxes;
    EXPECT_EQ(Counts(QelEuclideanJunctions(Band(), 1.0)),
              (std::vector<std::string>{"..............................................",
                                        ".1..........................................1.",
                                        "..1........................................1..",
                                        "...1322222222222222222222222222222222222231...",
                                        "..1........................................1..",
                                        ".1..........................................1.",
                                        ".............................................."}));
    EXPECT_TRUE(boxes.Boxes().empty());
}

// A branch counts only when the search reaches sqrt(D) x factor: near the ends the medial row
// runs out first.
TEST(QelEuclideanJunctions, LargerFactorsShortenTheMedialRow) {
    const auto twos = [](double factor) {
        const std::string medial = Counts(QelEuclideanJunctions(Band(), factor))[3];
        return std::count(medial.begin(), medial.end(), '2');
    };
    EXPECT_GT(twos(1.0), twos(4.0));
    EXPECT_GT(twos(4.0), twos(8.0));
    const std::string medial = Counts(QelEuclideanJunctions(Band(), 4.0))[3];
    EXPECT_EQ(medial.substr(3, 4), "1111");
    EXPECT_EQ(medial.substr(39, 4), "1111");
}

TEST(QelEuclideanJunctions, FactorZeroCountsEveryArcWithASkeletonPixel) {
    const std::vector<std::string> rows = Counts(QelEuclideanJunctions(Band(), 0.0));
    EXPECT_EQ(rows[3].substr(10, 26), std::string(26, '2'));
    EXPECT_EQ(rows[1][1], '1');
}

TEST(QelEuclideanJunctions, NoSkeletonAndLoneCircles) {
    // Nothing on the figure: no skeleton pixel.
    EXPECT_EQ(Counts(QelEuclideanJunctions(Picture({"....", "....", "...."}), 1.0)),
              (std::vector<std::string>{"....", "....", "...."}));
    // A lone pixel is a skeleton pixel whose circle lies wholly off the figure; so does one at
    // the region's corner, whose circle leaves the region and the band.
    EXPECT_EQ(Counts(QelEuclideanJunctions(Picture({".....", "..#..", "....."}), 1.0)),
              (std::vector<std::string>{".....", "..1..", "....."}));
    EXPECT_EQ(Counts(QelEuclideanJunctions(Picture({"#.", ".."}), 5.0)),
              (std::vector<std::string>{"1.", ".."}));
}

TEST(QelEuclideanJunctions, FigureFillingItsRegion) {
    // The outside is background: the skeleton of a full 9 x 9 region is its two diagonals.
    const std::vector<std::string> full(9, std::string(9, '#'));
    const std::vector<std::string> rows = Counts(QelEuclideanJunctions(Picture(full), 1.0));
    EXPECT_NE(rows[4][4], '.');
    EXPECT_EQ(rows[0][4], '.');
}

// A band 5 pixels high across the whole width of its region: the medial row and the corner
// branches reach the region's left and right sides, where the searches look into the band
// around the region.
QelImage<QelBool> BandAcross() {
    const std::string empty(20, '.'), row(20, '#');
    return Picture({empty, row, row, row, row, row, empty});
}

// The band around the region holds no skeleton pixel, whatever memory the working planes get:
// here blocks of their size left true just before, which a band left undefined would read as
// skeleton pixels leading far enough out to count a branch.
TEST(QelEuclideanJunctions, NoBranchThroughTheBand) {
    const QelImage<QelBool> band = BandAcross();
    {
        const QelRect planeBox{0, 0, 0, 0, 25, 12, 0, 0};  // the region and its 3-pixel band
        const QelImage<QelBool> marked(planeBox, 1, true), unvisited(planeBox, 1, false);
    }
    EXPECT_EQ(Counts(QelEuclideanJunctions(band, 2.0)),
              (std::vector<std::string>{"....................", "1..................1",
                                        ".1................1.", "..1112222222222111..",
                                        ".1................1.", "1..................1",
                                        "...................."}));
}

// A factor beyond every search counts no branch (the limit of large factors); minus infinity
// counts like 0; a factor that is not a number is refused.
TEST(QelEuclideanJunctions, FactorsWithoutLimit) {
    const QelImage<QelBool> band = BandAcross();
    const std::vector<std::string> none(7, std::string(20, '.'));
    constexpr double Inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(Counts(QelEuclideanJunctions(band, 1e300)), none);
    EXPECT_EQ(Counts(QelEuclideanJunctions(band, Inf)), none);
    EXPECT_EQ(Counts(QelEuclideanJunctions(band, -Inf)), Counts(QelEuclideanJunctions(band, 0.0)));
    EXPECT_EQ(ThrownMessage(
                  [&] { QelEuclideanJunctions(band, std::numeric_limits<double>::quiet_NaN()); }),
              "QelEuclideanJunctions: the length factor is not a number");
}

TEST(QelEuclideanJunctions, Refusals) {
    const QelImage<QelBool> twoChannels(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 2, false);
    EXPECT_EQ(ThrownMessage([&] { QelEuclideanJunctions(twoChannels, 1.0); }),
              "QelEuclideanSkeleton: it don't allow multichannel images");
    const QelImage<QelBool> planes(QelRect{0, 0, 0, 0, 3, 3, 1, 0}, 1, false);
    EXPECT_EQ(ThrownMessage([&] { QelEuclideanJunctions(planes, 1.0); }),
              "QelEuclideanSkeleton: it only allows bidimensional images");
}

}  // namespace
