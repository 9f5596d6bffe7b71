// The display functions through a recording display server bound in-process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/drawing/display.h"
#include "services/display_link.h"
#include "services/kvdisplay.h"
#include "services/kvgraphbook.h"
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
                 r.bottom, r.activate, r.keepAspectRatio, {}};
        if (message == KV_MSG_IMAGE_OPEN) {
            for (KvImage* const* k = static_cast<KvImage* const*>(r.payload); *k != nullptr; ++k) {
                w.pages.push_back(std::to_string((*k)->Width()) + " x " +
                                  std::to_string((*k)->Height()));
                delete *k;
            }
        } else if (message == KV_MSG_BOOK_OPEN) {
            const auto* book = static_cast<KvGraphBook*>(r.payload);
            for (KvGraphPage* p = book->GetFirstPage(); p != nullptr; p = p->GetNext())
                w.pages.push_back(std::string(p->GetName()) +
                                  (p->GetBackgroundImage() != nullptr ? " image" : "") +
                                  (p->GetCoors() ? " coordinates" : ""));
            delete book;
        }
        opened.push_back(w);
        KvPostThreadMessage(r.thread, message, ++m_Id, 0);
        return 1;
    }
    void Post(unsigned, WPARAM, LPARAM) override {}

private:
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
