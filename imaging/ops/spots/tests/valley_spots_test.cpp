/*
 * Tests QelBrightSpotsValley on byte images through a fixture that connects a recording display
 * server before each test and disconnects it after. Valley runs the operator at threshold 12.5,
 * checks its entry and exit traces, stores in frame the value just left of the result's domain,
 * and returns the labels read row by row. Book returns the second window the server recorded: one
 * page per painted leaf, each with its histogram and threshold line. Tests that call Valley twice
 * clear the recorded windows in between, so that Book again finds exactly two.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/ops/spots/valley_spots.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/recording_display_server.h"
#include "services/testing/captured_stdout.h"

namespace {

using qel_test::Image;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

class ValleySpots : public testing::Test {
protected:
    // The server is a fixture member, so it is connected per test and disconnected in TearDown,
    // before the fixture that owns it is destroyed.
    void SetUp() override { KvConnectIOWinServer(&server); }
    void TearDown() override { KvDisconnectIOServer(); }
    std::vector<QelLong> Valley(const QelImage<QelByte>& image,
                                const QelImage<QelBool>& con = QelCon8) {
        kvtest::CapturedStdout out;
        const QelImage<QelLong> result = QelBrightSpotsValley(image, 12.5, con);
        EXPECT_EQ(out.Take(), ">>QelBrightSpotsLevelSetsByte\n<<QelBrightSpotsLevelSetsByte\n");
        // One pixel left of the region of definition lies in the result's frame; the tests expect
        // -2 there.
        frame = result(result.GetRoD().BeginX() - 1, result.GetRoD().BeginY(), 0, 0, 0);
        return Read(result);
    }
    // The book window, the one after the labels.
    const qel_test::RecordingServer::Window& Book() {
        // The labels window comes first and the book second, so any other count means an
        // unexpected window.
        EXPECT_EQ(server.opened.size(), 2u);
        return server.opened.at(1);
    }
    qel_test::RecordingServer server;
    QelLong frame = 0;
};

TEST_F(ValleySpots, ThreePixelRow) {
    // 200 and 180 are two maxima split by the valley at 10, so each gets its own label and the
    // valley keeps 0.
    EXPECT_EQ(Valley(Row<QelByte>({200, 10, 180})), (std::vector<QelLong>{1, 0, 2}));
    EXPECT_EQ(frame, -2);
    EXPECT_EQ(server.opened.at(0).title, "Labels");
    const auto& book = Book();
    EXPECT_EQ(book.name, "Histogramas");
    EXPECT_EQ(book.title, "Histogramas");
    EXPECT_EQ(std::vector<int>({book.left, book.top, book.right, book.bottom}),
              std::vector<int>({-1, -1, -1, -1}));
    EXPECT_FALSE(book.activate);
    EXPECT_TRUE(book.keepAspect);
    EXPECT_TRUE(book.yUp);
    // Each page title names a leaf's pixel and the threshold it was painted at.
    EXPECT_EQ(book.pages, (std::vector<std::string>{"Histograma de (0,0) Thr=200 coordinates",
                                                    "Histograma de (2,0) Thr=180 coordinates"}));
    // Per page: the image in front, the histogram, the red threshold line.
    ASSERT_EQ(book.elements.size(), 6u);
    EXPECT_EQ(book.elements[0], "other");
    EXPECT_EQ(book.elements[1].substr(0, 38), "polyline 000000 (0,0) (1,0) (2,0) (3,0");
    EXPECT_NE(book.elements[1].find(" (10,0) (11,0) "), std::string::npos);
    EXPECT_NE(book.elements[1].find(" (199,0) (200,0) (201,0) "), std::string::npos);
    // The red threshold line sits at the page's threshold and runs from 0 to height 800.
    EXPECT_EQ(book.elements[2], "line 0000FF (200,0)-(200,800)");
    EXPECT_EQ(book.elements[5], "line 0000FF (180,0)-(180,800)");
}

TEST_F(ValleySpots, CountsFrom3200DrawAt800) {
    // A constant image: one leaf, the threshold rises from 1 to its value, all labelled 1.
    EXPECT_EQ(Valley(Image<QelByte>(3200, 1, 1, std::vector<QelByte>(3200, 100))),
              std::vector<QelLong>(3200, 1));
    // A single page is named after the last pixel, (3199,0).
    EXPECT_EQ(Book().pages,
              (std::vector<std::string>{"Histograma de (3199,0) Thr=100 coordinates"}));
    EXPECT_NE(Book().elements.at(1).find(" (99,0) (100,800) (101,0) "), std::string::npos);
    // Clearing lets Book find exactly two windows after the next run.
    server.opened.clear();
    Valley(Image<QelByte>(3199, 1, 1, std::vector<QelByte>(3199, 100)));
    // 3200 pixels draw at 800 and 3199 at 799, so a drawn height is not rounded up.
    EXPECT_NE(Book().elements.at(1).find(" (99,0) (100,799) (101,0) "), std::string::npos);
}

TEST_F(ValleySpots, OnlyZeroAndFullLeaveTheThresholdToRiseFromOne) {
    // Only the 255 pixel is painted; the 0 stays background.
    EXPECT_EQ(Valley(Row<QelByte>({255, 0})), (std::vector<QelLong>{1, 0}));
    EXPECT_EQ(Book().pages, (std::vector<std::string>{"Histograma de (0,0) Thr=255 coordinates"}));
    server.opened.clear();
    // Nothing populated from 1 on: the threshold stops at 255 and nothing holds it.
    EXPECT_EQ(Valley(Row<QelByte>({0, 0})), (std::vector<QelLong>{0, 0}));
    // With both pixels at 0, the page is named after (1,0), the second pixel.
    EXPECT_EQ(Book().pages, (std::vector<std::string>{"Histograma de (1,0) Thr=255 coordinates"}));
}

TEST_F(ValleySpots, ANodeUpTheBranchIsSelectedAndPaintedAtItsThreshold) {
    // Two bright blobs of 9 pixels on a background of 40 pixels: for each leaf the valley lies
    // between the background and the blob; the threshold rises to the blob's value, so each
    // blob is painted alone (the second leaf's page comes second).
    std::vector<QelByte> v(7 * 7, 20);
    // The top-left 3 x 3 square is set to 200 and the bottom-right one to 150, over a background
    // of 20.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            v[y * 7 + x] = 200;
            v[(y + 4) * 7 + x + 4] = 150;
        }
    std::vector<QelLong> expected(v.size(), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            expected[y * 7 + x] = 1;
            expected[(y + 4) * 7 + x + 4] = 2;
        }
    EXPECT_EQ(Valley(Image<QelByte>(7, 7, 1, v)), expected);
    // Pages are named at each blob's far corner, (2,2) and (6,6).
    EXPECT_EQ(Book().pages, (std::vector<std::string>{"Histograma de (2,2) Thr=200 coordinates",
                                                      "Histograma de (6,6) Thr=150 coordinates"}));
}

TEST_F(ValleySpots, ConnectivityRefusedAsTheTree) {
    const QelImage<QelBool> noOrigin = Image<QelBool>(QelRect{1, 0, 0, 0, 1, 0, 0, 0}, 1, {1});
    kvtest::CapturedStdout quiet;
    // The operator refuses a connectivity image whose domain lacks the origin and throws before
    // any window opens.
    EXPECT_EQ(ThrownMessage([&] {
                  QelBrightSpotsValley(Row<QelByte>({1, 2}), 0, noOrigin);
              }),
              "QelBrightSpotsLevelSets: Dimensions of the connectivity image are not allowed");
    EXPECT_TRUE(server.opened.empty());
}

}  // namespace
