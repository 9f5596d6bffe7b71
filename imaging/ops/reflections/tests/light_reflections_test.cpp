#include "imaging/ops/reflections/light_reflections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/ops/reflections/tests/reflections_test_util.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/recording_display_server.h"
#include "services/kernel/display_link.h"
#include "services/platform/box.h"
#include "services/testing/captured_stdout.h"
#include "services/testing/thrown_message.h"

namespace {
namespace light_reflections_test {

using qel_test::Image;
using reflections_test::Column;
using reflections_test::Ints;

// A colour row from RGB triples.
QelImage<QelByte> Row(const std::vector<std::vector<int>>& rgb) {
    std::vector<QelByte> p;
    for (int c = 0; c < 3; ++c)
        for (const auto& px : rgb) p.push_back(QelByte(px[std::size_t(c)]));
    return Image<QelByte>(int(rgb.size()), 1, 3, p);
}
// The row the light estimate is checked on: the mask takes pixels 0 and 3 (pixel 3 is
// saturated, so the brightest unsaturated grey is pixel 0's).
QelImage<QelByte> LightRow() {
    return Row({{200, 100, 50}, {100, 50, 25}, {40, 40, 40}, {255, 255, 255}});
}

int Columns(const QelImage<QelReal>& t) {
    return t.GetRoD().EndX() - t.GetRoD().BeginX() + 1;
}
std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);) v.push_back(line);
    return v;
}
// The labels of the records printed, in order.
std::vector<std::string> PrintedLabels(const std::string& s) {
    std::vector<std::string> v;
    for (const std::string& line : Lines(s))
        if (line.rfind("m_Label=", 0) == 0) v.push_back(line.substr(8));
    return v;
}

struct Result {
    QelImage<QelLong> labels;
    QelImage<QelReal> table;
    std::string printed;
};
Result Reflect(int variant, const QelImage<QelByte>& img, int maxSize, double seedRatio,
               double limitRatio, QelLong debug = 0) {
    Result r;
    r.printed = kvtest::StdoutOf([&] {
        r.labels = variant == 15
                       ? QelSeedReflections15(img, r.table, maxSize, seedRatio, limitRatio, debug)
                       : QelSeedReflections16(img, r.table, maxSize, seedRatio, limitRatio, debug);
    });
    return r;
}

// Every test binds the recording server, so debug windows are recorded.
using LightReflections = reflections_test::BoundServer;

TEST_F(LightReflections, Variant15OnTheLightRow) {
    KvRecordingBoxHandler boxes;
    server.keepPictures = true;
    const Result r = Reflect(15, LightRow(), 10, 1.0, 0.5, 1);
    // Seeds: pixel 3 (closest to the light), then pixel 0; each keeps only itself, since its
    // neighbour lies beyond trunc(|seed| / 2) (220 and 114).
    EXPECT_EQ(Ints(r.labels), (std::vector<int>{2, 0, 0, 1}));
    const std::vector<std::string> expected = {
        "light=(380.41, 296.803, 255)",
        "VER Label 1 Max= (255,255,255) nonAcceptable=220 maxSz=1 tArea=1 meanGradient=0",
        "m_Label=1",
        "m_Area=1",
        "m_MaxR=255",
        "m_MaxG=255",
        "m_MaxB=255",
        "m_MeanRegionR=255",
        "m_MeanRegionG=255",
        "m_MeanRegionB=255",
        "m_MeanRegionSat=0",
        "m_StdDevRegionDistance=0",
        "m_FrontierSize=0",
        "m_MeanFrontierDistance=0",
        "m_StandarDeviationFrontierDistance=0",
        "m_MinFrontierDistance=372.391",
        "m_MeanGrad=0",
        "m_StandarDeviationGrad=0",
        "m_MinGrad=0",
        "m_MaxGrad=0",
        "m_MeanNeighboursSeedDiference=-413.543",
        "m_MaxNeighboursSeedDiference=-413.543",
        "m_MinNeighboursSeedDiference=-413.543",
    };
    EXPECT_EQ(Lines(r.printed), expected);
    EXPECT_TRUE(boxes.Boxes().empty());
    ASSERT_EQ(Titles(), (std::vector<std::string>{"LUZ", "Grafica1", "VERLABEL"}));
    const auto& luz = server.opened[0].pictures;
    ASSERT_EQ(luz.size(), 4u);
    for (int x = 0; x < 4; ++x) {
        const bool lit = x == 0 || x == 3;
        EXPECT_EQ(luz[0](x, 0, 0, 0, 1), lit ? 255 : LightRow()(x, 0, 0, 0, 1)) << x;
    }
    EXPECT_EQ(server.opened[1].elements.size(), 7u * 1 + 1);

    // The table: background's record, then labels 1 and 2; both regions touch only
    // background, so their measures are their own reference distance minus |light|.
    ASSERT_EQ(Columns(r.table), 3);
    for (double v : Column(r.table, 0)) EXPECT_EQ(v, 0.0);
    const std::vector<double> one = Column(r.table, 1), two = Column(r.table, 2);
    EXPECT_EQ(one[0], 1);
    EXPECT_EQ(two[0], 2);
    EXPECT_EQ(two[1], 1);
    EXPECT_EQ(two[2], 200);
    EXPECT_EQ(two[3], 100);
    EXPECT_EQ(two[4], 50);
    for (int y = 18; y < 21; ++y) {
        EXPECT_NEAR(one[y], -413.54338577828435, 1e-9) << y;
        EXPECT_NEAR(two[y], -209.1300091112904, 1e-9) << y;
    }
}

TEST_F(LightReflections, Variant15SeedRatioKeepsOnlyTheClosestSeed) {
    const Result r = Reflect(15, LightRow(), 10, 0.5, 1.0);
    EXPECT_EQ(Ints(r.labels), (std::vector<int>{0, 0, 0, 1}));
    EXPECT_EQ(Columns(r.table), 2);
    EXPECT_EQ(r.printed, "");
    EXPECT_TRUE(server.opened.empty());
}

TEST_F(LightReflections, Variant16OnTheLightRowInLinearColour) {
    server.keepPictures = true;
    const Result r = Reflect(16, LightRow(), 10, 1.0, 0.5, 2);
    EXPECT_EQ(Ints(r.labels), (std::vector<int>{2, 0, 0, 1}));
    const std::vector<std::string> lines = Lines(r.printed);
    ASSERT_EQ(lines.size(), 2u + 21u);
    EXPECT_EQ(lines[0], "light=(1.52882, 1.09259, 1)");
    // Doubles for the seed colour and the limit; the frontier bound |light| counts pixel 1.
    EXPECT_EQ(lines[1],
              "VER Label 2 Max= (0.57758,0.127438,0.031896) nonAcceptable=0.296166 maxSz=1 "
              "tArea=1 meanGradient=0.460704");
    EXPECT_EQ(lines[2], "m_Label=2");
    EXPECT_EQ(lines[4], "m_MaxR=0.57758");
    EXPECT_EQ(lines[12], "m_FrontierSize=1");
    EXPECT_EQ(lines[15], "m_MinFrontierDistance=0.460704");
    EXPECT_EQ(lines[18], "m_MinGrad=0.460704");
    EXPECT_EQ(lines[20], "m_MeanNeighboursSeedDiference=-0.463211");
    ASSERT_EQ(Titles(), (std::vector<std::string>{"LUZ", "Grafica1", "VERLABEL"}));
    // Five series scaled by 100, then the cut at the least gradient.
    const auto& book = server.opened[1];
    ASSERT_EQ(book.elements.size(), 5u + 1);
    EXPECT_EQ(book.elements[1].substr(0, 19), "marker 7 1 404000 (");
    EXPECT_EQ(book.elements.back(), "marker 4 10 0000FF (1,46.0704)");
    // The linear image stretched to bytes: the region green, its seed red.
    const auto& ov1 = server.opened[2].pictures[0];
    ASSERT_EQ(server.opened[2].pictures.size(), 4u);
    EXPECT_EQ((std::vector<int>{ov1(0, 0, 0, 0, 0), ov1(0, 0, 0, 0, 1), ov1(0, 0, 0, 0, 2)}),
              (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(ov1(3, 0, 0, 0, 1), 255);
    EXPECT_EQ(ov1(3, 0, 0, 0, 0), 255);  // white stays white in the stretch
    const std::vector<double> two = Column(r.table, 2);
    EXPECT_NEAR(two[2], 0.57758, 1e-5);
}

// The record print and the growth's output for the selected labels; a negative label adds the
// background's record and a box per watched growth.
TEST_F(LightReflections, DebugLabelSelectsTheRecordsPrinted) {
    struct Case {
        int variant;
        QelLong debug;
        std::vector<std::string> records;
        std::vector<std::string> windows;
        std::size_t boxes;
    };
    for (const Case& c : {
             Case{15, 2, {"2"}, {"LUZ", "Grafica1", "VERLABEL"}, 0},
             Case{16, 2, {"2"}, {"LUZ", "Grafica1", "VERLABEL"}, 0},
             Case{15,
                  -2,
                  {"0", "1", "2"},
                  {"LUZ", "Grafica1", "VERLABEL", "Grafica1", "VERLABEL"},
                  2},
             Case{16,
                  -2,
                  {"0", "1", "2"},
                  {"LUZ", "Grafica1", "VERLABEL", "Grafica1", "VERLABEL"},
                  2},
             Case{15, 0, {}, {}, 0},
         }) {
        server.opened.clear();
        KvRecordingBoxHandler boxes;
        const Result r = Reflect(c.variant, LightRow(), 10, 1.0, 0.5, c.debug);
        EXPECT_EQ(PrintedLabels(r.printed), c.records) << c.variant << " " << c.debug;
        EXPECT_EQ(Titles(), c.windows) << c.variant << " " << c.debug;
        ASSERT_EQ(boxes.Boxes().size(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(boxes.Boxes().back().text, "Etiqueta 2");
        }
    }
}

TEST_F(LightReflections, EdgeCases) {
    for (int variant : {15, 16}) {
        // No seed within a negative ratio: one column, background's zeros.
        const Result none = Reflect(variant, LightRow(), 10, -1.0, 0.5);
        EXPECT_EQ(Ints(none.labels), (std::vector<int>{0, 0, 0, 0})) << variant;
        ASSERT_EQ(Columns(none.table), 1) << variant;
        for (double v : Column(none.table, 0)) EXPECT_EQ(v, 0.0);

        // maxSize 0: every seed makes a record of no pixel, with its label and seed colour,
        // zero frontier fields and not-a-number means and deviation.
        const Result empty = Reflect(variant, LightRow(), 0, 1.0, 0.5);
        EXPECT_EQ(Ints(empty.labels), (std::vector<int>{0, 0, 0, 0})) << variant;
        ASSERT_EQ(Columns(empty.table), 3) << variant;
        for (int x = 1; x < 3; ++x) {
            const std::vector<double> col = Column(empty.table, x);
            EXPECT_EQ(col[0], x);
            EXPECT_EQ(col[1], 0);
            for (int y = 5; y <= 9; ++y) EXPECT_TRUE(std::isnan(col[y])) << variant << " " << y;
            for (int y = 10; y <= 17; ++y) EXPECT_EQ(col[y], 0.0) << variant << " " << y;
        }
        EXPECT_EQ(Column(empty.table, 1)[2], variant == 15 ? 255 : 1);
    }

    // A limit past the int range converts as the processor does, to -2147483648: no growth
    // accepts a pixel, but each seed still makes its record.
    const Result huge = Reflect(15, LightRow(), 10, 1.0, 1e12);
    EXPECT_EQ(Ints(huge.labels), (std::vector<int>{0, 0, 0, 0}));
    ASSERT_EQ(Columns(huge.table), 3);
    EXPECT_EQ(Column(huge.table, 2)[1], 0);

    // Every pixel saturated: the light comes from all of them, (127.5, 127.5, 0) scaled by
    // 255 / 127.5 for red.
    const Result all = Reflect(15, Row({{255, 0, 0}, {0, 255, 0}}), 10, 1.0, 0.5, 5);
    EXPECT_EQ(Lines(all.printed)[0], "light=(255, 255, 0)");
}

TEST_F(LightReflections, NeighbourMeasuresAgainstTouchingRegions) {
    // Two pixels equally far from the light form one plateau of minima, so both are seeds;
    // with maxSize 1 each keeps itself, and the two regions touch each other and background.
    // Every pixel is saturated or dark, so the light is the mean of all four, (132.5, 132.5,
    // 137.5), scaled by 255 / 132.5 for red.
    const Result r = Reflect(
        15, Row({{20, 20, 20}, {235, 255, 255}, {255, 235, 255}, {20, 20, 20}}), 1, 1.0, 0.5, 5);
    EXPECT_EQ(Lines(r.printed)[0], "light=(255, 255, 264.623)");
    const std::vector<int> lab = Ints(r.labels);
    EXPECT_TRUE(lab == (std::vector<int>{0, 1, 2, 0}) || lab == (std::vector<int>{0, 2, 1, 0}));
    ASSERT_EQ(Columns(r.table), 3);
    const double blue = 137.5 * (255 / 132.5);
    const double own = std::sqrt(400 + (blue - 255) * (blue - 255));
    const double light = std::sqrt(255.0 * 255 + 255.0 * 255 + blue * blue);
    for (int x = 1; x < 3; ++x) {
        const std::vector<double> col = Column(r.table, x);
        EXPECT_NEAR(col[18], own - (light + own) / 2, 1e-9) << x;
        EXPECT_NEAR(col[19], own - light, 1e-9) << x;
        EXPECT_EQ(col[20], 0.0) << x;
    }
}

TEST(LightReflectionsErrors, RefusalsComeFromTheFirstOperationThatNeedsColour) {
    QelImage<QelReal> out;
    const QelImage<QelByte> grey = Image<QelByte>(3, 1, 1, {1, 2, 3});
    EXPECT_EQ(ThrownMessage([&] { QelSeedReflections16(grey, out, 10, 1.0, 1.0, 0); }),
              "QelsRGBToLinearRGB only allows color images");
    // The grey conversion takes one channel; the saturation test's green view refuses it.
    EXPECT_EQ(ThrownMessage([&] { QelSeedReflections15(grey, out, 10, 1.0, 1.0, 0); }),
              "QelImage<PixT>::Channel: channel 1 out of image");
}

TEST(SeedCompareAscending, OrdersByDistanceToTheLight) {
    QelSeedListEntry<QelByte> a{nullptr, nullptr, 1.5}, b{nullptr, nullptr, 2.0},
        c{nullptr, nullptr, 1.5};
    EXPECT_EQ(QelSeedCompareAscending(&a, &b), -1);
    EXPECT_EQ(QelSeedCompareAscending(&b, &a), 1);
    EXPECT_EQ(QelSeedCompareAscending(&a, &c), 0);
}

}  // namespace light_reflections_test
}  // namespace
