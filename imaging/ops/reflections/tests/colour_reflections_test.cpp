/*
 * Tests QelSeedReflections14 and the HeapGrowth helper it grows with. Each case runs the operation
 * through Reflect, which captures what it prints, then checks the label image, the extent and
 * columns of the record table it fills, and the messages it throws on refused input. HeapGrowth is
 * driven directly on tiny rows, so its per-size records and heap order can be checked. Cases
 * derived from reflections_test::BoundServer bind the recording display server, so a nonzero debug
 * value can be checked against the plots, pictures and boxes it opens.
 */
#include "imaging/ops/reflections/colour_reflections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imaging/ops/reflections/seed_flood.h"
#include "imaging/ops/reflections/seed_heap_growth.h"
#include "imaging/ops/reflections/tests/reflections_test_util.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/recording_display_server.h"
#include "services/book/kvdisplay.h"
#include "services/kernel/display_link.h"
#include "services/platform/box.h"
#include "services/testing/captured_stdout.h"
#include "services/testing/thrown_message.h"

namespace {
namespace colour_reflections_test {

using qel_test::Image;
using reflections_test::Column;
using reflections_test::Ints;

// A w x h colour image from one grey value per pixel (R = G = B), or from RGB triples.
QelImage<QelByte> Grey3(int w, int h, const std::vector<int>& v) {
    // Pixels are stored plane by plane: v is appended once per channel, so every channel holds the
    // same values and v needs w x h entries.
    std::vector<QelByte> p;
    for (int c = 0; c < 3; ++c)
        for (int g : v) p.push_back(QelByte(g));
    return Image<QelByte>(w, h, 3, p);
}

// The end corners are the last indices, so a table holding n records has EndX n - 1, and EndX is
// -1 when it holds none.
QelRect Box(const QelImage<QelReal>& t) {
    const QelRoDRef& r = t.GetRoD();
    return {r.BeginX(), r.BeginY(), r.BeginZ(), r.BeginT(), r.EndX(), r.EndY(), r.EndZ(), r.EndT()};
}

struct Result {
    QelImage<QelLong> labels;
    QelImage<QelReal> table;
    std::string printed;
};
// The table starts default-constructed; the operation sizes and fills it. The threshold is
// narrowed to QelByte before the call.
Result Reflect(const QelImage<QelByte>& img, int maxSize, int threshold, double ratio,
               QelLong debug = 0) {
    Result r;
    r.printed = kvtest::StdoutOf([&] {
        r.labels = QelSeedReflections14(img, r.table, maxSize, QelByte(threshold), ratio, debug);
    });
    return r;
}

const double Root3 = std::sqrt(3.0);

TEST(SeedReflections14, GreyRowKeepsTwoRegionsWithTheirRecords) {
    const Result r = Reflect(Grey3(7, 1, {250, 246, 120, 180, 185, 190, 60}), 10, 40, 0.7);
    // The labels image answers -1 outside the row, one pixel beyond each side and above and below.
    EXPECT_EQ(Ints(r.labels), (std::vector<int>{1, 1, 2, 2, 2, 2, 0}));
    EXPECT_EQ(r.printed, "");
    for (int x = -1; x <= 7; ++x) {
        EXPECT_EQ(r.labels(x, -1, 0, 0, 0), -1);
        EXPECT_EQ(r.labels(x, 1, 0, 0, 0), -1);
    }
    // Two records of 21 rows (y 0 .. 20), one column per kept label.
    EXPECT_EQ(Box(r.table), (QelRect{0, 0, 0, 0, 1, 20, 0, 0}));
    const std::vector<double> one = Column(r.table, 0), two = Column(r.table, 1);
    // The distance between the two seed colours over three equal channels: 60 x sqrt 3, about
    // 103.92.
    const double measure = (250 - 190) * Root3;
    // Record 1 opens with label 1, area 2, the seed colour 250 per channel and the mean 248 of 250
    // and 246 per channel. Row 9 is 2 x sqrt 3, the distance of either pixel from that mean.
    const std::vector<double> head1 = {1, 2, 250, 250, 250, 248, 248, 248, 0, 2 * Root3, 1};
    for (int y = 0; y < 11; ++y) EXPECT_NEAR(one[y], head1[y], 1e-9) << y;
    // 250 to 120 is 130 per channel, so 130 x sqrt 3.
    EXPECT_NEAR(one[13], 130 * Root3, 1e-9);  // the nearest reached: 120
    // 246 to 120: 126 x 1.7320508 = 218.238.
    EXPECT_NEAR(one[14], 126 * Root3, 1e-9);  // 218.238
    EXPECT_NEAR(one[14], 218.238, 1e-3);
    // Rows 18-20 of each record hold the distance to the other region's seed colour, positive in
    // record 1 and negated in record 2.
    for (int y = 18; y < 21; ++y) EXPECT_NEAR(one[y], measure, 1e-9) << y;
    EXPECT_EQ(two[0], 2);
    EXPECT_EQ(two[1], 4);
    EXPECT_EQ(two[2], 190);
    for (int y = 18; y < 21; ++y) EXPECT_NEAR(two[y], -measure, 1e-9) << y;
}

TEST(SeedReflections14, RefusesOneChannelAndKeepsTheGreyConversionsMessage) {
    QelImage<QelReal> out;
    EXPECT_EQ(ThrownMessage([&] {
                  QelSeedReflections14(Image<QelByte>(3, 1, 1, {1, 2, 3}), out, 10, 0, 1.0, 0);
              }),
              "QelSeedReflections14: solo trabaja con imágenes color");
    EXPECT_EQ(ThrownMessage([&] {
                  QelSeedReflections14(Image<QelByte>(1, 1, 2, {1, 2}), out, 10, 0, 1.0, 0);
              }),
              "QelColorToBW: It only allows images with one or three channels");
}

TEST(SeedReflections14, EdgeCases) {
    struct Case {
        const char* what;
        std::vector<int> grey;
        int maxSize;
        double ratio;
        std::vector<int> labels;
        int records;
    };
    // The label a rejected seed keeps in the output.
    const int R = 1000000;
    for (const Case& c : {
             // The 250 plateau grows from one pixel; its other seed is skipped, so 190 takes 2.
             Case{"plateau seed", {250, 250, 120, 190, 60}, 10, 0.7, {1, 1, 2, 2, 0}, 2},
             // Each 200 is rejected (no frontier rise) and keeps 1000000; 190 still takes 2.
             Case{"rejections",
                  {200, 200, 20, 250, 246, 120, 180, 185, 190, 60},
                  10,
                  0.7,
                  {R, R, 0, 1, 1, 2, 2, 2, 2, 0},
                  2},
             Case{
                 "maxSize 0", {250, 246, 120, 180, 185, 190, 60}, 0, 0.7, {0, 0, 0, 0, 0, 0, 0}, 0},
             Case{"negative ratio",
                  {250, 246, 120, 180, 185, 190, 60},
                  10,
                  -0.5,
                  {0, 0, 0, 0, 0, 0, 0},
                  0},
         }) {
        // The seed threshold is 40 in every case, so only maxSize and ratio vary.
        const Result r = Reflect(Grey3(int(c.grey.size()), 1, c.grey), c.maxSize, 40, c.ratio);
        EXPECT_EQ(Ints(r.labels), c.labels) << c.what;
        // Zero records gives EndX -1, an empty table.
        EXPECT_EQ(Box(r.table), (QelRect{0, 0, 0, 0, c.records - 1, 20, 0, 0})) << c.what;
    }
}

// Zeros on both sides: the region's only neighbour is background.
TEST(SeedReflections14, RegionTouchingOnlyBackgroundHasNoNeighbours) {
    const Result r = Reflect(Grey3(5, 1, {0, 250, 246, 120, 0}), 10, 40, 0.7);
    EXPECT_EQ(Ints(r.labels), (std::vector<int>{0, 1, 1, 0, 0}));
    const std::vector<double> one = Column(r.table, 0);
    // With no neighbouring region, rows 18-20 hold NaN, 1e99 and -1e99.
    EXPECT_TRUE(std::isnan(one[18]));
    EXPECT_EQ(one[19], 1e99);
    EXPECT_EQ(one[20], -1e99);
}

// The growth itself on small colour rows (channel 0 only differs): exact bounds, a growth that
// runs out of pixels, and a heap that grows past its first capacity.
TEST(SeedHeapGrowth, BoundsRunningOutAndHeapGrowth) {
    using detail::seed_heap::HeapGrowth;
    struct Case {
        std::vector<int> red;
        double limit, bound;
        int k;
        // Frontier counts from At(1) and At(k), checked against the pixels' red distances from the
        // seed (100): 90 is 10 away and 85 is 15.
        int counted1;     // frontier size after the first pixel
        double nearestK;  // the nearest reached distance after the last
    };
    for (const Case& c : {
             // 90 lies at exactly the limit and the bound. It is queued but not counted in the
             // frontier, and it is still accepted, so the growth reaches size 2.
             Case{{100, 90, 85}, 10, 10, 2, 0, 15},    // 90 at exactly both: pushed, uncounted,
                                                       // accepted
             Case{{100, 90, 85}, 100, 100, 3, 1, 15},  // runs out: the last accepted distance
             Case{{100, 90, 85}, -1, 100, 0, 0, 0},
         }) {
        const int w = int(c.red.size());
        std::vector<QelByte> p(std::size_t(3 * w), 0);
        for (int x = 0; x < w; ++x) p[std::size_t(x)] = QelByte(c.red[std::size_t(x)]);
        const QelImage<QelByte> img = Image<QelByte>(w, 1, 3, p);
        // Every pixel starts at -1 in a label image over the picture's region of definition.
        QelImage<QelLong> lab = detail::seed_flood::LabelImage(img.GetRoD(), -1);
        HeapGrowth<QelByte> g(lab, img, 10);
        // Grow starts from the seed's label and pixel and returns k, the number of sizes it
        // reached. At(1) .. At(k) hold the records for each size.
        EXPECT_EQ(g.Grow(&lab(0, 0, 0, 0, 0), &img(0, 0, 0, 0, 0), c.limit, c.bound), c.k);
        // A negative limit reaches no size, so there are no records to read.
        if (c.k == 0) continue;
        EXPECT_EQ(g.At(1).frontierSize, c.counted1);
        EXPECT_EQ(g.At(c.k).minFrontierDistance, c.nearestK);
    }

    // maxSize 2: a heap of capacity 3 takes the 8 neighbours of the centre and more.
    std::vector<QelByte> p(75, 0);
    // 200 - (i x 37) % 101 scatters reds between 100 and 200, so neighbours lie at distinct
    // distances.
    for (int i = 0; i < 25; ++i) p[std::size_t(i)] = QelByte(200 - (i * 37) % 101);
    const QelImage<QelByte> img = Image<QelByte>(5, 5, 3, p);
    QelImage<QelLong> lab = detail::seed_flood::LabelImage(img.GetRoD(), -1);
    HeapGrowth<QelByte> g(lab, img, 2);
    // With maxSize 2 the growth stops at size 2 from the centre (2, 2), but all eight neighbours
    // are queued first.
    EXPECT_EQ(g.Grow(&lab(2, 2, 0, 0, 0), &img(2, 2, 0, 0, 0), 1000, 1000), 2);
    // A capacity of 3 cannot hold eight entries, so the heap must have grown.
    EXPECT_GT(g.heap.capacity, 3u);
    double last = -1.0;
    int popped = 0;
    // Popping to empty must give non-decreasing distances, which is the min-heap order, and more
    // than eight entries.
    while (!g.heap.EmptyP()) {
        EXPECT_GE(g.heap.Top().distance, last);
        last = g.heap.Top().distance;
        g.heap.PopMin();
        ++popped;
    }
    EXPECT_GT(popped, 8);
}

// Every test binds the recording server.
using Watched14 = reflections_test::BoundServer;

// Four separate blobs, each kept with two pixels.
QelImage<QelByte> FourBlobs() {
    // Four two-pixel blobs in one row: each is a bright pair, then a lower pixel, then zero gaps.
    return Grey3(
        20, 1, {0, 250, 246, 120, 0, 0, 240, 236, 110, 0, 0, 230, 226, 100, 0, 0, 220, 216, 90, 0});
}

TEST_F(Watched14, OneLabelShowsItsCurvesAndPictures) {
    KvRecordingBoxHandler boxes;
    server.keepPictures = true;
    // Debug 3 watches label 3 alone.
    const Result r = Reflect(FourBlobs(), 10, 40, 0.7, 3);
    EXPECT_EQ(Ints(r.labels),
              (std::vector<int>{0, 1, 1, 0, 0, 0, 2, 2, 0, 0, 0, 3, 3, 0, 0, 0, 4, 4, 0, 0}));
    EXPECT_EQ(r.printed,
              "VER Label 3 Max= (230,230,230) nonAcceptable=278 maxSz=2 tArea=3 "
              "meanGradient=218.238\n");
    EXPECT_TRUE(boxes.Boxes().empty());
    ASSERT_EQ(Titles(), (std::vector<std::string>{"Grafica1", "VERLABEL"}));
    const auto& book = server.opened[0];
    EXPECT_EQ(book.name, "Grafica1");
    EXPECT_TRUE(book.yUp);
    EXPECT_EQ(book.pages, std::vector<std::string>{"Grafica del criterio de parada coordinates"});
    // Seven curves per size over three sizes, plus the final marker at the chosen size 2 with
    // value 218.238.
    ASSERT_EQ(book.elements.size(), 7u * 3 + 1);
    EXPECT_EQ(book.elements[0].substr(0, 19), "marker 7 1 008000 (");
    EXPECT_EQ(book.elements[6].substr(0, 19), "marker 7 1 0000FF (");
    EXPECT_EQ(book.elements.back(), "marker 4 10 0000FF (2,218.238)");
    EXPECT_EQ(book.widths.back(), 2);
    // The region green with its seed red, the accepted pixels yellow, the image, the snapshot.
    const auto& pictures = server.opened[1].pictures;
    ASSERT_EQ(pictures.size(), 4u);
    auto rgb = [](const QelImage<QelByte>& im, int x) {
        return std::vector<int>{im(x, 0, 0, 0, 0), im(x, 0, 0, 0, 1), im(x, 0, 0, 0, 2)};
    };
    // Picture 0 shows blob 3's seed (x 11) red and its other member (x 12) green. Picture 1 shows
    // the accepted 100 (x 13) yellow and the zero gap (x 14) black.
    EXPECT_EQ(rgb(pictures[0], 11), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(rgb(pictures[0], 12), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(rgb(pictures[1], 13), (std::vector<int>{255, 255, 0}));
    EXPECT_EQ(rgb(pictures[1], 14), (std::vector<int>{0, 0, 0}));
}

TEST_F(Watched14, NegativeLabelWatchesTheFirstOnesWithABoxEach) {
    KvRecordingBoxHandler boxes;
    // Debug -3 watches labels 1 to 3. Each opens a plot and a picture window and raises one box;
    // label 4 is not watched.
    const Result r = Reflect(FourBlobs(), 10, 40, 0.7, -3);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Grafica1", "VERLABEL", "Grafica1", "VERLABEL",
                                                  "Grafica1", "VERLABEL"}));
    ASSERT_EQ(boxes.Boxes().size(), 3u);
    EXPECT_EQ(boxes.Boxes()[2].text, "Etiqueta 3");
    EXPECT_EQ(r.printed.substr(0, 12), "VER Label 1 ");
    EXPECT_NE(r.printed.find("VER Label 3 "), std::string::npos);
    EXPECT_EQ(r.printed.find("VER Label 4 "), std::string::npos);
}

}  // namespace colour_reflections_test
}  // namespace
