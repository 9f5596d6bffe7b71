/*
 * Tests the bitmap conversions against hand-built blocks. Dib assembles a header, a colour table
 * filled with a marker byte and the rows as given. FormatOf reads back the format the conversion
 * is told to expect, so each case is checked against its own shape. Output buffers are prefilled
 * with a marker and are larger than needed, so the tests also show that nothing is written beyond
 * the expected bytes, and that nothing at all is written for refused bitmaps.
 */
#include "plugins/grabber-vfw/dib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using detail::DibFormat;

constexpr std::uint8_t kTableFill = 0xCC;  // colour-table bytes: never expected in the output
constexpr std::uint8_t kPad = 0xEE;        // row padding: never expected in the output
constexpr std::uint8_t kUntouched = 0x5A;

// A bitmap block: header, `colours` table entries of kTableFill, then the rows as given.
std::vector<std::uint8_t> Dib(std::int32_t width, std::int32_t height, int bits,
                              const std::vector<std::uint8_t>& rows, std::uint32_t clrUsed = 0,
                              std::size_t colours = 0, std::uint32_t compression = BI_RGB) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<std::uint16_t>(bits);
    h.biCompression = compression;
    // Set to the size of the given rows, though the conversions never read this field.
    h.biSizeImage = static_cast<std::uint32_t>(rows.size());
    h.biClrUsed = clrUsed;
    // Each table entry takes 4 bytes, so 256 entries put the rows at 40 + 1024 = 1064.
    const std::size_t offset = sizeof h + 4 * colours;
    std::vector<std::uint8_t> dib(offset + rows.size(), kTableFill);
    std::memcpy(dib.data(), &h, sizeof h);
    std::copy(rows.begin(), rows.end(), dib.begin() + static_cast<std::ptrdiff_t>(offset));
    return dib;
}

DibFormat FormatOf(const std::vector<std::uint8_t>& dib) {
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib.data(), sizeof h);
    return detail::DibFormatOf(h);
}

// 24 bits, 4 x 2: bitmap row r, pixel x stores blue 10+30r+x, green 20+30r+x, red 30+30r+x.
const std::vector<std::uint8_t> kRows4x2 = {10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33,  //
                                            40, 50, 60, 41, 51, 61, 42, 52, 62, 43, 53, 63};

struct PlanesCase {
    const char* name;
    std::vector<std::uint8_t> dib;
    std::vector<std::uint8_t> planes;
};

TEST(DibToPlanes, OrientationBitCountPaddingAndColourTable) {
    // Bottom-up example: output row 0 is bitmap row 1, so its red bytes 60 to 63 come first, then
    // row 0's reds 30 to 33.
    const PlanesCase cases[] = {
        // Bottom-up: the last bitmap row is output row 0, planes red, green, blue.
        {"24 bits bottom-up", Dib(4, 2, 24, kRows4x2), {60, 61, 62, 63, 30, 31, 32, 33,
                                                        50, 51, 52, 53, 20, 21, 22, 23,
                                                        40, 41, 42, 43, 10, 11, 12, 13}},
        // Top-down: rows in order, planes blue, green, red.
        {"24 bits top-down", Dib(4, -2, 24, kRows4x2), {10, 11, 12, 13, 40, 41, 42, 43,
                                                        20, 21, 22, 23, 50, 51, 52, 53,
                                                        30, 31, 32, 33, 60, 61, 62, 63}},
        // One pixel is 3 bytes, padded to 4.
        {"24 bits padded", Dib(1, 2, 24, {1, 2, 3, kPad, 4, 5, 6, kPad}), {6, 3, 5, 2, 4, 1}},
        // Width 5: three padding bytes per row; colour count 0 means 256 table entries.
        {"8 bits, full table",
         Dib(5, 2, 8, {1, 2, 3, 4, 5, kPad, kPad, kPad, 6, 7, 8, 9, 10, kPad, kPad, kPad}, 0, 256),
         {6, 7, 8, 9, 10, 1, 2, 3, 4, 5}},
        {"8 bits, two colours, top-down",
         Dib(5, -2, 8, {1, 2, 3, 4, 5, kPad, kPad, kPad, 6, 7, 8, 9, 10, kPad, kPad, kPad}, 2, 2),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const PlanesCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Four spare bytes after the expected planes must stay kUntouched, showing that the
        // conversion writes exactly channels x width x rows bytes.
        std::vector<std::uint8_t> out(c.planes.size() + 4, kUntouched);
        EXPECT_EQ(detail::DibToPlanes(c.dib.data(), c.dib.size(), FormatOf(c.dib), out.data()),
                  nullptr);
        EXPECT_EQ(std::vector(out.begin(), out.end() - 4), c.planes);
        EXPECT_EQ(std::vector(out.end() - 4, out.end()), std::vector<std::uint8_t>(4, kUntouched));
    }
}

TEST(DibToPlanes, RefusesBitmapsItCannotConvertAndWritesNothing) {
    const std::vector<std::uint8_t> good = Dib(4, 2, 24, kRows4x2);
    const DibFormat format = FormatOf(good);
    const std::vector<std::uint8_t> truncated(good.begin(), good.end() - 1);
    std::vector<std::uint8_t> hugeTable = good;
    // Bytes 32 to 35 hold biClrUsed; 0xFFFFFFFF entries of 4 bytes each push the bits far past the
    // block.
    hugeTable[32] = hugeTable[33] = hugeTable[34] = hugeTable[35] = 0xFF;  // biClrUsed
    std::vector<std::uint8_t> bigHeader = good;
    // biSize 40 is 0x28 in byte 0 of the little-endian field; 0x10 in byte 1 makes it 0x1028.
    bigHeader[1] = 0x10;  // biSize 4136, beyond the block
    // All cases are checked against good's format (4 x 2, 24 bits, bottom-up): the first four
    // reach the format comparison, compressed and 16 bits fail the encoding check, and the last
    // four fail Locate's bounds checks.
    const struct {
        const char* name;
        std::vector<std::uint8_t> dib;
    } cases[] = {
        {"wider", Dib(5, 2, 24, std::vector<std::uint8_t>(32))},
        {"more rows", Dib(4, 3, 24, std::vector<std::uint8_t>(36))},
        {"other orientation", Dib(4, -2, 24, kRows4x2)},
        {"other bit count", Dib(4, 2, 8, std::vector<std::uint8_t>(8), 1, 1)},
        {"compressed", Dib(4, 2, 24, kRows4x2, 0, 0, 1)},
        {"16 bits", Dib(4, 2, 16, std::vector<std::uint8_t>(16))},
        {"rows cut short", truncated},
        {"colour count past the block", hugeTable},
        {"header size past the block", bigHeader},
        {"shorter than a header", std::vector<std::uint8_t>(good.begin(), good.begin() + 39)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 64 bytes is more than the 24 that a 4 x 2 x 3 conversion would write, so any partial
        // write shows up.
        std::vector<std::uint8_t> out(64, kUntouched);
        EXPECT_NE(detail::DibToPlanes(c.dib.data(), c.dib.size(), format, out.data()), nullptr);
        EXPECT_EQ(out, std::vector<std::uint8_t>(64, kUntouched));
    }
}

TEST(DibCopyBits, CopiesTheRowsAsStoredAndNoMoreThanTheBitmapHolds) {
    const std::vector<std::uint8_t> rows = {1, 2, 3, 4, 5,  kPad, kPad, kPad,
                                            6, 7, 8, 9, 10, kPad, kPad, kPad};
    std::vector<std::uint8_t> dib = Dib(5, 2, 8, rows, 0, 256);
    // Byte 20 is the low byte of biSizeImage; DibCopyBits sizes the copy from stride x rows = 8 x
    // 2 = 16, so this field changes nothing.
    dib[20] = 0xFF;  // biSizeImage claims 255 bytes more than the rows
    std::vector<std::uint8_t> out(64, kUntouched);
    ASSERT_EQ(detail::DibCopyBits(dib.data(), dib.size(), FormatOf(dib), out.data()), nullptr);
    EXPECT_EQ(std::vector(out.begin(), out.begin() + 16), rows);
    // The 48 bytes past the 16 copied stay untouched, so the copy ends at the last padded row.
    EXPECT_EQ(std::vector(out.begin() + 16, out.end()), std::vector<std::uint8_t>(48, kUntouched));

    // A compressed bitmap, or one that is not the grabber's format, is not copied.
    const std::vector<std::uint8_t> rle = Dib(5, 2, 8, rows, 0, 256, 1);
    // Top-down differs from the bottom-up format passed in, so this bitmap is refused.
    const std::vector<std::uint8_t> other = Dib(5, -2, 8, rows, 0, 256);
    for (const auto* refused : {&rle, &other}) {
        std::vector<std::uint8_t> untouched(64, kUntouched);
        EXPECT_NE(
            detail::DibCopyBits(refused->data(), refused->size(), FormatOf(dib), untouched.data()),
            nullptr);
        EXPECT_EQ(untouched, std::vector<std::uint8_t>(64, kUntouched));
    }
}

}  // namespace
