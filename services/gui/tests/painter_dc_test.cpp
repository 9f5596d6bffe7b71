/*
 * Checks where KvImage pixels land when drawn through KvPainterDC onto a QImage. Grey and Colour
 * build small images whose pixels are all distinct. Paint runs a drawing callback on a white
 * canvas through a KvPainterDC that wraps a QPainter. ExpectCanvas compares every canvas pixel
 * with the image pixel that a per-test mapping names, or with white. The tests cover unscaled,
 * stretched, mirrored and bottom-up source drawing, halftone against nearest stretching, reading
 * back from a KvPainterBitmap, and refusals that leave the canvas untouched.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <memory>
#include <string>
#include <vector>

#include "services/gui/painter_dc.h"
#include "services/gui/tests/gui_app.h"
#include "services/image/kvimage.h"

namespace {

// Lets ImagePtr own images made with new in Grey and Colour.
struct ImageDeleter {
    void operator()(KvImage* image) const { delete image; }
};
using ImagePtr = std::unique_ptr<KvImage, ImageDeleter>;

// A grey image whose pixel at (x, y) is 10·(y·w + x) + 10.
ImagePtr Grey(int w, int h) {
    // This is a single channel. For Grey(3, 2), pixel (2, 1) is 10 * (1 * 3 + 2) + 10 = 60, and
    // the largest value in Grey(5, 3) is 150, which stays within 8 bits.
    ImagePtr image(new KvImage("g", w, h, 1));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image->SetPixel(x, y, 0, 10 * (y * w + x) + 10);
    return image;
}

// A colour image whose pixel (x, y) is red 50x + 1, green 50y + 2, blue 7.
ImagePtr Colour(int w, int h) {
    // For Colour(5, 3), red reaches 201 and green 102, so every value fits in 8 bits.
    ImagePtr image(new KvImage("c", w, h, 3));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image->SetPixel(x, y, RGB(50 * x + 1, 50 * y + 2, 7));
    return image;
}

// Colour the image shows at (x, y), as the device must show it.
QRgb Expected(const KvImage& image, int x, int y) {
    // A single-channel value is expected as an equal grey in all three components.
    if (image.GetCha() == 1) {
        const int v = image.GetPixel(x, y, 0);
        return qRgb(v, v, v);
    }
    // Channel 2 is taken as red and channel 0 as blue.
    return qRgb(image.GetPixel(x, y, 2), image.GetPixel(x, y, 1), image.GetPixel(x, y, 0));
}

class PainterDC : public ::testing::Test {
protected:
    // Runs once before the suite's tests, so the application object exists for painting.
    static void SetUpTestSuite() { EnsureGuiApplication(); }

    // Draws on a white w x h canvas and returns it.
    template <class F>
    QImage Paint(int w, int h, F draw) {
        // RGB32 has no alpha, and pixels left undrawn stay white.
        QImage canvas(w, h, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        // The lambdas take an HDC, and &dc is passed as one.
        KvPainterDC dc(painter);
        draw(&dc);
        // Ends painting before the canvas is returned, so all drawing has reached it.
        painter.end();
        return canvas;
    }

    // Every canvas pixel against the image pixel that the mapping names, white where none.
    template <class Source>
    void ExpectCanvas(const QImage& canvas, const KvImage& image, Source source) {
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                // sx and sy are read only when source returns true.
                int sx = 0, sy = 0;
                const QRgb expected =
                    source(x, y, sx, sy) ? Expected(image, sx, sy) : qRgb(255, 255, 255);
                // ASSERT stops at the first wrong pixel. The mask drops the alpha byte.
                ASSERT_EQ(canvas.pixel(x, y) & 0xFFFFFF, expected & 0xFFFFFF)
                    << "canvas " << x << "," << y;
            }
        }
    }
};

TEST_F(PainterDC, UnscaledGreyAndColourShowTopRowOnTop) {
    for (const ImagePtr& image : {Grey(3, 2), Colour(5, 3)}) {
        const QImage canvas = Paint(9, 7, [&](HDC dc) { image->Draw(dc, 2, 3, COLORONCOLOR); });
        ExpectCanvas(canvas, *image, [&](int x, int y, int& sx, int& sy) {
            sx = x - 2;
            sy = y - 3;
            // Image row 0 must appear at canvas row 3, the top of the drawn area.
            return sx >= 0 && sx < image->Width() && sy >= 0 && sy < image->Height();
        });
    }
}

TEST_F(PainterDC, IntegerStretchesRepeatPixels) {
    const struct { int fx, fy; } factors[] = {{1, 1}, {2, 2}, {3, 2}, {4, 1}};
    for (const ImagePtr& image : {Grey(3, 2), Colour(4, 3)}) {
        for (const auto& f : factors) {
            const int w = image->Width() * f.fx;
            const int h = image->Height() * f.fy;
            const QImage canvas = Paint(
                w + 3, h + 2, [&](HDC dc) { image->Draw(dc, 1, 1, 1 + w, 1 + h, COLORONCOLOR); });
            ExpectCanvas(canvas, *image, [&](int x, int y, int& sx, int& sy) {
                if (x < 1 || y < 1 || x >= 1 + w || y >= 1 + h) return false;
                // With fx = 3, canvas columns 1 to 3 show source column 0, and columns 4 to 6 show
                // column 1.
                sx = (x - 1) / f.fx;
                sy = (y - 1) / f.fy;
                return true;
            });
        }
    }
}

TEST_F(PainterDC, ReversedDestinationsMirror) {
    const ImagePtr image = Colour(4, 3);
    // Right before left: mirrored left-right over the same columns 1..8.
    QImage canvas = Paint(10, 8, [&](HDC dc) { image->Draw(dc, 9, 1, 1, 7, COLORONCOLOR); });
    ExpectCanvas(canvas, *image, [&](int x, int y, int& sx, int& sy) {
        if (x < 1 || x >= 9 || y < 1 || y >= 7) return false;
        // The destination runs from 9 to 1, so canvas column 1 shows source column 3 and column 8
        // shows column 0, each doubled.
        sx = 3 - (x - 1) / 2;
        sy = (y - 1) / 2;
        return true;
    });
    // Bottom above top: upside down, as a page with its y axis upward draws it.
    canvas = Paint(6, 5, [&](HDC dc) { image->Draw(dc, 1, 4, 5, 1, COLORONCOLOR); });
    ExpectCanvas(canvas, *image, [&](int x, int y, int& sx, int& sy) {
        if (x < 1 || x >= 5 || y < 1 || y >= 4) return false;
        sx = x - 1;
        // The destination runs from y 4 to 1, so canvas row 1 shows image row 2 and row 3 shows
        // row 0.
        sy = 2 - (y - 1);
        return true;
    });
}

TEST_F(PainterDC, SourceRowsOfDrawRectCountFromTheBottom) {
    const ImagePtr image = Grey(2, 4);
    // Source rows 0..1 from the bottom are image rows 3 and 2.
    const QImage canvas =
        Paint(2, 2, [&](HDC dc) { image->DrawRect(dc, 0, 0, 2, 2, 0, 0, 2, 2, COLORONCOLOR); });
    ExpectCanvas(canvas, *image, [&](int x, int y, int& sx, int& sy) {
        sx = x;
        // The two bottom image rows appear in top-down order: canvas row 0 shows image row 2, and
        // row 1 shows row 3.
        sy = 2 + y;
        return true;
    });
    // A source rectangle partly outside the raster is clipped, the destination with it.
    const QImage clipped =
        Paint(4, 4, [&](HDC dc) { image->DrawRect(dc, 0, 0, 4, 4, 1, 2, 5, 6, COLORONCOLOR); });
    ExpectCanvas(clipped, *image, [&](int x, int y, int& sx, int& sy) {
        // Of the 5 x 6 source at (1, 2), only column 1 and the bottom-up rows 2 and 3 (image rows
        // 1 and 0) exist. They land in canvas column 0, rows 2 and 3.
        if (x != 0 || y < 2) return false;
        sx = 1;
        sy = y - 2;
        return true;
    });
}

TEST_F(PainterDC, HalftoneSmoothsTheOtherModesDoNot) {
    // A black pixel beside a white one is stretched to 16 pixels.
    KvImage image("h", 2, 1, 1);
    image.SetPixel(0, 0, 0, 0);
    image.SetPixel(1, 0, 0, 255);
    const auto levels = [&](int mode) {
        const QImage canvas = Paint(16, 1, [&](HDC dc) { image.Draw(dc, 0, 0, 16, 1, mode); });
        std::vector<int> values;
        // Red is enough, since every pixel is grey.
        for (int x = 0; x < 16; ++x) values.push_back(qRed(canvas.pixel(x, 0)));
        return values;
    };
    const std::vector<int> nearest = levels(COLORONCOLOR);
    // Nearest stretching splits the canvas exactly in half.
    for (int x = 0; x < 16; ++x) EXPECT_EQ(nearest[x], x < 8 ? 0 : 255);
    const std::vector<int> smooth = levels(HALFTONE);
    // Halftone must put a value between black and white at the seam, rising from pixel 7 to pixel
    // 8.
    EXPECT_GT(smooth[8], 0);
    EXPECT_LT(smooth[8], 255);
    EXPECT_LT(smooth[7], smooth[8]);
}

TEST_F(PainterDC, ImagesReadBackFromABitmap) {
    for (const ImagePtr& image : {Grey(5, 3), Colour(3, 4)}) {
        KvPainterBitmap bitmap(image->Width(), image->Height());
        {
            QPainter painter(&bitmap.Image());
            KvPainterDC dc(painter);
            image->Draw(&dc, 0, 0, COLORONCOLOR);
        }
        KvImage back("b", image->Width(), image->Height(), image->GetCha());
        QPainter painter(&bitmap.Image());
        KvPainterDC dc(painter);
        // Reads the drawn pixels back through the DC into an image with the same channel count.
        back.Set(&dc, &bitmap);
        EXPECT_TRUE(back.Equal(image.get())) << image->GetCha();
    }
}

TEST_F(PainterDC, RefusesWhatItCannotShow) {
    QImage canvas(4, 4, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    KvPainterDC dc(painter);
    std::vector<std::uint8_t> bits(64, 0);
    // make_unique value-initialises the header; Get then fills it for a 2 x 2 three-channel image.
    auto bmi = std::make_unique<BITMAPINFO>();
    KvImage(nullptr, 2, 2, 3).Get(*bmi);
    // 16-bit pixels are refused.
    bmi->bmiHeader.biBitCount = 16;
    EXPECT_EQ(
        dc.StretchDIBits(0, 0, 4, 4, 0, 0, 2, 2, bits.data(), bmi.get(), DIB_RGB_COLORS, SRCCOPY),
        0);
    bmi->bmiHeader.biBitCount = 24;
    // A null pixel buffer is refused.
    EXPECT_EQ(dc.StretchDIBits(0, 0, 4, 4, 0, 0, 2, 2, nullptr, bmi.get(), DIB_RGB_COLORS, SRCCOPY),
              0);
    // A source origin of (5, 5) lies outside the 2 x 2 raster.
    EXPECT_EQ(
        dc.StretchDIBits(0, 0, 4, 4, 5, 5, 2, 2, bits.data(), bmi.get(), DIB_RGB_COLORS, SRCCOPY),
        0);
    // A null bitmap reads back nothing.
    EXPECT_EQ(dc.GetDIBits(nullptr, 0, 2, bits.data(), bmi.get(), DIB_RGB_COLORS), 0);
    painter.end();
    // Every refusal must have left the canvas white.
    EXPECT_EQ(canvas.pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace
