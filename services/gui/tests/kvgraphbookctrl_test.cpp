// The display-book control: zoom, fit, pages, the busy flag, keys and painting, driven by
// synthetic Qt events under the offscreen platform.
#include <gtest/gtest.h>

#include <QTimer>

#include <memory>
#include <string>

#include "services/book/kvgraphbookimage.h"
#include "services/book/kvgraphbookprimitives.h"
#include "services/gui/input_map.h"
#include "services/gui/kvgraphbookctrl.h"
#include "services/gui/memdc.h"
#include "services/gui/tests/gui_app.h"
#include "services/gui/tests/widget_events.h"
#include "services/platform/box.h"
#include "services/platform/keystate.h"
#include "services/testing/thrown_message.h"

namespace {

const char* const kBusy =
    "KvGRaphBookCtrl ya está ocupado y no puede procesar nada más concurrentemente";

class BookCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGuiApplication();
        ctrl = std::make_unique<KvGraphBookCtrl>();
        ctrl->resize(200, 100);
        ctrl->show();
    }
    void TearDown() override {
        ctrl.reset();
        KvReleaseAllKeys();
    }

    // A book of n pages; page i holds an editable rectangle (10i, 0) - (10i + 10, 10).
    static KvGraphBook* Pages(int n, bool yUp = false) {
        auto* book = new KvGraphBook(yUp);
        for (int i = 0; i < n; ++i) {
            KvGraphPage* page = book->NewPage(("p" + std::to_string(i)).c_str());
            page->PushBack(new KvGEERect(10.0 * i, 0, 10.0 * i + 10, 10));
        }
        return book;
    }

    KvPoint Device(double x, double y) const {
        return ctrl->GetViewTransform().Apply(KvPoint(x, y));
    }

    std::unique_ptr<KvGraphBookCtrl> ctrl;
};

}  // namespace

TEST_F(BookCtrlTest, ZoomStepsAboutTheCentreAndBack) {
    ctrl->ZoomIn();
    const KvViewTransform& t = ctrl->GetViewTransform();
    EXPECT_EQ(t(0, 0), 1.2999999523162842);
    EXPECT_EQ(t(1, 1), 1.2999999523162842);
    // The client centre (100, 50) keeps its world point.
    EXPECT_NEAR(Device(100, 50).x, 100, 1e-12);
    EXPECT_NEAR(Device(100, 50).y, 50, 1e-12);
    ctrl->ZoomOut();
    EXPECT_NEAR(t(0, 0), 1.0, 1e-12);
    EXPECT_NEAR(t(0, 2), 0.0, 1e-12);
    EXPECT_NEAR(t(1, 2), 0.0, 1e-12);
    ctrl->SetZoom(4.0, CPoint(20, 10));
    EXPECT_TRUE(ctrl->ZoomP(4.0));
    EXPECT_NEAR(Device(20, 10).x, 20, 1e-9);
}

TEST_F(BookCtrlTest, OneWheelEventIsOneStepAboutTheMouse) {
    std::unique_ptr<KvGraphBook> book(Pages(1));
    ctrl->Show(*book);
    for (int delta : {120, 1200, -120, -9600}) {
        const KvViewTransform before = ctrl->GetViewTransform();
        const QPoint mouse(30, 70);
        const KvPoint world = before.InvApply(KvPoint(30, 70));
        SendWheel(*ctrl, mouse, delta);
        const double step = delta > 0 ? 1.2999999523162842 : 0.7692307974459868;
        EXPECT_DOUBLE_EQ(ctrl->GetZoom(), before(0, 0) * step) << delta;
        EXPECT_NEAR(Device(world.x, world.y).x, 30, 1e-9) << delta;
        EXPECT_NEAR(Device(world.x, world.y).y, 70, 1e-9) << delta;
    }
}

TEST_F(BookCtrlTest, CtrlZeroFitsAndCtrlAltZeroShowsOneToOne) {
    std::unique_ptr<KvGraphBook> book(Pages(1));
    ctrl->Show(*book);
    ctrl->ZoomIn();
    ctrl->ZoomIn();
    SendKey(*ctrl, QEvent::KeyPress, Qt::Key_0, Qt::ControlModifier);
    SendKey(*ctrl, QEvent::KeyRelease, Qt::Key_0, Qt::ControlModifier);
    // The page's hull (the rectangle, 0..10 with its pen's margin) fills the 100 rows.
    const double fitted = ctrl->GetZoom();
    EXPECT_GT(fitted, 7.0);
    EXPECT_LT(fitted, 10.0);
    ctrl->ZoomToWindow(0);
    EXPECT_EQ(ctrl->GetZoom(), fitted);
    SendKey(*ctrl, QEvent::KeyPress, Qt::Key_0, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(ctrl->ZoomP(1.0));
    // Without Control, '0' is only a key for the page.
    SendKey(*ctrl, QEvent::KeyPress, Qt::Key_0);
    EXPECT_TRUE(ctrl->ZoomP(1.0));
    SendKey(*ctrl, QEvent::KeyPress, Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(ctrl->GetZoom(), 1.2999999523162842);
    SendKey(*ctrl, QEvent::KeyPress, Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_NEAR(ctrl->GetZoom(), 1.0, 1e-12);
}

TEST_F(BookCtrlTest, ViewportFitKeepsTheYAxisOfTheBook) {
    ctrl->SetViewPortToRect(KvRect(0, 0, 10, 10), 0);
    EXPECT_EQ(Device(0, 0), KvPoint(50, 0));
    EXPECT_EQ(Device(10, 10), KvPoint(150, 100));
    std::unique_ptr<KvGraphBook> up(Pages(1, true));
    ctrl->Show(*up);
    ctrl->SetViewPortToRect(KvRect(0, 0, 10, 10), 0);
    EXPECT_EQ(Device(0, 0), KvPoint(50, 100));
    EXPECT_EQ(Device(10, 10), KvPoint(150, 0));
    // Without keeping the aspect ratio each axis fills the window; maxZoom limits both.
    ctrl->SetKeepAspectRatio(false);
    ctrl->SetViewPortToRect(KvRect(0, 0, 10, 10), 0);
    EXPECT_EQ(Device(10, 10), KvPoint(200, 0));
    ctrl->SetViewPortToRect(KvRect(0, 0, 10, 10), 5);
    EXPECT_EQ(Device(0, 0), KvPoint(75, 75));
    // A rectangle of zero width is scaled by the window's height alone.
    ctrl->SetKeepAspectRatio(true);
    ctrl->SetViewPortToRect(KvRect(3, 0, 3, 10), 0);
    EXPECT_DOUBLE_EQ(ctrl->GetZoom(), 10.0);
    EXPECT_EQ(Device(3, 0), KvPoint(100, 100));
}

TEST_F(BookCtrlTest, ShowingBooksResetsTheOrientationOrKeepsTheView) {
    std::unique_ptr<KvGraphBook> down(Pages(1)), up(Pages(1, true)), down2(Pages(1));
    ctrl->SetAutoViewportAjust(false);
    ctrl->Show(*down);
    EXPECT_GT(ctrl->GetViewTransform()(1, 1), 0);
    ctrl->Show(*up);  // another orientation: reset and fitted whatever the setting
    EXPECT_LT(ctrl->GetViewTransform()(1, 1), 0);
    ctrl->Show(*down);
    ctrl->ZoomIn();
    const KvViewTransform before = ctrl->GetViewTransform();
    ctrl->Show(*down2);  // same orientation, no auto adjust: the view stays
    EXPECT_EQ(ctrl->GetViewTransform()(0, 0), before(0, 0));
    EXPECT_EQ(ctrl->GetViewTransform()(0, 2), before(0, 2));
}

TEST_F(BookCtrlTest, PagesAreClampedAndChangedByKeys) {
    EXPECT_EQ(ctrl->GetBookLength(), 0);
    EXPECT_EQ(ctrl->GetActivePageIndex(), -1);
    KvGraphBook* book = Pages(3);
    ctrl->Show(book, true);
    ctrl->Show(book, true);  // showing the owned book again keeps it
    EXPECT_EQ(ctrl->GetBookLength(), 3);
    ctrl->ShowPage(100);
    EXPECT_EQ(ctrl->GetActivePageIndex(), 2);
    SendKey(*ctrl, QEvent::KeyPress, Qt::Key_PageDown);  // the last page: nothing
    EXPECT_EQ(ctrl->GetActivePageIndex(), 2);
    ctrl->ShowPage(-3);
    EXPECT_EQ(ctrl->GetActivePageIndex(), 0);
    SendKey(*ctrl, QEvent::KeyPress, Qt::Key_PageUp);  // the first page: nothing
    EXPECT_EQ(ctrl->GetActivePageIndex(), 0);
    SendKey(*ctrl, QEvent::KeyPress, Qt::Key_PageDown);
    EXPECT_EQ(ctrl->GetActivePage(), book->FindPageByIndex(1));
    // Deleting the shown last page shows the new last one.
    ctrl->ShowPage(2);
    ctrl->DeletePage(2);
    EXPECT_EQ(ctrl->GetActivePageIndex(), 1);
    ctrl->ShowPage(static_cast<KvGraphPage*>(nullptr));
    EXPECT_EQ(ctrl->GetActivePageIndex(), -1);
    ctrl->ClearDisplay();  // deletes the owned book
    EXPECT_EQ(ctrl->GetBook(), nullptr);
    EXPECT_EQ(ctrl->GetBookLength(), 0);
}

TEST_F(BookCtrlTest, FailuresOfTheModelPassThroughAndReleaseTheBusyFlag) {
    std::unique_ptr<KvGraphBook> book(Pages(2)), other(Pages(1));
    ctrl->Show(*book);
    EXPECT_EQ(ThrownMessage([&] { ctrl->DeletePage(5); }),
              "KvGraphBook::DeletePage: Index out of range");
    EXPECT_NE(ThrownMessage([&] { ctrl->ShowPage(other->GetFirstPage()); }), "(nothing thrown)");
    EXPECT_FALSE(ctrl->IsLocked());
    EXPECT_EQ(ThrownMessage([&] { ctrl->ZoomIn(); }), "(nothing thrown)");
}

TEST_F(BookCtrlTest, AFitWaitsForAPage) {
    KvGraphBook book;
    ctrl->Show(book);
    EXPECT_TRUE(ctrl->ZoomP(1.0));
    // A page with nothing on it has an empty hull: the view stays as it is.
    KvGraphBook blank;
    blank.NewPage("blank");
    ctrl->Show(blank);
    EXPECT_TRUE(ctrl->ZoomP(1.0));
    EXPECT_EQ(ctrl->GetViewTransform()(0, 2), 0.0);
    ctrl->Show(book);
    KvGraphPage* page = book.NewPage("late");
    page->PushBack(new KvGEERect(0, 0, 1000, 1000));
    ctrl->ShowPage(0);  // the fit left pending by the empty book
    EXPECT_LT(ctrl->GetZoom(), 0.2);
    // The default viewport starts empty: ZoomToWindow fits the pages even when it is active.
    ctrl->ZoomIn();
    ctrl->SetDefaultViewPortActive(true);
    ctrl->ZoomToWindow(0);
    EXPECT_LT(ctrl->GetZoom(), 0.2);
    ctrl->SetDefaultViewPort(KvRect(0, 0, 10, 10));
    ctrl->ZoomToWindow(0);
    EXPECT_DOUBLE_EQ(ctrl->GetZoom(), 10.0);
}

TEST_F(BookCtrlTest, EachPageIsFittedToItsOwnExtentWhenShown) {
    // A large red page and a small blue one: fitted together, the blue one would be a speck.
    auto filled = [](int w, int h, int channel) {
        auto* image = new KvImage("i", w, h, 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) image->SetPixel(x, y, c, c == channel ? 255 : 0);
        return image;
    };
    KvGraphBook book;
    book.NewPage("large", filled(1000, 500, 2), true);
    book.NewPage("small", filled(20, 10, 0), true);
    ctrl->Show(book);
    auto centre = [&] { return PixelOf(ctrl->grab().toImage(), 100, 50); };
    const QColor red(255, 0, 0), blue(0, 0, 255);
    EXPECT_EQ(centre(), red);
    // However the page is reached, and whatever zoom the last page had.
    ctrl->SetZoom(0.01);
    SendKey(*ctrl, QEvent::KeyPress, Qt::Key_PageDown);
    EXPECT_EQ(centre(), blue);
    EXPECT_DOUBLE_EQ(ctrl->GetZoom(), 10.0);
    ctrl->ShowPage(0);
    EXPECT_EQ(centre(), red);
    EXPECT_DOUBLE_EQ(ctrl->GetZoom(), 0.2);
    ctrl->SetZoom(0.01);
    ctrl->ShowPage(book.GetLastPage());
    EXPECT_EQ(centre(), blue);
    // Ctrl+0 fits the page shown.
    ctrl->SetZoom(0.01);
    SendKey(*ctrl, QEvent::KeyPress, Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(centre(), blue);
    EXPECT_DOUBLE_EQ(ctrl->GetZoom(), 10.0);
    // Showing the page already shown keeps the user's zoom.
    ctrl->SetZoom(3.0);
    ctrl->ShowPage(1);
    EXPECT_DOUBLE_EQ(ctrl->GetZoom(), 3.0);
}

TEST_F(BookCtrlTest, AZoomDuringAnElementDragIsRefused) {
    std::unique_ptr<KvGraphBook> book(Pages(1));
    ctrl->Show(*book);
    ctrl->SetViewPortToRect(KvRect(0, 0, 100, 50), 0);  // 2 device units per world unit
    auto* rect = static_cast<KvGEERect*>(book->GetFirstPage()->GetFront());
    KvRecordingBoxHandler boxes;
    std::string thrown;
    QTimer::singleShot(0, [&] {
        // Inside the tracker's loop: the control is busy with the press.
        thrown = ThrownMessage([&] { ctrl->ZoomIn(); });
        SendWheel(*ctrl, QPoint(10, 10), 120);
        PostMouse(*ctrl, QEvent::MouseMove, QPoint(30, 10), Qt::NoButton, Qt::LeftButton);
        PostMouse(*ctrl, QEvent::MouseButtonRelease, QPoint(30, 10), Qt::LeftButton, Qt::NoButton);
    });
    SendMouse(*ctrl, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(thrown, kBusy);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find(kBusy), std::string::npos);
    // The drag went through: 20 device units are 10 world units.
    EXPECT_EQ(rect->GetRect(), KvRect(10, 0, 20, 10));
    EXPECT_TRUE(rect->GetSelected());
    EXPECT_FALSE(ctrl->IsLocked());
    ctrl->ZoomIn();
    EXPECT_DOUBLE_EQ(ctrl->GetZoom(), 2 * 1.2999999523162842);
}

TEST_F(BookCtrlTest, HeldArrowKeysAccelerateUpToForty) {
    std::unique_ptr<KvGraphBook> book(Pages(1));
    ctrl->Show(*book);
    auto* rect = static_cast<KvGEERect*>(book->GetFirstPage()->GetFront());
    rect->SetSelected(true);
    double x = rect->GetRect().x0;
    auto press = [&](bool repeat) {
        SendKey(*ctrl, QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, repeat);
        const double moved = x - rect->GetRect().x0;
        x = rect->GetRect().x0;
        return moved;
    };
    EXPECT_EQ(press(false), 1);
    // The n-th repeat moves by n / 5, at least 1 and at most 40.
    struct Case {
        int repeat;
        double step;
    };
    const Case cases[] = {{1, 1},  {9, 1},    {10, 2},   {14, 2},
                          {15, 3}, {199, 39}, {200, 40}, {260, 40}};
    int n = 0;
    for (const Case& c : cases) {
        double moved = 0;
        while (n < c.repeat) {
            moved = press(true);
            ++n;
        }
        EXPECT_EQ(moved, c.step) << c.repeat;
    }
    // An auto-repeat's release is no key-up; the real one resets the counter.
    SendKey(*ctrl, QEvent::KeyRelease, Qt::Key_Left, Qt::NoModifier, true);
    EXPECT_EQ(press(true), 40);
    SendKey(*ctrl, QEvent::KeyRelease, Qt::Key_Left);
    EXPECT_EQ(press(false), 1);
    // Ctrl held: the rectangle grows instead (the elements read the key state).
    const double width = rect->GetRect().Width();
    SendKey(*ctrl, QEvent::KeyPress, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(rect->GetRect().Width(), width + 1);
}

TEST_F(BookCtrlTest, TheFocusElementGetsTheMouseAndCtrlZ) {
    // A mask over a 40 x 20 image, fitted at 5 device units per pixel.
    KvGraphBook book;
    auto* image = new KvImage("image", 40, 20, 3);
    image->SetPixels(RGB(128, 128, 128));
    auto* clear = new KvImage("mask", 40, 20, 1);
    clear->SetPixels(0);
    auto* mask = new KvGEEImageMask(0, 0, 40, 20, image, clear);
    book.NewPage("p")->PushBack(mask);
    ctrl->Show(book);
    ctrl->SetViewPortToRect(KvRect(0, 0, 40, 20), 0);
    auto device = [&](double x, double y) {
        return QPoint(ctrl->GetViewTransform().ApplyX(x, y), ctrl->GetViewTransform().ApplyY(x, y));
    };
    SendMouse(*ctrl, QEvent::MouseButtonPress, device(10, 10), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(ctrl->GetGEFocus(), mask);  // the page made the element it pressed the focus
    SendMouse(*ctrl, QEvent::MouseMove, device(30, 10), Qt::NoButton, Qt::LeftButton);
    SendMouse(*ctrl, QEvent::MouseButtonRelease, device(30, 10), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(mask->GetMask()->GetPixel(20, 10, 0), 255);
    EXPECT_EQ(mask->GetMask()->GetPixel(20, 2, 0), 0);
    // The stroke shows in the mask colour (smoothed by the page's stretch).
    const QColor shown = ctrl->grab().toImage().pixelColor(device(20, 10));
    EXPECT_GT(shown.green(), shown.red() + 100) << shown.name().toStdString();
    // Ctrl+Z reaches the element, which reads Ctrl from the key state.
    SendKey(*ctrl, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    SendKey(*ctrl, QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(mask->GetMask()->GetPixel(20, 10, 0), 0);
    // Showing the book again forgets the focus element.
    ctrl->Show(book);
    EXPECT_EQ(ctrl->GetGEFocus(), nullptr);
}

TEST_F(BookCtrlTest, PaintingShowsThePageAndWhatChanged) {
    std::unique_ptr<KvGraphBook> book(Pages(1));
    book->GetFirstPage()->SetBackgroundColor(RGB(0, 0, 255));
    ctrl->Show(*book);
    ctrl->SetViewPortToRect(KvRect(0, 0, 100, 50), 0);
    QImage shot = ctrl->grab().toImage();
    EXPECT_EQ(PixelOf(shot, 150, 80), QColor(0, 0, 255));
    EXPECT_EQ(PixelOf(shot, 0, 5), QColor(0, 0, 0));      // the rectangle's outline at x = 0
    EXPECT_EQ(PixelOf(shot, 10, 10), QColor(0, 0, 255));  // not filled
    // The picture kept for input drawing is the one shown.
    EXPECT_EQ(ctrl->Picture().pixelColor(150, 80), QColor(0, 0, 255));
    ctrl->ClearDisplay();
    shot = ctrl->grab().toImage();
    EXPECT_EQ(PixelOf(shot, 150, 80), QColor(255, 255, 255));
}

TEST(MemDC, DrawsOffScreenAndCopiesOnce) {
    EnsureGuiApplication();
    QImage target(20, 10, QImage::Format_RGB32);
    target.fill(Qt::black);
    QPainter painter(&target);
    KvPainterDC dc(painter);
    dc.SetBkColor(RGB(0, 255, 0));
    const CRect area(5, 2, 15, 8);
    {
        CMemDC mem(&dc, &area);
        mem.FillRect(CRect(0, 0, 8, 4), CBrush(RGB(255, 0, 0)));  // target coordinates
        EXPECT_EQ(target.pixelColor(6, 3), QColor(0, 0, 0));      // nothing shown yet
    }
    EXPECT_EQ(target.pixelColor(6, 3), QColor(255, 0, 0));
    EXPECT_EQ(target.pixelColor(10, 6), QColor(0, 255, 0));  // the background colour
    EXPECT_EQ(target.pixelColor(4, 3), QColor(0, 0, 0));     // outside the area
    // A picture that cannot be made is reported and drawing goes on.
    KvRecordingBoxHandler boxes;
    const CRect huge(0, 0, 600000000, 1);
    {
        CMemDC mem(&dc, &huge);
        mem.FillRect(CRect(0, 0, 8, 4), CBrush(RGB(255, 0, 0)));
    }
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Error creando el CreateCompatibleDC");
}

TEST(InputMap, QtKeysBecomeVirtualKeys) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        int vk;
    };
    const Case cases[] = {
        {Qt::Key_Left, {}, VK_LEFT},
        {Qt::Key_PageUp, {}, VK_PRIOR},
        {Qt::Key_PageDown, {}, VK_NEXT},
        {Qt::Key_0, {}, '0'},
        {Qt::Key_0, Qt::KeypadModifier, 0x60},
        {Qt::Key_A, Qt::ShiftModifier, 'A'},
        {Qt::Key_Plus, {}, VK_OEM_PLUS},
        {Qt::Key_Plus, Qt::KeypadModifier, VK_ADD},
        {Qt::Key_Minus, {}, VK_OEM_MINUS},
        {Qt::Key_Minus, Qt::KeypadModifier, VK_SUBTRACT},
        {Qt::Key_Space, {}, VK_SPACE},
        {Qt::Key_Control, {}, VK_CONTROL},
        {Qt::Key_F5, {}, 0x74},
        {Qt::Key_Escape, {}, VK_ESCAPE},
    };
    for (const Case& c : cases) {
        const QKeyEvent e(QEvent::KeyPress, c.key, c.mods);
        EXPECT_EQ(KvVirtualKey(e), c.vk) << c.key;
    }
    const QKeyEvent altRepeat(QEvent::KeyPress, Qt::Key_0, Qt::AltModifier, QString(), true);
    EXPECT_EQ(KvKeyFlags(altRepeat), 0x6000u);
    EXPECT_EQ(KvMouseFlags(Qt::LeftButton | Qt::MiddleButton, Qt::ShiftModifier),
              MK_LBUTTON | MK_MBUTTON | MK_SHIFT);
}
