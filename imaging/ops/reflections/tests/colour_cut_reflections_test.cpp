#include "imaging/ops/reflections/colour_cut_reflections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "imaging/ops/reflections/tests/reflections_test_util.h"
#include "imaging/testing/image_test_util.h"
#include "services/platform/box.h"
#include "services/testing/captured_stdout.h"
#include "services/testing/thrown_message.h"

namespace {
namespace colour_cut_reflections_test {

using qel_test::Image;
using reflections_test::Ints;

using Reflections = QelImage<QelLong> (*)(const QelImage<QelByte>&, QelImage<QelReal>&, int,
                                          QelByte, double, QelLong);

// A variant with a text that goes with it (its name, a line it prints).
struct Variant {
    Reflections f;
    std::string text;
};

struct Rgb {
    int r, g, b;
};
// A colour image of width w (0: one row).
QelImage<QelByte> Row(const std::vector<Rgb>& px, int w = 0) {
    std::vector<QelByte> p;
    for (int c = 0; c < 3; ++c)
        for (const Rgb& v : px) p.push_back(QelByte(c == 0 ? v.r : c == 1 ? v.g : v.b));
    const int n = int(px.size()), width = w > 0 ? w : n;
    return Image<QelByte>(width, n / width, 3, p);
}
// An image of grey pixels (R = G = B), of width w (0: one row).
QelImage<QelByte> GreyRow(const std::vector<int>& grey, int w = 0) {
    std::vector<Rgb> px;
    for (int g : grey) px.push_back({g, g, g});
    return Row(px, w);
}
const std::vector<int> DoneRow = {250, 246, 120, 180, 185, 190, 60};

QelRect Box(const QelImage<QelReal>& t) {
    const QelRoDRef& r = t.GetRoD();
    return {r.BeginX(), r.BeginY(), r.BeginZ(), r.BeginT(), r.EndX(), r.EndY(), r.EndZ(), r.EndT()};
}

struct Result {
    QelImage<QelLong> labels;
    QelImage<QelReal> out;
    std::string printed;
};
Result Reflect(Reflections f, const QelImage<QelByte>& img, int maxSize, int threshold,
               double ratio, QelLong debug = 0) {
    Result r;
    r.out = QelImage<QelReal>(QelRect{5, 5, 0, 0, 5, 5, 0, 0}, 1, 7.0);
    r.printed = kvtest::StdoutOf(
        [&] { r.labels = f(img, r.out, maxSize, QelByte(threshold), ratio, debug); });
    return r;
}

// The image variant 12 leaves alone.
bool Untouched(const QelImage<QelReal>& out) {
    return Box(out) == QelRect{5, 5, 0, 0, 5, 5, 0, 0} && out(5, 5, 0, 0, 0) == 7.0;
}

TEST(SeedReflections12, GreyRowCutsAtTheLargestMeanJump) {
    const Result r = Reflect(QelSeedReflections12, GreyRow(DoneRow), 10, 40, 0.7);
    // 120 leaves the second region: the inner rim's mean is more than 60 from 190 at size 4.
    EXPECT_EQ(Ints(r.labels), (std::vector<int>{1, 1, 0, 2, 2, 2, 0}));
    EXPECT_EQ(r.printed, "");
    EXPECT_TRUE(Untouched(r.out));
    for (int x = -1; x <= 7; ++x) {
        EXPECT_EQ(r.labels(x, -1, 0, 0, 0), 2147483647);
        EXPECT_EQ(r.labels(x, 1, 0, 0, 0), 2147483647);
    }
}

TEST(SeedReflections12, EdgeCases) {
    struct Case {
        const char* what;
        std::vector<Rgb> row;
        int threshold;
        double ratio;
        std::vector<int> labels;
    };
    const auto grey = [](std::vector<int> v) {
        std::vector<Rgb> px;
        for (int g : v) px.push_back({g, g, g});
        return px;
    };
    for (const Case& c : {
             Case{"no seed", grey(DoneRow), 251, 0.7, {0, 0, 0, 0, 0, 0, 0}},
             // A limit that has no 32-bit truncation takes nothing but each seed.
             Case{"seed first", grey(DoneRow), 40, std::nan(""), {1, 0, 0, 0, 0, 2, 0}},
             Case{"huge ratio", grey(DoneRow), 40, 1e6, {1, 0, 0, 0, 0, 2, 0}},
         }) {
        const Result r = Reflect(QelSeedReflections12, Row(c.row), 10, c.threshold, c.ratio);
        EXPECT_EQ(Ints(r.labels), c.labels) << c.what;
        EXPECT_TRUE(Untouched(r.out)) << c.what;
    }
}

std::vector<double> Column(const QelImage<QelReal>& out, int x) {
    std::vector<double> c;
    for (int y = 0; y < 11; ++y) c.push_back(out(x, y, 0, 0, 0));
    return c;
}
void ExpectColumn(const QelImage<QelReal>& out, int x, const std::vector<double>& want) {
    const std::vector<double> got = Column(out, x);
    for (int y = 0; y < 11; ++y)
        EXPECT_NEAR(got[y], want[y], 1e-5) << "column " << x << " row " << y;
}
const double Root3 = std::sqrt(3.0);

TEST(SeedReflections13, GreyRowCutsAtTheLargestNearestOrMeanJump) {
    const Result r = Reflect(QelSeedReflections13, GreyRow(DoneRow), 10, 40, 0.7);
    EXPECT_EQ(Ints(r.labels), (std::vector<int>{1, 1, 2, 2, 2, 2, 0}));
    EXPECT_EQ(r.printed, "");
    for (int x = -1; x <= 7; ++x) {
        EXPECT_EQ(r.labels(x, -1, 0, 0, 0), -1);
        EXPECT_EQ(r.labels(x, 1, 0, 0, 0), -1);
    }
    ASSERT_EQ(Box(r.out), (QelRect{0, 0, 0, 0, 2, 10, 0, 0}));
    // Label 1 keeps 250 and 246: the rim is 120 alone, 130 from the seed colour per channel.
    ExpectColumn(r.out, 0, {1, 2, 250, 250, 250, 1, 130 * Root3, 0, 130 * Root3, 126 * Root3, 0});
    // Label 2 keeps 190 down to 120; the rim is 60 alone.
    ExpectColumn(r.out, 1, {2, 4, 190, 190, 190, 1, 130 * Root3, 0, 130 * Root3, 130 * Root3, 0});
    ExpectColumn(r.out, 2, std::vector<double>(11, 0.0));
}

TEST(SeedReflections13, EdgeCases) {
    struct Case {
        const char* what;
        std::vector<int> grey;
        int threshold;
        double ratio;
        std::vector<int> labels;  // empty: see below
        std::vector<int> areas;   // row 1 of the record image, its last column 0
    };
    for (const Case& c : {
             Case{"no seed", DoneRow, 251, 0.7, {0, 0, 0, 0, 0, 0, 0}, {0}},
             // A negative limit takes nothing but each seed, which is always taken.
             Case{"negative ratio", DoneRow, 40, -0.5, {1, 0, 0, 0, 0, 2, 0}, {1, 1, 0}},
             // |s| x limitRatio below 1: the limit is 0, so only distance 0 joins.
             Case{"limit 0", DoneRow, 40, 0.001, {1, 0, 0, 0, 0, 2, 0}, {1, 1, 0}},
         }) {
        const Result r = Reflect(QelSeedReflections13, GreyRow(c.grey), 10, c.threshold, c.ratio);
        EXPECT_EQ(Ints(r.labels), c.labels) << c.what;
        const int columns = int(c.areas.size());
        ASSERT_EQ(Box(r.out), (QelRect{0, 0, 0, 0, columns - 1, 10, 0, 0})) << c.what;
        for (int x = 0; x < columns; ++x) {
            EXPECT_EQ(r.out(x, 0, 0, 0, 0), x + 1 < columns ? x + 1 : 0) << c.what;
            EXPECT_EQ(r.out(x, 1, 0, 0, 0), c.areas[std::size_t(x)]) << c.what;
        }
    }
}

// maxSize 1 on a picture: the heap (first two slots) takes the centre's eight neighbours and
// grows; every seed keeps exactly itself, and every touched pixel is free again.
TEST(SeedReflections12And13, HeapGrowsPastItsFirstSlots) {
    std::vector<int> grey(25, 100);
    grey[12] = 200;
    grey[0] = 150;
    for (Reflections f : {QelSeedReflections12, QelSeedReflections13}) {
        const Result r = Reflect(f, GreyRow(grey, 5), 1, 40, 0.9);
        std::vector<int> want(25, 0);
        want[12] = 1;
        want[0] = 2;
        EXPECT_EQ(Ints(r.labels), want);
    }
}

using WatchedColourCut = reflections_test::BoundServer;

// A neighbour whose truncated squared distance is the limit (20² = 400 = 200² x 0.1²) is queued
// without being counted in the outer rim (the rim's mean red is 195 alone: 200 - 195), and is
// still taken: the growth is the seed, 195 and 180, and 100 stops it.
TEST_F(WatchedColourCut, NeighbourAtTheLimitIsTakenUncounted) {
    const Result r =
        Reflect(QelSeedReflections12, Row({{180, 0, 0}, {200, 0, 0}, {195, 0, 0}, {100, 0, 0}}), 10,
                40, 0.1, 1);
    EXPECT_EQ(r.printed, "VER Label 1 Max= (200,0,0) nonAcceptable=20 Grad= 5 maxSz=1 tArea=3\n");
    EXPECT_EQ(Ints(r.labels), (std::vector<int>{0, 1, 0, 0}));
}

TEST(SeedReflections12And13, Refusals) {
    QelImage<QelReal> out;
    for (const auto& [f, name] :
         std::vector<Variant>{{QelSeedReflections12, "QelSeedReflections12"},
                              {QelSeedReflections13, "QelSeedReflections13"}}) {
        EXPECT_EQ(ThrownMessage([&] {
                      f(Image<QelByte>(3, 1, 1, {1, 2, 3}), out, 10, 0, 1.0, 0);
                  }),
                  name + ": solo trabaja con imágenes color");
        EXPECT_EQ(ThrownMessage([&] {
                      f(Image<QelByte>(1, 1, 2, {1, 2}), out, 10, 0, 1.0, 0);
                  }),
                  "QelColorToBW: It only allows images with one or three channels");
        EXPECT_EQ(ThrownMessage([&] { f(GreyRow(DoneRow), out, 0, 40, 0.7, 0); }),
                  name + ": maxSize ha de ser mayor que cero");
    }
}

// A black seed (seedThreshold 0) has the limit 0: it takes the pixels of exactly its colour. The
// red pixel (key 1) grows first and keeps itself; the first black seed takes the three blacks
// and keeps its own pixel (no rim); the others are freed and grow on their own.
TEST_F(WatchedColourCut, BlackSeedTakesOnlyItsColour) {
    for (const auto& [f, line] : std::vector<Variant>{
             {QelSeedReflections12,
              "VER Label 2 Max= (0,0,0) nonAcceptable=0 Grad= nan maxSz=1 tArea=3\n"},
             {QelSeedReflections13,
              "VER Label 2 Max= (0,0,0) nonAcceptable=0 maxSz=1 "
              "tArea=3 meanGradient=0\n"}}) {
        const Result r =
            Reflect(f, Row({{1, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}), 10, 0, 0.7, 2);
        std::vector<int> labels = Ints(r.labels);
        EXPECT_EQ(labels[0], 1);
        std::sort(labels.begin() + 1, labels.end());
        EXPECT_EQ(labels, (std::vector<int>{1, 2, 3, 4}));
        // Variant 12's rim difference at the cut is over an empty outer rim: not a number.
        std::string printed = r.printed;
        if (const auto at = printed.find("-nan"); at != std::string::npos) printed.erase(at, 1);
        EXPECT_EQ(printed, line);
    }
}

std::vector<int> RgbAt(const QelImage<QelByte>& im, int x) {
    return {im(x, 0, 0, 0, 0), im(x, 0, 0, 0, 1), im(x, 0, 0, 0, 2)};
}
const std::vector<int> Red = {255, 0, 0}, Green = {0, 255, 0}, Yellow = {255, 255, 0};

TEST_F(WatchedColourCut, Variant12ShowsItsCurvesAndGrowth) {
    KvRecordingBoxHandler boxes;
    server.keepPictures = true;
    const Result r = Reflect(QelSeedReflections12, GreyRow(DoneRow), 10, 40, 0.7, 2);
    EXPECT_EQ(r.printed,
              "VER Label 2 Max= (190,190,190) nonAcceptable=230.363 Grad= 95 maxSz=3 tArea=5\n");
    EXPECT_TRUE(boxes.Boxes().empty());
    ASSERT_EQ(Titles(), (std::vector<std::string>{"Grafica1", "VERLABEL"}));
    const auto& book = server.opened[0];
    EXPECT_TRUE(book.yUp);
    EXPECT_EQ(book.pages, std::vector<std::string>{"Grafica del criterio de parada coordinates"});
    // Per size: M, mean, least and deviation of the jumps; M is 0 at the last size.
    ASSERT_EQ(book.elements.size(), 4u * 5 + 1);
    EXPECT_EQ(book.elements[0], "marker 7 1 0000FF (1,116.913)");
    EXPECT_EQ(book.elements[1], "marker 7 1 008000 (1,116.913)");
    EXPECT_EQ(book.elements[2], "marker 7 1 FF0000 (1,8.66025)");
    EXPECT_EQ(book.elements[3], "marker 7 1 FF00FF (1,108.253)");
    EXPECT_EQ(book.elements[12], "marker 7 1 0000FF (4,225.167)");
    EXPECT_EQ(book.elements[16], "marker 7 1 0000FF (5,0)");
    EXPECT_EQ(book.elements.back(), "marker 4 10 0000FF (3,164.545)");
    EXPECT_EQ(book.widths.back(), 2);
    const auto& pictures = server.opened[1].pictures;
    ASSERT_EQ(pictures.size(), 4u);
    EXPECT_EQ(RgbAt(pictures[0], 5), Red);
    EXPECT_EQ(RgbAt(pictures[0], 3), Green);
    EXPECT_EQ(RgbAt(pictures[0], 2), (std::vector<int>{120, 120, 120}));
    // Before the commit every member of this growth had no queued neighbour left (-2).
    for (int x = 2; x <= 6; ++x) EXPECT_EQ(RgbAt(pictures[1], x), Yellow) << x;
    EXPECT_EQ(RgbAt(pictures[1], 0), (std::vector<int>{250, 250, 250}));
    EXPECT_EQ(RgbAt(pictures[2], 6), (std::vector<int>{60, 60, 60}));
}

TEST_F(WatchedColourCut, NegativeLabelWatchesTheFirstOnesWithABoxEach) {
    for (Reflections f : {QelSeedReflections12, QelSeedReflections13}) {
        KvRecordingBoxHandler boxes;
        server.opened.clear();
        const Result r = Reflect(f, GreyRow(DoneRow), 10, 40, 0.7, -1);
        EXPECT_EQ(Titles(), (std::vector<std::string>{"Grafica1", "VERLABEL"}));
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, "Etiqueta 1");
        EXPECT_EQ(r.printed.substr(0, 12), "VER Label 1 ");
        EXPECT_EQ(r.printed.find("VER Label 2 "), std::string::npos);
    }
}

// The counted pixels whose jump is negative (180, 185, 190 below the 120 before them) stay
// counted when they become members: at size 4, 180 (taken) and 185 both count in the mean
// distance (116.913 = 67.5 x sqrt 3, not 185's 112.583).
TEST_F(WatchedColourCut, Variant13ShowsItsCurvesAndGrowth) {
    KvRecordingBoxHandler boxes;
    server.keepPictures = true;
    const Result r = Reflect(QelSeedReflections13, GreyRow(DoneRow), 10, 40, 0.7, 1);
    EXPECT_EQ(r.printed,
              "VER Label 1 Max= (250,250,250) nonAcceptable=303 maxSz=2 tArea=6 "
              "meanGradient=218.238\n");
    EXPECT_TRUE(boxes.Boxes().empty());
    ASSERT_EQ(Titles(), (std::vector<std::string>{"Grafica1", "VERLABEL"}));
    const auto& book = server.opened[0];
    EXPECT_EQ(book.pages, std::vector<std::string>{"Grafica del criterio de parada coordinates"});
    // Per size: mean and deviation of the jumps, mean and nearest distance, Q (0 at the last).
    ASSERT_EQ(book.elements.size(), 5u * 6 + 1);
    EXPECT_EQ(book.elements[0], "marker 7 1 008000 (1,6.9282)");
    EXPECT_EQ(book.elements[1], "marker 7 1 FF00FF (1,0)");
    EXPECT_EQ(book.elements[3], "marker 7 1 808000 (1,6.9282)");
    EXPECT_EQ(book.elements[4], "marker 7 1 0000FF (1,6.9282)");
    EXPECT_EQ(book.elements[17], "marker 7 1 FF0000 (4,116.913)");
    EXPECT_EQ(book.elements[29], "marker 7 1 0000FF (6,0)");
    EXPECT_EQ(book.elements.back(), "marker 4 10 0000FF (2,218.238)");
    EXPECT_EQ(book.widths.back(), 2);
    const auto& pictures = server.opened[1].pictures;
    ASSERT_EQ(pictures.size(), 4u);
    EXPECT_EQ(RgbAt(pictures[0], 0), Red);
    EXPECT_EQ(RgbAt(pictures[0], 1), Green);
    // Every member of the growth, kept or not, is yellow; the queued 60 is not.
    for (int x = 0; x <= 5; ++x) EXPECT_EQ(RgbAt(pictures[1], x), Yellow) << x;
    EXPECT_EQ(RgbAt(pictures[1], 6), (std::vector<int>{60, 60, 60}));
}

// Limit 0 on a plateau: the first 250 takes the other (distance 0) and keeps only itself; the
// other grows on its own. Three labels: the record image's columns 0 .. 2 hold labels 1 .. 3.
TEST_F(WatchedColourCut, Variant13LimitZeroTakesDistanceZeroOnly) {
    const Result r =
        Reflect(QelSeedReflections13, GreyRow({250, 250, 120, 190, 60}), 10, 40, 0.001, 1);
    EXPECT_EQ(r.printed,
              "VER Label 1 Max= (250,250,250) nonAcceptable=0 maxSz=1 tArea=2 "
              "meanGradient=0\n");
    std::vector<int> labels = Ints(r.labels);
    std::sort(labels.begin(), labels.begin() + 2);
    EXPECT_EQ(labels, (std::vector<int>{1, 2, 0, 3, 0}));
    ASSERT_EQ(Box(r.out), (QelRect{0, 0, 0, 0, 3, 10, 0, 0}));
    for (int x = 0; x < 4; ++x) EXPECT_EQ(r.out(x, 0, 0, 0, 0), x < 3 ? x + 1 : 0);
}

}  // namespace colour_cut_reflections_test
}  // namespace
