// The display functions through a recording display server bound in-process.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/drawing/display.h"
#include "imaging/testing/recording_display_server.h"
#include "services/book/kvdisplay.h"
#include "services/book/kvgraphbook.h"
#include "services/book/kvgraphbookprimitives.h"
#include "services/kernel/display_link.h"
#include "services/platform/box.h"
#include "services/testing/temp_files.h"
#include "services/testing/thrown_message.h"

namespace {

// Binds the recording server before each test and disconnects it afterwards, so opened and others
// hold only what the current test sent.
class DisplayWindows : public testing::Test {
protected:
    void SetUp() override { KvConnectIOWinServer(&server); }
    void TearDown() override { KvDisconnectIOServer(); }
    qel_test::RecordingServer server;
};

TEST_F(DisplayWindows, ImagesInOneWindowDetachedAtOnce) {
    const QelImage<QelByte> a(QelRect{0, 0, 0, 0, 3, 1, 0, 0}, 1, 7);
    const QelImage<QelReal> b(QelRect{0, 0, 0, 0, 1, 4, 0, 0}, 3, 0.5);
    const QelImage<QelSReal> skipped(a.GetRoD(), 1, 1.0f);  // converts to nothing
    // The float image converts to nothing and adds no page, so the window gets two pages: a is 4 x
    // 2 and b is 2 x 5.
    QelDisplay("two", a, skipped, b);
    QelDisplay(a);
    ASSERT_EQ(server.opened.size(), 2u);
    const auto& w = server.opened[0];
    EXPECT_EQ(w.message, KV_MSG_IMAGE_OPEN);
    EXPECT_EQ(w.name, "two");
    EXPECT_EQ(w.title, "two");
    // The window is opened with all four bounds at -1.
    EXPECT_EQ(std::vector<int>({w.left, w.top, w.right, w.bottom}), std::vector<int>(4, -1));
    EXPECT_FALSE(w.activate);
    EXPECT_EQ(w.pages, (std::vector<std::string>{"4 x 2", "2 x 5"}));
    // A call without a name is titled "Default".
    EXPECT_EQ(server.opened[1].title, "Default");
    // Each window is detached right after it opened.
    ASSERT_EQ(server.others.size(), 2u);
    // There is one detach per window, in opening order, and each carries the handle that the
    // recording server reports for that window.
    EXPECT_EQ(server.others[0], std::make_pair(KV_MSG_IMAGE_DETACH, WPARAM(41)));
    EXPECT_EQ(server.others[1], std::make_pair(KV_MSG_IMAGE_DETACH, WPARAM(42)));
}

TEST_F(DisplayWindows, ImagesAsPagesOfABook) {
    const QelImage<QelByte> a(QelRect{0, 0, 0, 0, 3, 1, 0, 0}, 1, 7);
    const QelImage<QelBool> b(a.GetRoD(), 3, true);
    const QelImage<QelShort> c(a.GetRoD(), 1, short(3));
    const QelGenericImage* list[] = {&a, &b, &c, nullptr};
    // QelDisplay2 takes a null-terminated list and opens one book with one page per image,
    // labelled by its index; bool and short images are accepted.
    QelDisplay2("book", list);
    ASSERT_EQ(server.opened.size(), 1u);
    const auto& w = server.opened[0];
    EXPECT_EQ(w.message, KV_MSG_BOOK_OPEN);
    EXPECT_EQ(w.title, "book");
    EXPECT_FALSE(w.activate);
    EXPECT_TRUE(w.keepAspect);
    EXPECT_EQ(w.pages, (std::vector<std::string>{"Page 0 image", "Page 1 image", "Page 2 image"}));
    EXPECT_EQ(server.others.at(0), std::make_pair(KV_MSG_BOOK_DETACH, WPARAM(41)));
}

// A refused image refuses the call: nothing opens (what was converted before is released).
TEST_F(DisplayWindows, RefusedImageOpensNothing) {
    const QelImage<QelByte> a(QelRect{0, 0, 0, 0, 3, 1, 0, 0}, 1, 7);
    const QelImage<QelComplex> bad(a.GetRoD(), 1, QelComplex(1, 0));
    // a converts first, then bad refuses the whole call before anything reaches the server.
    EXPECT_EQ(ThrownMessage([&] { QelDisplay("x", a, bad); }),
              "No se puede convertir una imagen de tipo Complex a KvImage");
    const QelGenericImage* list[] = {&a, &bad, nullptr};
    EXPECT_EQ(ThrownMessage([&] { QelDisplay2("x", list); }),
              "No se puede convertir una imagen de tipo Complex a KvImage");
    // Neither refused call opened a window.
    EXPECT_TRUE(server.opened.empty());
}

// With no display server configured nothing opens, and what was built is released (the
// sanitizer build's leak check sees the images and the book).
TEST(DisplayWithoutServer, ReleasesWhatNothingTook) {
    // The temporary ini file names no server and nothing to run.
    const kvtest::TempDir dir;
    kvtest::WriteAll(dir / "Kvbase.ini", "[TCP_DISPLAY_SERVER]\nSERVER=\nRUN=\n");
    // Points the display link at that file; the test is not a fixture, and disconnecting next
    // makes sure no in-process server is bound.
    detail::SetDisplayLinkIniPath(dir / "Kvbase.ini");
    KvDisconnectIOServer();
    const QelImage<QelByte> a(QelRect{0, 0, 0, 0, 3, 1, 0, 0}, 1, 7);
    // The same image may be passed twice; the call returns without throwing although no window can
    // open.
    QelDisplay("none", a, a);
    QelDisplay2("none", a);
    // Clears the ini path so later tests do not read a file that is deleted when dir goes out of
    // scope.
    detail::SetDisplayLinkIniPath("");
}

// Rows become polylines in palette order, one channel against x, two channels 1 against 0.
TEST_F(DisplayWindows, PlotRowsAsCurves) {
    // Three rows of three pixels from x = 2, each holding 10·y + x, so row 0 plots as (2, 2), (3,
    // 3), (4, 4).
    QelImage<QelByte> rows(QelRect{2, 0, 0, 0, 4, 2, 0, 0}, 1, 0);
    for (int y = 0; y <= 2; ++y)
        for (int x = 2; x <= 4; ++x) rows(x, y, 0, 0, 0) = QelByte(10 * y + x);
    QelPlot("rows", rows);
    // A two-channel row at y = 5: each pixel is one point, with channel 0 as abscissa and channel
    // 1 as ordinate.
    QelImage<QelReal> pairs(QelRect{0, 5, 0, 0, 1, 5, 0, 0}, 2, 0.0);
    pairs(0, 5, 0, 0, 0) = 1.5, pairs(0, 5, 0, 0, 1) = -2;
    pairs(1, 5, 0, 0, 0) = 3, pairs(1, 5, 0, 0, 1) = 4;
    QelPlot(pairs);
    ASSERT_EQ(server.opened.size(), 2u);
    const auto& w = server.opened[0];
    EXPECT_EQ(w.message, KV_MSG_BOOK_OPEN);
    EXPECT_EQ(w.title, "rows");
    EXPECT_TRUE(w.activate);
    EXPECT_FALSE(w.keepAspect);
    // Plots open activated, free in aspect and with y up; vector fields and points open the other
    // way.
    EXPECT_TRUE(w.yUp);
    EXPECT_EQ(w.pages, std::vector<std::string>{"Graph coordinates"});
    EXPECT_EQ(w.elements, (std::vector<std::string>{
                              "polyline 000000 (2,2) (3,3) (4,4)",
                              "polyline 0000FF (2,12) (3,13) (4,14)",
                              "polyline 00FF00 (2,22) (3,23) (4,24)",
                          }));
    EXPECT_EQ(server.opened[1].title, "Default plot");
    EXPECT_EQ(server.opened[1].elements,
              std::vector<std::string>{"polyline 000000 (1.5,-2) (3,4)"});
}

TEST_F(DisplayWindows, PlotRefusals) {
    const QelImage<QelShort> three(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 3, short(1));
    const QelImage<QelComplex> complex(three.GetRoD(), 1, QelComplex(1, 0));
    const QelImage<QelByte> background(three.GetRoD(), 1, 0);
    const QelImage<QelLong> field(QelRect{0, 0, 0, 0, 15, 15, 0, 0}, 2, 1);
    const QelImage<QelReal> onePoint(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 1, 0.0);
    const QelImage<QelReal> offRow(QelRect{0, 1, 0, 0, 2, 1, 0, 0}, 2, 0.0);
    // Each refused call is paired with its exact message; none of them may open a window.
    const struct {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { QelPlot(three); },
         "Sólo se puede dibujar la gráfica de imágenes con uno o dos canales"},
        {[&] { QelPlot(complex); }, "No se puede dibujar la gráfica de una imagen complex"},
        {[&] { QelPlotVectorField(background, three, 4); },
         "Sólo se puede dibujar un campo de vectores de imágenes con dos canales"},
        {[&] { QelPlotVectorField(background, complex, 4); },
         "No se puede dibujar la gráfica de una imagen complex"},
        {[&] { QelPlotVectorField(background, field, 0); },
         "QelPlotVectorField: el paso ha de ser mayor que cero"},
        {[&] { QelPlotVectorField(background, field, -3); },
         "QelPlotVectorField: el paso ha de ser mayor que cero"},
        {[&] { QelPlotPoints(background, onePoint); },
         "Pixel coordinates out of image (0,0,0,0,1)"},
        {[&] { QelPlotPoints(background, offRow); }, "Pixel coordinates out of image (0,0,0,0,0)"},
        {[&] { QelPlotPoints(complex, offRow); },
         "No se puede convertir una imagen de tipo Complex a KvImage"},
    };
    // onePoint has a single channel, so reading channel 1 of (0, 0) fails; offRow has no row 0, so
    // its very first read fails.
    for (const auto& c : cases) EXPECT_EQ(ThrownMessage(c.call), c.message);
    EXPECT_TRUE(server.opened.empty());
}

// A float image or field fails a consistency check; the window still opens, without curves or
// arrows.
TEST_F(DisplayWindows, FloatPlotsCheckAndOpenEmpty) {
    // Records message boxes instead of showing them; each float call adds one box and still opens
    // an empty window.
    KvRecordingBoxHandler boxes;
    const QelImage<QelSReal> floats(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 2, 1.0f);
    QelPlot("f", floats);
    QelPlotVectorField("f", QelImage<QelByte>(floats.GetRoD(), 1, 0), floats, 1);
    EXPECT_EQ(boxes.Boxes().size(), 2u);
    ASSERT_EQ(server.opened.size(), 2u);
    EXPECT_TRUE(server.opened[0].elements.empty());
    // The vector field opens a single page titled "Graph image", while the plot's page is named
    // differently.
    EXPECT_EQ(server.opened[1].pages, std::vector<std::string>{"Graph image"});
    EXPECT_TRUE(server.opened[1].elements.empty());
}

// Samples from Begin + step / 2 by step while below End; zero vectors draw nothing.
TEST_F(DisplayWindows, VectorFieldArrows) {
    const QelImage<QelByte> background(QelRect{0, 0, 0, 0, 15, 15, 0, 0}, 1, 0);
    const QelImage<QelShort> ones(background.GetRoD(), 2, short(1));
    // Step 4 on 0..15 samples at 2, 6, 10 and 14 in each axis, and each (1, 1) vector draws an
    // arrow from (x, y) to (x + 1, y + 1): 16 arrows in all.
    QelPlotVectorField("field", background, ones, 4);
    // Step 1 starts at 0 + 1/2 = 0 and stops before 15, giving 15 samples per axis.
    QelPlotVectorField(background, ones, 1);
    QelImage<QelReal> sparse(background.GetRoD(), 2, 0.0);
    sparse(5, 5, 0, 0, 0) = 3, sparse(5, 5, 0, 0, 1) = -2;
    // Only (5, 5) is non-zero, and its vector (3, -2) draws an arrow to (8, 3) with y added as
    // stored.
    QelPlotVectorField(background, sparse, 1);
    ASSERT_EQ(server.opened.size(), 3u);
    const auto& w = server.opened[0];
    EXPECT_FALSE(w.activate);
    EXPECT_TRUE(w.keepAspect);
    EXPECT_FALSE(w.yUp);
    EXPECT_EQ(w.pages, std::vector<std::string>{"Graph image"});
    std::vector<std::string> expected;
    for (int y : {2, 6, 10, 14})
        for (int x : {2, 6, 10, 14})
            expected.push_back("line 0000FF (" + std::to_string(x) + "," + std::to_string(y) +
                               ")-(" + std::to_string(x + 1) + "," + std::to_string(y + 1) + ") >");
    EXPECT_EQ(w.elements, expected);
    EXPECT_EQ(server.opened[1].title, "Default VectorField");
    EXPECT_EQ(server.opened[1].elements.size(), 15u * 15u);  // never the last row or column
    EXPECT_EQ(server.opened[2].elements, std::vector<std::string>{"line 0000FF (5,5)-(8,3) >"});
}

TEST_F(DisplayWindows, PointsAsGreenCrosses) {
    const QelImage<QelBool> background(QelRect{0, 0, 0, 0, 9, 9, 0, 0}, 1, false);
    // Five points in row 0 at x = 3..7; pixel x holds (x + 0.5, -x). The points fall outside the
    // background's region and are still drawn.
    QelImage<QelReal> points(QelRect{3, 0, 0, 0, 7, 0, 0, 0}, 2, 0.0);
    for (int x = 3; x <= 7; ++x) points(x, 0, 0, 0, 0) = x + 0.5, points(x, 0, 0, 0, 1) = -x;
    QelPlotPoints(background, points);
    ASSERT_EQ(server.opened.size(), 1u);
    EXPECT_EQ(server.opened[0].title, "Default Points");
    EXPECT_EQ(server.opened[0].pages, std::vector<std::string>{"Graph image"});
    std::vector<std::string> expected;
    for (int x = 3; x <= 7; ++x) {
        char text[64];
        // %g prints 3.5 as "3.5", matching the server's text for each green marker.
        std::snprintf(text, sizeof text, "marker 4 2 00FF00 (%g,%d)", x + 0.5, -x);
        expected.push_back(text);
    }
    EXPECT_EQ(server.opened[0].elements, expected);
}

// The palette repeats every 19 rows, so 19 and 20 give the colours of 0 and 1; rows 12 and 15
// share a colour.
TEST(PlotLineStyle, PaletteByRowModulo19) {
    const struct {
        int k;
        COLORREF colour;
    } cases[] = {{0, 0x000000},  {1, 0x0000FF},  {2, 0x00FF00},  {12, 0x80FF00}, {13, 0x0080FF},
                 {15, 0x80FF00}, {18, 0xFF8000}, {19, 0x000000}, {20, 0x0000FF}};
    for (const auto& c : cases) {
        const KvGLineStyle style = QelPlotLineStyle(c.k);
        EXPECT_EQ(style.GetColor(), c.colour) << c.k;
        EXPECT_EQ(style.GetWidth(), 1);
        // Every palette entry has width 1 and style 0.
        EXPECT_EQ(style.GetStyle(), 0);
    }
    // Row 19 wraps round to the default style itself.
    EXPECT_EQ(QelPlotLineStyle(19), KvGLineStyle::Default);
}

}  // namespace
