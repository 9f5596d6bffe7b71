/*
 * Writes images through each writer and reads files and streams back through each reader. It
 * checks the exact bytes of the .im, stream and BMP layouts, the images rebuilt from them, and the
 * null result or exception each reader gives for refused input. Input files are built byte by byte
 * with the little-endian helpers and Bmp, and placed in a TempDir. They are read through Read,
 * which takes ownership of the returned pointer. Messages are checked under a ScopedLanguage, so
 * each expected text matches the language set just before it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "services/image/kvimage.h"
#include "services/image/tests/kvimage_support.h"
#include "services/kernel/exception.h"
#include "services/platform/box.h"
#include "services/testing/temp_files.h"

using namespace kvtest;

namespace {

// Gives the little-endian bytes of v, where byte k holds bits 8k to 8k+7. So LE32(0x12345678) is
// 78 56 34 12.
std::string LE32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int k = 0; k < 4; ++k) s[k] = static_cast<char>(v >> (8 * k));
    return s;
}

// Keeps the low two bytes of the 32-bit form, so any value above 0xFFFF loses its high bits.
std::string LE16(std::uint16_t v) {
    return LE32(v).substr(0, 2);
}

// Joins the LE32 of each value, which builds the 32-bit header fields of the .im and stream forms.
std::string Ints(std::initializer_list<std::uint32_t> values) {
    std::string s;
    for (std::uint32_t v : values) s += LE32(v);
    return s;
}

// Each int keeps only its low byte as a char, so 255 and -1 both give 0xFF.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// A BMP file: headers, the palette entries given (four bytes each) and the pixel bytes as they
// lie in the file.
std::string Bmp(int bits, std::int32_t w, std::int32_t h, const std::vector<std::uint32_t>& palette,
                const std::string& pixels, std::uint32_t compression = 0) {
    // Pixels start after the 14-byte file header, the 40-byte info header and the palette. With
    // 256 entries this is 54 + 1024 = 1078.
    const std::uint32_t offset = 54 + 4 * static_cast<std::uint32_t>(palette.size());
    // Writes the file size, the two reserved 16-bit fields as one zero int, then the pixel offset.
    std::string s = "BM" + LE32(offset + pixels.size()) + LE32(0) + LE32(offset);
    // Info header: its own size 40, width, height (negative for rows stored top row first), one
    // plane, bits per pixel, compression, and an image size left at 0.
    s += LE32(40) + LE32(w) + LE32(h) + LE16(1) + LE16(bits) + LE32(compression) + LE32(0);
    // The two resolutions and the two colour counts are all 0.
    s += LE32(0) + LE32(0) + LE32(0) + LE32(0);
    for (std::uint32_t entry : palette) s += LE32(entry);
    return s + pixels;
}

std::vector<std::uint32_t> GreyRamp() {
    std::vector<std::uint32_t> ramp;
    // Entry i has blue, green and red all equal to i, so entry 200 lies in the file as the bytes
    // 200 200 200 0.
    for (std::uint32_t i = 0; i < 256; ++i) ramp.push_back(i * 0x010101);
    return ramp;
}

// A colour palette: entry 0 is blue 1, green 2, red 3; entry 1 is 4, 5, 6.
std::vector<std::uint32_t> Palette() {
    std::vector<std::uint32_t> palette(256, 0);
    palette[0] = 0x00030201;
    palette[1] = 0x00060504;
    return palette;
}

// The reader returns an owned raw pointer or null. Wrapping it at once frees it whatever the test
// checks next.
ImagePtr Read(KvImage* (*reader)(const char*), const std::string& path) {
    return ImagePtr(reader(path.c_str()));
}

// ---- .im

TEST(KvImageFiles, ImFilesArePlanarTopFirst) {
    // The header is eight ints starting with the mark 0x12345678. The fourth and fifth are width
    // and height, the seventh the channels. The pixel bytes follow with no padding.
    TempDir dir;
    MakeImage(2, 2, 1, {1, 2, 3, 4})->WriteIm((dir / "g.im").c_str());
    EXPECT_EQ(ReadAll(dir / "g.im"), Ints({0x12345678, 0, 1, 2, 2, 1, 1, 1}) + Bytes({1, 2, 3, 4}));
    ImagePtr colour = MakeImage(2, 1, 3, {1, 2, 3, 4, 5, 6});
    colour->WriteIm((dir / "c.im").c_str());
    EXPECT_EQ(ReadAll(dir / "c.im"),
              Ints({0x12345678, 0, 1, 2, 1, 1, 3, 1}) + Bytes({3, 6, 2, 5, 1, 4}));
    std::ostringstream os;
    // The stream writer must give the same bytes as the file writer.
    colour->WriteIm(os);
    EXPECT_EQ(os.str(), ReadAll(dir / "c.im"));

    for (const char* name : {"g.im", "c.im"}) {
        ImagePtr back = Read(KvReadImageIm, dir / name);
        ASSERT_NE(back, nullptr);
        // Each reader names the image after the path it read, and sets the origin to 0.
        EXPECT_STREQ(back->GetName(), (dir / name).c_str());
        EXPECT_EQ(back->GetOrigenX(), 0);
    }
    ImagePtr back = Read(KvReadImage, dir / "c.im");
    EXPECT_EQ(Pixels(*back), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // The 2 x 1 colour row holds 6 bytes, so byte 6 lies in the row padding, which the reader sets
    // to 0.
    EXPECT_EQ(back->GetRaster()[6], 0);  // padding zeroed
}

TEST(KvImageFiles, ImReaderTakesTheOtherByteOrderAndRawSquares) {
    TempDir dir;
    std::string swapped;
    // Every header int is byte-swapped, so the mark reads reversed. The reader still takes the
    // file and reads the pixels 7 and 8.
    for (std::uint32_t v : {0x12345678u, 0u, 1u, 2u, 1u, 1u, 1u, 1u}) {
        swapped += LE32(__builtin_bswap32(v));
    }
    WriteAll(dir / "s.im", swapped + Bytes({7, 8}));
    ImagePtr image = Read(KvReadImageIm, dir / "s.im");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Pixels(*image), (std::vector<int>{7, 8}));

    // 65536 bytes with no header are read as a raw 256 x 256 grey square, where byte i belongs to
    // row i / 256.
    std::string square(65536, '\0');
    for (int i = 0; i < 65536; ++i) square[i] = static_cast<char>(i / 256);  // row number
    WriteAll(dir / "raw.ima", square);
    image = Read(KvReadImageIm, dir / "raw.ima");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width(), 256);
    EXPECT_EQ(image->Height(), 256);
    EXPECT_EQ(image->GetCha(), 1);
    EXPECT_EQ(image->GetPixel(5, 0, 0), 0);  // top row first
    EXPECT_EQ(image->GetPixel(5, 255, 0), 255);
    // One extra byte makes a 65537-byte file, which is refused with null.
    WriteAll(dir / "raw.ima", square + "x");
    EXPECT_EQ(Read(KvReadImageIm, dir / "raw.ima"), nullptr);
}

TEST(KvImageFiles, UnreadableImFilesGiveNull) {
    TempDir dir;
    const std::string path = dir / "bad.im";
    // Each case breaks one rule. Two channels; the third or sixth int not 1; fewer pixel bytes
    // than width x height x channels; width -1 or height 0; a size whose raster overflows int
    // (65536 x 65536 is 2^32, and 2^30 squared is more still); a reversed mark with a nonzero
    // second int; or fewer bytes than a header.
    const struct {
        const char* why;
        std::string bytes;
    } cases[] = {
        {"two channels", Ints({0x12345678, 0, 1, 2, 1, 1, 2, 1}) + Bytes({1, 2, 3, 4})},
        {"field 3", Ints({0x12345678, 0, 2, 1, 1, 2, 1, 1}) + Bytes({1})},
        {"field 6", Ints({0x12345678, 0, 1, 1, 1, 3, 1, 1}) + Bytes({1})},
        {"short grey", Ints({0x12345678, 0, 1, 2, 2, 1, 1, 1}) + Bytes({1, 2, 3})},
        {"short colour", Ints({0x12345678, 0, 1, 1, 1, 1, 3, 1}) + Bytes({1, 2})},
        {"negative width", Ints({0x12345678, 0, 1, 0xFFFFFFFF, 1, 1, 1, 1}) + Bytes({1})},
        {"zero height", Ints({0x12345678, 0, 1, 1, 0, 1, 1, 1})},
        {"a picture far larger than the file",
         Ints({0x12345678, 0, 1, 0x40000000, 0x40000000, 1, 3, 1}) + Bytes({1})},
        {"a raster no int counts", Ints({0x12345678, 0, 1, 0x10000, 0x10000, 1, 1, 1})},
        {"reversed mark, reserved not 0", Ints({0x78563412, 1, 1, 1, 1, 1, 1, 1})},
        {"too short for anything", Bytes({1, 2, 3})},
    };
    // Refused input gives null both from the .im reader and from the reader that chooses by
    // extension, with no exception.
    for (const auto& c : cases) {
        WriteAll(path, c.bytes);
        EXPECT_EQ(Read(KvReadImageIm, path), nullptr) << c.why;
        EXPECT_EQ(Read(KvReadImage, path), nullptr) << c.why;
    }
    ScopedLanguage english(KV_LANG_ENGLISH);
    // A missing file is the one failure here that throws, and the exception is KvExcepNotFound.
    EXPECT_THROW(KvReadImageIm((dir / "missing.im").c_str()), KvExcepNotFound);
    EXPECT_EQ(ThrownMessage([&] { KvReadImageIm((dir / "missing.im").c_str()); }),
              "Error reading image " + (dir / "missing.im"));
}

TEST(KvImageFiles, StreamImReaderThrows) {
    ScopedLanguage english(KV_LANG_ENGLISH);
    // The stream reader throws instead of returning null. A wrong mark, or a reversed mark with a
    // nonzero second int, gives "It is not an image". A bad channel count, short pixels, an
    // oversized picture or a cut header gives "Error reading image".
    const struct {
        std::string bytes;
        const char* message;
    } cases[] = {
        {Ints({0x11111111, 0, 1, 1, 1, 1, 1, 1}), "It is not an image"},
        {Ints({0x78563412, 5, 1, 1, 1, 1, 1, 1}), "It is not an image"},
        {Ints({0x12345678, 0, 1, 1, 1, 1, 2, 1}), "Error reading image"},
        {Ints({0x12345678, 0, 1, 2, 2, 1, 1, 1}) + Bytes({1, 2, 3}), "Error reading image"},
        {Ints({0x12345678, 0, 1, 0x40000000, 0x40000000, 1, 3, 1}), "Error reading image"},
        {Ints({0x12345678, 0}), "Error reading image"},
    };
    for (const auto& c : cases) {
        std::istringstream is(c.bytes);
        EXPECT_EQ(ThrownMessage([&] { KvReadImageIm(is); }), c.message);
    }
    std::istringstream good(Ints({0x12345678, 0, 1, 2, 1, 1, 3, 1}) + Bytes({3, 6, 2, 5, 1, 4}));
    ImagePtr image(KvReadImageIm(good));
    // An image read from a stream has no path, so it takes the fixed name ReadIm.
    EXPECT_STREQ(image->GetName(), "ReadIm");
    EXPECT_EQ(Pixels(*image), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // The same two kinds of failure give their Spanish texts under a Spanish ScopedLanguage.
    ScopedLanguage spanish(KV_LANG_SPANISH);
    std::istringstream bad(Ints({0x11111111, 0, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(ThrownMessage([&] { KvReadImageIm(bad); }), "No es una imagen");
    std::istringstream short_pixels(Ints({0x12345678, 0, 1, 2, 2, 1, 1, 1}));
    EXPECT_EQ(ThrownMessage([&] { KvReadImageIm(short_pixels); }), "No se puede leer la imagen");
}

// ---- The stream form

TEST(KvImageFiles, StreamFormRoundTripsNameOriginAndRaster) {
    // Builds a 3 x 2 colour image at origin (-4, 7). Its row padding bytes are 0xEE, as checked
    // below.
    ImagePtr image = MakeImage(3, 2, 3, std::vector<int>(18, 9), -4, 7, "página");
    std::stringstream stream;
    image->Write(stream);
    const std::string bytes = stream.str();
    const std::size_t name = std::strlen("página") + 1;
    // The stream holds six header ints, the name with its NUL, then two rows of 12 bytes each: 9
    // pixel bytes padded to 12.
    ASSERT_EQ(bytes.size(), 24 + name + 2 * 12);
    EXPECT_EQ(bytes.substr(0, 24),
              Ints({3, 2, 3, static_cast<std::uint32_t>(-4), 7, static_cast<std::uint32_t>(name)}));
    EXPECT_EQ(bytes[24 + name - 1], '\0');
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[24 + name + 9]), 0xEE);  // padding as it lies
    // The write moved only the stringstream's put position, so reading starts at byte 0 of what
    // was written.
    ImagePtr back(KvReadImage(stream));
    EXPECT_TRUE(back->Equal(image.get()));
    EXPECT_STREQ(back->GetName(), "página");
    // Comparing the whole raster, padding included, shows that the reader keeps padding bytes
    // exactly as they lie in the stream.
    EXPECT_EQ(std::memcmp(back->GetRaster(), image->GetRaster(), image->GetRasterSize()), 0);

    std::stringstream empty;
    // A 0 x 0 image writes and reads back with an empty raster.
    KvImage("e", 0, 0, 1).Write(empty);
    EXPECT_EQ(ImagePtr(KvReadImage(empty))->GetRasterSize(), 0);
}

TEST(KvImageFiles, StreamFormRefusesWhatItCannotHold) {
    ScopedLanguage english(KV_LANG_ENGLISH);
    // Every refusal gives the same message. The cases are: two channels, width -1, a name length
    // of 0 or 100000, a name whose last byte is not NUL, fewer raster bytes than the rows need, a
    // raster size past int, or a header cut after three ints.
    const struct {
        const char* why;
        std::string bytes;
    } cases[] = {
        {"two channels", Ints({1, 1, 2, 0, 0, 2}) + "a" + std::string(1, '\0') + "1234"},
        {"negative width", Ints({0xFFFFFFFF, 1, 1, 0, 0, 2}) + "a" + std::string(1, '\0')},
        {"no name", Ints({1, 1, 1, 0, 0, 0}) + "1234"},
        {"a name too long", Ints({1, 1, 1, 0, 0, 100000}) + std::string(100000, 'a')},
        {"a name without its NUL", Ints({1, 1, 1, 0, 0, 2}) + "ab" + "1234"},
        {"a short raster", Ints({4, 2, 1, 0, 0, 1}) + std::string(1, '\0') + "1234"},
        {"a raster no int counts", Ints({0x10000, 0x10000, 1, 0, 0, 1}) + std::string(1, '\0')},
        {"a short header", Ints({1, 1, 1})},
    };
    for (const auto& c : cases) {
        std::istringstream is(c.bytes);
        EXPECT_EQ(ThrownMessage([&] { ImagePtr(KvReadImage(is)); }), "Error reading image")
            << c.why;
    }
}

// ---- BMP

TEST(KvImageFiles, BmpWritersLayOutTheirHeaders) {
    TempDir dir;
    // A 3-pixel grey row pads to 4 bytes. Grey BMPs carry the 256-entry grey ramp, so pixels start
    // at byte 1078 and the file is 1082 bytes.
    ImagePtr grey = MakeImage(3, 1, 1, {10, 20, 30});
    grey->WriteBMP((dir / "g.bmp").c_str());
    const std::string g = ReadAll(dir / "g.bmp");
    ASSERT_EQ(g.size(), 1078u + 4);
    // The image-size field holds 4, the length of one padded row.
    EXPECT_EQ(g.substr(0, 54), "BM" + LE32(1082) + LE32(0) + LE32(1078) + LE32(40) + LE32(3) +
                                   LE32(1) + LE16(1) + LE16(8) + LE32(0) + LE32(4) +
                                   std::string(16, '\0'));
    EXPECT_EQ(g.substr(54 + 4 * 200, 4), Bytes({200, 200, 200, 0}));
    EXPECT_EQ(g.substr(1078, 3), Bytes({10, 20, 30}));
    ImagePtr back = Read(KvReadImageBMP, dir / "g.bmp");
    EXPECT_TRUE(back->Equal(grey.get()));
    // The image read back keeps the file's 4-byte row stride.
    EXPECT_EQ(back->GetLineSize(), 4);

    ImagePtr colour = MakeImage(2, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // Write picks BMP from the .BMP extension even though it is in capitals.
    colour->Write((dir / "c.BMP").c_str());
    const std::string c = ReadAll(dir / "c.BMP");
    // A 24-bit row of 2 pixels is 6 bytes padded to 8. Two rows take 16 bytes after the 54 header
    // bytes, and there is no palette.
    ASSERT_EQ(c.size(), 54u + 16);
    // Checks four header fields: file size 70, pixel offset 54, 24 bits per pixel and image size
    // 16.
    EXPECT_EQ(c.substr(2, 4), LE32(70));
    EXPECT_EQ(c.substr(10, 4), LE32(54));
    EXPECT_EQ(c.substr(28, 2), LE16(24));
    EXPECT_EQ(c.substr(34, 4), LE32(16));
    EXPECT_TRUE(Read(KvReadImage, dir / "c.BMP")->Equal(colour.get()));
}

TEST(KvImageFiles, BmpReaderTakesEveryAcceptedLayout) {
    TempDir dir;
    const std::string path = dir / "r.bmp";
    // Bottom-up files store the last row first, so {4,5,6,0} then {1,2,3,0} gives the top row 1 2
    // 3. The palette case maps index 1 then 0, keeps each entry's bytes in file order, and has no
    // padding after its top row. 32-bit pixels drop their fourth byte. 1-bit rows read high bit
    // first: 0x0F 0xC0 gives 0 0 0 0 then six 1s, and each 1 maps through the palette to 255.
    const struct {
        const char* what;
        std::string file;
        int w, h, c;
        std::vector<int> pixels;  // top row first
    } cases[] = {
        {"8-bit grey ramp, bottom-up",
         Bmp(8, 3, 2, GreyRamp(), Bytes({4, 5, 6, 0, 1, 2, 3, 0})),
         3,
         2,
         1,
         {1, 2, 3, 4, 5, 6}},
        {"8-bit grey ramp, top-down",
         Bmp(8, 3, -2, GreyRamp(), Bytes({1, 2, 3, 0, 4, 5, 6, 0})),
         3,
         2,
         1,
         {1, 2, 3, 4, 5, 6}},
        {"8-bit palette",
         Bmp(8, 1, 2, Palette(), Bytes({1, 0, 0, 0, 0})),
         1,
         2,
         3,
         {1, 2, 3, 4, 5, 6}},
        {"24-bit top-down",
         Bmp(24, 1, -2, {}, Bytes({1, 2, 3, 0, 4, 5, 6, 0})),
         1,
         2,
         3,
         {1, 2, 3, 4, 5, 6}},
        {"32-bit, width 3",
         Bmp(32, 3, 1, {}, Bytes({1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99}), 3),
         3,
         1,
         3,
         {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"32-bit top-down",
         Bmp(32, 1, -2, {}, Bytes({1, 2, 3, 0, 4, 5, 6, 0})),
         1,
         2,
         3,
         {1, 2, 3, 4, 5, 6}},
        {"1-bit",
         Bmp(1, 10, 2, {0, 0xFFFFFF}, Bytes({0x0F, 0xC0, 0, 0, 0xA5, 0x40, 0, 0})),
         10,
         2,
         1,
         {255, 0, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255}},
        {"1-bit top-down without the last row's padding",
         Bmp(1, 3, -2, {0, 0xFFFFFF}, Bytes({0xA0, 0, 0, 0, 0x40})),
         3,
         2,
         1,
         {255, 0, 255, 0, 255, 0}},
    };
    for (const auto& c : cases) {
        WriteAll(path, c.file);
        ImagePtr image;
        // A throw counts as a failed case instead of ending the whole test.
        ASSERT_NO_THROW(image = Read(KvReadImageBMP, path)) << c.what;
        ASSERT_NE(image, nullptr) << c.what;
        EXPECT_EQ(image->Width(), c.w) << c.what;
        EXPECT_EQ(image->Height(), c.h) << c.what;
        ASSERT_EQ(image->GetCha(), c.c) << c.what;
        EXPECT_EQ(Pixels(*image), c.pixels) << c.what;
        EXPECT_STREQ(image->GetName(), path.c_str());
        // Rows lie at the image's own stride, padding zeroed where the reader built the rows.
        if (std::string(c.what).starts_with("32-bit, width 3")) {
            // Three 3-byte pixels make 9 bytes, padded to a 12-byte stride.
            EXPECT_EQ(image->GetLineSize(), 12);
        }
    }
}

TEST(KvImageFiles, BmpReaderRefusals) {
    TempDir dir;
    const std::string path = dir / "r.bmp";
    ScopedLanguage english(KV_LANG_ENGLISH);
    // Format problems throw KvExcepNotFound with this message. Short reads throw another
    // KvException with short_read.
    const std::string format = "Image format " + path + " not accepted";
    const std::string short_read = "Error reading image (in KvReadImageBMP)";
    std::string wrong_type = Bmp(24, 1, 1, {}, Bytes({1, 2, 3, 0}));
    wrong_type[0] = 'X';
    std::string wrong_size = Bmp(24, 1, 1, {}, Bytes({1, 2, 3, 0}));
    // Byte 14 is the low byte of the info-header size; it is set to 12 instead of 40.
    wrong_size[14] = 12;
    std::string two_planes = Bmp(24, 1, 1, {}, Bytes({1, 2, 3, 0}));
    // Byte 26 is the low byte of the planes field; it is set to 2.
    two_planes[26] = 2;
    // "a raster no int counts" asks for rows of 0x8000000 x 3 bytes across 16 rows, past int. The
    // short cases each hold fewer bytes than their palette or rows need.
    const struct {
        const char* why;
        std::string file;
        std::string message;
        bool not_found;
    } cases[] = {
        {"headers cut", Bmp(24, 1, 1, {}, "").substr(0, 50), format, true},
        {"type", wrong_type, format, true},
        {"header size", wrong_size, format, true},
        {"planes", two_planes, format, true},
        {"16 bits", Bmp(16, 1, 1, {}, Bytes({1, 2, 0, 0})), format, true},
        {"compressed", Bmp(8, 1, 1, GreyRamp(), Bytes({1, 0, 0, 0}), 1), format, true},
        {"1-bit of height 0", Bmp(1, 8, 0, {0, 0xFFFFFF}, ""), format, true},
        {"width 0", Bmp(24, 0, 1, {}, ""), format, true},
        {"a raster no int counts", Bmp(24, 0x8000000, 0x10, {}, ""), format, true},
        {"palette cut", Bmp(8, 1, 1, {}, Bytes({1, 2, 3})), short_read, false},
        {"pixels cut, bottom-up", Bmp(24, 2, 2, {}, std::string(15, '\1')), short_read, false},
        {"pixels cut, top-down", Bmp(8, 1, -3, GreyRamp(), std::string(11, '\1')), short_read,
         false},
        {"palette indices cut", Bmp(8, 1, 2, Palette(), Bytes({1, 0, 0})), short_read, false},
        {"1-bit cut", Bmp(1, 40, 2, {0, 1}, std::string(8, '\1')), short_read, false},
        {"32-bit cut", Bmp(32, 2, 1, {}, std::string(7, '\1')), short_read, false},
        {"a picture far larger than the file", Bmp(24, 20000, 20000, {}, std::string(64, '\1')),
         short_read, false},
    };
    for (const auto& c : cases) {
        WriteAll(path, c.file);
        bool not_found = false;
        // Each file is read twice: once to learn the exception type, once for its message.
        try {
            ImagePtr(KvReadImageBMP(path.c_str()));
        } catch (const KvExcepNotFound&) {
            not_found = true;
        } catch (const KvException&) {
        }
        EXPECT_EQ(not_found, c.not_found) << c.why;
        EXPECT_EQ(ThrownMessage([&] { ImagePtr(KvReadImageBMP(path.c_str())); }), c.message)
            << c.why;
    }
    ScopedLanguage spanish(KV_LANG_SPANISH);
    // A 32-bit file of 2 pixels needs 8 pixel bytes but has 7.
    WriteAll(path, Bmp(32, 2, 1, {}, std::string(7, '\1')));
    EXPECT_EQ(ThrownMessage([&] { ImagePtr(KvReadImageBMP(path.c_str())); }),
              "Error de lectura de la imagen en KvReadImageBMP");
    // A missing BMP gives its own Spanish message, naming the path.
    EXPECT_EQ(ThrownMessage([&] { KvReadImageBMP((dir / "none.bmp").c_str()); }),
              "No se ha podido leer la imagen " + (dir / "none.bmp"));
}

// ---- Choosing by extension, writer failures

TEST(KvImageFiles, ExtensionsChooseTheFormat) {
    TempDir dir;
    ImagePtr image = MakeImage(2, 2, 1, {1, 2, 3, 4});
    // .IMA in capitals writes the .im form: 32 header bytes plus 4 pixel bytes.
    image->Write((dir / "a.IMA").c_str());
    EXPECT_EQ(ReadAll(dir / "a.IMA").size(), 36u);
    // A directory named d.bmp makes "d.bmp/file" a path whose last part has no extension.
    std::filesystem::create_directory(dir / "d.bmp");
    // Unknown extensions, including the near misses .imax and .i, throw before any file is
    // created.
    for (const std::string name : {"a.gif", "noextension", "d.bmp/file", "a.imax", "a.i"}) {
        EXPECT_EQ(ThrownMessage([&] { image->Write((dir / name).c_str()); }),
                  "KvImage::Write: Extensión de imagen desconocida")
            << name;
        EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
    }
    // The recording handler collects the message boxes shown while it lives.
    KvRecordingBoxHandler boxes;
    WriteAll(dir / "a.gif", "GIF89a");
    // Unknown extensions read as null and show no box. A .QLM path alone shows one box before
    // returning null.
    EXPECT_EQ(Read(KvReadImage, dir / "a.gif"), nullptr);
    EXPECT_EQ(Read(KvReadImage, dir / "noextension"), nullptr);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Read(KvReadImage, dir / "x.QLM"), nullptr);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "La lectura de imagenes QLM no está implementada en Kvbase");
    EXPECT_EQ(boxes.Boxes()[0].type, MB_OK);
}

TEST(KvImageFiles, WritersRefuseBeforeWritingAndReportFailures) {
    TempDir dir;
    KvImage two("two", 2, 2, 2);
    // name[2] is 'i' for t.im and 'b' for t.bmp, which picks the writer named in the message.
    for (const char* name : {"t.im", "t.bmp"}) {
        EXPECT_EQ(ThrownMessage([&] { two.Write((dir / name).c_str()); }),
                  std::string("KvImage::") + (name[2] == 'i' ? "WriteIm" : "WriteBMP") +
                      ": an image of 2 channels cannot be written");
        EXPECT_FALSE(std::filesystem::exists(dir / name));
    }
    std::ostringstream os;
    EXPECT_EQ(ThrownMessage([&] { two.Write(os); }),
              "KvImage::Write: an image of 2 channels cannot be written");
    EXPECT_EQ(ThrownMessage([&] { two.WriteIm(os); }),
              "KvImage::WriteIm: an image of 2 channels cannot be written");
    // Nothing reaches the stream before either refusal.
    EXPECT_TRUE(os.str().empty());

    ImagePtr image = MakeImage(1, 1, 1, {5});
    // The folders do not exist, so opening the file fails.
    const std::string missing = dir / "no/such/folder/x.im";
    {
        ScopedLanguage english(KV_LANG_ENGLISH);
        EXPECT_THROW(image->WriteIm(missing.c_str()), KvExcepIOError);
        EXPECT_EQ(ThrownMessage([&] { image->WriteBMP(missing.c_str()); }),
                  "Error writing image " + missing);
    }
    ScopedLanguage spanish(KV_LANG_SPANISH);
    EXPECT_EQ(ThrownMessage([&] { image->WriteIm(missing.c_str()); }),
              "No se ha podido escribir la imagen " + missing);

    // A stream that fails is reported, not taken for success.
    std::ofstream closed;
    // A default-constructed ofstream has no file open, so every write to it fails.
    EXPECT_THROW(image->WriteIm(closed), KvExcepIOError);
    EXPECT_THROW(image->Write(closed), KvExcepIOError);
}

TEST(KvImageFiles, UnimplementedWritersVerifyAndThrow) {
    // WriteRaw shows a verify box whose condition text is 0, then throws. It creates no file and
    // writes nothing to the stream.
    KvRecordingBoxHandler boxes;
    ImagePtr image = MakeImage(1, 1, 1, {5});
    TempDir dir;
    std::ostringstream os;
    EXPECT_THROW(image->WriteRaw((dir / "r.raw").c_str()), KvExcepIOError);
    EXPECT_THROW(image->WriteRaw(os), KvExcepIOError);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_TRUE(boxes.Boxes()[0].check);
    EXPECT_NE(boxes.Boxes()[0].text.find("Cond: 0\r\nMessage: "), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "r.raw"));
    EXPECT_TRUE(os.str().empty());
}

}  // namespace
