/*
 * Tests KvImage operations: images derived from another (cuts, grey-level tables, quarter turns),
 * in-place changes (look-up tables, mirrors, half turns, across each vector build), painting
 * (circles, discs, masks, flood fill) and Equal. Images come from MakeImage or Blank with known
 * pixels and origins. Results are read through Pixels or Painted in image coordinates, so origins
 * count. Padding bytes of 0xEE, where checked, show which operations touch row padding.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "services/image/kvimage.h"
#include "services/image/tests/kvimage_support.h"
#include "services/kernel/exception.h"
#include "services/platform/cpu.h"

using namespace kvtest;

namespace {

// The pixels of a grey image as rows of characters, '#' where the byte is v, '.' elsewhere.
std::vector<std::string> Painted(const KvImage& image, int v) {
    // Reads each pixel through GetPixel at the origin plus the offset, since GetPixel takes image
    // coordinates.
    std::vector<std::string> rows;
    for (int y = 0; y < image.Height(); ++y) {
        std::string row;
        for (int x = 0; x < image.Width(); ++x) {
            row +=
                image.GetPixel(image.GetOrigenX() + x, image.GetOrigenY() + y, 0) == v ? '#' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

// Every byte is v. The count w x h x c is computed in size_t so the product does not overflow int.
ImagePtr Blank(int w, int h, int c, int v = 0, int ox = 0, int oy = 0) {
    return MakeImage(w, h, c, std::vector<int>(static_cast<std::size_t>(w) * h * c, v), ox, oy);
}

TEST(KvImageDerived, CutIsANewImageAtTheOrigin) {
    // The image sits at origin (10, 20). Cut's corners are image coordinates with the second
    // corner left out: (11,20)-(13,22) keeps columns 11 and 12 of both rows, which are pixels 2 3
    // 5 6.
    ImagePtr image = MakeImage(3, 2, 1, {1, 2, 3, 4, 5, 6}, 10, 20);
    ImagePtr cut(image->Cut(11, 20, 13, 22));
    EXPECT_STREQ(cut->GetName(), "CUT");
    EXPECT_EQ(cut->GetOrigenX(), 0);
    EXPECT_EQ(cut->GetOrigenY(), 0);
    EXPECT_EQ(Pixels(*cut), (std::vector<int>{2, 3, 5, 6}));
    // Cutting the second pixel of a colour row keeps all three of its bytes.
    ImagePtr colour_cut(MakeImage(2, 1, 3, {1, 2, 3, 4, 5, 6})->Cut(1, 0, 2, 1));
    EXPECT_EQ(Pixels(*colour_cut), (std::vector<int>{4, 5, 6}));
}

TEST(KvImageDerived, GreyLevelTables) {
    ImagePtr image = MakeImage(4, 1, 1, {0, 128, 200, 255}, 2, 3, "g");
    // A gamma of 1 leaves the pixels, the name and the origin unchanged.
    ImagePtr same(image->GammaCorrection(1.0));
    EXPECT_TRUE(same->Equal(image.get()));
    EXPECT_STREQ(same->GetName(), "g");
    // Gamma 2 gives 255 x (v/255)^2, rounded: 128 gives 64.25, so 64, and 200 gives 156.9, so 157.
    // The origin carries over.
    ImagePtr squared(image->GammaCorrection(2.0));
    EXPECT_EQ(Pixels(*squared), (std::vector<int>{0, 64, 157, 255}));
    EXPECT_EQ(squared->GetOrigenX(), 2);

    // With contrast 0 every value maps to 128.
    ImagePtr flat(image->BrightContrast(128, 0.0));
    EXPECT_EQ(Pixels(*flat), (std::vector<int>{128, 128, 128, 128}));
    // The sigmoid: 128 at the brightness, steeper with the contrast.
    ImagePtr curve(image->BrightContrast(200, 0.05));
    // The values fit 255 / (1 + e^(-0.05 x (v - 200))), rounded. For 128 that is 255 / (1 +
    // e^3.6), about 6.8, so 7. For 255 it is about 239.7, so 240.
    EXPECT_EQ(Pixels(*curve), (std::vector<int>{0, 7, 128, 240}));
}

TEST(KvImageDerived, QuarterTurns) {
    // 3 x 2, colour, origin (1, 2): pixel bytes (n, n+100, n+200).
    std::vector<int> values;
    // Channel k of pixel n holds n + 40k, so every byte differs.
    for (int n : {1, 2, 3, 4, 5, 6})
        for (int k = 0; k < 3; ++k) values.push_back(n + 40 * k);
    ImagePtr image = MakeImage(3, 2, 3, values, 1, 2, "t");
    ImagePtr right(image->RotateRight());
    EXPECT_EQ(right->Width(), 2);
    EXPECT_EQ(right->Height(), 3);
    // Width and height swap, and so do the origin's coordinates: (1, 2) becomes (2, 1).
    EXPECT_EQ(right->GetOrigenX(), 2);
    EXPECT_EQ(right->GetOrigenY(), 1);
    EXPECT_STREQ(right->GetName(), "t");
    // Top-right pixel of the turned image is the source's top-left.
    std::vector<int> first;
    // Each turned row reads a source column from bottom to top. Column 0 has 1 above 4, so the
    // first turned row is 4, 1.
    for (int n : {4, 1, 5, 2, 6, 3})
        for (int k = 0; k < 3; ++k) first.push_back(n + 40 * k);
    EXPECT_EQ(Pixels(*right), first);
    EXPECT_EQ(right->GetRaster()[6], 0);  // padding of the 6-byte rows
    // RotateLeft undoes RotateRight, origin included.
    ImagePtr back(right->RotateLeft());
    EXPECT_EQ(Pixels(*back), values);
    EXPECT_EQ(back->GetOrigenX(), 1);
    EXPECT_EQ(back->GetOrigenY(), 2);

    // Grey, non-square, against the coordinate rule (x, y) -> (H-1-y, x) and its inverse.
    std::vector<int> grey;
    for (int i = 0; i < 7 * 5; ++i) grey.push_back(i);
    ImagePtr g = MakeImage(7, 5, 1, grey);
    ImagePtr gr(g->RotateRight());
    ImagePtr gl(g->RotateLeft());
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            // gr is 5 wide, so (x, y) lands at (4 - y, x). gl puts the same pixel at (y, 6 - x).
            EXPECT_EQ(gr->GetPixel(5 - 1 - y, x, 0), g->GetPixel(x, y, 0));
            EXPECT_EQ(gl->GetPixel(y, 7 - 1 - x, 0), g->GetPixel(x, y, 0));
        }
    }
    // CopyRotateRight leaves the destination's padding alone.
    std::vector<std::uint8_t> raster(gr->GetRasterSize(), 0xAA);
    g->CopyRotateRight(raster.data());
    EXPECT_EQ(raster[5], 0xAA);
    EXPECT_EQ(raster[0], gr->GetRaster()[0]);
}

TEST(KvImageInPlace, LookUpTablesTouchEveryRasterByte) {
    ImagePtr image = MakeImage(3, 1, 1, {1, 2, 3});
    std::uint8_t table[256];
    // The table inverts each value: v becomes 255 - v.
    for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(255 - i);
    image->ApplyLUT(table);
    EXPECT_EQ(Pixels(*image), (std::vector<int>{254, 253, 252}));
    EXPECT_EQ(image->GetRaster()[3], 0x11);  // padding 0xEE too
}

TEST(KvImageInPlace, MirrorsAndHalfTurn) {
    ImagePtr colour = MakeImage(3, 1, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    colour->FlipX();
    // FlipX moves whole pixels, and the three bytes of each keep their order.
    EXPECT_EQ(Pixels(*colour), (std::vector<int>{7, 8, 9, 4, 5, 6, 1, 2, 3}));
    const std::vector<int> grid = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ImagePtr grey = MakeImage(3, 3, 1, grid);
    grey->FlipY();
    EXPECT_EQ(Pixels(*grey), (std::vector<int>{7, 8, 9, 4, 5, 6, 1, 2, 3}));
    grey = MakeImage(3, 3, 1, grid);
    grey->Rotate180();  // the middle row is reversed too
    EXPECT_EQ(Pixels(*grey), (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
    grey->Rotate180();
    EXPECT_EQ(Pixels(*grey), grid);
    ImagePtr two = MakeImage(2, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    two->Rotate180();
    // Whole pixels are reversed across the image, and each keeps its byte order.
    EXPECT_EQ(Pixels(*two), (std::vector<int>{10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3}));
    EXPECT_EQ(two->GetRaster()[6], 0xEE);  // padding stays padding
}

// Widths around the vector blocks (16 and 32 pixels, 64 bytes) against the coordinate rules, on
// each build of the row loops (the processor's widest, x86-64-v3, baseline).
TEST(KvImageInPlace, MirrorsAndLookUpsOfWideRows) {
    std::uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // Saves the cap so it can be put back after the loop.
    const detail::VectorBuild before = detail::VectorBuildCap();
    for (const detail::VectorBuild build :
         {detail::VectorBuild::Widest, detail::VectorBuild::Wide, detail::VectorBuild::Baseline}) {
        // Each pass limits the row loops to one build. Widths 15 to 100 for 1 and 3 channels
        // straddle the 16, 32 and 64 byte blocks, so the bytes left after the last full block are
        // tested too.
        detail::CapVectorBuild(build);
        for (int c : {1, 3}) {
            for (int w : {15, 16, 17, 31, 32, 33, 63, 64, 65, 100}) {
                const int h = 3;
                std::vector<int> values;
                // Using (i x 37 + 11) mod 256 varies the bytes, so a misplaced byte is caught.
                for (int i = 0; i < w * h * c; ++i) values.push_back((i * 37 + 11) % 256);
                const ImagePtr source = MakeImage(w, h, c, values);
                // Each operation runs on its own copy of the source, so all three start from the
                // same pixels.
                KvImage flipped(*source), turned(*source), looked(*source);
                flipped.FlipX();
                turned.Rotate180();
                looked.ApplyLUT(table);
                const std::string at = "build " + std::to_string(static_cast<int>(build)) +
                                       " width " + std::to_string(w) + " channels " +
                                       std::to_string(c);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        for (int k = 0; k < c; ++k) {
                            const int v = source->GetPixel(x, y, k);
                            ASSERT_EQ(flipped.GetPixel(w - 1 - x, y, k), v) << at;
                            ASSERT_EQ(turned.GetPixel(w - 1 - x, h - 1 - y, k), v) << at;
                            ASSERT_EQ(looked.GetPixel(x, y, k), table[v]) << at;
                        }
            }
        }
    }
    // Puts the cap back so later tests run on the build they started with.
    detail::CapVectorBuild(before);
}

TEST(KvImagePainting, CirclesAndDiscs) {
    // The centre (13, 13) in an image at origin (10, 10) is local (3, 3). Radius 0 paints just the
    // centre, and discs include their inside.
    const struct {
        int r;
        bool filled;
        std::vector<std::string> painted;
    } cases[] = {
        {0, false, {".......", ".......", ".......", "...#...", ".......", ".......", "......."}},
        {1, false, {".......", ".......", "...#...", "..#.#..", "...#...", ".......", "......."}},
        {3, false, {"..###..", ".#...#.", "#.....#", "#.....#", "#.....#", ".#...#.", "..###.."}},
        {0, true, {".......", ".......", ".......", "...#...", ".......", ".......", "......."}},
        {2, true, {".......", "..###..", ".#####.", ".#####.", ".#####.", "..###..", "......."}},
    };
    ImagePtr image;
    for (const auto& c : cases) {
        image = Blank(7, 7, 1, 0, 10, 10);
        if (c.filled) {
            // The fourth argument is the channel and the fifth the value.
            image->DrawFilledCircle(13, 13, c.r, 0, 9);
        } else {
            image->DrawCircle(13, 13, c.r, 0, 9);
        }
        EXPECT_EQ(Painted(*image, 9), c.painted) << c.r << (c.filled ? " filled" : "");
    }
    // Partly outside: only the inside is painted, nothing is raised.
    image = Blank(4, 4, 1);
    // A disc centred on the corner paints only the quarter inside the image, and nothing throws.
    image->DrawFilledCircle(0, 0, 2, 0, 9);
    EXPECT_EQ(Painted(*image, 9), (std::vector<std::string>{"###.", "###.", "##..", "...."}));
    image = Blank(4, 4, 1);
    // The circle of radius 101 centred at x = -100 passes near x = 1 on rows 0 to 3, a nearly
    // straight arc.
    image->DrawCircle(-100, 3, 101, 0, 5);
    EXPECT_EQ(Painted(*image, 5), (std::vector<std::string>{".#..", ".#..", ".#..", ".#.."}));

    ImagePtr colour = Blank(3, 3, 3);
    // RGB(10, 20, 30) puts 30 in channel 0 and 10 in channel 2. The circle of radius 0 then
    // repaints only the centre.
    colour->DrawFilledCircle(1, 1, 1, RGB(10, 20, 30));
    colour->DrawCircle(1, 1, 0, RGB(1, 2, 3));
    EXPECT_EQ(Pixels(*colour), (std::vector<int>{0,  0,  0,  30, 20, 10, 0,  0,  0,   //
                                                 30, 20, 10, 3,  2,  1,  30, 20, 10,  //
                                                 0,  0,  0,  30, 20, 10, 0,  0,  0}));
    // Given a channel, a disc paints that channel alone.
    colour->DrawFilledCircle(1, 1, 0, 1, 77);
    EXPECT_EQ(colour->GetPixel(1, 1, 1), 77);
}

TEST(KvImagePainting, RefusalsComeBeforeAnyPixel) {
    ImagePtr grey = Blank(3, 3, 1);
    ImagePtr colour = Blank(3, 3, 3);
    // The channel is checked before the radius. A channel outside the image, or an RGB colour on a
    // grey image, fails first; only then does a negative radius. The closing pixel checks show
    // that no call painted anything before throwing.
    const struct {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { grey->DrawCircle(1, 1, -1, 1, 5); }, "KvImage::DrawCircle: Out of channel range"},
        {[&] { grey->DrawCircle(1, 1, 1, RGB(1, 1, 1)); },
         "KvImage::DrawCircle: Out of channel range"},
        {[&] { colour->DrawCircle(1, 1, -1, 2, 5); }, "KvImage::DrawCircle: Radius less than zero"},
        {[&] { colour->DrawCircle(1, 1, -1, RGB(1, 1, 1)); },
         "KvImage::DrawCircle: Radius less than zero"},
        {[&] { colour->DrawFilledCircle(1, 1, 1, 3, 5); },
         "KvImage::DrawFilledCircle: Out of channel range"},
        {[&] { grey->DrawFilledCircle(1, 1, -1, RGB(1, 1, 1)); },
         "KvImage::DrawFilledCircle: Out of channel range"},
        {[&] { grey->DrawFilledCircle(1, 1, 1, colour.get(), RGB(1, 1, 1), 0.5); },
         "KvImage::DrawFilledCircle: Out of channel range"},
        {[&] { grey->DrawFilledCircle(1, 1, -2, 0, 5); },
         "KvImage::DrawFilledCircle: Radius less than zero"},
        {[&] { colour->DrawFilledCircle(1, 1, -2, colour.get(), RGB(1, 1, 1), 0.5); },
         "KvImage::DrawFilledCircle: Radius less than zero"},
        {[&] { grey->EraseFilledCircle(1, 1, -1, colour.get()); },
         "KvImage::EraseFilledCircle: Radius less than zero"},
    };
    for (const auto& c : cases) EXPECT_EQ(ThrownMessage(c.call), c.message);
    EXPECT_EQ(Pixels(*grey), std::vector<int>(9, 0));
    EXPECT_EQ(Pixels(*colour), std::vector<int>(27, 0));
}

TEST(KvImagePainting, TranslucentDiscsAndErasingReadTheSourceAtTheSameCoordinates) {
    ImagePtr image = Blank(3, 1, 3, 0, 0, 0);
    ImagePtr src = Blank(2, 1, 3, 200, 1, 0);  // covers x = 1 and 2 only
    image->DrawFilledCircle(1, 0, 1, src.get(), RGB(0, 100, 40), 0.25);
    // x = 0 lies outside src and is left alone; the others are 200·0.25 + component·0.75.
    EXPECT_EQ(Pixels(*image), (std::vector<int>{0, 0, 0, 80, 125, 50, 80, 125, 50}));
    // With alpha 0 the source drops out and the colour is painted as is.
    image->DrawFilledCircle(1, 0, 1, src.get(), RGB(1, 2, 3), 0.0);
    EXPECT_EQ(Pixels(*image), (std::vector<int>{0, 0, 0, 3, 2, 1, 3, 2, 1}));
    // Erasing copies the source's pixels into the disc.
    image->EraseFilledCircle(1, 0, 1, src.get());
    EXPECT_EQ(Pixels(*image), (std::vector<int>{0, 0, 0, 200, 200, 200, 200, 200, 200}));
    ImagePtr grey = Blank(3, 1, 1, 9);
    // The grey image takes 200 from the colour source at x = 1 and 2. At x = 0 it keeps 9, since
    // that point lies outside the source.
    grey->EraseFilledCircle(0, 0, 5, src.get());
    EXPECT_EQ(Pixels(*grey), (std::vector<int>{9, 200, 200}));
}

TEST(KvImagePainting, Masks) {
    ImagePtr image = Blank(2, 1, 3, 255);
    ImagePtr mask = MakeImage(2, 1, 1, {0, 1});
    // Where the mask is nonzero, the pixel becomes half image and half colour, truncated. Channel
    // 0 gets 255 x 0.5 + 0 x 0.5 = 127.5, so 127, and channel 2 stays 255.
    image->DrawMask(mask.get(), RGB(255, 0, 0), 0.5);
    EXPECT_EQ(Pixels(*image), (std::vector<int>{255, 255, 255, 127, 127, 255}));
    // Without an alpha the colour replaces the masked pixel outright.
    image->DrawMask(mask.get(), RGB(1, 2, 3));
    EXPECT_EQ(Pixels(*image), (std::vector<int>{255, 255, 255, 3, 2, 1}));

    // The checks, in their order: the mask's channels, the image's, then the sizes.
    ImagePtr colour_mask = Blank(5, 5, 3);
    ImagePtr grey = Blank(2, 1, 1);
    // Same width and height but at origin (1, 0), which also counts as a different size.
    ImagePtr moved = MakeImage(2, 1, 1, {1, 1}, 1, 0);
    ImagePtr taller = Blank(2, 2, 1, 1);
    const struct {
        KvImage* target;
        KvImage* mask;
        const char* message;
    } cases[] = {
        {image.get(), colour_mask.get(), "KvImage::DrawMask: mask image isn't monochrome image"},
        {grey.get(), taller.get(), "KvImage::DrawMask: image isn't color image"},
        {image.get(), moved.get(), "KvImage::DrawMask: mask and image has different sizes"},
        {image.get(), taller.get(), "KvImage::DrawMask: mask and image has different sizes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ThrownMessage([&] { c.target->DrawMask(c.mask, RGB(9, 9, 9)); }), c.message);
        // Both forms of DrawMask run the same checks, and neither changes the image when it
        // throws.
        EXPECT_EQ(ThrownMessage([&] { c.target->DrawMask(c.mask, RGB(9, 9, 9), 0.5); }), c.message);
    }
    EXPECT_EQ(Pixels(*image), (std::vector<int>{255, 255, 255, 3, 2, 1}));
}

TEST(KvImagePainting, FloodFill) {
    // 1s in two regions that touch only diagonally; the fill from the first stays in it.
    ImagePtr image = MakeImage(5, 4, 1, {1, 1, 0, 1, 1,  //
                                         1, 1, 0, 1, 1,  //
                                         0, 0, 1, 0, 0,  //
                                         1, 1, 0, 1, 1},
                               2, 2);
    ImagePtr unchanged(new KvImage(*image));
    // Fill takes image coordinates. The origin is (2, 2), so (1, 1) lies outside and nothing
    // changes.
    image->Fill(1, 1, 7);  // outside
    image->Fill(2, 2, 1);  // the seed already has the value
    EXPECT_TRUE(image->Equal(unchanged.get()));
    // The seed (3, 3) is local (1, 1), with value 1. The fill spreads only through the four side
    // neighbours, so the centre 1, which touches only diagonally, keeps its value.
    image->Fill(3, 3, 0x107);                                   // the low byte is filled
    EXPECT_EQ(Pixels(*image), (std::vector<int>{7, 7, 0, 1, 1,  //
                                                7, 7, 0, 1, 1,  //
                                                0, 0, 1, 0, 0,  //
                                                1, 1, 0, 1, 1}));
    // Only channel 0 of a colour image.
    ImagePtr colour = Blank(2, 1, 3, 4);
    // Only channel 0 is read and written; channels 1 and 2 keep 4.
    colour->Fill(1, 0, 5);
    EXPECT_EQ(Pixels(*colour), (std::vector<int>{5, 4, 4, 5, 4, 4}));
    // A large region needs no deep recursion.
    ImagePtr big = Blank(1500, 1500, 1, 0);
    // All 2.25 million pixels are connected, and the fill reaches both far corners.
    big->Fill(700, 700, 1);
    EXPECT_EQ(big->GetPixel(0, 0, 0), 1);
    EXPECT_EQ(big->GetPixel(1499, 1499, 0), 1);
}

TEST(KvImagePainting, EqualComparesOriginSizeAndPixelsOnly) {
    // The names differ, which Equal ignores.
    ImagePtr a = MakeImage(3, 1, 1, {1, 2, 3}, 0, 0, "a");
    ImagePtr b = MakeImage(3, 1, 1, {1, 2, 3}, 0, 0, "b");
    b->GetRaster()[3] = 0;  // padding differs
    EXPECT_TRUE(a->Equal(b.get()));
    b->SetOrigen(1, 0);
    EXPECT_FALSE(a->Equal(b.get()));
    b->SetOrigen(0, 0);
    b->SetPixel(2, 0, 0, 4);
    EXPECT_FALSE(a->Equal(b.get()));
    // A different size and channel count make the images unequal.
    EXPECT_FALSE(a->Equal(MakeImage(1, 1, 3, {1, 2, 3}).get()));
    // A null image compares unequal.
    EXPECT_FALSE(a->Equal(nullptr));
}

}  // namespace
