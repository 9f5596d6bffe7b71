/*
 * Tests QelJunctions, QelJunctions2, QelJunctions4 and QelJunctions2Figures on small text
 * pictures, reading each result back as rows of digits through Counts. Multichannel inputs are
 * checked channel by channel against single-channel runs, and bad connectivity images, masks and
 * radii are checked through their thrown messages. The figure-writing variant runs inside a
 * temporary current folder with a recording display server, and its files, window titles and
 * printed output are compared. Most tests also hold a KvRecordingBoxHandler and expect it to
 * record no box.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/core/file_bmp.h"
#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/distance/junctions.h"
#include "imaging/ops/distance/tests/pictures.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/recording_display_server.h"
#include "services/kernel/display_link.h"
#include "services/platform/box.h"
#include "services/testing/captured_stdout.h"
#include "services/testing/temp_files.h"

namespace {

using distance_test::Picture;
using qel_test::Pixels;
using qel_test::Read;
using qel_test::ThrownMessage;

using distance_test::Counts;
// A 3x3 distance mask over the region from (-1,-1) to (1,1): 0 at the centre, 2 at the four edge
// neighbours and 3 at the diagonals. It is the mask passed to every distance-based variant here.
const QelImage<QelLong> Chamfer23(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1,
                                  std::vector<QelLong>{3, 2, 3, 2, 0, 2, 3, 2, 3}.data());

// A tee: a 17-pixel bar along row 1 from x=1 to x=17, with a 7-pixel stem down column 9 over rows
// 2 to 8, meeting the bar at (9,1).
const std::vector<std::string> T = {
    "...................", ".#################.", ".........#.........", ".........#.........",
    ".........#.........", ".........#.........", ".........#.........", ".........#.........",
    ".........#.........", "..................."};

TEST(QelJunctions, LinesTeesAndLonePixels) {
    KvRecordingBoxHandler boxes;
    // Arguments are picture, minimum, radius and connectivity; Refusals shows the radius (here 5)
    // must be at least 1.
    const QelImage<QelLong> line = QelJunctions(
        Picture({"......................", ".####################.", "......................"}), 2,
        5, QelCon8);
    // On a straight 20-pixel line, the four pixels nearest each end count 1 and the twelve in
    // between count 2.
    EXPECT_EQ(Counts(line),
              (std::vector<std::string>{"......................", ".11112222222222221111.",
                                        "......................"}));
    const std::vector<std::string> tee = Counts(QelJunctions(Picture(T), 2, 5, QelCon8));
    // The junction column and its two bar neighbours count 3, as does the stem pixel just below
    // the bar.
    EXPECT_EQ(tee[1], ".11112223332221111.");
    EXPECT_EQ(tee[2], ".........3.........");
    // A lone pixel yields no count at all when the minimum is 2.
    EXPECT_EQ(Counts(QelJunctions(Picture({"...", ".#.", "..."}), 2, 5, QelCon8)),
              (std::vector<std::string>{"...", "...", "..."}));
    // A negative minimum counts the lone pixel's own dead end.
    EXPECT_EQ(Counts(QelJunctions(Picture({"...", ".#.", "..."}), -1, 5, QelCon8))[1], ".1.");
    // A radius past any walk's length is the same walk.
    EXPECT_EQ(Counts(QelJunctions(Picture(T), 2, 2147483647, QelCon8)),
              Counts(QelJunctions(Picture(T), 2, 200, QelCon8)));
    // None of the calls above raised a message box.
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Each channel is a figure of its own.
TEST(QelJunctions, ChannelsArePlanesOfTheirOwn) {
    const QelImage<QelBool> a = Picture(T);
    const QelImage<QelBool> b = Picture(
        {"...................", "...................", "..#######..........", "...................",
         "...................", "...................", "...................", "...................",
         "...................", "..................."});
    // Both channels share a's region, so each result channel can be compared pixel for pixel with
    // the matching single-channel run.
    QelImage<QelBool> both(a.GetRoD(), 2, false);
    both.Channel(0).SetPixels(a);
    both.Channel(1).SetPixels(b);
    const QelImage<QelLong> j = QelJunctions(both, 2, 5, QelCon8);
    EXPECT_EQ(Read(QelImage<QelLong>(j.Channel(0))), Read(QelJunctions(a, 2, 5, QelCon8)));
    EXPECT_EQ(Read(QelImage<QelLong>(j.Channel(1))), Read(QelJunctions(b, 2, 5, QelCon8)));
    const QelImage<QelLong> j2 = QelJunctions2(both, 1.0, Chamfer23);
    EXPECT_EQ(Read(QelImage<QelLong>(j2.Channel(0))), Read(QelJunctions2(a, 1.0, Chamfer23)));
    EXPECT_EQ(Read(QelImage<QelLong>(j2.Channel(1))), Read(QelJunctions2(b, 1.0, Chamfer23)));
}

TEST(QelJunctions, Refusals) {
    const QelImage<QelBool> t = Picture(T);
    // Both connectivity images are refused: one has a region that does not span the origin, the
    // other has two channels.
    const QelImage<QelBool> offOrigin(QelRect{1, 1, 0, 0, 2, 2, 0, 0}, 1, true);
    const QelImage<QelBool> twoChannels(QelCon8.GetRoD(), 2, true);
    for (const auto* conn : {&offOrigin, &twoChannels})
        EXPECT_EQ(ThrownMessage([&] { QelJunctions(t, 2, 5, *conn); }),
                  "QelJunctions: Dimensions of the connectivity image are not allowed");
    for (int radius : {0, -4})
        EXPECT_EQ(ThrownMessage([&] { QelJunctions(t, 2, radius, QelCon8); }),
                  "QelJunctions: the radius must be at least 1");
    // zeros has no pixel above 0 and is refused while building the displacement array; shifted
    // lies off the origin and is refused by QelDistMap.
    const QelImage<QelLong> zeros(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, QelLong{0});
    const QelImage<QelLong> shifted(QelRect{1, 1, 0, 0, 2, 2, 0, 0}, 1, QelLong{1});
    // The three distance-based variants share one signature, so a single loop checks both refusals
    // for each.
    for (auto* f : {&QelJunctions2, &QelJunctions4, &QelJunctions2Figures}) {
        EXPECT_EQ(ThrownMessage([&] { f(t, 1.0, zeros); }),
                  "QelDisplacementValueArray<PixT>::FromGreaterPixels Un elemento estructurante "
                  "ha de tener como mínimo un pixel");
        EXPECT_EQ(ThrownMessage([&] { f(t, 1.0, shifted); }),
                  "QelDistMap: Dimensions of the pixel distance image are not allowed");
    }
}

TEST(QelJunctions2, CountsAtMaximalBallCentres) {
    KvRecordingBoxHandler boxes;
    // On a thin figure every pixel is a maximal-ball centre.
    const std::vector<std::string> tee = Counts(QelJunctions2(Picture(T), 1.0, Chamfer23));
    // Unlike QelJunctions on the same tee, the sixth pixel of row 1 counts 1 here instead of 2.
    EXPECT_EQ(tee[1], ".11111223332211111.");
    EXPECT_EQ(tee[2], ".........3.........");
    EXPECT_EQ(tee[4], ".........1.........");
    EXPECT_EQ(Counts(QelJunctions4(Picture(T), 1.0, Chamfer23)),
              Counts(QelJunctions2(Picture(T), 1.0, Chamfer23)));
    // A thick figure: its rim fails the ball test (the next pixel inwards holds its ball), so
    // only the centres' counts remain; every centre counts as it does without the test.
    const QelImage<QelBool> thick = Picture(
        {"..............", ".############.", ".############.", ".############.", "......###.....",
         "......###.....", "......###.....", "......###.....", "......###.....", ".............."});
    // The two results are compared only where QelJunctions2 keeps a count, because QelJunctions4
    // also counts rim pixels that QelJunctions2 drops.
    const Pixels<QelLong> two = Read(QelJunctions2(thick, 1.0, Chamfer23));
    const Pixels<QelLong> four = Read(QelJunctions4(thick, 1.0, Chamfer23));
    EXPECT_EQ(Counts(QelJunctions2(thick, 1.0, Chamfer23))[1], "..............");
    EXPECT_EQ(Counts(QelJunctions4(thick, 1.0, Chamfer23))[1], ".111121111111.");
    for (std::size_t i = 0; i < two.size(); ++i)
        if (two[i] != 0) {
            EXPECT_EQ(two[i], four[i]) << i;
        }
    // No background at all: every distance is the map's infinity, and no centre counts.
    const QelImage<QelBool> full(QelRect{0, 0, 0, 0, 5, 5, 0, 0}, 1, true);
    EXPECT_EQ(Read(QelJunctions2(full, 1.0, Chamfer23)), Pixels<QelLong>(36, 0));
    EXPECT_EQ(Read(QelJunctions4(full, 1.0, Chamfer23)), Pixels<QelLong>(36, 0));
    EXPECT_TRUE(boxes.Boxes().empty());
}

// In a temporary current folder holding "Figuras", with a recording display server.
class Junctions2Figures : public testing::Test {
protected:
    // SetUp saves the current folder before moving into the temporary one, and TearDown moves back
    // to it after disconnecting the server.
    void SetUp() override {
        m_Previous = std::filesystem::current_path();
        std::filesystem::current_path(dir.Path());
        KvConnectIOWinServer(&server);
    }
    void TearDown() override {
        KvDisconnectIOServer();
        std::filesystem::current_path(m_Previous);
    }
    // The names are sorted so the comparisons do not depend on the order of directory iteration.
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir / "Figuras"))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // dir is the temporary current folder, server records every window opened, and boxes records
    // message boxes.
    kvtest::TempDir dir;
    qel_test::RecordingServer server;
    KvRecordingBoxHandler boxes;

private:
    std::filesystem::path m_Previous;
};

TEST_F(Junctions2Figures, FigureWithoutJunction) {
    // The function writes into "Figuras" under the current folder, so the folder must exist first;
    // MissingFolder shows the error raised without it.
    std::filesystem::create_directory("Figuras");
    kvtest::CapturedStdout out;
    QelJunctions2Figures(Picture({"..........", ".########.", ".........."}), 1.0, Chamfer23);
    EXPECT_EQ(out.Take(), "[2,3]\n");
    EXPECT_EQ(Files(), (std::vector<std::string>{"bolas maximales.bmp"}));
    ASSERT_EQ(server.opened.size(), 1u);
    EXPECT_EQ(server.opened[0].title, "Candidatos a bolas maximales");
    // A figure with no junction opens a single window with three 10 x 3 pages and writes a single
    // file.
    EXPECT_EQ(server.opened[0].pages, (std::vector<std::string>{"10 x 3", "10 x 3", "10 x 3"}));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(Junctions2Figures, JunctionFigures) {
    std::filesystem::create_directory("Figuras");
    kvtest::CapturedStdout out;
    const QelImage<QelLong> counts = QelJunctions2Figures(Picture(T), 1.0, Chamfer23);
    EXPECT_EQ(out.Take(), "[2,3]\n");
    std::vector<std::string> expected{"bolas maximales.bmp"};
    std::vector<std::string> titles{"Candidatos a bolas maximales"};
    // candidate advances, in raster order, at each pixel that has a nonzero count or is true in
    // the picture. Each pixel counting more than 2 expects a file named by that number plus "
    // Bola_ramas.bmp", and a window titled with the folder path.
    int candidate = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 19; ++x) {
            if (counts(x, y, 0, 0, 0) != 0 || Picture(T)(x, y, 0, 0, 0)) ++candidate;
            if (counts(x, y, 0, 0, 0) > 2) {
                expected.push_back(std::to_string(candidate) + " Bola_ramas.bmp");
                titles.push_back("Figuras/" + expected.back());
            }
        }
    ASSERT_GT(expected.size(), 1u);
    // Digits sort before 'b', so after sorting expected[0] is a numbered branch file; the
    // ASSERT_GT above guarantees at least one exists.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Files(), expected);
    ASSERT_EQ(server.opened.size(), titles.size());
    for (std::size_t i = 0; i < titles.size(); ++i) {
        EXPECT_EQ(server.opened[i].title, titles[i]);
        // Only the first window, the maximal-ball candidates, has three pages; each branch window
        // has one.
        EXPECT_EQ(server.opened[i].pages.size(), i == 0 ? 3u : 1u);
    }
    const QelImage<QelByte> figure = QelReadBMP(("Figuras/" + expected[0]).c_str());
    EXPECT_EQ(figure.GetCSz(), 3);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(Junctions2Figures, MissingFolder) {
    kvtest::CapturedStdout out;
    // Without the folder, the first write fails and the call throws this message.
    EXPECT_EQ(ThrownMessage([] { QelJunctions2Figures(Picture(T), 1.0, Chamfer23); }),
              "error when open file \"Figuras/bolas maximales.bmp\"");
}

}  // namespace
