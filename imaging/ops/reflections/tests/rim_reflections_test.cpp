/*
 * Tests QelSeedReflections9, 10 and 11 on small byte pictures. Each test checks the label raster a
 * call returns, the per-label record written into the real output image, the lines printed to
 * stdout, the windows opened on a recording display server and the boxes shown. The fixture
 * connects the recording server in SetUp and disconnects it in TearDown, so each test starts with
 * no windows. Tests that make several calls clear server.opened between them. The helpers build
 * one- or three-channel pictures, flatten label rasters and read the eight rows of one record
 * column.
 */
#include "imaging/ops/reflections/rim_reflections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "imaging/testing/image_test_util.h"
#include "imaging/testing/recording_display_server.h"
#include "imaging/testing/seed_pictures.h"
#include "services/kernel/display_link.h"
#include "services/kernel/memory.h"
#include "services/platform/box.h"
#include "services/testing/captured_stdout.h"
#include "services/testing/thrown_message.h"

namespace {
namespace rim_reflections_test {

using qel_test::Image;
using qel_test::Read;

// Values are laid out channel plane by channel plane, as Grey3 shows: it concatenates three copies
// of one grey plane to get three equal channels.
QelImage<QelByte> Bytes(int w, int h, int c, const std::vector<int>& v) {
    return Image<QelByte>(w, h, c, qel_test::Pixels<QelByte>(v.begin(), v.end()));
}
// Three equal channels of one grey picture.
QelImage<QelByte> Grey3(int w, int h, const std::vector<int>& v) {
    std::vector<int> c;
    for (int k = 0; k < 3; ++k) c.insert(c.end(), v.begin(), v.end());
    return Bytes(w, h, 3, c);
}
// Flattens the label raster in Read order, so whole rasters can be compared with a plain vector.
std::vector<int> Ints(const QelImage<QelLong>& lab) {
    const auto p = Read(lab);
    return std::vector<int>(p.begin(), p.end());
}
// Pixels per label (label 0 left out).
std::map<int, int> Areas(const QelImage<QelLong>& lab) {
    std::map<int, int> a;
    for (const int v : Ints(lab))
        if (v != 0) ++a[v];
    return a;
}
// Reads rows 0 to 7 of record column x, channel 0. Each test checks that the record's RoD ends at
// y = 7, so these eight rows are the whole column.
std::vector<double> Column(const QelImage<QelReal>& f, int x) {
    std::vector<double> c;
    for (int y = 0; y < 8; ++y) c.push_back(f(x, y, 0, 0, 0));
    return c;
}
// Counts newline characters, so a last line without a trailing newline is not counted.
int Lines(const std::string& text) {
    return int(std::count(text.begin(), text.end(), '\n'));
}

using qel_test::TwoBlobs;

// Single-pixel peaks on a row of 0 at x = 1, 3, 5, ...: 250, 240, ... (count of them).
std::vector<int> Peaks(int count) {
    // The length 2 * count + 1 puts a 0 on both sides of every peak. For example, Peaks(3) is {0,
    // 250, 0, 240, 0, 230, 0}.
    std::vector<int> row(2 * count + 1, 0);
    for (int i = 0; i < count; ++i) row[2 * i + 1] = 250 - 10 * i;
    return row;
}

// Each test gets a fresh recording server and box handler, and the server is wired in before the
// test body runs.
class RimReflections : public ::testing::Test {
protected:
    void SetUp() override { KvConnectIOWinServer(&server); }
    void TearDown() override { KvDisconnectIOServer(); }
    std::vector<std::string> Titles() const { return server.Titles(); }
    // Returns the nth window opened with this title, in opening order, or nullptr. nth counts down
    // only on windows whose title matches.
    const qel_test::RecordingServer::Window* Opened(const std::string& title, int nth = 0) const {
        for (const auto& w : server.opened)
            if (w.title == title && nth-- == 0) return &w;
        return nullptr;
    }
    qel_test::RecordingServer server;
    KvRecordingBoxHandler boxes;
};

// Two blobs with debug label 2: only label 2 prints and opens windows, and no box is shown.
TEST_F(RimReflections, BlobsOfTenWithLabelTwoWatched) {
    const QelImage<QelByte> img = Bytes(16, 16, 1, TwoBlobs());
    QelImage<QelReal> out;
    QelImage<QelLong> labels;
    const std::string printed =
        kvtest::StdoutOf([&] { labels = QelSeedReflections10(img, out, 400, 40, 0.3, 2); });
    EXPECT_EQ(Areas(labels), (std::map<int, int>{{1, 14}, {2, 9}}));
    EXPECT_EQ(labels(4, 4, 0, 0, 0), 1);
    EXPECT_EQ(labels(11, 10, 0, 0, 0), 2);
    // A read outside the picture yields 2147483647, the frame value around the label raster.
    EXPECT_EQ(labels(-1, -1, 0, 0, 0), 2147483647);

    // The record has one column per label plus column 0, which stays all 0.0. Here that gives
    // columns 0 to 2.
    ASSERT_EQ(out.GetRoD().BeginX(), 0);
    ASSERT_EQ(out.GetRoD().EndX(), 2);
    ASSERT_EQ(out.GetRoD().EndY(), 7);
    EXPECT_EQ(Column(out, 0), std::vector<double>(8, 0.0));
    // Label 1's record: row 0 is its area 14, as Areas reports. The other rows are checked to a
    // relative tolerance of 5e-6.
    const std::vector<double> expected{14, 250, 143, 193.786, 1803.39, 83.7115, 97.6125, 99.2627};
    const std::vector<double> one = Column(out, 1);
    for (int y = 0; y < 8; ++y) EXPECT_NEAR(one[y], expected[y], 5e-6 * expected[y]) << y;
    EXPECT_EQ(Column(out, 2)[0], 9.0);
    EXPECT_EQ(Column(out, 2)[1], 200.0);

    // The single line for label 2 opens with the fixed prefix and names the kept size 9, which is
    // label 2's area.
    EXPECT_EQ(Lines(printed), 1);
    EXPECT_EQ(printed.substr(0, 24), "VER Label 2 InterVarianz");
    EXPECT_NE(printed.find("% maxSz=9 tArea="), std::string::npos) << printed;
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Grafica1", "VERLABEL"}));
    EXPECT_EQ(server.opened[0].pages,
              (std::vector<std::string>{"Grafica de intervarianzas coordinates"}));
    EXPECT_TRUE(server.opened[0].yUp);
    EXPECT_EQ(server.opened[1].pages.size(), 3u);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Each refused call must throw its message before opening any window, touching out or keeping
// memory.
TEST_F(RimReflections, WrongChannelCountsAndEmptyGrowthsAreRefused) {
    const QelImage<QelByte> one = Bytes(3, 1, 1, {1, 200, 1});
    const QelImage<QelByte> three = Grey3(3, 1, {1, 200, 1});
    const QelImage<QelByte> four = Bytes(3, 1, 4, std::vector<int>(12, 100));
    QelImage<QelReal> out;
    // Memory in use before the calls; it must be the same after all seven refusals.
    const std::size_t before = KvGetMemSz();
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"9 grey", [&] { QelSeedReflections9(one, 10, out); },
         "QelSeedReflections9 solo trabaja con imágenes color"},
        {"9 four", [&] { QelSeedReflections9(four, 10, out); },
         "QelSeedReflections9 solo trabaja con imágenes color"},
        {"10 colour", [&] { QelSeedReflections10(three, out, 10, 40, 0.5, 0); },
         "QelSobel: Multichannel images are not allowed"},
        {"11 grey", [&] { QelSeedReflections11(one, out, 10, 40, 0.5, 0); },
         "QelImage<PixT>::Channel: channel 2 out of image"},
        {"9 maxSize 0", [&] { QelSeedReflections9(three, 0, out); },
         "QelSeedReflections9: maxSize ha de ser mayor que cero"},
        {"10 maxSize -1", [&] { QelSeedReflections10(one, out, -1, 40, 0.5, 0); },
         "QelSeedReflections10: maxSize ha de ser mayor que cero"},
        {"11 maxSize 0", [&] { QelSeedReflections11(three, out, 0, 40, 0.5, 0); },
         "QelSeedReflections11: maxSize ha de ser mayor que cero"},
    };
    // ThrownMessage runs the call and yields the thrown text, so each case is checked in turn
    // against its expected message.
    for (const Case& c : cases) EXPECT_EQ(ThrownMessage(c.call), c.message) << c.name;
    EXPECT_TRUE(server.opened.empty());  // refused before "Color normalizado"
    // No refused call left anything in out.
    EXPECT_TRUE(out.GetRoD().EmptyP());
    EXPECT_EQ(KvGetMemSz(), before);
}

// Covers inputs where nothing grows, where growth is limited to one pixel, and where nothing
// passes the limit ratio.
TEST_F(RimReflections, EdgeCases) {
    QelImage<QelReal> out;
    // Variant 9 with every channel-2 maximum below 40: nothing grown, only the colour window.
    std::vector<int> dim = Peaks(3);
    for (int& v : dim) v = v / 7;  // 35, 34, 32
    std::vector<int> bright(dim.size(), 250);
    std::vector<int> colour = bright;
    colour.insert(colour.end(), bright.begin(), bright.end());
    colour.insert(colour.end(), dim.begin(), dim.end());
    // Channel planes 0 and 1 are all 250, and channel 2 holds the dim peaks 35, 34 and 32, all
    // below the threshold of 40.
    const QelImage<QelByte> darkBlue = Bytes(int(dim.size()), 1, 3, colour);
    EXPECT_EQ(Ints(QelSeedReflections9(darkBlue, 100, out)), std::vector<int>(dim.size(), 0));
    EXPECT_EQ(Titles(), std::vector<std::string>{"Color normalizado"});
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(out.GetRoD().EmptyP());  // not touched

    // Without a grown seed, 10 and 11 give one column of 0.0.
    for (const bool eleven : {false, true}) {
        // out is preset to a non-empty image of 9.0 to show that the call replaces it. The
        // threshold 251 is above the highest peak, 250, so no seed grows.
        out = QelImage<QelReal>(QelRect{0, 0, 0, 0, 5, 5, 0, 0}, 1, 9.0);
        const QelImage<QelLong> none =
            eleven ? QelSeedReflections11(Grey3(7, 1, Peaks(3)), out, 10, 251, 0.5, 0)
                   : QelSeedReflections10(Bytes(7, 1, 1, Peaks(3)), out, 10, 251, 0.5, 0);
        EXPECT_EQ(Ints(none), std::vector<int>(7, 0));
        // EndX 0 leaves only column 0, which still has eight rows of 0.0.
        ASSERT_EQ(out.GetRoD().EndX(), 0);
        ASSERT_EQ(out.GetRoD().EndY(), 7);
        EXPECT_EQ(Column(out, 0), std::vector<double>(8, 0.0));
    }

    // maxSize 1, and limitRatio 1.0 (no second member passes the limit): every grown seed keeps
    // its own pixel.
    const std::vector<int> row{10, 200, 150, 180, 90, 120, 60, 70};
    // Row maxima 200, 180, 120 and 70 sit at x = 1, 3, 5 and 7. Each gets its own label, numbered
    // left to right.
    const std::vector<int> alone{0, 1, 0, 2, 0, 3, 0, 4};
    server.opened.clear();
    const std::string nine = kvtest::StdoutOf(
        [&] { EXPECT_EQ(Ints(QelSeedReflections9(Grey3(8, 1, row), 1, out)), alone); });
    // Variant 9 prints one line per label here, four in all. Label 4 reports an inter-variance of
    // 0 and keeps one pixel of a growth of one.
    EXPECT_EQ(Lines(nine), 4);
    EXPECT_NE(nine.find("VER Label 4 InterVarianza=0 "), std::string::npos);
    EXPECT_NE(nine.find(" maxSz=1 tArea=1\n"), std::string::npos);
    // Both pairs limit each label to its seed pixel: maxSize 1 caps the size, and ratio 1.0 lets
    // no second member pass.
    for (const auto& [maxSize, ratio] : {std::pair{1, 0.2}, std::pair{100, 1.0}}) {
        EXPECT_EQ(Ints(QelSeedReflections10(Bytes(8, 1, 1, row), out, maxSize, 40, ratio, 0)),
                  alone)
            << maxSize;
        // Four labels give record columns 0 to 4.
        ASSERT_EQ(out.GetRoD().EndX(), 4);
        EXPECT_EQ(Column(out, 1)[0], 1.0);
        // Row 0 of label 1 is its area 1. Row 1 of label 4 is 70, the grey of its only pixel.
        EXPECT_EQ(Column(out, 4)[1], 70.0);
        EXPECT_EQ(Ints(QelSeedReflections11(Grey3(8, 1, row), out, maxSize, 40, ratio, 0)), alone)
            << maxSize;
        // In variant 11's record, label 3's one pixel of grey 120 appears in rows 1 to 3, and rows
        // 4 to 7 stay 0.
        EXPECT_EQ(Column(out, 3), (std::vector<double>{1, 120, 120, 120, 0, 0, 0, 0}));
    }
}

TEST_F(RimReflections, ElevenStopsWhereTheInnerRimLeavesTheSeedColour) {
    // Seed (200, 200, 200), then x1, then (0, 0, 30) and (0, 0, 10); flooded by channel 2 down
    // to 20. With x1 near the seed colour the cut is 2 (E rises); with x1 more than 60 away the
    // search stops at t = 2 and keeps 1.
    struct Case {
        int x1;
        std::vector<int> labels;
        std::vector<double> record;
        const char* line;
    } cases[] = {
        {190,
         {1, 1, 0, 0},
         {2, 200, 190, 195, 0, 190, 0, 0},
         "VER Label 1 InterVarianza=0 Grad= 190 maxSz=2 tArea=4\n"},
        {100,
         {1, 0, 0, 0},
         {1, 200, 200, 200, 0, 100, 0, 0},
         "VER Label 1 InterVarianza=0 Grad= 100 maxSz=1 tArea=4\n"},
    };
    for (const Case& c : cases) {
        const QelImage<QelByte> img =
            Bytes(4, 1, 3, {200, c.x1, 0, 0, 200, c.x1, 0, 0, 200, 190, 30, 10});
        QelImage<QelReal> out;
        server.opened.clear();
        QelImage<QelLong> labels;
        // Debug label -1 watches label 1. Each case prints its one line, opens the two windows and
        // shows one box.
        EXPECT_EQ(
            kvtest::StdoutOf([&] { labels = QelSeedReflections11(img, out, 100, 40, 0.1, -1); }),
            c.line);
        EXPECT_EQ(Ints(labels), c.labels);
        EXPECT_EQ(Column(out, 1), c.record);
        ASSERT_EQ(Titles(), (std::vector<std::string>{"Grafica1", "VERLABEL"}));
        // Two markers per size and the cut's.
        EXPECT_EQ(server.opened[0].elements.size(), 2u * 4 + 1);
        // The last marker, drawn at the cut, has width 2.
        EXPECT_EQ(server.opened[0].elements.back().substr(0, 18), "marker 4 10 0000FF");
        EXPECT_EQ(server.opened[0].widths.back(), 2);
        EXPECT_EQ(server.opened[1].pages.size(), 4u);  // ov1, ov3, G, img
    }
    // One box per case, two in all, both for label 1.
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Etiqueta 1");
}

// Debug label 0 watches nothing, and 2 watches only label 2. With four peaks, -3 watches labels 1
// to 3 and shows a box for each.
TEST_F(RimReflections, DebugLabelSelectsWatchedLabels) {
    const QelImage<QelByte> grey = Bytes(9, 1, 1, Peaks(4));
    const QelImage<QelByte> colour = Grey3(9, 1, Peaks(4));
    struct Case {
        QelLong debugLabel;
        std::vector<std::string> printedLabels;
        int boxes;
    } cases[] = {{0, {}, 0}, {2, {"2"}, 0}, {-3, {"1", "2", "3"}, 3}};
    for (const bool eleven : {false, true}) {
        for (const Case& c : cases) {
            server.opened.clear();
            boxes.Clear();
            QelImage<QelReal> out;
            const std::string printed = kvtest::StdoutOf([&] {
                if (eleven)
                    QelSeedReflections11(colour, out, 50, 40, 0.5, c.debugLabel);
                else
                    QelSeedReflections10(grey, out, 50, 40, 0.5, c.debugLabel);
            });
            std::string expected;
            std::vector<std::string> titles, texts;
            for (const std::string& l : c.printedLabels) {
                expected += "VER Label " + l + " ";
                titles.insert(titles.end(), {"Grafica1", "VERLABEL"});
            }
            for (int b = 1; b <= c.boxes; ++b) texts.push_back("Etiqueta " + std::to_string(b));
            // Collects the 12 characters from each "VER Label " occurrence, that is, the label
            // digit and the space after it. This holds for labels below 10.
            std::string starts;
            for (std::size_t p = 0; (p = printed.find("VER Label ", p)) != std::string::npos;
                 p += 10)
                starts += printed.substr(p, 12);
            EXPECT_EQ(starts, expected) << c.debugLabel << " " << eleven;
            EXPECT_EQ(Lines(printed), int(c.printedLabels.size()));
            EXPECT_EQ(Titles(), titles);
            std::vector<std::string> shown;
            for (const KvBox& b : boxes.Boxes()) shown.push_back(b.text);
            EXPECT_EQ(shown, texts);
        }
    }
}

TEST_F(RimReflections, NineWatchesTheFirstEightLabels) {
    // Ten single-pixel peaks: labels 1 to 8 print, show their two windows and a box each.
    const QelImage<QelByte> img = Grey3(21, 1, Peaks(10));
    QelImage<QelReal> out;
    QelImage<QelLong> labels;
    const std::string printed =
        kvtest::StdoutOf([&] { labels = QelSeedReflections9(img, 100, out); });
    EXPECT_EQ(Areas(labels).size(), 10u);
    EXPECT_EQ(Lines(printed), 8);
    EXPECT_EQ(printed.substr(0, 11), "VER Label 1");
    EXPECT_NE(printed.find("VER Label 8"), std::string::npos);
    // Variant 9 takes no debug label. It opens the colour window once, then two windows for each
    // of labels 1 to 8, while all ten peaks are labelled.
    ASSERT_EQ(server.opened.size(), 1u + 2 * 8);
    EXPECT_EQ(server.opened[0].title, "Color normalizado");
    EXPECT_EQ(server.opened[1].title, "Grafica1");
    EXPECT_EQ(server.opened[2].title, "VERLABEL");
    EXPECT_EQ(server.opened[2].pages.size(), 3u);  // ov1, ov3, G
    EXPECT_EQ(boxes.Boxes().size(), 8u);
    EXPECT_EQ(boxes.Boxes()[7].text, "Etiqueta 8");
}

TEST_F(RimReflections, NineCutsTheBlobsAtTheirRims) {
    const QelImage<QelByte> img = Grey3(16, 16, TwoBlobs());
    QelImage<QelReal> out;
    QelImage<QelLong> labels;
    const std::string printed =
        kvtest::StdoutOf([&] { labels = QelSeedReflections9(img, 400, out); });
    const std::map<int, int> areas = Areas(labels);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(labels(4, 4, 0, 0, 0), 1);
    EXPECT_EQ(labels(11, 10, 0, 0, 0), 2);
    // Each line names the size kept and the growth's size; the book has five markers per size
    // and four at the cut.
    ASSERT_EQ(Lines(printed), 2);
    // The number after " maxSz=" in the first printed line, which is label 1's line.
    const std::size_t at = printed.find(" maxSz=");
    ASSERT_NE(at, std::string::npos);
    const int kept = std::stoi(printed.substr(at + 7));
    const int grown = std::stoi(printed.substr(printed.find(" tArea=") + 7));
    // The kept size equals label 1's area in the returned raster, and the growth was larger than
    // what was kept.
    EXPECT_EQ(kept, areas.at(1));
    EXPECT_GT(grown, kept);
    const auto* book = Opened("Grafica1");
    ASSERT_NE(book, nullptr);
    ASSERT_EQ(book->elements.size(), std::size_t(5 * grown + 4));
    EXPECT_EQ(book->elements[0].substr(0, 17), "marker 7 1 008000");
    EXPECT_EQ(book->elements.back().substr(0, 18), "marker 4 10 FF00FF");
}

}  // namespace rim_reflections_test
}  // namespace
