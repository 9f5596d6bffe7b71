// Display-book elements drawn into pages with DrawToImage (identity page transform but for an
// offset, so that every pixel lands inside the raster).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>

#include "services/book/kvgraphbook.h"
#include "services/book/kvgraphbookimage.h"
#include "services/book/kvgraphbookprimitives.h"
#include "services/gui/tests/gui_app.h"

namespace {

constexpr COLORREF kBackground = RGB(255, 255, 255);

// The pixels of the page that are not background.
std::set<std::pair<int, int>> Painted(const KvGraphPage& page, KvGraphBook& book, int w, int h) {
    const std::unique_ptr<KvImage> raster(page.DrawToImage(CSize(w, h), book));
    std::set<std::pair<int, int>> painted;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const COLORREF c = RGB(raster->GetPixel(x, y, 2), raster->GetPixel(x, y, 1),
                                   raster->GetPixel(x, y, 0));
            if (c != kBackground) painted.insert({x, y});
        }
    return painted;
}

using Pixels = std::set<std::pair<int, int>>;

Pixels Shifted(const Pixels& pixels, int dx, int dy) {
    Pixels moved;
    for (const auto& [x, y] : pixels) moved.insert({x + dx, y + dy});
    return moved;
}

Pixels Union(Pixels a, const Pixels& b) {
    a.insert(b.begin(), b.end());
    return a;
}

KvGraphPage* OffsetPage(KvGraphBook& book, double dx, double dy) {
    KvGraphPage* page = book.NewPage("p", nullptr, false, false);
    page->SetBackgroundColor(kBackground);
    page->ViewTransform().Translate(dx, dy);
    return page;
}

}  // namespace

// Arrowheads are two 45-degree strokes of five pixels pointing into the line; each stroke leaves
// out its last point, so the tips (5, -5) and (5, 5) stay background.
TEST(KvGELineDrawing, ArrowheadsAtBothEnds) {
    EnsureGuiApplication();
    KvGraphBook book;
    KvGraphPage* page = OffsetPage(book, 10, 10);
    page->PushBack(new KvGELine(0, 0, 10, 0, KvGLineStyle(RGB(0, 0, 0), 1, PS_SOLID), true, true));
    std::set<std::pair<int, int>> expected;
    for (int x = 0; x <= 10; ++x) expected.insert({10 + x, 10});  // (10, 0) drawn by its strokes
    for (int k = 0; k < 5; ++k) {
        expected.insert({10 + k, 10 + k});
        expected.insert({10 + k, 10 - k});
        expected.insert({20 - k, 10 - k});
        expected.insert({20 - k, 10 + k});
    }
    EXPECT_EQ(Painted(*page, book, 30, 20), expected);

    // Only the second end's arrowhead.
    KvGraphPage* second = OffsetPage(book, 10, 10);
    second->PushBack(new KvGELine(0, 0, 10, 0, KvGLineStyle::Default, false, true));
    std::set<std::pair<int, int>> one;
    for (int x = 0; x <= 10; ++x) one.insert({10 + x, 10});
    for (int k = 0; k < 5; ++k) {
        one.insert({20 - k, 10 - k});
        one.insert({20 - k, 10 + k});
    }
    EXPECT_EQ(Painted(*second, book, 30, 20), one);
}

// Ends that map to one device point have no direction: nothing is drawn and nothing divides by
// zero.
TEST(KvGELineDrawing, EndsOnOneDevicePointDrawNoArrowheads) {
    EnsureGuiApplication();
    KvGraphBook book;
    KvGraphPage* page = OffsetPage(book, 10, 10);
    page->PushBack(new KvGELine(0.2, 0.3, 0.7, 0.9, KvGLineStyle::Default, true, true));
    EXPECT_TRUE(Painted(*page, book, 20, 20).empty());
}

// A 6 x 4 square as a polygon: hollow without a pen draws nothing, hollow with a pen the closed
// outline (the last side reaches the first corner again), a solid hatch fills it under its
// outline.
TEST(KvGEPolygonDrawing, FillAndOutlineFollowTheHatchAndPen) {
    EnsureGuiApplication();
    const KvPoint corners[] = {{0, 0}, {6, 0}, {6, 4}, {0, 4}};
    std::set<std::pair<int, int>> outline, inside;
    for (int y = 5; y <= 9; ++y)
        for (int x = 5; x <= 11; ++x)
            (x == 5 || x == 11 || y == 5 || y == 9 ? outline : inside).insert({x, y});
    std::set<std::pair<int, int>> all = outline;
    all.insert(inside.begin(), inside.end());

    const KvGLineStyle pen(RGB(0, 0, 0), 1, PS_SOLID);
    const KvGFillStyle red(RGB(255, 0, 0), KvGFillStyle::Solid);
    const struct {
        KvGLineStyle line;
        KvGFillStyle fill;
        const std::set<std::pair<int, int>>& painted;
    } cases[] = {
        {KvGLineStyle::Null, KvGFillStyle::Null, {}},
        {pen, KvGFillStyle::Null, outline},
        {pen, red, all},
    };
    for (const auto& c : cases) {
        KvGraphBook book;
        KvGraphPage* page = OffsetPage(book, 5, 5);
        page->PushBack(new KvGEPolygon(corners, 4, c.line, c.fill));
        EXPECT_EQ(Painted(*page, book, 20, 15), c.painted);
    }
    // The filled one is red inside and black on its outline.
    KvGraphBook book;
    KvGraphPage* page = OffsetPage(book, 5, 5);
    page->PushBack(new KvGEPolygon(corners, 4, pen, red));
    const std::unique_ptr<KvImage> raster(page->DrawToImage(CSize(20, 15), book));
    EXPECT_EQ(raster->GetPixel(8, 7, 2), 255);
    EXPECT_EQ(raster->GetPixel(8, 7, 1), 0);
    EXPECT_EQ(raster->GetPixel(11, 9, 2), 0);
    EXPECT_EQ(raster->GetPixel(5, 5, 2), 0);
}

// The rectangle draws like the polygon of its corners; a rotating transform turns it.
TEST(KvGERectDrawing, OutlineOfTheMappedCorners) {
    EnsureGuiApplication();
    KvGraphBook book;
    KvGraphPage* page = OffsetPage(book, 5, 5);
    page->PushBack(new KvGERect(0, 0, 6, 4));
    std::set<std::pair<int, int>> outline;
    for (int y = 5; y <= 9; ++y)
        for (int x = 5; x <= 11; ++x)
            if (x == 5 || x == 11 || y == 5 || y == 9) outline.insert({x, y});
    EXPECT_EQ(Painted(*page, book, 20, 15), outline);
    // An ellipse in the same box stays inside it.
    KvGraphPage* round = OffsetPage(book, 5, 5);
    round->PushBack(new KvGEEllipse(0, 0, 6, 4));
    const auto painted = Painted(*round, book, 20, 15);
    EXPECT_FALSE(painted.empty());
    for (const auto& [x, y] : painted) {
        EXPECT_TRUE(x >= 5 && x < 11 && y >= 5 && y < 9) << x << "," << y;
    }
}

// The page function's diagonal cross reaches 3 pixels from its centre in every direction; colour
// components keep their low 8 bits only.
TEST(KvGraphPageFront, MarkerCrossAndColourBits) {
    EnsureGuiApplication();
    std::set<std::pair<int, int>> cross;
    for (int k = -3; k <= 3; ++k) {
        cross.insert({10 + k, 10 + k});
        cross.insert({10 + k, 10 - k});
    }
    for (const int red : {255, 256}) {
        KvGraphBook book;
        KvGraphPage* page = OffsetPage(book, 0, 0);
        KvGraphPageFrontMarker(*page, 10, 10, KvGMarkerStyle::XCross, -3, red, 0, 0, 1, PS_SOLID);
        EXPECT_EQ(Painted(*page, book, 20, 20), cross) << red;
        const std::unique_ptr<KvImage> raster(page->DrawToImage(CSize(20, 20), book));
        EXPECT_EQ(raster->GetPixel(13, 7, 2), red & 0xFF) << red;
        EXPECT_EQ(raster->GetPixel(13, 7, 1), 0);
    }
}

// The pixels a text element paints on an identity page.
Pixels TextPixels(const char* text, double x, double y, unsigned alignment) {
    KvGraphBook book;
    KvGraphPage* page = OffsetPage(book, 0, 0);
    page->PushBack(new KvGEText(x, y, text, RGB(0, 0, 0), alignment));
    return Painted(*page, book, 100, 100);
}

// Lines follow each other one text height apart, and an empty line takes a line's height; the
// centring flags centre the block on the anchor and each line in the block.
TEST(KvGETextDrawing, LinesStackAndCentre) {
    EnsureGuiApplication();
    constexpr unsigned kTopLeft = KvGEText::Left | KvGEText::Top | KvGEText::LinesLeft;
    const Pixels one = TextPixels("A", 10, 10, kTopLeft);
    ASSERT_FALSE(one.empty());
    int top = 1000, bottom = -1;
    for (const auto& [x, y] : one) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        EXPECT_GE(x, 10);
    }
    EXPECT_GE(top, 10);
    // The second glyph's first row gives the line height.
    const Pixels two = TextPixels("A\nA", 10, 10, kTopLeft);
    int second = 1000;
    for (const auto& p : two)
        if (p.second > bottom) second = std::min(second, p.second);
    const int h = second - top;
    ASSERT_GT(h, 0);
    EXPECT_EQ(two, Union(one, Shifted(one, 0, h)));
    for (const char* text : {"A\n\nA", "A\r\n\r\nA", "A\r\rA\n"})
        EXPECT_EQ(TextPixels(text, 10, 10, kTopLeft), Union(one, Shifted(one, 0, 2 * h))) << text;

    // "AAA" over "A", centred: the short line sits under the middle glyph, the block's middle
    // on the anchor; 2 wins over 4, 16 over 32, 128 over 256.
    constexpr unsigned kCentred = KvGEText::HCenter | KvGEText::VCenter | KvGEText::LinesCenter;
    const Pixels centred = TextPixels("AAA\nA", 50, 50, kCentred);
    EXPECT_EQ(TextPixels("AAA\nA", 50, 50,
                         kCentred | KvGEText::Right | KvGEText::Bottom | KvGEText::LinesRight),
              centred);
    Pixels first, last;
    for (const auto& p : centred) (p.second < 50 ? first : last).insert(p);
    int left = 1000, right = -1, lastLeft = 1000, lastRight = -1;
    for (const auto& p : first) left = std::min(left, p.first), right = std::max(right, p.first);
    for (const auto& p : last)
        lastLeft = std::min(lastLeft, p.first), lastRight = std::max(lastRight, p.first);
    EXPECT_LE(std::abs(left + right - 100), 2) << left << " " << right;
    EXPECT_EQ(lastLeft + lastRight, left + right);
    // Vertically the block of two lines starts h above the anchor.
    int firstTop = 1000;
    for (const auto& p : first) firstTop = std::min(firstTop, p.second);
    EXPECT_EQ(firstTop, 50 - h + (top - 10));
}

// Selection frames: a selected editable rectangle off-screen (no focus) has its outline and
// eight handles of 6 pixels outside; an editable image that cannot be resized only the hatched
// band of 5 pixels around its hull.
TEST(KvTrackerFrameDrawing, HandlesAndHatchedBand) {
    EnsureGuiApplication();
    KvGraphBook book;
    KvGraphPage* page = OffsetPage(book, 20, 20);
    auto* rect = new KvGEERect(0, 0, 10, 5, KvGLineStyle::Null, KvGFillStyle::Null);
    rect->SetSelected(true);
    page->PushBack(rect);
    // Hull (19, 19, 32, 27): the outline leaves out the right column and bottom row.
    Pixels expected;
    for (int y = 19; y <= 26; ++y)
        for (int x = 19; x <= 31; ++x)
            if (x == 19 || x == 31 || y == 19 || y == 26) expected.insert({x, y});
    for (int hx : {13, 22, 32})
        for (int hy : {13, 20, 27})
            if (hx != 22 || hy != 20)
                for (int y = hy; y < hy + 6; ++y)
                    for (int x = hx; x < hx + 6; ++x) expected.insert({x, y});
    EXPECT_EQ(Painted(*page, book, 50, 40), expected);

    KvGraphPage* second = OffsetPage(book, 20, 20);
    auto* white = new KvImage("white", 1, 1, 3);
    white->SetPixels(RGB(255, 255, 255));
    auto* image = new KvGEEImage(0, 0, 10, 5, white);
    image->SetEnableResize(false);
    image->SetSelected(true);
    second->PushBack(image);
    // Hull (20, 20, 31, 26); the band reaches 5 pixels out from it.
    const Pixels band = Painted(*second, book, 50, 40);
    int strips[4] = {0, 0, 0, 0};
    for (const auto& [x, y] : band) {
        ASSERT_TRUE(x >= 15 && x < 36 && y >= 15 && y < 31) << x << "," << y;
        ASSERT_FALSE(x >= 20 && x < 31 && y >= 20 && y < 26) << x << "," << y;
        ++strips[y < 20 ? 0 : y >= 26 ? 1 : x < 20 ? 2 : 3];
    }
    for (int n : strips) EXPECT_GT(n, 0);
    EXPECT_LT(band.size(), std::size_t{21 * 16 - 11 * 6});  // hatched, not filled
}
