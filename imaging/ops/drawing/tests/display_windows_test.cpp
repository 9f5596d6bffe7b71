// The display functions through a recording display server bound in-process.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/drawing/display.h"
#include "services/display_link.h"
#include "services/kvdisplay.h"
#include "services/kvgraphbook.h"
#include "services/kvgraphbookprimitives.h"
#include "services/platform/box.h"
#include "services/tests/temp_files.h"
#include "services/tests/thrown_message.h"

namespace {

// Takes what each open hands over (images, books) and records what it showed; answers opens
// with a new window id.
class RecordingServer : public KvRequestSink {
public:
    struct Window {
        unsigned message;
        std::string name, title;
        int left, top, right, bottom;
        bool activate, keepAspect;
        std::vector<std::string> pages;  // books: the page names; image windows: "w x h"
        bool yUp = false;
        std::vector<std::string> elements;  // books: every page's elements, described
    };
    std::vector<Window> opened;
    std::vector<std::pair<unsigned, WPARAM>> others;

    LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam) override {
        if (wParam != 0) {
            others.emplace_back(message, wParam);
            return 1;
        }
        const auto& r = *reinterpret_cast<const KvDisplayOpenRequest*>(lParam);
        Window w{message,  r.name,     r.title,           r.left, r.top, r.right,
                 r.bottom, r.activate, r.keepAspectRatio, {},     false, {}};
        if (message == KV_MSG_IMAGE_OPEN) {
            for (KvImage* const* k = static_cast<KvImage* const*>(r.payload); *k != nullptr; ++k) {
                w.pages.push_back(std::to_string((*k)->Width()) + " x " +
                                  std::to_string((*k)->Height()));
                delete *k;
            }
        } else if (message == KV_MSG_BOOK_OPEN) {
            auto* book = static_cast<KvGraphBook*>(r.payload);
            w.yUp = book->YAxisUpP();
            for (KvGraphPage* p = book->GetFirstPage(); p != nullptr; p = p->GetNext()) {
                w.pages.push_back(std::string(p->GetName()) +
                                  (p->GetBackgroundImage() != nullptr ? " image" : "") +
                                  (p->GetCoors() ? " coordinates" : ""));
                for (KvGraphElement* e : *p) w.elements.push_back(Describe(e));
            }
            delete book;
        }
        opened.push_back(w);
        KvPostThreadMessage(r.thread, message, ++m_Id, 0);
        return 1;
    }
    void Post(unsigned, WPARAM, LPARAM) override {}

private:
    static std::string Point(const KvPoint& p) {
        char text[64];
        std::snprintf(text, sizeof text, "(%g,%g)", p.x, p.y);
        return text;
    }
    // "polyline <colour> <points>", "line <colour> (x0,y0)-(x1,y1) <arrows>", "marker ...".
    static std::string Describe(KvGraphElement* e) {
        char colour[16];
        if (auto* l = dynamic_cast<KvGEPolyLine*>(e)) {
            std::snprintf(colour, sizeof colour, "%06X", unsigned(l->GetLineStyle().GetColor()));
            std::string text = std::string("polyline ") + colour;
            for (int i = 0; i < l->GetNPoints(); ++i) text += " " + Point(l->Point(i));
            return text;
        }
        if (auto* l = dynamic_cast<KvGELine*>(e)) {
            std::snprintf(colour, sizeof colour, "%06X", unsigned(l->GetLineStyle().GetColor()));
            return std::string("line ") + colour + " " + Point(l->GetP0()) + "-" +
                   Point(l->GetP1()) + (l->GetArrow0() ? " <" : "") + (l->GetArrow1() ? " >" : "");
        }
        if (auto* m = dynamic_cast<KvGEMarker*>(e)) {
            const KvGMarkerStyle& style = m->GetMarkerStyle();
            std::snprintf(colour, sizeof colour, "%06X", unsigned(style.GetLineStyle().GetColor()));
            return "marker " + std::to_string(style.GetMarkerStyle()) + " " +
                   std::to_string(int(style.GetMarkerSize())) + " " + colour + " " +
                   Point(m->GetPoint());
        }
        return "other";
    }

    WPARAM m_Id = 40;
};

class DisplayWindows : public testing::Test {
protected:
    void SetUp() override { KvConnectIOWinServer(&server); }
    void TearDown() override { KvDisconnectIOServer(); }
    RecordingServer server;
};

TEST_F(DisplayWindows, ImagesInOneWindowDetachedAtOnce) {
    const QelImage<QelByte> a(QelRect{0, 0, 0, 0, 3, 1, 0, 0}, 1, 7);
    const QelImage<QelReal> b(QelRect{0, 0, 0, 0, 1, 4, 0, 0}, 3, 0.5);
    const QelImage<QelSReal> skipped(a.GetRoD(), 1, 1.0f);  // converts to nothing
    QelDisplay("two", a, skipped, b);
    QelDisplay(a);
    ASSERT_EQ(server.opened.size(), 2u);
    const auto& w = server.opened[0];
    EXPECT_EQ(w.message, KV_MSG_IMAGE_OPEN);
    EXPECT_EQ(w.name, "two");
    EXPECT_EQ(w.title, "two");
    EXPECT_EQ(std::vector<int>({w.left, w.top, w.right, w.bottom}), std::vector<int>(4, -1));
    EXPECT_FALSE(w.activate);
    EXPECT_EQ(w.pages, (std::vector<std::string>{"4 x 2", "2 x 5"}));
    EXPECT_EQ(server.opened[1].title, "Default");
    // Each window is detached right after it opened.
    ASSERT_EQ(server.others.size(), 2u);
    EXPECT_EQ(server.others[0], std::make_pair(KV_MSG_IMAGE_DETACH, WPARAM(41)));
    EXPECT_EQ(server.others[1], std::make_pair(KV_MSG_IMAGE_DETACH, WPARAM(42)));
}

TEST_F(DisplayWindows, ImagesAsPagesOfABook) {
    const QelImage<QelByte> a(QelRect{0, 0, 0, 0, 3, 1, 0, 0}, 1, 7);
    const QelImage<QelBool> b(a.GetRoD(), 3, true);
    const QelImage<QelShort> c(a.GetRoD(), 1, short(3));
    const QelGenericImage* list[] = {&a, &b, &c, nullptr};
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
    EXPECT_EQ(ThrownMessage([&] { QelDisplay("x", a, bad); }),
              "No se puede convertir una imagen de tipo Complex a KvImage");
    const QelGenericImage* list[] = {&a, &bad, nullptr};
    EXPECT_EQ(ThrownMessage([&] { QelDisplay2("x", list); }),
              "No se puede convertir una imagen de tipo Complex a KvImage");
    EXPECT_TRUE(server.opened.empty());
}

// With no display server configured nothing opens, and what was built is released (the
// sanitizer build's leak check sees the images and the book).
TEST(DisplayWithoutServer, ReleasesWhatNothingTook) {
    const kvtest::TempDir dir;
    kvtest::WriteAll(dir / "Kvbase.ini", "[TCP_DISPLAY_SERVER]\nSERVER=\nRUN=\n");
    detail::SetDisplayLinkIniPath(dir / "Kvbase.ini");
    KvDisconnectIOServer();
    const QelImage<QelByte> a(QelRect{0, 0, 0, 0, 3, 1, 0, 0}, 1, 7);
    QelDisplay("none", a, a);
    QelDisplay2("none", a);
    detail::SetDisplayLinkIniPath("");
}

// Rows become polylines in palette order, one channel against x, two channels 1 against 0.
TEST_F(DisplayWindows, PlotRowsAsCurves) {
    QelImage<QelByte> rows(QelRect{2, 0, 0, 0, 4, 2, 0, 0}, 1, 0);
    for (int y = 0; y <= 2; ++y)
        for (int x = 2; x <= 4; ++x) rows(x, y, 0, 0, 0) = QelByte(10 * y + x);
    QelPlot("rows", rows);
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
    for (const auto& c : cases) EXPECT_EQ(ThrownMessage(c.call), c.message);
    EXPECT_TRUE(server.opened.empty());
}

// A float image or field fails a consistency check; the window still opens, without curves or
// arrows.
TEST_F(DisplayWindows, FloatPlotsCheckAndOpenEmpty) {
    KvRecordingBoxHandler boxes;
    const QelImage<QelSReal> floats(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 2, 1.0f);
    QelPlot("f", floats);
    QelPlotVectorField("f", QelImage<QelByte>(floats.GetRoD(), 1, 0), floats, 1);
    EXPECT_EQ(boxes.Boxes().size(), 2u);
    ASSERT_EQ(server.opened.size(), 2u);
    EXPECT_TRUE(server.opened[0].elements.empty());
    EXPECT_EQ(server.opened[1].pages, std::vector<std::string>{"Graph image"});
    EXPECT_TRUE(server.opened[1].elements.empty());
}

// Samples from Begin + step / 2 by step while below End; zero vectors draw nothing.
TEST_F(DisplayWindows, VectorFieldArrows) {
    const QelImage<QelByte> background(QelRect{0, 0, 0, 0, 15, 15, 0, 0}, 1, 0);
    const QelImage<QelShort> ones(background.GetRoD(), 2, short(1));
    QelPlotVectorField("field", background, ones, 4);
    QelPlotVectorField(background, ones, 1);
    QelImage<QelReal> sparse(background.GetRoD(), 2, 0.0);
    sparse(5, 5, 0, 0, 0) = 3, sparse(5, 5, 0, 0, 1) = -2;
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
    QelImage<QelReal> points(QelRect{3, 0, 0, 0, 7, 0, 0, 0}, 2, 0.0);
    for (int x = 3; x <= 7; ++x) points(x, 0, 0, 0, 0) = x + 0.5, points(x, 0, 0, 0, 1) = -x;
    QelPlotPoints(background, points);
    ASSERT_EQ(server.opened.size(), 1u);
    EXPECT_EQ(server.opened[0].title, "Default Points");
    EXPECT_EQ(server.opened[0].pages, std::vector<std::string>{"Graph image"});
    std::vector<std::string> expected;
    for (int x = 3; x <= 7; ++x) {
        char text[64];
        std::snprintf(text, sizeof text, "marker 4 2 00FF00 (%g,%d)", x + 0.5, -x);
        expected.push_back(text);
    }
    EXPECT_EQ(server.opened[0].elements, expected);
}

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
        EXPECT_EQ(style.GetStyle(), 0);
    }
    EXPECT_EQ(QelPlotLineStyle(19), KvGLineStyle::Default);
}

}  // namespace
