/*
 * Tests KvImage against literal pixel values: row padding and size limits, bottom-up addressing
 * from an origin, colour writes and blending, deep copies, bitmap headers, cuts into bottom-up and
 * planar rasters, localized bounds errors, and drawing through a device context. Images come from
 * MakeImage, which fills padding with 0xEE so any write or copy that touches padding shows up.
 * RecordingDC stands in for the device context and logs each bitmap call with its arguments,
 * header, palette entry 200 and bits pointer, so the drawing tests check what KvImage hands over
 * without a display.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "services/image/kvimage.h"
#include "services/image/tests/kvimage_support.h"
#include "services/kernel/exception.h"
#include "services/testing/fake_dc.h"

using namespace kvtest;

namespace {

// Each row holds w·c bytes rounded up to a multiple of four: 5 colour pixels are 15 bytes stored
// in 16, 3 grey pixels take 4, and a zero width gives stride and raster size 0.
TEST(KvImage, RowsArePaddedToFourBytes) {
    const struct {
        unsigned w, h, c;
        int stride;
    } cases[] = {{5, 2, 3, 16}, {4, 3, 1, 4}, {1, 1, 1, 4},
                 {3, 2, 1, 4},  {2, 1, 3, 8}, {0, 4, 3, 0}};
    for (const auto& c : cases) {
        KvImage image("a", c.w, c.h, c.c);
        EXPECT_EQ(image.GetLineSize(), c.stride) << c.w << "x" << c.c;
        EXPECT_EQ(image.GetRasterSize(), c.stride * static_cast<int>(c.h));
    }
}

// Each case overflows an int in a dimension, the channel count or the padded product: 46341·46341
// = 2147488281 and 536870912·4 = 2^31 both exceed INT_MAX, and a zero width does not let a height
// of UINT_MAX through.
TEST(KvImage, RastersLargerThanAnIntCanCountAreRefused) {
    const struct {
        unsigned w, h, c;
    } cases[] = {{65536, 65536, 1}, {UINT_MAX, 1, 1},  {1, 1, UINT_MAX},
                 {0, UINT_MAX, 1},  {536870912, 1, 4}, {46341, 46341, 1}};
    for (const auto& c : cases) {
        EXPECT_THROW(KvImage("big", c.w, c.h, c.c), KvExcepOutOfMemory) << c.w << "x" << c.h;
    }
    EXPECT_EQ(ThrownMessage([] { KvImage("big", 70000, 70000, 3); }),
              "KvImage: an image of 70000 x 70000 pixels and 3 channels is too large");
}

TEST(KvImage, PixelsAreAddressedFromTheOriginBottomUp) {
    // Rows of 6 bytes are padded to 8; y = 20 is the top row, stored at offset 8, and y = 21 the
    // bottom row at offset 0.
    ImagePtr image = MakeImage(2, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 10, 20);
    const std::uint8_t* raster = image->GetRaster();
    // The top image row is the last raster row.
    EXPECT_EQ(image->GetPixel(10, 20, 0), raster[8]);
    EXPECT_EQ(raster[8], 1);
    EXPECT_EQ(raster[0], 7);
    EXPECT_EQ(image->GetPixel(11, 21, 2), 12);
    // The bottom row starts at 0, x = 11 is 3 bytes in and channel 2 adds 2, giving offset 5.
    EXPECT_EQ(image->GetPixelAddress(11, 21, 2), raster + 5);
    // One step past each edge in x and y, plus channels 3 and -1; each reads as -1 with no
    // address, and the final Pixels check shows the writes of 99 were dropped.
    for (const auto& [x, y, c] :
         {std::tuple{9, 20, 0}, std::tuple{12, 20, 0}, std::tuple{10, 19, 0}, std::tuple{10, 22, 0},
          std::tuple{10, 20, 3}, std::tuple{10, 20, -1}}) {
        EXPECT_EQ(image->GetPixel(x, y, c), -1) << x << "," << y << "," << c;
        EXPECT_EQ(image->GetPixelAddress(x, y, c), nullptr);
        image->SetPixel(x, y, c, 99);  // nothing happens
    }
    // Coordinates far from the origin do not wrap around into the image.
    EXPECT_EQ(ImagePtr(new KvImage("o", 2, 2, 1, INT_MIN, 0))->GetPixel(INT_MAX, 0, 0), -1);
    EXPECT_EQ(Pixels(*image), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(KvImage, ColoursAndBlending) {
    ImagePtr colour = MakeImage(1, 1, 3, {9, 9, 9});
    // A COLORREF holds red in its low byte, so 0x0000FF is pure red and lands in channel 2.
    colour->SetPixel(0, 0, COLORREF{0x0000FF});
    EXPECT_EQ(Pixels(*colour), (std::vector<int>{0, 0, 255}));  // blue, green, red
    colour->SetPixels(RGB(200, 200, 200));
    // Weight 0.25 keeps a quarter of the old value: blue 50 + 0, green 50 + 75 = 125, red 50 + 30
    // = 80.
    colour->SetPixel(0, 0, RGB(40, 100, 0), 0.25);  // 200·0.25 + component·0.75
    EXPECT_EQ(Pixels(*colour), (std::vector<int>{50, 125, 80}));
    colour->SetPixel(0, 0, RGB(1, 2, 3), 0.0);
    EXPECT_EQ(Pixels(*colour), (std::vector<int>{3, 2, 1}));
    colour->SetPixel(5, 5, RGB(1, 2, 3));  // outside: nothing

    ImagePtr grey = MakeImage(1, 1, 1, {7});
    // On a one-channel image these colour writes need only not throw; the raw channel write after
    // them sets the checked value.
    grey->SetPixel(0, 0, RGB(255, 255, 255));
    grey->SetPixel(0, 0, RGB(255, 255, 255), 0.5);
    grey->SetPixel(0, 0, 0, 0x1234);  // the low byte is stored
    EXPECT_EQ(Pixels(*grey), std::vector<int>{0x34});
}

TEST(KvImage, SetPixelsFillsPixelsButNotPadding) {
    ImagePtr grey = MakeImage(3, 2, 1, {1, 2, 3, 4, 5, 6});
    grey->SetPixels(7);
    EXPECT_EQ(Pixels(*grey), std::vector<int>(6, 7));
    // Byte 3 is the padding of the bottom row (3 pixels in a stride of 4), still 0xEE from
    // MakeImage.
    EXPECT_EQ(grey->GetRaster()[3], 0xEE);
    ImagePtr colour = MakeImage(1, 2, 3, {0, 0, 0, 0, 0, 0});
    // The three values are red, green, blue, stored in reverse as 3, 2, 1.
    colour->SetPixels(1, 2, 3);
    EXPECT_EQ(Pixels(*colour), (std::vector<int>{3, 2, 1, 3, 2, 1}));
    colour->SetPixels(RGB(4, 5, 6));
    EXPECT_EQ(Pixels(*colour), (std::vector<int>{6, 5, 4, 6, 5, 4}));
    EXPECT_EQ(colour->GetRaster()[3], 0xEE);

    // Fill calls must match the channel count; a mismatch throws instead of writing.
    EXPECT_EQ(ThrownMessage([&] { colour->SetPixels(7); }),
              "KvImage::SetPixels: the image is a color image");
    EXPECT_EQ(ThrownMessage([&] { grey->SetPixels(1, 2, 3); }),
              "KvImage::SetPixels: the image is monochrome");
}

TEST(KvImage, GetChannelCopiesOneChannelAndRefusesOthers) {
    ImagePtr image = MakeImage(2, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, -3, 4);
    // Channel 2 is red, the third byte of each pixel; the one-channel copy keeps the source
    // origin.
    ImagePtr red(image->GetChannel(2));
    EXPECT_STREQ(red->GetName(), "Channel");
    EXPECT_EQ(red->GetCha(), 1);
    EXPECT_EQ(red->GetOrigenX(), -3);
    EXPECT_EQ(red->GetOrigenY(), 4);
    EXPECT_EQ(Pixels(*red), (std::vector<int>{3, 6, 9, 12}));
    EXPECT_EQ(ThrownMessage([&] { image->GetChannel(3); }),
              "KvImage::GetChannel: channel 3 out of image");
    EXPECT_EQ(ThrownMessage([&] { image->GetChannel(-1); }),
              "KvImage::GetChannel: channel -1 out of image");
}

TEST(KvImage, CopiesAreDeep) {
    ImagePtr image = MakeImage(2, 1, 1, {1, 2}, 5, 6, "first");
    // The original is changed after copying, so the copy still reading 1, 2 shows it owns its
    // raster, and the differing name pointers show the name buffer is its own too.
    KvImage copy(*image);
    image->SetPixel(5, 6, 0, 9);
    EXPECT_STREQ(copy.GetName(), "first");
    EXPECT_NE(copy.GetName(), image->GetName());
    EXPECT_EQ(Pixels(copy), (std::vector<int>{1, 2}));
    KvImage other("second", 1, 1, 3);
    other = *image;
    EXPECT_TRUE(other.Equal(image.get()));
    EXPECT_STREQ(other.GetName(), "first");
    other = other;  // self-assignment keeps the image
    EXPECT_EQ(Pixels(other), (std::vector<int>{9, 2}));
    // A null name is stored as an empty string.
    EXPECT_STREQ(KvImage(nullptr, 1, 1, 1).GetName(), "");
}

TEST(KvImage, BitmapHeader) {
    BITMAPINFO bmi;
    // Filling with 0x55 first shows which fields Get writes; the colour table is left at 0x55.
    std::memset(&bmi, 0x55, sizeof bmi);
    KvImage(nullptr, 5, 3, 3).Get(bmi);
    const BITMAPINFOHEADER& h = bmi.bmiHeader;
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 5);
    EXPECT_EQ(h.biHeight, 3);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biCompression, BI_RGB);
    EXPECT_EQ(h.biSizeImage, 0u);
    EXPECT_EQ(h.biXPelsPerMeter, 0);
    EXPECT_EQ(h.biYPelsPerMeter, 0);
    // The palette count is 256 even for a 24-bit header.
    EXPECT_EQ(h.biClrUsed, 256u);
    EXPECT_EQ(h.biClrImportant, 256u);
    EXPECT_EQ(bmi.bmiColors[0].rgbBlue, 0x55);  // the colour table is the caller's
    KvImage(nullptr, 5, 3, 1).Get(bmi);
    EXPECT_EQ(bmi.bmiHeader.biBitCount, 8);
}

TEST(KvImage, BmpCutsKeepBottomUpRowsAtTheirOwnStride) {
    ImagePtr image = MakeImage(3, 2, 1, {1, 2, 3, 4, 5, 6}, 10, 20);
    // The whole image as a cut: the raster's bytes but for the padding.
    std::vector<std::uint8_t> whole(8, 0xAA);
    // The far corner is exclusive, so 10..13 by 20..22 is the whole 3 x 2 image; the destination
    // uses its own stride of 4, its padding bytes keep 0xAA, and the bottom row (4, 5, 6) comes
    // first.
    image->CopyToBMPRaster(whole.data(), 10, 20, 13, 22);
    EXPECT_EQ(whole, (std::vector<std::uint8_t>{4, 5, 6, 0xAA, 1, 2, 3, 0xAA}));
    std::vector<std::uint8_t> raw(8);
    // With no bounds the whole raster is copied, padding included, hence 0xEE.
    image->CopyToBMPRaster(raw.data());
    EXPECT_EQ(raw, (std::vector<std::uint8_t>{4, 5, 6, 0xEE, 1, 2, 3, 0xEE}));
    // A colour cut of 2 x 2 has a stride of 8.
    ImagePtr colour = MakeImage(2, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    std::vector<std::uint8_t> cut(16, 0);
    // Columns 1..2 and rows 0..2 make a one-pixel-wide cut: 3 bytes padded to 4, bottom row (10,
    // 11, 12) first, so only 8 of the 16 bytes are written.
    colour->CopyToBMPRaster(cut.data(), 1, 0, 2, 2);
    EXPECT_EQ(cut, (std::vector<std::uint8_t>{10, 11, 12, 0, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(KvImage, CutsOutOfBoundsThrowTheStringTableText) {
    ImagePtr image = MakeImage(3, 2, 1, {1, 2, 3, 4, 5, 6}, 10, 20);
    std::vector<std::uint8_t> dst(64, 0xAA);
    // The bad cuts run one past each edge, or have an empty width (x0 = x1), an empty height (y0 =
    // y1) or reversed x bounds.
    const struct {
        int x0, y0, x1, y1;
    } bad[] = {{10, 20, 14, 22}, {9, 20, 13, 22},  {10, 19, 13, 22}, {10, 20, 13, 23},
               {11, 20, 11, 22}, {10, 21, 13, 21}, {12, 20, 11, 22}};
    // The message comes from the string table in the thread's language, so English is fixed here
    // to compare the exact text, trailing space included.
    ScopedLanguage english(KV_LANG_ENGLISH);
    for (const auto& b : bad) {
        EXPECT_EQ(
            ThrownMessage([&] { image->CopyToBMPRaster(dst.data(), b.x0, b.y0, b.x1, b.y1); }),
            "Cutting coordinates out of image bounds ");
        EXPECT_EQ(ThrownMessage([&] { image->CopyToImRaster(dst.data(), b.x0, b.y0, b.x1, b.y1); }),
                  "Cutting coordinates out of image bounds ");
        EXPECT_EQ(ThrownMessage([&] { image->Cut(b.x0, b.y0, b.x1, b.y1); }),
                  "Cutting coordinates out of image bounds ");
    }
    // No failed copy wrote into the destination before throwing.
    EXPECT_EQ(dst, std::vector<std::uint8_t>(64, 0xAA));
    ScopedLanguage spanish(KV_LANG_SPANISH);
    // With the origin at (10, 20), (0, 0)-(1, 1) lies outside; the Spanish table supplies its own
    // text.
    EXPECT_EQ(ThrownMessage([&] { image->Cut(0, 0, 1, 1); }),
              "Coordenadas de corte fuera de la imagen");
}

TEST(KvImage, ImRastersArePlanarTopFirst) {
    ImagePtr colour = MakeImage(2, 1, 3, {1, 2, 3, 4, 5, 6});
    std::vector<std::uint8_t> planes(6);
    colour->CopyToImRaster(planes.data());
    // Planes run from channel 2 down to channel 0, each top row first with no padding: red 3, 6,
    // green 2, 5, blue 1, 4.
    EXPECT_EQ(planes, (std::vector<std::uint8_t>{3, 6, 2, 5, 1, 4}));
    KvImage back("b", 2, 1, 3);
    std::memset(back.GetRaster(), 0xEE, back.GetRasterSize());
    // Reads the same planar layout back; bytes 6 and 7, the padding of the 8-byte row, come out as
    // 0.
    back.SetImRaster(planes.data());
    EXPECT_EQ(Pixels(back), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(back.GetRaster()[6], 0);  // padding zeroed
    EXPECT_EQ(back.GetRaster()[7], 0);

    ImagePtr grey = MakeImage(3, 2, 1, {1, 2, 3, 4, 5, 6}, 1, 1);
    std::vector<std::uint8_t> rows(6);
    grey->CopyToImRaster(rows.data());
    EXPECT_EQ(rows, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    std::vector<std::uint8_t> cut(2);
    // With origin (1, 1), the cut is the image's second column over both rows, top first.
    grey->CopyToImRaster(cut.data(), 2, 1, 3, 3);
    EXPECT_EQ(cut, (std::vector<std::uint8_t>{2, 5}));
    ImagePtr big =
        MakeImage(3, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
    std::vector<std::uint8_t> cut_planes(6);
    // Top row, pixels 1 and 2 are (4, 5, 6) and (7, 8, 9), giving planes red 6, 9, green 5, 8,
    // blue 4, 7.
    big->CopyToImRaster(cut_planes.data(), 1, 0, 3, 1);  // one row of pixels 1 and 2
    EXPECT_EQ(cut_planes, (std::vector<std::uint8_t>{6, 9, 5, 8, 4, 7}));

    // Other channel counts are not copied.
    KvImage two("2", 1, 1, 2);
    std::vector<std::uint8_t> untouched(4, 0xAA);
    // Two channels match neither the one- nor the three-channel layout; neither copy writes and
    // neither throws.
    two.CopyToImRaster(untouched.data());
    two.CopyToBMPRaster(untouched.data(), 0, 0, 1, 1);
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(4, 0xAA));
}

// A device context that records the bitmaps it is asked to draw (its Call list hides FakeDC's).
class RecordingDC : public FakeDC {
public:
    // One logged call; the bits pointer shows whether the image's own raster was passed, and
    // palette entry 200 which colour table came with it.
    struct Call {
        std::string name;
        std::vector<int> args;
        BITMAPINFOHEADER header;
        RGBQUAD colour200;
        const void* bits;
    };
    std::vector<Call> calls;
    // GetDIBits copies all of this into the caller's buffer, so it must not be larger than that
    // buffer.
    std::vector<std::uint8_t> bitmap;  // what GetDIBits hands out

    int SetStretchBltMode(int mode) override {
        calls.push_back({"SetStretchBltMode", {mode}, {}, {}, nullptr});
        return 0;
    }
    int StretchDIBits(int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs,
                      const void* bits, const BITMAPINFO* bmi, unsigned usage,
                      std::uint32_t rop) override {
        calls.push_back(
            {"StretchDIBits",
             {xd, yd, wd, hd, xs, ys, ws, hs, static_cast<int>(usage), static_cast<int>(rop)},
             bmi->bmiHeader,
             bmi->bmiColors[200],
             bits});
        return hs;
    }
    int SetDIBitsToDevice(int xd, int yd, unsigned w, unsigned h, int xs, int ys, unsigned start,
                          unsigned lines, const void* bits, const BITMAPINFO* bmi,
                          unsigned usage) override {
        calls.push_back(
            {"SetDIBitsToDevice",
             {xd, yd, static_cast<int>(w), static_cast<int>(h), xs, ys, static_cast<int>(start),
              static_cast<int>(lines), static_cast<int>(usage)},
             bmi->bmiHeader,
             bmi->bmiColors[200],
             bits});
        return static_cast<int>(lines);
    }
    int GetDIBits(HBITMAP, unsigned start, unsigned lines, void* bits, BITMAPINFO* bmi,
                  unsigned usage) override {
        calls.push_back(
            {"GetDIBits",
             {static_cast<int>(start), static_cast<int>(lines), static_cast<int>(usage)},
             bmi->bmiHeader,
             {},
             bits});
        std::memcpy(bits, bitmap.data(), bitmap.size());
        return static_cast<int>(lines);
    }
};

TEST(KvImage, DrawingHandsTheRasterToTheDeviceContext) {
    ImagePtr image = MakeImage(4, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    RecordingDC dc;
    // The two numbers after the position are the far corner, so 50, 10 against 10, 20 give width
    // 40 and height -10.
    image->Draw(&dc, 10, 20, 50, 10, HALFTONE);
    // Source corners (1, 0)-(3, 1) become offset 1, 0 with size 2 x 1.
    image->DrawRect(&dc, 0, 0, 8, 4, 1, 0, 3, 1, COLORONCOLOR);
    // Without a far corner the image is drawn unscaled through SetDIBitsToDevice; log entry 4 is
    // not checked.
    image->Draw(&dc, -3, 7, COLORONCOLOR);
    ASSERT_EQ(dc.calls.size(), 6u);
    EXPECT_EQ(dc.calls[0].args, std::vector<int>{HALFTONE});
    EXPECT_EQ(dc.calls[1].name, "StretchDIBits");
    EXPECT_EQ(dc.calls[1].args,
              (std::vector<int>{10, 20, 40, -10, 0, 0, 4, 2, DIB_RGB_COLORS, int{SRCCOPY}}));
    EXPECT_EQ(dc.calls[1].bits, image->GetRaster());
    EXPECT_EQ(dc.calls[1].header.biBitCount, 8);
    EXPECT_EQ(dc.calls[1].header.biHeight, 2);
    // Entry 200 with red and blue both 200 shows a grey ramp palette for one-channel images.
    EXPECT_EQ(dc.calls[1].colour200.rgbRed, 200);  // the grey table
    EXPECT_EQ(dc.calls[1].colour200.rgbBlue, 200);
    EXPECT_EQ(dc.calls[2].args, std::vector<int>{COLORONCOLOR});
    EXPECT_EQ(dc.calls[3].args,
              (std::vector<int>{0, 0, 8, 4, 1, 0, 2, 1, DIB_RGB_COLORS, int{SRCCOPY}}));
    EXPECT_EQ(dc.calls[5].name, "SetDIBitsToDevice");
    EXPECT_EQ(dc.calls[5].args, (std::vector<int>{-3, 7, 4, 2, 0, 0, 0, 2, DIB_RGB_COLORS}));
}

TEST(KvImage, DrawExTruncatesItsSizesAndDoesNotCentre) {
    const struct {
        int w, h;
        int left, top, right, bottom;
        bool keepAspect;
        double maxZoom;
        std::vector<int> dest;
    } cases[] = {
        {100, 50, 0, 0, 400, 400, true, 3, {0, 0, 300, 150}},
        {100, 50, 0, 0, 400, 400, true, 0, {0, 0, 400, 200}},
        {100, 50, 0, 0, 400, 400, false, 0, {0, 0, 400, 400}},
        {100, 50, 5, 5, 405, 405, false, 3, {5, 5, 300, 150}},
        // 4·1.3 - 10 = -4.8 truncates toward zero to -4: 6 pixels, where flooring gives 5.
        {4, 2, -10, 0, 100, 100, false, 1.3, {-10, 0, 6, 2}},
    };
    // Each axis scales by destination size over image size, capped by maxZoom unless it is 0, and
    // when the aspect is kept the smaller ratio serves both; the result sits at the top-left
    // corner. For 100 x 50 in 400 x 400: ratio 4 capped at 3 gives 300 x 150, uncapped 400 x 200,
    // without aspect 400 x 400.
    for (const auto& c : cases) {
        KvImage image("x", c.w, c.h, 3);
        RecordingDC dc;
        image.DrawEx(&dc, c.left, c.top, c.right, c.bottom, c.keepAspect, c.maxZoom, 3);
        ASSERT_EQ(dc.calls.size(), 2u);
        EXPECT_EQ(std::vector<int>(dc.calls[1].args.begin(), dc.calls[1].args.begin() + 4), c.dest);
        // The source is always the whole image.
        EXPECT_EQ(dc.calls[1].args[6], c.w);
        EXPECT_EQ(dc.calls[1].args[7], c.h);
    }
}

TEST(KvImage, SetReadsTheBitmapInTheImagesOwnFormat) {
    KvImage image("s", 2, 2, 3);
    RecordingDC dc;
    // 16 bytes fill a 2 x 2 colour raster: two rows of 6 bytes, each padded to 8.
    dc.bitmap.assign(16, 0);
    for (int i = 0; i < 16; ++i) dc.bitmap[i] = static_cast<std::uint8_t>(i);
    // The recording context ignores the bitmap handle, so none is needed.
    image.Set(&dc, nullptr);
    ASSERT_EQ(dc.calls.size(), 1u);
    // Both image lines are requested, with a 24-bit header of positive height that matches the
    // image's bottom-up layout.
    EXPECT_EQ(dc.calls[0].args, (std::vector<int>{0, 2, DIB_RGB_COLORS}));
    EXPECT_EQ(dc.calls[0].header.biBitCount, 24);
    EXPECT_EQ(dc.calls[0].header.biHeight, 2);
    // Bytes 0..5 fill the bottom row and 8..13 the top, so the top-first readout starts at 8;
    // bytes 6, 7, 14 and 15 are padding.
    EXPECT_EQ(Pixels(image), (std::vector<int>{8, 9, 10, 11, 12, 13, 0, 1, 2, 3, 4, 5}));
}

}  // namespace
