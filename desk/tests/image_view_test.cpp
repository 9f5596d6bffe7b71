/*
 * Exercises the image view: palette tables and zoom steps as plain functions, then zoom
 * arithmetic, pixel readout, keys, painting and file drops on windows opened through the ImageTest
 * fixture. Key, Click and Grab drive a view the way a user would, sending events straight to it or
 * its viewport and reading back what the viewport paints. In the zoom numbers 0 means fit, zoom 3
 * draws each pixel as a 3 x 3 block, and -3 draws 600 pixels as 200. Several tests resize the view
 * first so that the fit ratio, and with it every expected coordinate, is known.
 */
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMouseEvent>
#include <QScrollBar>
#include <QUrl>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>
#include <memory>

#include "desk/commands.h"
#include "desk/tests/image_fixture.h"
#include "services/book/kvdisplay.h"
#include "services/testing/temp_files.h"

namespace {

namespace fs = std::filesystem;

using ImageViewTest = ImageTest;

// Fills a full 256-entry table for the kind and threshold and returns only entry i as an (r, g, b)
// tuple, so that each case compares with one EXPECT_EQ.
std::tuple<int, int, int> Entry(int kind, int threshold, int i) {
    RGBQUAD table[256];
    KvImagePaletteTable(kind, threshold, table);
    return {table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue};
}

TEST(ImagePaletteTest, EntriesOfEachKind) {
    struct Case {
        int kind, threshold, i;
        std::tuple<int, int, int> rgb;
    };
    // Thermography climbs by 5 per index through blue, cyan, yellow and red, and 255 is white.
    // Pseudocolour entry 100 is 3, 5 and 7 times the index modulo 256. The threshold palette is
    // black below the threshold and white at or above it, so a threshold of 0 already makes entry
    // 0 white. Kind 9 is none of the named kinds and is checked only at entry 255.
    const Case cases[] = {
        {KV_PALETTE_THERMOGRAPHY, 127, 0, {0, 0, 0}},
        {KV_PALETTE_THERMOGRAPHY, 127, 50, {0, 0, 250}},
        {KV_PALETTE_THERMOGRAPHY, 127, 51, {0, 0, 255}},
        {KV_PALETTE_THERMOGRAPHY, 127, 101, {0, 250, 255}},
        {KV_PALETTE_THERMOGRAPHY, 127, 102, {0, 255, 255}},
        {KV_PALETTE_THERMOGRAPHY, 127, 152, {250, 255, 5}},
        {KV_PALETTE_THERMOGRAPHY, 127, 153, {255, 255, 0}},
        {KV_PALETTE_THERMOGRAPHY, 127, 203, {255, 5, 0}},
        {KV_PALETTE_THERMOGRAPHY, 127, 204, {255, 0, 0}},
        {KV_PALETTE_THERMOGRAPHY, 127, 254, {5, 0, 0}},
        {KV_PALETTE_THERMOGRAPHY, 127, 255, {255, 255, 255}},
        {KV_PALETTE_PSEUDOCOLOR, 127, 100, {300 % 256, 500 % 256, 700 % 256}},
        {KV_PALETTE_SEPIA, 127, 255, {255, 229, 127}},
        {KV_PALETTE_SEPIA, 127, 11, {11, 9, 5}},
        {KV_PALETTE_THRESHOLD, 127, 126, {0, 0, 0}},
        {KV_PALETTE_THRESHOLD, 127, 127, {255, 255, 255}},
        {KV_PALETTE_THRESHOLD, 0, 0, {255, 255, 255}},
        {KV_PALETTE_GREY, 127, 200, {200, 200, 200}},
        {9, 127, 255, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.i);
        EXPECT_EQ(Entry(c.kind, c.threshold, c.i), c.rgb);
    }
}

TEST(ImageZoomStepTest, KeysAndWheelStepsWithTheirLimits) {
    struct Case {
        int z;
        double s;
        int up, down, wheelUp, wheelDown;
    };
    // Each row holds, from zoom z at fit ratio s, the results of the "+" key, the "-" key, the
    // wheel up and the wheel down. At 48, -48 and -1 the wheel leaves the zoom where it is, while
    // the keys still move away from it.
    const Case cases[] = {
        {0, 0.5, 1, -3, 1, -3},  // fit ratio 0.5: 1 - 2 = -1 gives 1; -2 - 1 = -3
        {0, 0.25, -3, -5, -3, -5}, {0, 2.5, 3, 1, 3, 1},          {1, 0.5, 2, -2, 2, -2},
        {-2, 0.5, 1, -3, 1, -3},   {-5, 0.5, -4, -6, -4, -6},     {47, 0.5, 48, 46, 48, 46},
        {48, 0.5, 1, 47, 48, 48},  // "+" from 48 restarts from the fit ratio; the wheel stays
        {48, 3.0, 4, 47, 48, 48},  {-48, 0.5, -47, -3, -48, -48}, {-1, 0.5, 1, -3, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.z << " at " << c.s);
        EXPECT_EQ(KvZoomStepUp(c.z, c.s, false), c.up);
        EXPECT_EQ(KvZoomStepDown(c.z, c.s, false), c.down);
        EXPECT_EQ(KvZoomStepUp(c.z, c.s, true), c.wheelUp);
        EXPECT_EQ(KvZoomStepDown(c.z, c.s, true), c.wheelDown);
    }
}

// Sends only the press, with no release, straight to the widget. The text carries the typed
// character, and the "+" and "-" calls pass it.
void Key(QWidget* view, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
         const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(view, &press);
}

void Click(CImageView* view, QPoint at, Qt::MouseButtons buttons = Qt::LeftButton,
           QEvent::Type type = QEvent::MouseButtonPress) {
    // The event's own button is left for presses, and for moves it is none, as Qt expects, while
    // buttons says what is held. It goes to the viewport because that is the widget whose events
    // the scroll area's view handles.
    QMouseEvent event(type, at, view->viewport()->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &event);
}

// The view's client area as it paints it.
QImage Grab(CImageView* view) {
    // Converted to RGB32 so that pixel() returns values that compare directly with qRgb.
    return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST_F(ImageViewTest, ZoomArithmeticOnAHalfSizeWindow) {
    const std::uint32_t id = OpenImages("zoom", {GreyImage("a", 600, 400)});
    CImageView* view = ViewOf(id);
    view->resize(300, 200);
    view->SetZoom(0);
    // The 600 x 400 image in a 300 x 200 view fits at half size, so view point (151, 99) maps back
    // to image point (302, 198).
    ASSERT_EQ(view->FitRatio(), 0.5);
    EXPECT_EQ(view->ScaleLength(600), 300);
    EXPECT_EQ(view->ViewToImage({151, 99}), CPoint(302, 198));
    EXPECT_EQ(view->ScrollSizes(), QSize(300, 200));
    Key(view, Qt::Key_Plus, Qt::NoModifier, "+");
    EXPECT_EQ(view->GetZoom(), 1);
    view->SetZoom(0);
    Key(view, Qt::Key_Minus, Qt::NoModifier, "-");
    // From fit at ratio 0.5 the "-" key gives -3, as in the step table, and ScaleLength(600) = 200
    // shows that this is a third: view (7, 5) maps to image (21, 15).
    EXPECT_EQ(view->GetZoom(), -3);
    EXPECT_EQ(view->ScaleLength(600), 200);
    EXPECT_EQ(view->ViewToImage({7, 5}), CPoint(21, 15));

    // Set zoom keeps the centre: at 1/3 the whole canvas shows, its centre (300, 200) goes to
    // the middle of the client at zoom 1 and again at zoom 2.
    view->SetZoom(1);
    // At zoom 2 the scroll area is 1200 x 800. The canvas centre (300, 200) lands at (600, 400),
    // and taking half the 300 x 200 client off that gives the scroll position (450, 300).
    view->SetZoom(2);
    EXPECT_EQ(view->ScrollSizes(), QSize(1200, 800));
    EXPECT_EQ(view->ScrollPosition(), QPoint(450, 300));
    EXPECT_EQ(view->ViewToImage({450 + 150, 300 + 100}), CPoint(300, 200));

    // The wheel zooms about the point under the mouse, which stays under it.
    const QPoint mouse(40, 30);
    const CPoint under =
        view->ViewToImage({view->ScrollPosition().x() + 40, view->ScrollPosition().y() + 30});
    // An angle delta of 120 is one notch up, which takes the zoom from 2 to 3. The scroll position
    // then shifts so that the image point under (40, 30) stays there.
    QWheelEvent wheel(mouse, view->viewport()->mapToGlobal(mouse), {}, QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_EQ(view->GetZoom(), 3);
    const QPoint scroll = view->ScrollPosition();
    EXPECT_EQ(view->ViewToImage({scroll.x() + 40, scroll.y() + 30}), under);

    // Ctrl+0 fits, Ctrl+Alt+0 goes back to 1.
    Key(view, Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(view->GetZoom(), 0);
    // Going back to fit also resets the scroll position to the origin.
    EXPECT_EQ(view->ScrollPosition(), QPoint(0, 0));
    Key(view, Qt::Key_0, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(view->GetZoom(), 1);
}

TEST_F(ImageViewTest, AClickReadsThePixelToTheStatusBarAndTheClipboard) {
    KvImage* colour = MakeImage("c", 40, 40, 3, 0, 0, [](int x, int y, int c) {
        return x == 12 && y == 34 ? (c == 0 ? 50 : c == 1 ? 100 : 200) : 0;
    });
    KvImage* grey = MakeImage("g", 20, 20, 1, 5, 5, [](int x, int y, int) { return x + 10 * y; });
    const std::uint32_t id = OpenImages("readout", {colour, grey});
    CImageView* view = ViewOf(id);
    QClipboard* clipboard = QGuiApplication::clipboard();

    // Default marks: the coordinates only.
    Click(view, {12, 34});
    // The readout lists the channels from last to first, so channel 0's 50 comes last.
    EXPECT_EQ(app->GetMainFrame()->MessageText(), "Im[12,34]=(200, 100, 50)");
    EXPECT_EQ(clipboard->text(), "(12, 34)");
    // The copy commands toggle what a click copies. Coordinates only is the default; after this,
    // value and coordinates; after ID_COPY_COORDINATES, the value alone; after the second
    // ID_COPY_VALUE, nothing, which leaves "kept" on the clipboard.
    view->OnViewCommand(ID_COPY_VALUE);
    Click(view, {12, 34});
    EXPECT_EQ(clipboard->text(), "((12, 34), (200, 100, 50))");
    view->OnViewCommand(ID_COPY_COORDINATES);
    view->SetCurrentImage(1);
    Click(view, {7, 9});  // pixel (2, 4) of the grey image
    // The grey image starts at (5, 5), so view point (7, 9) is its pixel (2, 4), and x + 10 * y =
    // 2 + 40 = 42.
    EXPECT_EQ(app->GetMainFrame()->MessageText(), "Im[7,9]=42");
    EXPECT_EQ(clipboard->text(), "42");
    Click(view, {2, 2});  // outside it
    // (2, 2) lies before the grey image's origin (5, 5), so there is no pixel to read.
    EXPECT_EQ(app->GetMainFrame()->MessageText(), "Im[2,2]=unbound");
    view->OnViewCommand(ID_COPY_VALUE);
    clipboard->setText("kept");
    Click(view, {7, 9});
    EXPECT_EQ(clipboard->text(), "kept");

    // Dragging with the button down pans: moving right and down scrolls back towards 0.
    view->resize(10, 10);
    view->SetZoom(2);
    const QPoint start = view->ScrollPosition();
    Click(view, {5, 5});
    // A drag of (3, 1) pulls the scroll position back by the same amount, clamped at 0 when it is
    // already near the top-left.
    Click(view, {8, 6}, Qt::LeftButton, QEvent::MouseMove);
    EXPECT_EQ(view->ScrollPosition(),
              QPoint(std::max(0, start.x() - 3), std::max(0, start.y() - 1)));
}

TEST_F(ImageViewTest, KeysPageThroughImagesMoveTheThresholdAndRemove) {
    const std::uint32_t id = OpenImages(
        "keys", {GreyImage("first", 4, 4), GreyImage("second", 4, 4), GreyImage("third", 4, 4)});
    CImageView* view = ViewOf(id);
    EXPECT_EQ(view->GetTitleText(), "keys 0:first");
    // PageUp from the first image wraps to the last one (index 2), and PageDown from the last
    // wraps to index 0.
    Key(view, Qt::Key_PageUp);
    EXPECT_EQ(view->GetCurrentImage(), 2);
    Key(view, Qt::Key_PageDown);
    EXPECT_EQ(view->GetCurrentImage(), 0);
    // 200 presses leave the threshold at its 255 ceiling. Moving it switches the palette to the
    // threshold kind and appends "Thr=" to both the view's title and the frame's title.
    for (int i = 0; i < 200; ++i) Key(view, Qt::Key_Right);
    EXPECT_EQ(view->GetThreshold(), 255);
    EXPECT_EQ(view->GetPalette(), KV_PALETTE_THRESHOLD);
    EXPECT_EQ(view->GetTitleText(), "keys 0:first Thr=255");
    EXPECT_EQ(FrameOf(id)->windowTitle(), "keys 0:first Thr=255");
    Key(view, Qt::Key_PageUp);
    // PageUp makes "third" current, and Backspace removes that current image, so "second" at index
    // 1 becomes current.
    Key(view, Qt::Key_Backspace);
    EXPECT_EQ(DocOf(id)->GetCount(), 2);
    EXPECT_EQ(view->GetTitleText(), "keys 1:second Thr=255");
    view->SetPalette(KV_PALETTE_GREY);
    Request(KV_MSG_IMAGE_CLEAR, id);
    // With no images left, the title is just the window name, whatever palette is set.
    EXPECT_EQ(view->GetTitleText(), "keys");

    // Commands: palettes only for 8-bit pictures, the zoom ticked.
    app->GetMainFrame()->MdiArea()->setActiveSubWindow(FrameOf(id));
    // Opening the same name adds the RGB image to this window. On a 3-channel picture the palette
    // commands are disabled, and ID_ZOOM_X1 is both enabled and ticked.
    OpenImages("keys", {MakeImage("rgb", 2, 2, 3, 0, 0, [](int, int, int) { return 1; })});
    bool enabled = true, checked = true;
    ASSERT_TRUE(view->GetCommandState(ID_PALETTE_SEPIA, enabled, checked));
    EXPECT_FALSE(enabled);
    ASSERT_TRUE(view->GetCommandState(ID_ZOOM_X1, enabled, checked));
    EXPECT_TRUE(enabled && checked);
    ASSERT_TRUE(view->GetCommandState(ID_ZOOM_FIT_X, enabled, checked));
    EXPECT_FALSE(enabled);
}

TEST_F(ImageViewTest, PaintsTheCurrentImageThroughItsPaletteTopRowOnTop) {
    // Row y holds 50 on its left half and 152 on its right half, but row 0 is all 0.
    KvImage* grey = MakeImage("thermo", 8, 6, 1, 0, 0, [](int x, int y, int) {
        // At the default zoom, canvas pixels map one to one onto the viewport, so each expected
        // colour can be read straight from the image data.
        return y == 0 ? 0 : x < 4 ? 50 : 152;
    });
    KvImage* colour = MakeImage("colour", 4, 4, 3, 5, 5, [](int, int, int c) { return 60 * c; });
    const std::uint32_t id = OpenImages("paint", {grey, colour});
    CImageView* view = ViewOf(id);
    view->resize(40, 40);
    view->SetPalette(KV_PALETTE_THERMOGRAPHY);
    QImage shown = Grab(view);
    // Row 0 holds 0, which is black. (1, 1) holds 50, which is (0, 0, 250) in thermography, and
    // (7, 5) holds 152, which is (250, 255, 5). (8, 5) and (3, 6) lie just past the 8 x 6 image.
    EXPECT_EQ(shown.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(1, 1), qRgb(0, 0, 250));
    EXPECT_EQ(shown.pixel(7, 5), qRgb(250, 255, 5));
    EXPECT_EQ(shown.pixel(8, 5), qRgb(255, 255, 255));  // the window colour around it
    EXPECT_EQ(shown.pixel(3, 6), qRgb(255, 255, 255));

    // Zoom 3: each pixel a 3 x 3 block.
    view->SetZoom(3);
    shown = Grab(view);
    // At zoom 3, view point (2, 3) is image pixel (0, 1), (12, 3) is image pixel (4, 1), and (24,
    // 17) is column 8, outside the image.
    EXPECT_EQ(shown.pixel(2, 2), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(2, 3), qRgb(0, 0, 250));
    EXPECT_EQ(shown.pixel(12, 3), qRgb(250, 255, 5));
    EXPECT_EQ(shown.pixel(23, 17), qRgb(250, 255, 5));
    EXPECT_EQ(shown.pixel(24, 17), qRgb(255, 255, 255));

    // The second image lies at (5, 5) of the canvas; colour pictures keep their colours.
    view->SetZoom(1);
    view->SetCurrentImage(1);
    shown = Grab(view);
    EXPECT_EQ(shown.pixel(4, 4), qRgb(255, 255, 255));
    // The channels are 0, 60 and 120 for c = 0, 1, 2, and they show as qRgb(120, 60, 0), so
    // channel 2 is drawn as red. The 4 x 4 image covers (5, 5) to (8, 8).
    EXPECT_EQ(shown.pixel(5, 5), qRgb(120, 60, 0));
    EXPECT_EQ(shown.pixel(8, 8), qRgb(120, 60, 0));
    EXPECT_EQ(shown.pixel(9, 9), qRgb(255, 255, 255));

    // A flip turns the picture over.
    view->SetCurrentImage(0);
    view->OnViewCommand(ID_FLIP_VERTICAL);
    shown = Grab(view);
    // After the flip, the zero row 0 is drawn at the bottom (row 5), and row 0 of the view shows a
    // row of 50s.
    EXPECT_EQ(shown.pixel(1, 5), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(1, 0), qRgb(0, 0, 250));
}

TEST_F(ImageViewTest, DroppedImageFilesJoinTheWindow) {
    const kvtest::TempDir dir;
    const fs::path folder = dir.Path();
    const std::string image = (folder / "dropped.bmp").string();
    const std::string other = (folder / "notes.txt").string();
    std::unique_ptr<KvImage>(GreyImage("x", 3, 3, 0, 0, 9))->WriteBMP(image.c_str());
    std::ofstream(other) << "text";

    const std::uint32_t id = OpenImages("drops", {GreyImage("a", 4, 4)});
    CImageView* view = ViewOf(id);
    // The text file and the missing path add nothing. Only the BMP joins, it becomes current at
    // index 1, and its pixels hold 9 from GreyImage's value argument.
    view->OnDropFiles({QUrl::fromLocalFile(QString::fromStdString(other)),
                       QUrl::fromLocalFile(QString::fromStdString(image)),
                       QUrl::fromLocalFile("/nonexistent/x.png")});
    ASSERT_EQ(DocOf(id)->GetCount(), 2);
    EXPECT_EQ(view->GetCurrentImage(), 1);
    EXPECT_EQ(DocOf(id)->GetImage(1)->GetPixel(1, 1, 0), 9);
}

}  // namespace
