// KvPainterDC's lines, shapes, brushes, clipping, raster operations and text, read back pixel
// by pixel. Each drawing is made twice: on a 32-bit image (pixels written directly) and on a
// 24-bit one (through QPainter); both must give the same picture.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "services/gui/painter_dc.h"
#include "services/gui/tests/gui_app.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;
// The pen colour used throughout. Of matches colours exactly on their low 24 bits, so a blended or
// anti-aliased pixel would not count as ink.
constexpr COLORREF kInk = RGB(200, 0, 0);

class Shapes : public ::testing::Test {
protected:
    // Runs once before the suite's tests, so every canvas and font below is made with the
    // application already present.
    static void SetUpTestSuite() { EnsureGuiApplication(); }

    // Draws on a white w x h canvas of the format, with a red one-pixel pen selected.
    static QImage Paint(int w, int h, QImage::Format format,
                        const std::function<void(KvDC&)>& draw) {
        QImage canvas(w, h, format);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        KvPainterDC dc(painter);
        dc.SelectObject(CPen(PS_SOLID, 1, kInk));
        draw(dc);
        // Ends the painter so all of its drawing is in the canvas before the canvas is copied and
        // converted.
        painter.end();
        // Both canvas formats come back as RGB32, so Both can compare them with == and Of can read
        // them with pixel().
        return canvas.convertToFormat(QImage::Format_RGB32);
    }

    // The picture on both kinds of canvas, which must agree.
    static QImage Both(int w, int h, const std::function<void(KvDC&)>& draw) {
        const QImage direct = Paint(w, h, QImage::Format_RGB32, draw);
        const QImage painted = Paint(w, h, QImage::Format_RGB888, draw);
        // The pictures are equal only if their sizes, formats and every pixel match.
        EXPECT_EQ(direct, painted) << "the direct and the painted picture differ";
        return direct;
    }

    // The pixels of the colour.
    static Pixels Of(const QImage& image, COLORREF colour) {
        Pixels pixels;
        // qRgb sets alpha to 0xFF, and the loop below masks alpha off both sides. For example,
        // kInk becomes 0xFFC80000 and is compared as 0xC80000.
        const QRgb want = qRgb(GetRValue(colour), GetGValue(colour), GetBValue(colour));
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) == (want & 0xFFFFFF)) pixels.insert({x, y});
        return pixels;
    }

    // Both corners are included, so Box(1, 1, 3, 3) holds 9 pixels.
    static Pixels Box(int x0, int y0, int x1, int y1) {  // inclusive
        Pixels p;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) p.insert({x, y});
        return p;
    }
};

}  // namespace

// Every line paints its first point and never its last, whichever way it runs; halves stay on
// the first point's side.
TEST_F(Shapes, LinesLeaveOutTheirLastPoint) {
    const struct {
        CPoint a, b;
        Pixels expected;
    } cases[] = {
        {{1, 1}, {5, 1}, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {{5, 1}, {1, 1}, {{5, 1}, {4, 1}, {3, 1}, {2, 1}}},
        {{2, 5}, {2, 2}, {{2, 5}, {2, 4}, {2, 3}}},
        {{0, 0}, {3, 1}, {{0, 0}, {1, 0}, {2, 1}}},
        {{0, 0}, {2, 1}, {{0, 0}, {1, 0}}},  // y = 0.5 at x = 1 stays at 0
        {{2, 1}, {0, 0}, {{2, 1}, {1, 1}}},  // and at 1 going back
        {{6, 6}, {3, 3}, {{6, 6}, {5, 5}, {4, 4}}},
        {{3, 3}, {3, 3}, {}},
    };
    // Each case is drawn on its own 8 x 8 canvas. The last case, a line from a point to itself,
    // paints nothing at all.
    for (const auto& c : cases) {
        const QImage image = Both(8, 8, [&](KvDC& dc) {
            dc.MoveTo(c.a);
            dc.LineTo(c.b);
            // The current position moves to the end point, even though that pixel is left
            // unpainted.
            EXPECT_EQ(dc.GetCurrentPosition(), c.b);
        });
        EXPECT_EQ(Of(image, kInk), c.expected)
            << c.a.x << "," << c.a.y << " to " << c.b.x << "," << c.b.y;
    }
    // A polyline paints every vertex but its last; closed on itself it paints them all.
    const CPoint open[] = {{1, 1}, {4, 1}, {4, 3}};
    // (1,1)-(4,1) paints x 1..3 and (4,1)-(4,3) paints (4,1) and (4,2), which gives five pixels;
    // the end vertex (4,3) stays white.
    EXPECT_EQ(Of(Both(6, 6, [&](KvDC& dc) { dc.Polyline(open, 3); }), kInk),
              (Pixels{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {4, 2}}));
    const CPoint closed[] = {{1, 1}, {3, 1}, {3, 3}, {1, 3}, {1, 1}};
    const Pixels ring = Box(1, 1, 3, 3);
    // The last segment ends on (1,1), which the first segment painted. So all eight border pixels
    // of the 3 x 3 box are ink, and only the centre (2,2) is not.
    Pixels frame = ring;
    frame.erase({2, 2});
    EXPECT_EQ(Of(Both(6, 6, [&](KvDC& dc) { dc.Polyline(closed, 5); }), kInk), frame);
}

TEST_F(Shapes, DashedPensAndTheBackgroundMode) {
    // The dot pattern runs three pixels on and three off. A line from x = 0 to 12 paints x 0..11.
    const Pixels dots = {{0, 1}, {1, 1}, {2, 1}, {6, 1}, {7, 1}, {8, 1}};
    const QImage transparent = Both(12, 3, [](KvDC& dc) {
        dc.SelectObject(CPen(PS_DOT, 1, kInk));
        dc.SetBkMode(TRANSPARENT);
        dc.MoveTo(0, 1);
        dc.LineTo(12, 1);
    });
    EXPECT_EQ(Of(transparent, kInk), dots);
    // SetBkMode is not called here, yet the gaps get the background colour, so this drawing is in
    // opaque mode.
    const QImage opaque = Both(12, 3, [](KvDC& dc) {
        dc.SelectObject(CPen(PS_DOT, 1, kInk));
        dc.SetBkColor(RGB(0, 0, 255));
        dc.MoveTo(0, 1);
        dc.LineTo(12, 1);
    });
    EXPECT_EQ(Of(opaque, kInk), dots);
    EXPECT_EQ(Of(opaque, RGB(0, 0, 255)),
              (Pixels{{3, 1}, {4, 1}, {5, 1}, {9, 1}, {10, 1}, {11, 1}}));
}

// Filled shapes leave out their right and bottom edges; Rectangle's outline lies on l..r-1 and
// t..b-1, and with the null pen the rectangle is one pixel smaller.
TEST_F(Shapes, RectanglesPolygonsAndEllipses) {
    const COLORREF fill = RGB(0, 180, 0);
    const QImage rect = Both(10, 10, [&](KvDC& dc) {
        dc.SelectObject(CBrush(fill));
        // The outline covers x 2..7 and y 2..5. The brush fills only the inside, x 3..6 and y
        // 3..4.
        dc.Rectangle(2, 2, 8, 6);
    });
    Pixels outline = Box(2, 2, 7, 5);
    for (const auto& p : Box(3, 3, 6, 4)) outline.erase(p);
    EXPECT_EQ(Of(rect, kInk), outline);
    EXPECT_EQ(Of(rect, fill), Box(3, 3, 6, 4));

    const QImage nullPen = Both(10, 10, [&](KvDC& dc) {
        CPen none;
        none.CreateStockObject(NULL_PEN);
        dc.SelectObject(none);
        dc.SelectObject(CBrush(fill));
        // With no pen, the fill takes x 2..6 and y 2..4. The reversed corners give the same result
        // as Rectangle(2, 2, 8, 6).
        dc.Rectangle(8, 6, 2, 2);  // any corner order
    });
    EXPECT_EQ(Of(nullPen, fill), Box(2, 2, 6, 4));

    const CPoint square[] = {{1, 1}, {5, 1}, {5, 5}, {1, 5}};
    const QImage polygon = Both(8, 8, [&](KvDC& dc) {
        dc.SelectObject(CPen(PS_NULL, 1, 0));
        dc.SelectObject(CBrush(fill));
        // A filled polygon leaves out its right and bottom edges: x and y 5 are left white.
        dc.Polygon(square, 4);
    });
    EXPECT_EQ(Of(polygon, fill), Box(1, 1, 4, 4));
    const QImage outlined = Both(8, 8, [&](KvDC& dc) {
        CBrush hollow;
        hollow.CreateStockObject(HOLLOW_BRUSH);
        dc.SelectObject(hollow);
        // The outline is closed and includes every vertex, so it covers the whole border of 1..5.
        dc.Polygon(square, 4);
    });
    Pixels border = Box(1, 1, 5, 5);
    for (const auto& p : Box(2, 2, 4, 4)) border.erase(p);
    EXPECT_EQ(Of(outlined, kInk), border);

    const QImage ellipse = Both(12, 10, [&](KvDC& dc) {
        dc.SelectObject(CBrush(fill));
        dc.Ellipse(1, 1, 10, 8);
    });
    const Pixels drawn = Of(ellipse, kInk);
    // These are the bounds of the outline pixels; 99 and -1 are start values that any pixel
    // replaces.
    int x0 = 99, x1 = -1, y0 = 99, y1 = -1;
    for (const auto& [x, y] : drawn) {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    // Adding 1 turns the inclusive maxima into exclusive right and bottom edges, so the outline
    // spans exactly the Ellipse bounds.
    EXPECT_EQ(CRect(x0, y0, x1 + 1, y1 + 1), CRect(1, 1, 10, 8));
    EXPECT_TRUE(Of(ellipse, fill).count({5, 4}));
}

TEST_F(Shapes, HatchesFollowTheBackgroundMode) {
    CBrush hatch;
    // If the brush could not be made, the loop below would run with it anyway, so the test stops
    // here instead.
    ASSERT_TRUE(hatch.CreateHatchBrush(HS_HORIZONTAL, kInk));
    for (int mode : {TRANSPARENT, OPAQUE}) {
        const QImage image = Both(16, 16, [&](KvDC& dc) {
            dc.SetBkMode(mode);
            dc.SetBkColor(RGB(0, 0, 255));
            dc.FillRect(CRect(0, 0, 16, 16), hatch);
        });
        const Pixels ink = Of(image, kInk);
        EXPECT_FALSE(ink.empty());
        EXPECT_LT(ink.size(), 16u * 16u);
        // Horizontal lines: a row is all ink or none.
        for (const auto& [x, y] : ink) EXPECT_TRUE(ink.count({(x + 5) % 16, y}));
        // In opaque mode, every pixel that is not ink is blue. In transparent mode none is blue
        // and the canvas stays white.
        EXPECT_EQ(Of(image, RGB(0, 0, 255)).size(), mode == OPAQUE ? 256 - ink.size() : 0u);
    }
    CBrush hollow;
    hollow.CreateStockObject(HOLLOW_BRUSH);
    EXPECT_TRUE(
        Of(Both(4, 4, [&](KvDC& dc) { dc.FillRect(CRect(0, 0, 4, 4), hollow); }), kInk).empty());
}

TEST_F(Shapes, ClippingAndSavedStates) {
    const QImage image = Both(10, 10, [](KvDC& dc) {
        EXPECT_EQ(dc.IntersectClipRect(2, 2, 6, 6), SIMPLEREGION);
        CRect box;
        EXPECT_EQ(dc.GetClipBox(&box), SIMPLEREGION);
        EXPECT_EQ(box, CRect(2, 2, 6, 6));
        const int saved = dc.SaveDC();
        // This intersects with the clip set above, leaving x 4..5 on row 2 only. That is why the
        // blue fill below covers just two pixels.
        EXPECT_EQ(dc.IntersectClipRect(4, 0, 10, 3), SIMPLEREGION);
        dc.FillRect(CRect(0, 0, 10, 10), CBrush(RGB(0, 0, 255)));
        // Restoring brings back the 2..6 clip, so the line on row 5 paints x 2..5.
        EXPECT_TRUE(dc.RestoreDC(saved));
        dc.MoveTo(0, 5);
        dc.LineTo(10, 5);
        // (8,8) lies outside the clip, so nothing is painted and CLR_INVALID is returned.
        EXPECT_EQ(dc.SetPixel(8, 8, kInk), CLR_INVALID);
        EXPECT_EQ(dc.SelectClipRgn(nullptr), SIMPLEREGION);
        EXPECT_EQ(dc.SetPixel(8, 8, kInk), kInk);
        EXPECT_EQ(dc.GetPixel(8, 8), kInk);
        // x = 10 is beyond the 10 x 10 canvas.
        EXPECT_EQ(dc.GetPixel(10, 8), CLR_INVALID);
        // With no clip left, a rectangle entirely outside the canvas leaves an empty region.
        EXPECT_EQ(dc.IntersectClipRect(20, 20, 30, 30), NULLREGION);
    });
    EXPECT_EQ(Of(image, RGB(0, 0, 255)), Box(4, 2, 5, 2));
    EXPECT_EQ(Of(image, kInk), (Pixels{{2, 5}, {3, 5}, {4, 5}, {5, 5}, {8, 8}}));
}

TEST_F(Shapes, RasterOperations) {
    // Drawing twice with R2_NOT leaves the picture as it was; R2_XORPEN mixes the colours.
    const QImage image = Both(6, 3, [](KvDC& dc) {
        // R2_NOT inverts what is already there: white turns black and then back to white. Row 0
        // ends white and row 1, drawn once, ends black.
        dc.SetROP2(R2_NOT);
        for (int i = 0; i < 2; ++i) {
            dc.MoveTo(0, 0);
            dc.LineTo(6, 0);
        }
        dc.MoveTo(0, 1);
        dc.LineTo(6, 1);
        // SetROP2 returns the previous mode.
        EXPECT_EQ(dc.SetROP2(R2_XORPEN), R2_NOT);
        dc.MoveTo(0, 2);
        dc.LineTo(6, 2);
    });
    EXPECT_EQ(Of(image, RGB(255, 255, 255)), Box(0, 0, 5, 0));
    EXPECT_EQ(Of(image, RGB(0, 0, 0)), Box(0, 1, 5, 1));
    // XOR with the pen gives 255 ^ 200 = 55 in red, while green and blue stay 255.
    EXPECT_EQ(Of(image, RGB(55, 255, 255)), Box(0, 2, 5, 2));
}

TEST_F(Shapes, TextSitsAtItsTopLeft) {
    CFont font;
    // CreatePointFont takes tenths of a point, so 100 means a 10-point font.
    font.CreatePointFont(100, "Consolas");  // DejaVu Sans Mono where there is none
    CSize extent;
    CSize one;
    const QImage image = Both(80, 30, [&](KvDC& dc) {
        dc.SelectObject(font);
        extent = dc.GetTextExtent("MMMM");
        one = dc.GetTextExtent("M");
        dc.SetTextColor(kInk);
        dc.SetBkColor(RGB(0, 0, 255));
        dc.TextOut(5, 6, "MMMM");
    });
    EXPECT_EQ(extent.cx, 4 * one.cx);  // a fixed-pitch face
    EXPECT_GE(extent.cy, 13);
    EXPECT_LE(extent.cy, 17);
    // The text cell starts at the TextOut point (5,6) and spans the measured extent.
    const Pixels cell = Box(5, 6, 5 + extent.cx - 1, 6 + extent.cy - 1);
    const Pixels ink = Of(image, kInk);
    const Pixels paper = Of(image, RGB(0, 0, 255));
    EXPECT_FALSE(ink.empty());
    // In opaque mode, every pixel of the cell is either glyph ink or background, and nothing
    // outside the cell is.
    EXPECT_EQ(ink.size() + paper.size(), cell.size());
    for (const auto& p : ink) EXPECT_TRUE(cell.count(p));
    for (const auto& p : paper) EXPECT_TRUE(cell.count(p));

    const QImage clear = Both(80, 30, [&](KvDC& dc) {
        dc.SelectObject(font);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(kInk);
        // This uses the std::string overload; it must paint the same glyph pixels as the call
        // above.
        dc.TextOut(5, 6, std::string("MMMM"));
    });
    EXPECT_EQ(Of(clear, kInk), ink);
    EXPECT_EQ(Of(clear, RGB(255, 255, 255)).size(), 80u * 30u - ink.size());
}
