/*
 * Checks the BMP writer and reader through the bytes of their files. The header fields are read at
 * their standard offsets: 2 size, 10 data offset, 18 and 22 width and height, 28 bits, 30
 * compression, 34 image size, 46 colours used. The tests cover rows padded to four bytes, grey
 * files with a 256-entry palette, bottom-up and top-down row order, and one-bit rows. Files are
 * written into a TempDir, read with ReadAll, patched with PutInt32At and rewritten with WriteAll,
 * so one altered field provokes each refusal message. Read images start at the origin.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "imaging/core/file_bmp.h"
#include "imaging/core/tests/file_test_support.h"

using namespace filetest;

namespace {

TEST(QelBMP, HeaderSizesOfGreyAndColourFiles) {
    TempDir dir;
    struct Case {
        int channels;
        std::int32_t offset, stride, size;
        int bits;
    } cases[] = {{1, 1078, 8, 1094, 8}, {3, 54, 16, 86, 24}};
    for (const Case& c : cases) {
        const std::string path = dir / "a.bmp";
        QelWriteBMP(Pattern<QelByte>(5, 2, c.channels), path.c_str());
        const std::string bytes = ReadAll(path);
        ASSERT_EQ(bytes.size(), static_cast<std::size_t>(c.size));
        EXPECT_EQ(bytes.substr(0, 2), "BM");
        EXPECT_EQ(Int32At(bytes, 2), c.size);
        EXPECT_EQ(Int32At(bytes, 10), c.offset);
        EXPECT_EQ(Int32At(bytes, 18), 5);
        EXPECT_EQ(Int32At(bytes, 22), 2);
        EXPECT_EQ(bytes[28], c.bits);
        EXPECT_EQ(Int32At(bytes, 34), 2 * c.stride);
        if (c.channels == 1) {
            // Palette entry 200 holds 0xC8 = 200 in each colour byte, as a grey ramp does.
            EXPECT_EQ(Int32At(bytes, 54 + 4 * 200), 0x00C8C8C8);
        }
    }
}

TEST(QelBMP, RoundTripsFromAnyBoxToTheOrigin) {
    TempDir dir;
    const std::string path = dir / "a.bmp";
    for (int n : {1, 3})
        for (int w : {1, 2, 3, 4, 5}) {
            // Widths 1 to 5 produce every row padding for one and three bytes per pixel. Pattern's
            // last two arguments move the box away from the origin, yet the read image matches the
            // same pattern at the origin.
            const QelImage<QelByte> image = Pattern<QelByte>(w, 3, n, 10, 20);
            QelWriteBMP(image, path.c_str());
            const QelImage<QelByte> back = QelReadBMP(path.c_str());
            const QelImage<QelByte> atOrigin = Pattern<QelByte>(w, 3, n);
            ExpectSameImage(back, atOrigin);
        }
}

TEST(QelBMP, TopDownAndBottomUpFilesReadAlike) {
    TempDir dir;
    const std::string path = dir / "a.bmp";
    const QelImage<QelByte> image = Pattern<QelByte>(3, 4, 3);
    QelWriteBMP(image, path.c_str());
    std::string bytes = ReadAll(path);
    // 3 pixels x 3 bytes = 9, padded to 12 per row; the rows start right after the 54 header
    // bytes.
    const std::size_t stride = 12, data = 54;
    std::string flipped = bytes;
    // Storing the rows in reverse order and giving a negative height describes the same picture as
    // a top-down file.
    for (int r = 0; r < 4; ++r)
        flipped.replace(data + r * stride, stride, bytes.substr(data + (3 - r) * stride, stride));
    PutInt32At(flipped, 22, -4);
    WriteAll(path, flipped);
    ExpectSameImage(QelReadBMP(path.c_str()), image);
}

// A one-bit file whose image byte count is 0 (legal for uncompressed bitmaps) and whose palette
// maps 0 to white: rows are stride long and clear bits still read as 0.
TEST(QelBMP, OneBitRowsUseTheStride) {
    TempDir dir;
    const std::string path = dir / "bits.bmp";
    // 54 header bytes, a two-entry palette of 8 bytes, and two rows: 10 bits need 2 bytes, padded
    // to a 4-byte stride.
    std::string bytes(62 + 2 * 4, '\0');
    bytes[0] = 'B', bytes[1] = 'M';
    PutInt32At(bytes, 2, static_cast<std::int32_t>(bytes.size()));
    PutInt32At(bytes, 10, 62);
    PutInt32At(bytes, 14, 40);
    PutInt32At(bytes, 18, 10);
    PutInt32At(bytes, 22, 2);
    // One plane and one bit per pixel; the image size at 34 stays 0.
    bytes[26] = 1, bytes[28] = 1;
    PutInt32At(bytes, 54, 0x00FFFFFF);       // palette entry 0: white
    // 0xA5 0xC0 gives bits 1,0,1,0,0,1,0,1,1,1 for x = 0..9, which matches bottom[] with 255 for
    // each set bit.
    bytes[62] = '\xA5', bytes[63] = '\xC0';  // bottom row
    // Byte 66 is one stride after 62, so it starts the second stored row; the 0 in byte 67 clears
    // x = 8 and 9.
    bytes[66] = '\xFF';                      // top row: 8 set bits then clear
    WriteAll(path, bytes);
    const QelImage<QelByte> image = QelReadBMP(path.c_str());
    // The reader places the first stored row at the bottom, y = 1, and the second at y = 0.
    ASSERT_EQ(image.GetRoD().Rect(), (QelRect{0, 0, 0, 0, 9, 1, 0, 0}));
    const int top[10] = {255, 255, 255, 255, 255, 255, 255, 255, 0, 0};
    const int bottom[10] = {255, 0, 255, 0, 0, 255, 0, 255, 255, 255};
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(image(x, 0, 0, 0, 0), top[x]) << x;
        EXPECT_EQ(image(x, 1, 0, 0, 0), bottom[x]) << x;
    }
}

TEST(QelBMP, ImagesThatAreNotFlatOneOrThreeChannelsAreRefused) {
    TempDir dir;
    const std::string path = dir / "a.bmp";
    // A z range of 0..1 makes ZSz 2, which the writer refuses just as it refuses two channels.
    const QelImage<QelByte> deep(QelRect{0, 0, 0, 0, 4, 1, 1, 0}, 1, QelByte(0));
    const struct {
        QelImage<QelByte> image;
        const char* message;
    } cases[] = {
        {Pattern<QelByte>(5, 2, 2),
         "No se puede escribir una imagen BMP con las dimensiones XSz=5 YSz=2 ZSz=1 TSz=1 CSz=2"},
        {deep,
         "No se puede escribir una imagen BMP con las dimensiones XSz=5 YSz=2 ZSz=2 TSz=1 CSz=1"},
        {QelImage<QelByte>(),
         "No se puede escribir una imagen BMP con las dimensiones XSz=0 YSz=0 ZSz=0 TSz=0 CSz=1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThrownMessage([&] { QelWriteBMP(c.image, path.c_str()); }), c.message);
    // None of the refused writes created the file.
    EXPECT_FALSE(std::filesystem::exists(path));
    const std::string missing = dir / "no/a.bmp";
    EXPECT_EQ(ThrownMessage([&] { QelWriteBMP(Pattern<QelByte>(2, 2, 1), missing.c_str()); }),
              "error when open file \"" + missing + "\"");
}

TEST(QelBMP, UnreadableAndDamagedFilesAreRefused) {
    TempDir dir;
    const std::string path = dir / "a.bmp";
    QelWriteBMP(Pattern<QelByte>(5, 3, 3), path.c_str());
    const std::string good = ReadAll(path);
    const std::string quoted = "\"" + path + "\"";
    struct Case {
        std::size_t offset;
        std::int32_t value;
        std::string message;
    } cases[] = {
        {28, 16, "error " + quoted + " is a not readable BMP file"},
        {30, 1, "error " + quoted + " is a not readable BMP file"},
        {14, 12, "error " + quoted + " is a not readable BMP file"},
        {22, INT_MIN, "error " + quoted + " has invalid dimensions 5 x -2147483648"},
        {18, 0, "error " + quoted + " has invalid dimensions 0 x 3"},
        {22, 0, "error " + quoted + " has invalid dimensions 5 x 0"},
        {18, 0x10000000, "error " + quoted + " is larger than an image may be"},
        {18, 6, "error reading file " + quoted + ": the file is truncated"},
        {10, 1 << 30, "error reading file " + quoted + ": the file is truncated"},
    };
    // 16 bits, compression 1 and a 12-byte header are forms the reader refuses. Width 6 needs rows
    // of 18 bytes padded to 20, so 3 rows need 60 bytes where the file holds 48.
    for (const Case& c : cases) {
        std::string bytes = good;
        // The bit count is a 16-bit field followed by the compression at 30, so only its low byte
        // is replaced; a 32-bit write would also overwrite the compression.
        if (c.offset == 28)
            bytes[28] = static_cast<char>(c.value);
        else
            PutInt32At(bytes, c.offset, c.value);
        WriteAll(path, bytes);
        EXPECT_EQ(ThrownMessage([&] { QelReadBMP(path.c_str()); }), c.message) << c.offset;
    }
    // Every proper prefix, including 0 bytes, must throw KvExcepIOError.
    for (std::size_t size = 0; size < good.size(); ++size) {
        WriteAll(path, good.substr(0, size));
        EXPECT_THROW(QelReadBMP(path.c_str()), KvExcepIOError) << size;
    }
    // Only the first two bytes change, so the rest of the header is still valid.
    WriteAll(path, "PK" + good.substr(2));
    EXPECT_EQ(ThrownMessage([&] { QelReadBMP(path.c_str()); }),
              "error " + quoted + " is not a BMP file");
    const std::string missing = dir / "none.bmp";
    EXPECT_EQ(ThrownMessage([&] { QelReadBMP(missing.c_str()); }),
              "error \"" + missing + "\" not found");
}

// Pixel data may not start inside the headers, the bit-field masks or the palette; a palette
// shorter than 2^bits (colours used) moves the earliest start accordingly.
TEST(QelBMP, PixelDataInsideTheHeadersIsRefused) {
    TempDir dir;
    const std::string path = dir / "a.bmp";
    const std::string refused = "error \"" + path + "\" is a not readable BMP file";
    const QelImage<QelByte> grey = Pattern<QelByte>(5, 3, 1), colour = Pattern<QelByte>(5, 3, 3);
    QelWriteBMP(grey, path.c_str());
    const std::string greyFile = ReadAll(path);
    QelWriteBMP(colour, path.c_str());
    const std::string colourFile = ReadAll(path);
    const struct {
        const std::string& file;
        std::int32_t offset, compression;
    } cases[] = {{colourFile, 0, 0}, {colourFile, 53, 0}, {colourFile, 54, 3}, {colourFile, 65, 3},
                 {greyFile, 0, 0},   {greyFile, 54, 0},   {greyFile, 1077, 0}};
    // Colour files: the headers end at 54, and compression 3 adds 12 bytes of masks, so 65 is
    // still inside them. Grey files: the palette ends at 1078, so 54 and 1077 are inside it.
    for (const auto& c : cases) {
        std::string bytes = c.file;
        PutInt32At(bytes, 10, c.offset);
        PutInt32At(bytes, 30, c.compression);
        WriteAll(path, bytes);
        EXPECT_EQ(ThrownMessage([&] { QelReadBMP(path.c_str()); }), refused) << c.offset;
    }
    // Sixteen colours used: the pixels follow a 64-byte palette.
    std::string shortPalette = greyFile.substr(0, 54 + 64) + greyFile.substr(1078);
    PutInt32At(shortPalette, 10, 54 + 64);
    PutInt32At(shortPalette, 46, 16);
    WriteAll(path, shortPalette);
    ExpectSameImage(QelReadBMP(path.c_str()), grey);
}

}  // namespace
