/*
 * Pins down QelBranchs and QelEuclideanMaximalBalls with small pictures and their expected
 * outputs, and checks that both refuse input with several planes, several frames or several
 * channels, each with its own message. The maximal-balls tests run in a fixture that connects a
 * recording display server before each test and disconnects it after. That lets the windows the
 * operation opens be counted and read, and every call's progress lines on standard output are
 * captured and compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/distance/branches.h"
#include "imaging/ops/distance/tests/pictures.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/recording_display_server.h"
#include "services/kernel/display_link.h"
#include "services/testing/captured_stdout.h"

namespace {

using distance_test::Picture;
using distance_test::Text;
using qel_test::Pixels;
using qel_test::Read;
using qel_test::ThrownMessage;

// On the one-pixel line the two pixels at each end count 1 and the inner three count 2. On the
// plus, the centre and its four neighbours count 4 and the rest of the arms 1. A lone pixel and an
// all-false picture give only zeros.
TEST(QelBranchs, LinesCrossesAndLonePixels) {
    EXPECT_EQ(Read(QelBranchs(Picture({".......", "#######", "......."}))),
              (Pixels<QelLong>{0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
    const QelImage<QelLong> plus = QelBranchs(
        Picture({"...#...", "...#...", "...#...", "#######", "...#...", "...#...", "...#..."}));
    EXPECT_EQ(Read(plus), (Pixels<QelLong>{0, 0, 0, 1, 0, 0, 0,  //
                                           0, 0, 0, 1, 0, 0, 0,  //
                                           0, 0, 0, 4, 0, 0, 0,  //
                                           1, 1, 4, 4, 4, 1, 1,  //
                                           0, 0, 0, 4, 0, 0, 0,  //
                                           0, 0, 0, 1, 0, 0, 0,  //
                                           0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(Read(QelBranchs(Picture({"...", ".#.", "..."}))), Pixels<QelLong>(9, 0));
    EXPECT_EQ(Read(QelBranchs(Picture({"....", "...."}))), Pixels<QelLong>(8, 0));
}

// A long thick band: the balls of its inner pixels reach across it, and every one of them
// leaves two branches.
TEST(QelBranchs, WideBandKeepsTwoBranchesInside) {
    // A picture of 400 by 23: a false row above and below, and 21 rows of 398 true pixels between
    // false end columns. Row 11 is the band's middle row, sampled at x = 200 and x = 100.
    std::vector<std::string> rows(1, std::string(400, '.'));
    for (int i = 0; i < 21; ++i) rows.push_back("." + std::string(398, '#') + ".");
    rows.push_back(std::string(400, '.'));
    const QelImage<QelLong> counts = QelBranchs(Picture(rows));
    EXPECT_EQ(counts(200, 11, 0, 0, 0), 2);
    EXPECT_EQ(counts(100, 11, 0, 0, 0), 2);
}

TEST(QelBranchs, Refusals) {
    // QelRect lists begin x, y, z, t and then end x, y, z, t, and the next argument is the channel
    // count. EndZ = 1 here gives two planes; the second case has two channels.
    EXPECT_EQ(ThrownMessage([] {
                  QelBranchs(QelImage<QelBool>(QelRect{0, 0, 0, 0, 3, 3, 1, 0}, 1, true));
              }),
              "QelBranchs: it only allows bidimensional images");
    EXPECT_EQ(ThrownMessage([] {
                  QelBranchs(QelImage<QelBool>(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 2, true));
              }),
              "QelBranchs: it don't allow multichannel images");
}

class MaximalBalls : public testing::Test {
protected:
    void SetUp() override { KvConnectIOWinServer(&server); }
    void TearDown() override { KvDisconnectIOServer(); }
    // Runs the maximal-balls operation with standard output captured, and fails unless exactly the
    // two progress lines are printed.
    QelImage<QelBool> Balls(const QelImage<QelBool>& in) {
        kvtest::CapturedStdout out;
        const QelImage<QelBool> result = QelEuclideanMaximalBalls(in);
        EXPECT_EQ(out.Take(),
                  "Calcular las distancias máximas asociadas a la frontera\n"
                  "Eliminar pixeles no maximales\n");
        return result;
    }
    qel_test::RecordingServer server;
};

TEST_F(MaximalBalls, SquaresRectanglesAndEmptyPictures) {
    EXPECT_EQ(
        Text(Balls(Picture({".........", ".#######.", ".#######.", ".#######.", ".#######.",
                            ".#######.", ".#######.", ".#######.", "........."}))),
        (std::vector<std::string>{".........", ".#.....#.", "..#...#..", "...#.#...", "....#....",
                                  "...#.#...", "..#...#..", ".#.....#.", "........."}));
    // An all-true 10 by 5 image with no false border: the kept pixels run from the four corners to
    // a segment along row 2.
    EXPECT_EQ(Text(Balls(QelImage<QelBool>(QelRect{0, 0, 0, 0, 9, 4, 0, 0}, 1, true))),
              (std::vector<std::string>{"#........#", ".#......#.", "..######..", ".#......#.",
                                        "#........#"}));
    EXPECT_EQ(Text(Balls(Picture({"....", "...."}))), (std::vector<std::string>{"....", "...."}));
    // "CNTS" opens on every call, with one image.
    ASSERT_EQ(server.opened.size(), 3u);
    for (const auto& w : server.opened) {
        EXPECT_EQ(w.title, "CNTS");
        EXPECT_EQ(w.pages.size(), 1u);
    }
    // The second call's window holds the size of the 10 by 5 image.
    EXPECT_EQ(server.opened[1].pages[0], "10 x 5");
}

TEST_F(MaximalBalls, Refusals) {
    EXPECT_EQ(
        ThrownMessage([] {
            QelEuclideanMaximalBalls(QelImage<QelBool>(QelRect{0, 0, 0, 0, 3, 3, 0, 1}, 1, true));
        }),
        "QelEuclideanMaximalBalls: it only allows bidimensional images");
    EXPECT_EQ(
        ThrownMessage([] {
            QelEuclideanMaximalBalls(QelImage<QelBool>(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 3, true));
        }),
        "QelEuclideanMaximalBalls: it don't allow multichannel images");
    // Refused calls open no window, so the refusals come before any display.
    EXPECT_TRUE(server.opened.empty());
}

}  // namespace
