// Drawing whose coordinates reach far past the target: one-pixel lines are stepped only where
// they show, with the same pixels (and dash phase) as the part of a fully drawn line that lies
// in view, and display books of far-reaching elements draw what a clipped book draws.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "services/book/kvgraphbook.h"
#include "services/book/kvgraphbookprimitives.h"
#include "services/gui/painter_dc.h"
#include "services/gui/tests/gui_app.h"

namespace {

// Ends the test program when the guarded drawing has not returned within a minute: drawing that
// follows the coordinates instead of the pixels shown would otherwise hold the suite for hours.
class HangGuard {
public:
    explicit HangGuard(const char* what)
        : m_Watch([this, what] {
              std::unique_lock lock(m_Lock);
              if (!m_Changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_Done; })) {
                  std::fprintf(stderr, "%s did not return within 60 s\n", what);
                  std::_Exit(1);
              }
          }) {}
    ~HangGuard() {
        {
            std::lock_guard lock(m_Lock);
            m_Done = true;
        }
        m_Changed.notify_all();
        m_Watch.join();
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_Done = false;
    std::thread m_Watch;
};

// A white w x h canvas of the format, drawn into through a device context whose origin lies at
// (-dx, -dy) of the canvas (the canvas shows device points dx.. and dy..).
template <class F>
QImage Draw(int w, int h, QImage::Format format, int dx, int dy, F draw) {
    QImage canvas(w, h, format);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.translate(-dx, -dy);
    KvPainterDC dc(painter);
    draw(dc);
    painter.end();
    return canvas.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

// A window of 300 x 200 onto segments that run on well past it, against the same segments drawn
// whole into a canvas that holds them: the pixels in view and the dash phase must agree. Both
// the direct path (32-bit canvas) and the painter's (24-bit canvas) are stepped.
TEST(ClippedLines, WindowShowsWhatTheWholeLineShows) {
    EnsureGuiApplication();
    const struct {
        CPoint a, b;
        int style;
    } cases[] = {
        {{-450, 130}, {1150, 301}, PS_DASHDOT},     // x major, entering from the left
        {{1150, 1010}, {-400, -30}, PS_DASH},       // x major, backwards, through both sides
        {{523, -400}, {611, 1200}, PS_DASHDOTDOT},  // y major, from above
        {{900, 1100}, {-300, -400}, PS_DOT},        // y major, backwards
        {{-400, -400}, {1200, 1200}, PS_DOT},       // the diagonal
        {{-400, 250}, {1200, 250}, PS_SOLID},       // horizontal
        {{-400, 1150}, {1200, 1149}, PS_DASH},      // passing below the window
    };
    // The window shows device points 400..699 x 100..299.
    constexpr int kX = 400, kY = 100, kW = 300, kH = 200;
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_RGB888}) {
        for (const auto& c : cases) {
            const auto line = [&](KvDC& dc) {
                dc.SetBkMode(OPAQUE);
                dc.SetBkColor(RGB(0, 0, 255));
                const CPen old = dc.SelectObject(CPen(c.style, 1, RGB(255, 0, 0)));
                const CPoint points[3] = {c.a, c.b, CPoint(c.b.x + 37, c.b.y - 91)};
                dc.Polyline(points, 3);
                dc.SelectObject(old);
            };
            const QImage whole = Draw(1800, 1800, QImage::Format_RGB32, -520, -520, line);
            const QImage window = Draw(kW, kH, format, kX, kY, line);
            EXPECT_EQ(window, whole.copy(kX + 520, kY + 520, kW, kH))
                << c.a.x << "," << c.a.y << " -> " << c.b.x << "," << c.b.y << " format " << format;
        }
    }
}

// A hundred crosses a thousand million pixels wide, a circle of that radius, a text that far off:
// drawn into 1000 x 800 they show what crosses cut to the view show (and the circle and the text
// nothing), and drawing them costs what is shown.
TEST(ClippedLines, FarReachingBookDrawsItsVisiblePart) {
    EnsureGuiApplication();
    KvGraphBook book;
    KvGraphPage* hostile = book.NewPage("far", nullptr, false, false);
    KvGraphPage* clipped = book.NewPage("near", nullptr, false, false);
    const KvGLineStyle black(RGB(0, 0, 0), 1, PS_SOLID);
    for (int i = 0; i < 100; ++i) {
        const double x = 5 + 10 * i, y = 4 + 8 * i;
        hostile->PushBack(
            new KvGEMarker(x, y, KvGMarkerStyle(KvGMarkerStyle::Cross, 1000000000, black)));
        // The marker's cross: its arms end one pixel further than its size.
        clipped->PushBack(new KvGELine(-1, y, 1000, y, black));
        clipped->PushBack(new KvGELine(x, -1, x, 800, black));
    }
    hostile->PushBack(
        new KvGEMarker(500, 400, KvGMarkerStyle(KvGMarkerStyle::Circle, -2000000000, black)));
    hostile->PushBack(new KvGEText(1e9, 1e9, "far away", RGB(0, 0, 0), 0));
    hostile->PushBack(new KvGELine(-3e9, 777, 3e9, 777, black));
    clipped->PushBack(new KvGELine(-1, 777, 1000, 777, black));

    std::unique_ptr<KvImage> drawn, reference;
    {
        const HangGuard guard("drawing the far-reaching book");
        drawn.reset(hostile->DrawToImage(CSize(1000, 800), book));
    }
    reference.reset(clipped->DrawToImage(CSize(1000, 800), book));
    int differing = 0;
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 1000; ++x)
            for (int k = 0; k < 3; ++k)
                if (drawn->GetPixel(x, y, k) != reference->GetPixel(x, y, k)) ++differing;
    EXPECT_EQ(differing, 0);
}

// A page scaled by ten thousand million: its lines and its text (in a font of that zoom) are
// far larger than the view, and drawing them costs what is shown.
TEST(ClippedLines, HugelyScaledPageDrawsItsVisiblePart) {
    EnsureGuiApplication();
    KvGraphBook book;
    KvGraphPage* page = book.NewPage("zoomed", nullptr, false, false);
    page->ViewTransform().Scale(1e10, 1e10);
    const KvGLineStyle black(RGB(0, 0, 0), 1, PS_SOLID);
    page->PushBack(new KvGELine(-1, 0, 1, 0, black));
    page->PushBack(new KvGELine(0, -1, 0, 1, black));
    page->PushBack(new KvGEText(0, 0, "zoomed", RGB(0, 0, 0), 0));
    page->PushBack(
        new KvGEEllipse(-1, -1, 1, 1, black, KvGFillStyle(RGB(0, 0, 0), KvGFillStyle::Hollow)));
    std::unique_ptr<KvImage> drawn;
    {
        const HangGuard guard("drawing the scaled page");
        drawn.reset(page->DrawToImage(CSize(1000, 800), book));
    }
    // The axes through the origin, the page's top-left corner, are drawn along the top and left
    // edges.
    EXPECT_EQ(drawn->GetPixel(500, 0, 0), 0);
    EXPECT_EQ(drawn->GetPixel(0, 500, 0), 0);
}
