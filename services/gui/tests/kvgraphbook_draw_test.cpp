// Pages drawn through KvPainterDC: DrawToImage, and the background image under a transform
// that turns the y axis up.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <memory>

#include "services/book/kvgraphbook.h"
#include "services/gui/painter_dc.h"
#include "services/gui/tests/gui_app.h"

namespace {

// A 2 x 2 colour image whose four pixels differ, at origin (2, 1).
KvImage* Quad() {
    auto* image = new KvImage("quad", 2, 2, 3, 2, 1);
    image->SetPixel(2, 1, RGB(255, 0, 0));
    image->SetPixel(3, 1, RGB(0, 255, 0));
    image->SetPixel(2, 2, RGB(0, 0, 255));
    image->SetPixel(3, 2, RGB(255, 255, 0));
    return image;
}

COLORREF At(const KvImage& image, int x, int y) {
    return RGB(image.GetPixel(x, y, 2), image.GetPixel(x, y, 1), image.GetPixel(x, y, 0));
}

COLORREF At(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

}  // namespace

TEST(KvGraphPageDrawing, DrawToImageGivesTheRasterOfThePage) {
    EnsureGuiApplication();
    KvGraphBook book;
    KvGraphPage* page = book.NewPage("p", Quad(), true, false);
    page->SetBackgroundColor(RGB(10, 20, 30));
    page->SetImageInterpolation(false);
    const std::unique_ptr<KvImage> raster(page->DrawToImage(CSize(6, 4), book));
    EXPECT_STREQ(raster->GetName(), "raster");
    EXPECT_EQ(raster->GetCha(), 3);
    EXPECT_EQ(raster->Width(), 6);
    EXPECT_EQ(raster->Height(), 4);
    EXPECT_EQ(raster->GetOrigenX(), 0);
    EXPECT_EQ(raster->GetOrigenY(), 0);
    // The image's corners (1.5, 0.5) and (3.5, 2.5), truncated: device (1, 0) to (3, 2).
    const COLORREF bg = RGB(10, 20, 30);
    const COLORREF expected[4][6] = {
        {bg, RGB(255, 0, 0), RGB(0, 255, 0), bg, bg, bg},
        {bg, RGB(0, 0, 255), RGB(255, 255, 0), bg, bg, bg},
        {bg, bg, bg, bg, bg, bg},
        {bg, bg, bg, bg, bg, bg},
    };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(At(*raster, x, y), expected[y][x]) << x << "," << y;
}

// With the y axis up, Draw maps the image's corners as they come and mirrors it; FastDraw
// orders them and does not.
TEST(KvGraphPageDrawing, UnderAYUpTransformDrawMirrorsTheBackground) {
    EnsureGuiApplication();
    KvGraphBook book(true);
    KvGraphPage* page = book.NewPage("p", Quad(), true, false);
    page->SetImageInterpolation(false);
    KvViewTransform up;
    up.Scale(1, -1);
    up.Translate(0, 8);  // the image's corners (1.5, 0.5), (3.5, 2.5) go to (1, 7), (3, 5)
    for (bool fast : {false, true}) {
        QImage canvas(6, 8, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        KvPainterDC dc(painter);
        KvGraphContext ctx{nullptr, &dc, &up, &book};
        if (fast)
            EXPECT_TRUE(page->FastDraw(ctx, nullptr));
        else
            page->Draw(ctx);
        painter.end();
        // The image's row y = 1 (red, green) lies lower on the screen than its row 2 when
        // mirrored, above it when not.
        const int red = fast ? 5 : 6, blue = fast ? 6 : 5;
        EXPECT_EQ(At(canvas, 1, red), RGB(255, 0, 0)) << fast;
        EXPECT_EQ(At(canvas, 2, red), RGB(0, 255, 0)) << fast;
        EXPECT_EQ(At(canvas, 1, blue), RGB(0, 0, 255)) << fast;
        EXPECT_EQ(At(canvas, 2, blue), RGB(255, 255, 0)) << fast;
        EXPECT_EQ(At(canvas, 0, 0), RGB(255, 255, 255)) << fast;  // the page's window colour
    }
}
