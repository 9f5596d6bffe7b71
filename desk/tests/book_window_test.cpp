// Display-book windows: requests and ownership, fit and zoom, keys, mouse, readouts, commands,
// saving and painting.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMdiArea>
#include <QWheelEvent>
#include <cstdio>
#include <filesystem>

#include "desk/book_doc.h"
#include "desk/book_view.h"
#include "desk/commands.h"
#include "desk/jpeg_dlg.h"
#include "desk/tests/desk_fixture.h"
#include "services/book/kvdisplay.h"
#include "services/book/kvgraphbookprimitives.h"
#include "services/gui/input_map.h"
#include "services/platform/keystate.h"
#include "services/testing/temp_files.h"

namespace {

// A grey or colour image whose every pixel holds the value (channel c gets value + c).
KvImage* Filled(const char* name, int w, int h, int channels, int value, int ox = 0, int oy = 0) {
    // The image has its origin at (ox, oy), so pixels are addressed at ox + x and oy + y rather
    // than from zero. Channel c holds value + c: Filled("c", 40, 40, 3, 50) gives every pixel (50,
    // 51, 52). The caller owns the image until it is handed to a page.
    auto* image = new KvImage(name, w, h, channels, ox, oy);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) image->SetPixel(ox + x, oy + y, c, value + c);
    return image;
}

// A book of pages named "p0", "p1" ... without images.
KvGraphBook* Pages(int count, bool yUp = false) {
    // yUp goes to the book as it stands; only the numbered page names are added here.
    auto* book = new KvGraphBook(yUp);
    for (int i = 0; i < count; ++i) book->NewPage(("p" + std::to_string(i)).c_str());
    return book;
}

// Tests on book windows opened through the server window, as an in-process client opens them. app,
// boxes, FrameOf, ServeUntil and ThrownMessage come from DeskTest.
class BookTest : public DeskTest {
protected:
    // Opens a book window as an in-process client does; the book passes to the window.
    std::uint32_t Open(const char* name, KvGraphBook* book, bool keepAspect = true) {
        // The record is filled as a client fills it; the book in payload passes to the window, so
        // the test never frees it.
        KvDisplayOpenRequest record;
        record.thread = KvGetCurrentThreadId();
        record.name = name;
        record.title = name;
        record.left = -1;
        record.payload = book;
        record.activate = true;
        record.keepAspectRatio = keepAspect;
        // The request's answer is the window id. Opening again under a name already open answers
        // that window's id (see ReusedNameReplacesTheBookAndAnswersTheSameId).
        return static_cast<std::uint32_t>(KvSendRequestAndWait(
            *KvServerWindow.load(), KV_MSG_BOOK_OPEN, 0, reinterpret_cast<LPARAM>(&record)));
    }
    static CGraphBookDoc& Doc(std::uint32_t id) {
        // The id must name a live book window: the cast result is dereferenced unchecked.
        return *dynamic_cast<CGraphBookDoc*>(KvdeskDocument::FromWindowId(id));
    }
    static CGraphBookView& View(std::uint32_t id) { return Doc(id).FirstView(); }
    void Request(unsigned message, std::uint32_t id, LPARAM lParam = 0) {
        // The tests read the view right after this call and rely on the request having been served
        // by then.
        KvServerWindow.load()->Send(message, id, lParam);
    }
    // The view at a client size, its transform the identity (zoom to window off).
    static void Plain(CGraphBookView& view, int w, int h) {
        // Zoom to window is turned off before the identity is set, so the identity is the
        // transform each case starts from.
        view.resize(w, h);
        view.SetZoomToWindow(false);
        view.GetViewTransform().SetIdentity();
    }
    static void Key(CGraphBookView& view, unsigned key, bool ctrl = false, bool alt = false) {
        // Control is read from the simulated key state, not from the call, so it is set around
        // OnKeyDown and released after; Alt goes in as the 0x2000 flag.
        KvSetKeyDown(VK_CONTROL, ctrl);
        view.OnKeyDown(key, 1, alt ? 0x2000 : 0);
        KvSetKeyDown(VK_CONTROL, false);
    }
};

TEST_F(BookTest, RequestsShowPagesAndHoldTheWindowUntilReleased) {
    const std::uint32_t id = Open("held", Pages(3));
    CGraphBookView& view = View(id);
    EXPECT_EQ(view.GetCurrentPage(), Doc(id).GetBook()->GetFirstPage());
    EXPECT_TRUE(Doc(id).OwnsBook());
    // The caption is the name, the page index in brackets, then the page name.
    EXPECT_EQ(FrameOf(id)->windowTitle(), "held [0]:p0");

    // Select page: beyond the last shows the last, -1 nothing.
    Request(KV_MSG_BOOK_SELECTPAGE, id, 7);
    EXPECT_EQ(view.GetPageIndex(), 2);
    Request(KV_MSG_BOOK_SELECTPAGE, id, -1);
    EXPECT_EQ(view.GetPageIndex(), 2);
    // A shorter book: the index is clamped to its last page.
    Request(KV_MSG_BOOK_SHOW, id, reinterpret_cast<LPARAM>(Pages(2)));
    EXPECT_EQ(view.GetPageIndex(), 1);
    EXPECT_STREQ(view.GetCurrentPage()->GetName(), "p1");
    Request(KV_MSG_BOOK_CLEAR, id);
    EXPECT_EQ(Doc(id).GetBook(), nullptr);
    EXPECT_EQ(view.GetCurrentPage(), nullptr);
    // Without a book the index is only stored.
    Request(KV_MSG_BOOK_SELECTPAGE, id, 4);
    EXPECT_EQ(view.GetPageIndex(), 4);

    // The user cannot close a held window; after detach they can.
    FrameOf(id)->close();
    // Events and deferred deletes are run several times so that a deletion of the frame would have
    // happened before the check.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ASSERT_NE(FrameOf(id), nullptr);
    Request(KV_MSG_BOOK_DETACH, id);
    FrameOf(id)->close();
    // After detach the close goes through, and the document leaves the id table once it is
    // deleted.
    EXPECT_TRUE(ServeUntil([&] { return KvdeskDocument::FromWindowId(id) == nullptr; }));

    // Close closes it; the id is gone with the document.
    const std::uint32_t other = Open("closed", Pages(1));
    Request(KV_MSG_BOOK_CLOSE, other);
    EXPECT_TRUE(ServeUntil([&] { return KvdeskDocument::FromWindowId(other) == nullptr; }));
    // Closing by request shows no message box.
    EXPECT_TRUE(boxes.Boxes().empty());

    // A request no book window serves is refused by name.
    const std::uint32_t third = Open("third", nullptr);
    // The code one past SETVIEWPORT reaches the dispatcher directly, and the error names the code
    // it refused.
    EXPECT_EQ(ThrownMessage([&] { app->DispatchRequest(KV_MSG_BOOK_SETVIEWPORT + 1, third, 0); }),
              "Not defined message 1040");
}

TEST_F(BookTest, ReusedNameReplacesTheBookAndAnswersTheSameId) {
    const std::uint32_t id = Open("again", Pages(1));
    KvGraphBook* second = Pages(2);
    // The same id comes back, and the window now holds the second book.
    EXPECT_EQ(Open("again", second), id);
    EXPECT_EQ(Doc(id).GetBook(), second);
}

TEST_F(BookTest, FramesFitTheBookAndTakeTheViewsCaptionWhenActivated) {
    KvGraphBook* book = Pages(0);
    // A single 300 x 200 image page sets the hull the frame is sized from.
    book->NewPage("image", Filled("i", 300, 200, 1, 0));
    const std::uint32_t first = Open("first", book);
    // The view gets the hull at scale 1 and 4 pixels more each way.
    EXPECT_EQ(FrameOf(first)->widget()->size(), QSize(304, 204));

    const std::uint32_t second = Open("second", Pages(2));
    // Page down on a one-page book wraps back to page 0.
    Key(View(first), VK_NEXT);  // page 0 again: the only page
    FrameOf(first)->setWindowTitle("elsewhere");
    app->GetMainFrame()->MdiArea()->setActiveSubWindow(FrameOf(second));
    // Activating another window and then this one rewrites the caption changed above from the
    // view's page.
    app->GetMainFrame()->MdiArea()->setActiveSubWindow(FrameOf(first));
    EXPECT_EQ(FrameOf(first)->windowTitle(), "first [0]:image");
}

TEST_F(BookTest, HullIsMeasuredWithTheIdentity) {
    const std::uint32_t id = Open("hull", Pages(1, true));
    // If the hull were measured through this transform, its x1 would be near 50 rather than under
    // 20.
    View(id).GetViewTransform().Scale(5);  // not what the hull is measured in
    KvGELine line(0, 0, 10, 5);
    // The hull is preset to a rectangle the line's own hull cannot match, so the check below
    // proves it was written.
    KvDisplayHullRequest record{&line, KvRect(1, 1, 0, 0)};
    Request(KV_MSG_BOOK_RECTHULL, id, reinterpret_cast<LPARAM>(&record));
    KvViewTransform identity;
    KvGraphContext ctx{nullptr, nullptr, &identity, nullptr};
    EXPECT_EQ(record.hull, line.RectHull(ctx));
    EXPECT_LT(record.hull.x1, 20);
}

TEST_F(BookTest, InitialUpdateTurnsTheYAxisUpAndTakesTheAspectMark) {
    // The open request passes keepAspect false; the y-up book makes the initial update flip y.
    const std::uint32_t up = Open("up", Pages(1, true), false);
    // The fit keeps the directions the initial update chose.
    View(up).ResetViewport();
    // y scale negative and x scale positive: the reset fit kept the flip.
    EXPECT_LT(View(up).GetViewTransform()(1, 1), 0);
    EXPECT_GT(View(up).GetViewTransform()(0, 0), 0);
    EXPECT_FALSE(View(up).GetKeepAspectRatio());
    EXPECT_TRUE(View(up).GetZoomToWindow());
    const std::uint32_t down = Open("down", Pages(1, false));
    View(down).ResetViewport();
    EXPECT_GT(View(down).GetViewTransform()(1, 1), 0);
}

TEST_F(BookTest, FitCentresTheRectangleAndKeepsEachAxisDirection) {
    const std::uint32_t id = Open("fit", Pages(1));
    CGraphBookView& view = View(id);
    // Client 200 x 100 and the square 0..100. With the aspect kept the scale is 1 and x is
    // centred: (200 - 100) / 2 = 50. Without it x stretches by 2 to 0..200. With y up, (0, 0)
    // lands at the bottom, y = 100.
    struct Case {
        bool keep;
        bool yUp;
        KvPoint a, b;  // where (0, 0) and (100, 100) land in a 200 x 100 client area
    };
    const Case cases[] = {
        {true, false, {50, 0}, {150, 100}},
        {true, true, {50, 100}, {150, 0}},
        {false, false, {0, 0}, {200, 100}},
    };
    for (const Case& c : cases) {
        Plain(view, 200, 100);
        // The y direction set here is the one the fit must keep.
        view.GetViewTransform().Scale(1, c.yUp ? -1 : 1);
        view.SetKeepAspectRatio(c.keep);
        KvRect square(0, 0, 100, 100);
        Request(KV_MSG_BOOK_SETVIEWPORT, id, reinterpret_cast<LPARAM>(&square));
        const KvViewTransform& t = view.GetViewTransform();
        EXPECT_EQ(t.Apply(KvPoint(0, 0)), c.a) << c.keep << c.yUp;
        EXPECT_EQ(t.Apply(KvPoint(100, 100)), c.b) << c.keep << c.yUp;
        // Fitting leaves the zoom-to-window mark alone.
        EXPECT_FALSE(view.GetZoomToWindow());
    }
    // A rectangle of no width does not divide by zero.
    Plain(view, 200, 100);
    // A rectangle of zero width and height must still leave a finite scale.
    view.FitRect(KvRect(5, 5, 5, 5));
    EXPECT_TRUE(std::isfinite(view.GetViewTransform()(0, 0)));
}

TEST_F(BookTest, ZoomKeepsItsCentreAndStepsByTheSinglePrecisionFactor) {
    const std::uint32_t id = Open("zoom", Pages(1));
    CGraphBookView& view = View(id);
    // Odd sizes, so the centre comes from integer halves: 201 / 2 = 100 and 101 / 2 = 50.
    Plain(view, 201, 101);
    view.SetZoomToWindow(true);
    // After a shift of (7, 3), world (93, 47) sits under the centre (100, 50); a zoom of 2 about
    // the centre must keep it there.
    view.GetViewTransform().Translate(7, 3);
    const double two = 2;
    Request(KV_MSG_BOOK_SETZOOM, id, reinterpret_cast<LPARAM>(&two));
    // Setting a zoom turns zoom to window off.
    EXPECT_FALSE(view.GetZoomToWindow());
    EXPECT_DOUBLE_EQ(view.GetViewTransform()(0, 0), 2);
    // The centre (100, 50), integer halves, keeps its world point (93, 47).
    EXPECT_EQ(view.GetViewTransform().Apply(KvPoint(93, 47)), KvPoint(100, 50));

    Plain(view, 200, 100);
    // One zoom step multiplies by 1.3 in single precision, which is 1.2999999523162842 as a
    // double, and keeps the point under (10, 20) in place.
    view.ZoomIn(CPoint(10, 20));
    EXPECT_EQ(view.GetViewTransform()(0, 0), 1.2999999523162842);
    EXPECT_EQ(view.GetViewTransform().Apply(KvPoint(10, 20)), KvPoint(10, 20));
    // Zooming out multiplies by the single-precision 1 / 1.3, so in then out does not return to
    // exactly 1.
    view.ZoomOut(CPoint(10, 20));
    EXPECT_EQ(view.GetViewTransform()(0, 0), 1.2999999523162842 * 0.7692307974459868);

    // "+" and "-" zoom about the centre, the wheel about the cursor.
    Plain(view, 200, 100);
    view.OnChar('+');
    EXPECT_EQ(view.GetViewTransform().Apply(KvPoint(100, 50)), KvPoint(100, 50));
    EXPECT_EQ(view.GetViewTransform()(0, 0), 1.2999999523162842);
    view.OnChar('-');
    EXPECT_EQ(view.GetViewTransform()(0, 0), 1.2999999523162842 * 0.7692307974459868);
    Plain(view, 200, 100);
    // A wheel delta of -120 is one step back and zooms out once, about the cursor at (30, 40).
    QWheelEvent wheel(QPointF(30, 40), QPointF(30, 40), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    EXPECT_EQ(view.GetViewTransform()(0, 0), 0.7692307974459868);
    EXPECT_EQ(view.GetViewTransform().Apply(KvPoint(30, 40)), KvPoint(30, 40));

    // Scales that would break the transform are refused.
    const double zero = 0;
    // A zero scale shows one box and leaves the last scale in place.
    Request(KV_MSG_BOOK_SETZOOM, id, reinterpret_cast<LPARAM>(&zero));
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(view.GetViewTransform()(0, 0), 0.7692307974459868);
}

TEST_F(BookTest, PagingWrapsBothWaysAndRefreshesTheCaption) {
    const std::uint32_t id = Open("pages", Pages(3));
    CGraphBookView& view = View(id);
    // Page up from page 0 wraps to the last page, 2; page down from 2 wraps to 0.
    Key(view, VK_PRIOR);
    EXPECT_EQ(view.GetPageIndex(), 2);
    EXPECT_EQ(FrameOf(id)->windowTitle(), "pages [2]:p2");
    Key(view, VK_NEXT);
    EXPECT_EQ(view.GetPageIndex(), 0);
    EXPECT_EQ(FrameOf(id)->windowTitle(), "pages [0]:p0");
    Key(view, VK_NEXT);
    EXPECT_STREQ(view.GetCurrentPage()->GetName(), "p1");

    // A book without pages stays without a page.
    Request(KV_MSG_BOOK_SHOW, id, reinterpret_cast<LPARAM>(Pages(0)));
    for (int key : {VK_PRIOR, VK_NEXT, VK_LEFT}) {
        Key(view, key);
        EXPECT_EQ(view.GetCurrentPage(), nullptr);
    }
    EXPECT_EQ(FrameOf(id)->windowTitle(), "pages");
}

TEST_F(BookTest, ControlZeroFitsAndControlAltZeroShowsPixels) {
    const std::uint32_t id = Open("ctrl0", Pages(1));
    CGraphBookView& view = View(id);
    Plain(view, 200, 100);
    view.GetViewTransform().Scale(3);
    // Control and Alt with 0 set the scale to 1 without switching zoom to window on.
    Key(view, '0', true, true);
    EXPECT_EQ(view.GetViewTransform()(0, 0), 1);
    EXPECT_FALSE(view.GetZoomToWindow());
    Key(view, '0');  // without Control: nothing
    EXPECT_FALSE(view.GetZoomToWindow());
    // Control with 0 switches zoom to window on.
    Key(view, '0', true);
    EXPECT_TRUE(view.GetZoomToWindow());

    // Through Qt's keys: Ctrl+Alt+0 then Ctrl+0.
    view.SetZoomToWindow(false);
    // The Qt press carries Control only, so it must reach the Control+0 path; the release must
    // reset the repeat count to 0.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_0, Qt::ControlModifier, "0");
    QApplication::sendEvent(&view, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_0, Qt::NoModifier, "0");
    QApplication::sendEvent(&view, &release);
    EXPECT_TRUE(view.GetZoomToWindow());
    EXPECT_EQ(view.GetKeyRepeatCount(), 0);
}

TEST_F(BookTest, HeldArrowsMoveSelectedElementsFaster) {
    KvGraphBook* book = Pages(1);
    // The marker starts at x = 0 and is selected, so the arrows move it.
    auto* marker = new KvGEEMarker(0, 0);
    marker->SetSelected(true);
    book->GetFirstPage()->PushBack(marker);
    const std::uint32_t id = Open("move", book);
    CGraphBookView& view = View(id);
    auto x = [&] { return marker->GetPoint().x; };
    // Key-downs 1 to 9 move by 1, 10 to 12 by 2.
    for (int i = 0; i < 12; ++i) Key(view, VK_RIGHT);
    EXPECT_EQ(x(), 9 * 1 + 3 * 2);
    // Key-up resets the repeat count, so the next press moves by 1 again: 15 + 1 = 16.
    view.OnKeyUp(VK_RIGHT, 1, 0);
    EXPECT_EQ(view.GetKeyRepeatCount(), 0);
    Key(view, VK_RIGHT);
    EXPECT_EQ(x(), 16);
    // Never more than 20 at a time.
    for (int i = 0; i < 120; ++i) Key(view, VK_RIGHT);
    const double before = x();
    Key(view, VK_RIGHT);
    EXPECT_EQ(x() - before, 20);
}

TEST_F(BookTest, MiddleAndLeftDragsPan) {
    const std::uint32_t id = Open("pan", Pages(1));
    CGraphBookView& view = View(id);
    Plain(view, 200, 100);
    view.SetZoomToWindow(true);
    // Pressing the middle button turns zoom to window off before any move.
    view.OnMButtonDown(MK_MBUTTON, CPoint(10, 10));
    EXPECT_FALSE(view.GetZoomToWindow());
    view.OnMouseMove(MK_MBUTTON, CPoint(30, 15));
    view.OnMouseMove(MK_MBUTTON, CPoint(35, 15));
    // The drag from (10, 10) to (35, 15) moves by (25, 5); the move after the button is up pans no
    // more, so world (0, 0) ends at (25, 5).
    view.OnMButtonUp(0, CPoint(35, 15));
    view.OnMouseMove(0, CPoint(90, 90));
    EXPECT_EQ(view.GetViewTransform().Apply(KvPoint(0, 0)), KvPoint(25, 5));
    // A middle double click switches zoom to window on again.
    view.OnMButtonDblClk(MK_MBUTTON, CPoint(0, 0));
    EXPECT_TRUE(view.GetZoomToWindow());

    // Left button with the space bar: panning without a readout.
    Plain(view, 200, 100);
    app->GetMainFrame()->SetMessageText("idle");
    // Space needs to be down only when the button goes down; the drag pans by (4, 6) after it is
    // released.
    KvSetKeyDown(VK_SPACE, true);
    view.OnLButtonDown(MK_LBUTTON, CPoint(0, 0));
    KvSetKeyDown(VK_SPACE, false);
    view.OnMouseMove(MK_LBUTTON, CPoint(4, 6));
    view.OnLButtonUp(0, CPoint(4, 6));
    EXPECT_EQ(view.GetViewTransform().Apply(KvPoint(0, 0)), KvPoint(4, 6));
    // A space drag leaves the status text untouched.
    EXPECT_EQ(app->GetMainFrame()->MessageText(), "idle");
}

TEST_F(BookTest, ClicksReadPixelsAndPoints) {
    KvGraphBook* book = Pages(0);
    book->NewPage("grey", Filled("g", 40, 40, 1, 7));
    book->NewPage("colour", Filled("c", 40, 40, 3, 50));
    book->GetLastPage()->GetBackgroundImage()->SetPixel(12, 34, 2, 200);
    book->GetLastPage()->GetBackgroundImage()->SetPixel(12, 34, 1, 100);
    book->NewPage("plain");
    const std::uint32_t id = Open("read", book);
    CGraphBookView& view = View(id);
    Plain(view, 400, 400);
    // At scale 10, client (104, 206) is world (10.4, 20.6). Adding 0.5 and truncating gives pixel
    // (10, 21).
    view.GetViewTransform().Scale(10);  // client (104, 206) is world (10.4, 20.6)
    struct Case {
        int page;
        CPoint at;
        const char *status, *coordinates, *value;
    };
    // Client (396, 5) is world (39.6, 0.5); rounding gives (40, 1), outside the 40-pixel width, so
    // the readout is unbound and keeps six decimals. On the colour page, channels are listed 2, 1,
    // 0: (200, 100, 50).
    const Case cases[] = {
        {0, CPoint(104, 206), "grey[10,21]=7", "(10,21)", "7"},
        {0, CPoint(-6, 32), "grey[0,3]=7", "(0,3)", "7"},  // -0.6 + 0.5 truncates to 0
        {0, CPoint(396, 5), "grey[39.600000,0.500000]", "(39.600000,0.500000)", "unbound"},
        {1, CPoint(120, 340), "colour[12,34]=(200,100,50)", "(12,34)", "(200,100,50)"},
        {2, CPoint(15, 25), "plain[1.500000,2.500000]", "(1.500000,2.500000)", "unbound"},
    };
    for (const Case& c : cases) {
        Request(KV_MSG_BOOK_SELECTPAGE, id, c.page);
        const CGraphBookView::Readout r = view.ReadoutAt(c.at);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.coordinates, c.coordinates);
        EXPECT_EQ(r.value, c.value);
    }
    Request(KV_MSG_BOOK_CLEAR, id);
    // Without a book, the readout has no page name in front of the coordinates.
    EXPECT_EQ(view.ReadoutAt(CPoint(15, 25)).status, "[1.500000,2.500000]");
}

TEST_F(BookTest, ClickReadoutGoesToTheStatusBarAndTheClipboard) {
    KvGraphBook* book = Pages(0);
    book->NewPage("colour", Filled("c", 40, 40, 3, 50));
    book->GetFirstPage()->GetBackgroundImage()->SetPixel(12, 34, 2, 200);
    book->GetFirstPage()->GetBackgroundImage()->SetPixel(12, 34, 1, 100);
    const std::uint32_t id = Open("copy", book);
    CGraphBookView& view = View(id);
    // With the identity transform, client (12, 34) is pixel (12, 34).
    Plain(view, 100, 100);
    app->GetMainFrame()->MdiArea()->setActiveSubWindow(FrameOf(id));
    QClipboard* clipboard = QGuiApplication::clipboard();
    struct Case {
        unsigned toggle;  // command given before the click (0: none)
        const char* copied;
    };
    // At first only the coordinates are copied.
    const Case cases[] = {
        {0, "(12,34)"},
        {ID_COPY_VALUE, "((12,34), (200,100,50))"},
        {ID_COPY_COORDINATES, "(200,100,50)"},
    };
    for (const Case& c : cases) {
        if (c.toggle != 0) app->GetMainFrame()->OnCommand(c.toggle);
        clipboard->setText("old");
        view.OnLButtonDown(MK_LBUTTON, CPoint(12, 34));
        view.OnLButtonUp(0, CPoint(12, 34));
        EXPECT_EQ(clipboard->text().toStdString(), c.copied);
    }
    EXPECT_EQ(app->GetMainFrame()->MessageText(), "colour[12,34]=(200,100,50)");
    // Neither mark: nothing copied. R held: no readout at all.
    app->GetMainFrame()->OnCommand(ID_COPY_VALUE);
    clipboard->setText("old");
    view.OnLButtonDown(MK_LBUTTON, CPoint(1, 1));
    EXPECT_EQ(clipboard->text(), "old");
    EXPECT_EQ(app->GetMainFrame()->MessageText(), "colour[1,1]=(52,51,50)");
    // With R held the click gives no readout, so the status stays the one from (1, 1).
    KvSetKeyDown('R', true);
    view.OnLButtonDown(MK_LBUTTON, CPoint(2, 2));
    KvSetKeyDown('R', false);
    EXPECT_EQ(app->GetMainFrame()->MessageText(), "colour[1,1]=(52,51,50)");
}

TEST_F(BookTest, ViewCommandsZoomAndShowTheirTicks) {
    const std::uint32_t id = Open("menu", Pages(1));
    CGraphBookView& view = View(id);
    Plain(view, 200, 100);
    view.SetZoomToWindow(true);
    app->GetMainFrame()->MdiArea()->setActiveSubWindow(FrameOf(id));
    CMainFrame& frame = *app->GetMainFrame();
    // Dividing by 3 starts from the identity, so the scale is 1/3 and zoom to window goes off.
    frame.OnCommand(ID_ZOOM_DIV3);
    EXPECT_NEAR(view.GetViewTransform()(0, 0), 1.0 / 3, 1e-12);
    frame.UpdateCommandStates();
    EXPECT_TRUE(frame.Action(ID_ZOOM_DIV3)->isChecked());
    EXPECT_FALSE(frame.Action(ID_ZOOM_X1)->isChecked());
    EXPECT_FALSE(frame.Action(ID_ZOOM_FIT)->isChecked());
    EXPECT_TRUE(frame.Action(ID_COPY_COORDINATES)->isChecked());
    EXPECT_FALSE(frame.Action(ID_COPY_VALUE)->isChecked());
    // These commands are disabled while a book view is active.
    for (unsigned off : {ID_PALETTE_GREY, ID_PALETTE_SEPIA, ID_FLIP_VERTICAL, ID_ZOOM_FIT_X})
        EXPECT_FALSE(frame.Action(off)->isEnabled()) << off;
    frame.OnCommand(ID_ZOOM_FIT);
    frame.UpdateCommandStates();
    EXPECT_TRUE(frame.Action(ID_ZOOM_FIT)->isChecked());
    EXPECT_FALSE(frame.Action(ID_ZOOM_DIV3)->isChecked());  // ticks only without the fit
    EXPECT_EQ(frame.MenuShown(), 138u);
}

TEST_F(BookTest, SavingWritesTheOneBackgroundImageByExtension) {
    const kvtest::TempDir temp;
    const std::string& folder = temp.Path();
    KvGraphBook* book = Pages(1);
    // Page 0 has no image, so the book's single background image is the 6 x 4 one on page 1.
    book->NewPage("image", Filled("i", 6, 4, 3, 9));
    const std::uint32_t id = Open("save", book);
    CGraphBookDoc& doc = Doc(id);

    const std::string png = folder + "/b.PNG";
    EXPECT_TRUE(doc.OnSaveDocument(png.c_str()));
    std::unique_ptr<KvImage> back(KvReadImage(png.c_str()));
    // Channel 2 holds 9 + 2 = 11 after the round trip; the upper-case extension still selects PNG.
    EXPECT_EQ(back->GetPixel(5, 3, 2), 11);
    EXPECT_FALSE(doc.OnSaveDocument((folder + "/b.gif").c_str()));
    // An extension with no writer throws and creates no file.
    EXPECT_THROW(doc.OnSaveDocument((folder + "/b.raw").c_str()), KvException);
    EXPECT_FALSE(std::filesystem::exists(folder + "/b.raw"));

    int asked = -1;
    // The hook stands in for the quality dialog. A negative quality cancels the save, and no file
    // is written.
    CGraphBookDoc::AskJpegQuality = [&](int& quality) {
        quality = asked;
        return asked >= 0;
    };
    EXPECT_FALSE(doc.OnSaveDocument((folder + "/b.jpg").c_str()));
    EXPECT_FALSE(std::filesystem::exists(folder + "/b.jpg"));
    asked = 90;
    EXPECT_TRUE(doc.OnSaveDocument((folder + "/b.jpg").c_str()));
    EXPECT_TRUE(std::filesystem::exists(folder + "/b.jpg"));
    // The dialog is restored so that later tests see the normal hook.
    CGraphBookDoc::AskJpegQuality = KvdeskAskJpegQuality;
    EXPECT_TRUE(boxes.Boxes().empty());

    // Two images, or none: the box names the path and nothing is written.
    book->NewPage("second", Filled("j", 2, 2, 1, 0));
    const std::string two = folder + "/two.png";
    EXPECT_FALSE(doc.OnSaveDocument(two.c_str()));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Only one image could be stored in " + two);
    EXPECT_FALSE(std::filesystem::exists(two));
    Request(KV_MSG_BOOK_CLEAR, id);
    EXPECT_FALSE(doc.OnSaveDocument(two.c_str()));
    EXPECT_EQ(boxes.Boxes().size(), 2u);
}

TEST_F(BookTest, EachPageIsFittedToItsOwnExtentWhenShown) {
    // A large red page and a small blue one: fitted together, the blue one would be a speck.
    KvGraphBook* book = Pages(0);
    // At 200 x 100, the 1000 x 500 page fits at scale 0.2 and the 20 x 10 page at 10.
    book->NewPage("large", Filled("l", 1000, 500, 3, 0));
    book->NewPage("small", Filled("s", 20, 10, 3, 0));
    for (KvGraphPage* page = book->GetFirstPage(); page != nullptr; page = page->GetNext()) {
        KvImage* image = page->GetBackgroundImage();
        // Channels 2, 1, 0 show as red, green and blue. Pixels start at (0, 1, 2), so the red page
        // shows (255, 1, 0) and the blue one (2, 1, 255).
        const int channel = page == book->GetFirstPage() ? 2 : 0;  // red, blue
        for (int y = 0; y < image->Height(); ++y)
            for (int x = 0; x < image->Width(); ++x) image->SetPixel(x, y, channel, 255);
    }
    const std::uint32_t id = Open("pages", book);
    CGraphBookView& view = View(id);
    view.resize(200, 100);
    auto centre = [&] { return view.grab().toImage().pixelColor(100, 50); };
    const QColor red(255, 1, 0), blue(2, 1, 255);
    EXPECT_EQ(centre(), red);
    // However the page is reached, and whatever zoom the last page had.
    struct Case {
        const char* how;
        std::function<void()> show;
    };
    const Case cases[] = {
        {"page down", [&] { Key(view, VK_NEXT); }},
        {"select page", [&] { Request(KV_MSG_BOOK_SELECTPAGE, id, 1); }},
    };
    for (const Case& c : cases) {
        Request(KV_MSG_BOOK_SELECTPAGE, id, 0);
        // A tiny zoom before each change shows that reaching the page fits it anew.
        view.SetZoom(0.01);
        c.show();
        EXPECT_EQ(view.GetPageIndex(), 1) << c.how;
        EXPECT_EQ(centre(), blue) << c.how;
        EXPECT_DOUBLE_EQ(view.GetViewTransform()(0, 0), 10) << c.how;
    }
    // Ctrl+0 and a reset fit the page shown.
    view.SetZoom(0.01);
    Key(view, '0', true);
    EXPECT_EQ(centre(), blue);
    view.SetZoom(0.01);
    Request(KV_MSG_BOOK_RESETVIEWPORT, id);
    EXPECT_DOUBLE_EQ(view.GetViewTransform()(0, 0), 10);
    // Back on the first page, its own window again.
    Key(view, VK_PRIOR);
    EXPECT_EQ(centre(), red);
    EXPECT_DOUBLE_EQ(view.GetViewTransform()(0, 0), 0.2);
}

TEST_F(BookTest, PaintShowsTheFittedPageOverTheWindowColour) {
    KvGraphBook* book = Pages(0);
    book->NewPage("image", Filled("i", 10, 10, 3, 0));
    // A green line at world y = 5 from x = 2 to 8 lands at client y = 50, x = 70 to 130.
    book->GetFirstPage()->PushBack(new KvGELine(2, 5, 8, 5, KvGLineStyle(RGB(0, 255, 0), 1, 0)));
    const std::uint32_t id = Open("paint", book);
    CGraphBookView& view = View(id);
    view.resize(200, 100);
    const QImage shot = view.grab().toImage();
    // Fitted: scale 10, the image from x = 50 to 150; white beside it.
    EXPECT_EQ(shot.pixelColor(20, 20), QColor(255, 255, 255));
    EXPECT_EQ(shot.pixelColor(180, 80), QColor(255, 255, 255));
    // Image pixels hold (0, 1, 2) and show as (2, 1, 0).
    EXPECT_EQ(shot.pixelColor(100, 20), QColor(2, 1, 0));  // channels 2, 1, 0 are red, green, blue
    EXPECT_EQ(shot.pixelColor(100, 50), QColor(0, 255, 0));
    EXPECT_TRUE(view.GetZoomToWindow());
    EXPECT_DOUBLE_EQ(view.GetViewTransform()(0, 0), 10);
}

}  // namespace
