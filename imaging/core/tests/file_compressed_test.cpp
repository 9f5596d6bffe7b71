// JPEG, PNG and TIFF files: round trips, the pixel types and channels of files made elsewhere
// (data/), and refusal of truncated and damaged files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "imaging/core/file_bmp.h"
#include "imaging/core/file_jpeg.h"
#include "imaging/core/file_png.h"
#include "imaging/core/file_qlm.h"
#include "imaging/core/file_tiff.h"
#include "imaging/core/tests/file_test_support.h"
#include "services/platform/box.h"

using namespace filetest;

namespace {

// A smooth picture, so that a JPEG stays close to it.
QelImage<QelByte> Smooth(int w, int h, int n) {
    QelImage<QelByte> image(QelRect{0, 0, 0, 0, w - 1, h - 1, 0, 0}, n, QelByte(0));
    for (int c = 0; c < n; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) image(x, y, 0, 0, c) = static_cast<QelByte>(x * 4 + c * 40);
    return image;
}

TEST(QelJPEG, RoundTripKeepsSizeChannelsAndRoughlyThePixels) {
    TempDir dir;
    const std::string path = dir / "a.jpg";
    // The extreme qualities 0 and 150 are checked only for size and channels; pixel values are
    // compared only at 75, within 8 at (20, 12).
    for (int n : {1, 3})
        for (int quality : {75, 0, 150}) {
            const QelImage<QelByte> image = Smooth(40, 24, n);
            QelWriteJPEG(image, path.c_str(), quality);
            const QelImage<QelByte> back = QelReadJPEG(path.c_str());
            ASSERT_EQ(back.GetRoD().Rect(), image.GetRoD().Rect());
            ASSERT_EQ(back.GetCSz(), n);
            if (quality != 75) continue;
            for (int c = 0; c < n; ++c)
                EXPECT_NEAR(back(20, 12, 0, 0, c), image(20, 12, 0, 0, c), 8) << c;
        }
    const std::string upper = dir / "B.JPEG";
    QelWriteJPEG(Smooth(8, 8, 3), upper.c_str(), 90);
    // QelReadImage reads the upper-case .JPEG file with its three channels.
    EXPECT_EQ(QelReadImage(upper.c_str()).GetCSz(), 3);
}

TEST(QelJPEG, RefusalsAndDecoderErrors) {
    TempDir dir;
    const std::string path = dir / "a.jpg";
    EXPECT_EQ(ThrownMessage([&] { QelWriteJPEG(Smooth(4, 4, 2), path.c_str(), 75); }),
              "No se puede escribir una imagen JPEG con las dimensiones XSz=4 YSz=4 ZSz=1 TSz=1 "
              "CSz=2");
    const std::string missing = dir / "no/a.jpg";
    EXPECT_EQ(ThrownMessage([&] { QelWriteJPEG(Smooth(4, 4, 1), missing.c_str(), 75); }),
              "No se ha podido escribir la imagen " + missing);
    EXPECT_EQ(ThrownMessage([&] { QelReadJPEG(missing.c_str()); }), "Error opening " + missing);
    // A four-channel colour JPEG is refused for its channel count.
    const std::string cmyk = Fixture("cmyk.jpg");
    EXPECT_EQ(ThrownMessage([&] { QelReadJPEG(cmyk.c_str()); }),
              "ReadJPEG: Número de canales erroneo");
    WriteAll(path, "%PDF not a picture");
    // The message shows the file's first two bytes in hex.
    EXPECT_EQ(ThrownMessage([&] { QelReadJPEG(path.c_str()); }),
              "Not a JPEG file: starts with 0x25 0x50");
}

TEST(QelPNG, EveryChannelCountRoundTripsExactly) {
    TempDir dir;
    const std::string path = dir / "a.png";
    for (int n = 1; n <= 4; ++n) {
        // The box at (-3, 9) comes back exactly at the origin, for every channel count from 1 to
        // 4.
        const QelImage<QelByte> image = Pattern<QelByte>(7, 5, n, -3, 9);
        QelWritePNG(image, path.c_str());
        ExpectSameImage(QelReadPNG(path.c_str()), Pattern<QelByte>(7, 5, n));
    }
}

TEST(QelPNG, SixteenBitPaletteAndOneBitFilesReadAsBytes) {
    const QelImage<QelByte> grey16 = QelReadPNG(Fixture("grey16.png").c_str());
    ASSERT_EQ(grey16.GetCSz(), 1);
    EXPECT_EQ(grey16(0, 0, 0, 0, 0), 0x12);
    EXPECT_EQ(grey16(1, 0, 0, 0, 0), 0xAB);
    // The palette file expands to three channels; adding transparency entries gives a fourth,
    // alpha channel.
    const QelImage<QelByte> palette = QelReadPNG(Fixture("palette.png").c_str());
    ASSERT_EQ(palette.GetCSz(), 3);
    // Indices 1, 0: the second and first palette colours.
    EXPECT_EQ(palette(0, 0, 0, 0, 0), 200);
    EXPECT_EQ(palette(0, 0, 0, 0, 2), 50);
    EXPECT_EQ(palette(1, 0, 0, 0, 1), 20);
    const QelImage<QelByte> alpha = QelReadPNG(Fixture("palette_trns.png").c_str());
    ASSERT_EQ(alpha.GetCSz(), 4);
    EXPECT_EQ(alpha(0, 0, 0, 0, 3), 255);
    EXPECT_EQ(alpha(1, 0, 0, 0, 3), 0);
    const QelImage<QelByte> bits = QelReadPNG(Fixture("bits1.png").c_str());
    ASSERT_EQ(bits.GetRoD().Rect(), (QelRect{0, 0, 0, 0, 7, 0, 0, 0}));
    // One-bit pixels read as 0 or 255.
    const int expected[8] = {255, 0, 255, 0, 0, 255, 0, 255};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(bits(x, 0, 0, 0, 0), expected[x]);
}

TEST(QelPNG, Refusals) {
    TempDir dir;
    const std::string path = dir / "a.png";
    EXPECT_EQ(ThrownMessage([&] { QelWritePNG(Pattern<QelByte>(2, 2, 5), path.c_str()); }),
              "WritePNG: Image with more of4 channeles are not allowed");
    const QelImage<QelByte> deep(QelRect{0, 0, 0, 0, 1, 1, 1, 0}, 1, QelByte(0));
    EXPECT_EQ(ThrownMessage([&] { QelWritePNG(deep, path.c_str()); }),
              "WritePNG: 3D images are not allowed");
    // Images a PNG cannot hold are refused before libpng is asked; what libpng itself refuses
    // comes back in the exception, and nothing reaches the terminal.
    testing::internal::CaptureStderr();
    // Capturing both streams lets the test confirm that none of the failing writes below printed
    // anything.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ThrownMessage([&] { QelWritePNG(QelImage<QelByte>(), path.c_str()); }),
              "WritePNG: \"" + path + "\": an empty image is not allowed");
    const QelImage<QelByte> noChannels(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 0, QelByte(0));
    EXPECT_EQ(ThrownMessage([&] { QelWritePNG(noChannels, path.c_str()); }),
              "WritePNG: \"" + path + "\": an image without channels is not allowed");
    // Width 1000001 exceeds libpng's default limit of one million pixels, so libpng's own reason
    // comes back in the message.
    const QelImage<QelByte> tooWide(QelRect{0, 0, 0, 0, 1000000, 0, 0, 0}, 1, QelByte(0));
    EXPECT_EQ(ThrownMessage([&] { QelWritePNG(tooWide, path.c_str()); }),
              "png_write failed \"" + path +
                  "\": Invalid IHDR data (Image width exceeds user limit in IHDR)");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // None of the refused writes created the file.
    EXPECT_FALSE(std::filesystem::exists(path));
    WriteAll(path, "GIF89a not a png at all");
    EXPECT_EQ(ThrownMessage([&] { QelReadPNG(path.c_str()); }),
              "error reading \"" + path + "\": Not a PNG file");
    const std::string missing = dir / "none.png";
    EXPECT_EQ(ThrownMessage([&] { QelReadPNG(missing.c_str()); }),
              "error \"" + missing + "\" not found");
}

template <class T>
void TiffRoundTrip(int n) {
    TempDir dir;
    const std::string path = dir / "a.tif";
    const QelImage<T> image = Pattern<T>(9, 4, n, 2, 3);
    QelWriteTIFF(image, path.c_str());
    const QelGenericImage back = QelReadTIFF(path.c_str());
    using Read = std::conditional_t<std::is_same_v<T, QelBool>, QelByte, T>;
    ASSERT_EQ(back.GetPixelType(), QelPixelTypeOf<Read>);
    // The box at (2, 3) is read back at the origin.
    ExpectSameImage<Read>(back, QelImage<Read>(Pattern<T>(9, 4, n)));
}

TEST(QelTIFF, EveryPixelTypeRoundTrips) {
    // Whatever is reported through the box handler during these round trips is recorded; the test
    // requires that nothing was.
    KvRecordingBoxHandler boxes;
    for (int n : {1, 3}) {
        TiffRoundTrip<QelBool>(n);
        TiffRoundTrip<QelByte>(n);
        TiffRoundTrip<QelShort>(n);
        TiffRoundTrip<QelLong>(n);
        TiffRoundTrip<QelSReal>(n);
        TiffRoundTrip<QelReal>(n);
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(QelTIFF, ByteTiffsRoundTripInterleaved) {
    TempDir dir;
    const std::string path = dir / "a.tif";
    for (int n : {1, 3}) {
        const QelImage<QelByte> image = Pattern<QelByte>(6, 5, n, -1, -1);
        // A file from the byte writer reads the same through the byte reader and the generic
        // reader.
        QelWriteByteTIFF(image, path.c_str());
        ExpectSameImage(QelReadByteTIFF(path.c_str()), Pattern<QelByte>(6, 5, n));
        ExpectSameImage<QelByte>(QelReadTIFF(path.c_str()), Pattern<QelByte>(6, 5, n));
    }
}

TEST(QelTIFF, SampleFormatsOrientationsAndChannelsOfOtherFiles) {
    KvRecordingBoxHandler boxes;
    // Unsigned 16-bit samples read into QelLong keep values above the signed 16-bit range, such as
    // 65535 and 40000.
    const QelImage<QelLong> wide = QelReadTIFF(Fixture("uint16.tif").c_str());
    EXPECT_EQ(wide(2, 0, 0, 0, 0), 65535);
    EXPECT_EQ(wide(0, 1, 0, 0, 0), 40000);
    const QelImage<QelBool> bits = QelReadTIFF(Fixture("bits1.tif").c_str());
    const int expected[10] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 1};
    for (int x = 0; x < 10; ++x) EXPECT_EQ(bits(x, 0, 0, 0, 0), expected[x] != 0) << x;

    // Stored rows 1 2 3 / 4 5 6, mirrored through the origin.
    const struct {
        const char* file;
        QelRect box;
        int x, y;
    } mirrors[] = {{"orient2.tif", {-2, 0, 0, 0, 0, 1, 0, 0}, 0, 0},
                   {"orient3.tif", {-2, -1, 0, 0, 0, 0, 0, 0}, 0, 0},
                   {"orient4.tif", {0, -1, 0, 0, 2, 0, 0, 0}, 0, 0}};
    // Each file is 3 x 2. Orientation 2 mirrors x, 3 mirrors both axes and 4 mirrors y, so the box
    // reaches into negative coordinates while the first stored value, 1, stays at (0, 0).
    for (const auto& m : mirrors) {
        const QelImage<QelByte> image = QelReadTIFF(Fixture(m.file).c_str());
        EXPECT_EQ(image.GetRoD().Rect(), m.box) << m.file;
        EXPECT_EQ(image(m.x, m.y, 0, 0, 0), 1) << m.file;
    }
    const QelImage<QelByte> rgba = QelReadTIFF(Fixture("rgba.tif").c_str());
    EXPECT_EQ(rgba.GetCSz(), 4);
    EXPECT_EQ(rgba(1, 0, 0, 0, 3), 128);
    const QelImage<QelByte> indices = QelReadTIFF(Fixture("palette.tif").c_str());
    EXPECT_EQ(indices(1, 0, 0, 0, 0), 1);
    // QelReadTIFF keeps the palette indices, whereas QelReadByteTIFF maps them through the palette
    // into a single channel of 10 and 200.
    const QelImage<QelByte> colours = QelReadByteTIFF(Fixture("palette.tif").c_str());
    EXPECT_EQ(colours.GetCSz(), 1);
    EXPECT_EQ(colours(0, 0, 0, 0, 0), 10);
    EXPECT_EQ(colours(1, 0, 0, 0, 0), 200);
    EXPECT_TRUE(boxes.Boxes().empty());

    const struct {
        const char* file;
        const char* message;
    } refused[] = {{"int8.tif", "TIFFTAG_BITSPERSAMPLE not accepted 8"},
                   {"orient6.tif", "TIFFTAG_ORIENTATION not accepted 6"}};
    // Signed 8-bit samples and orientation 6 are refused, each message naming the tag and its
    // value.
    for (const auto& r : refused)
        EXPECT_EQ(ThrownMessage([&] { QelReadTIFF(Fixture(r.file).c_str()); }), r.message);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(ThrownMessage([&] { QelReadByteTIFF(Fixture("rgba.tif").c_str()); }),
              "TIFF channels not accepted 4");
}

// Where the value of a tag of the first directory of a little-endian TIFF lies, and its type.
std::size_t TagValue(const std::string& bytes, std::uint16_t wanted, std::uint16_t& type) {
    // Bytes 4..7 hold the first directory's offset. The directory starts with a 16-bit entry count
    // followed by 12-byte entries of tag, type, count and value, so a value sits 8 bytes into its
    // entry. memcpy reads the fields in host byte order.
    std::uint32_t ifd;
    std::memcpy(&ifd, bytes.data() + 4, 4);
    std::uint16_t count;
    std::memcpy(&count, bytes.data() + ifd, 2);
    for (int i = 0; i < count; ++i) {
        const std::size_t entry = ifd + 2 + 12 * i;
        std::uint16_t tag;
        std::memcpy(&tag, bytes.data() + entry, 2);
        std::memcpy(&type, bytes.data() + entry + 2, 2);
        if (tag == wanted) return entry + 8;
    }
    // 0 means the tag is absent; no value field can lie inside the 8-byte header.
    return 0;
}

// The strip height written for a plain TIFF: (pixel size x width) / 8192 + 1 rows.
TEST(QelTIFF, RowsPerStripFollowTheRowSize) {
    TempDir dir;
    const std::string path = dir / "a.tif";
    auto rowsPerStrip = [&](const QelGenericImage& image) {
        QelWriteTIFF(image, path.c_str());
        const std::string bytes = ReadAll(path);
        std::uint16_t type;
        // Tag 278 is RowsPerStrip. A SHORT (type 3) is read as 2 bytes and anything else as 4; -1
        // marks a missing tag.
        const std::size_t at = TagValue(bytes, 278, type);
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.data() + at, type == 3 ? 2 : 4);
        return at ? static_cast<int>(value) : -1;
    };
    // 1000 one-byte pixels give 1000 / 8192 + 1 = 1 row. 2000 reals give 2000·8 / 8192 + 1 = 2
    // rows.
    EXPECT_EQ(rowsPerStrip(QelImage<QelByte>(QelRect{0, 0, 0, 0, 999, 3, 0, 0}, 1, QelByte(1))), 1);
    EXPECT_EQ(rowsPerStrip(QelImage<QelReal>(QelRect{0, 0, 0, 0, 1999, 3, 0, 0}, 1, 1.0)), 2);
}

TEST(QelTIFF, Refusals) {
    TempDir dir;
    const std::string path = dir / "a.tif";
    const QelImage<QelComplex> complex(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 1, QelComplex(1, 2));
    EXPECT_EQ(ThrownMessage([&] { QelWriteTIFF(complex, path.c_str()); }),
              "QelWriteTIFF: don't accept QelComplex images");
    EXPECT_EQ(ThrownMessage([&] { QelWriteTIFF(Pattern<QelShort>(3, 3, 2), path.c_str()); }),
              "No se puede escribir una imagen TIFF con las dimensiones XSz=3 YSz=3 ZSz=1 TSz=1 "
              "CSz=2");
    // Neither refused write created the file.
    EXPECT_FALSE(std::filesystem::exists(path));
    const std::string missing = dir / "no/a.tif";
    EXPECT_EQ(ThrownMessage([&] { QelWriteTIFF(Pattern<QelShort>(3, 3, 1), missing.c_str()); }),
              "Error opening TIFF " + missing);
    KvRecordingBoxHandler boxes;
    EXPECT_EQ(ThrownMessage([&] { QelReadTIFF(missing.c_str()); }),
              "Error opening TIFF file " + missing);
    EXPECT_EQ(ThrownMessage([&] { QelReadByteTIFF(missing.c_str()); }),
              "Error opening TIFF file " + missing);
}

// Each writer's file, cut short at many lengths and with bytes flipped, is refused by its
// reader with a KvException and never crashes; an existing file survives a failed write.
struct Format {
    const char* name;
    // name is the file name inside the temporary directory. write creates a good file, and read
    // must throw KvException on any damaged one.
    std::function<void(const std::string&)> write;
    std::function<void(const std::string&)> read;
};

TEST(QelImageFiles, TruncatedAndCorruptedFilesAreRefused) {
    KvRecordingBoxHandler boxes;
    const QelImage<QelByte> image = Smooth(37, 21, 3);
    const Format formats[] = {
        {"a.jpg", [&](const std::string& p) { QelWriteJPEG(image, p.c_str(), 90); },
         [](const std::string& p) { QelReadJPEG(p.c_str()); }},
        {"a.png", [&](const std::string& p) { QelWritePNG(image, p.c_str()); },
         [](const std::string& p) { QelReadPNG(p.c_str()); }},
        {"a.tif", [&](const std::string& p) { QelWriteTIFF(image, p.c_str()); },
         [](const std::string& p) { QelReadTIFF(p.c_str()); }},
        {"b.tif", [&](const std::string& p) { QelWriteByteTIFF(image, p.c_str()); },
         [](const std::string& p) { QelReadByteTIFF(p.c_str()); }},
        {"a.bmp", [&](const std::string& p) { QelWriteBMP(image, p.c_str()); },
         [](const std::string& p) { QelReadBMP(p.c_str()); }},
        {"a.qlm", [&](const std::string& p) { QelWriteQLM(image, p.c_str(), false); },
         [](const std::string& p) { QelReadQLM(p.c_str()); }},
    };
    TempDir dir;
    for (const Format& f : formats) {
        const std::string path = dir / f.name;
        f.write(path);
        const std::string good = ReadAll(path);
        // The untouched file must read without throwing before any damage is applied.
        f.read(path);
        // The step 1 + size/16 grows with the length: lengths 0 to 16 one by one, then 18, 20, 22
        // and wider gaps further on.
        for (std::size_t size = 0; size < good.size(); size += 1 + size / 16) {
            WriteAll(path, good.substr(0, size));
            EXPECT_THROW(f.read(path), KvException) << f.name << " cut at " << size;
        }
        // Flipped bytes: refused or read, never a crash.
        for (std::size_t at = 0; at < good.size(); at += 1 + at / 8) {
            std::string bad = good;
            // XOR with 0x5A flips four bits of one byte, and the step 1 + at/8 thins the positions
            // in long files. Being refused or being read both pass.
            bad[at] = static_cast<char>(bad[at] ^ 0x5A);
            WriteAll(path, bad);
            try {
                f.read(path);
            } catch (const KvException&) {
            }
        }
        // A refused write leaves the existing file as it was.
        WriteAll(path, good);
        // A two-channel image is refused by the BMP writer, and the existing file of any format
        // must keep its exact bytes.
        EXPECT_THROW(QelWriteBMP(Smooth(2, 2, 2), path.c_str()), KvException);
        EXPECT_EQ(ReadAll(path), good) << f.name;
    }
}

// Corruption of the compressed data is caught by the decoders.
TEST(QelImageFiles, DamagedCompressedDataIsAnIOError) {
    TempDir dir;
    const QelImage<QelByte> image = Smooth(64, 32, 3);
    const std::string png = dir / "a.png";
    QelWritePNG(image, png.c_str());
    std::string bytes = ReadAll(png);
    const std::size_t idat = bytes.find("IDAT");
    // The chunk data begins at idat + 4, so idat + 10 lies inside the compressed stream.
    bytes[idat + 10] = static_cast<char>(bytes[idat + 10] ^ 0x55);
    WriteAll(png, bytes);
    EXPECT_THROW(QelReadPNG(png.c_str()), KvExcepIOError);
    // rfind from position 0 matches only at the start, so this checks the message prefix; the
    // decoder's own text follows it.
    EXPECT_EQ(ThrownMessage([&] {
                  QelReadPNG(png.c_str());
              }).rfind("error reading \"" + png + "\": IDAT: ", 0),
              0u);

    const std::string jpg = dir / "a.jpg";
    QelWriteJPEG(image, jpg.c_str(), 90);
    bytes = ReadAll(jpg);
    // Dropping the last 40 bytes cuts off the end of the stream, and libjpeg's warning comes back
    // in the message.
    WriteAll(jpg, bytes.substr(0, bytes.size() - 40));
    EXPECT_EQ(ThrownMessage([&] { QelReadJPEG(jpg.c_str()); }),
              "ReadJPEG: damaged file " + jpg + ": Premature end of JPEG file");
}

// A header may claim a picture far larger than the file holds: refused before anything is
// allocated for it.
TEST(QelImageFiles, PicturesLargerThanTheirFileAreRefused) {
    TempDir dir;
    KvRecordingBoxHandler boxes;
    const std::string tif = dir / "a.tif";
    std::string bytes = ReadAll(Fixture("uint16.tif"));
    std::uint16_t type = 0;
    // Tag 256 is the image width; the fixture's 2 rows turn the new width into a 30000 x 2
    // picture.
    const std::size_t width = TagValue(bytes, 256, type);
    ASSERT_NE(width, 0u);
    const std::uint32_t wide = 30000;
    // The new width is written in the size its field type gives: 2 bytes for a SHORT, 4 otherwise.
    std::memcpy(bytes.data() + width, &wide, type == 3 ? 2 : 4);
    WriteAll(tif, bytes);
    const std::string message =
        "TIFF Error: " + tif + " holds less data than its 30000 x 2 picture needs";
    EXPECT_EQ(ThrownMessage([&] { QelReadTIFF(tif.c_str()); }), message);
    EXPECT_EQ(ThrownMessage([&] { QelReadByteTIFF(tif.c_str()); }), message);

    const std::string jpg = dir / "a.jpg";
    QelWriteJPEG(Smooth(16, 16, 1), jpg.c_str(), 75);
    bytes = ReadAll(jpg);
    // FF C0 starts a baseline frame header: 2 length bytes, 1 precision byte, then the big-endian
    // height at +5 and width at +7.
    const std::size_t sof = bytes.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // Each pair becomes 0x7F00 = 32512.
    bytes[sof + 5] = bytes[sof + 7] = '\x7F';  // 32512 x 32512
    bytes[sof + 6] = bytes[sof + 8] = '\0';
    WriteAll(jpg, bytes);
    EXPECT_EQ(ThrownMessage([&] { QelReadJPEG(jpg.c_str()); }),
              "ReadJPEG: 32512 x 32512 picture larger than the file " + jpg + " holds");

    const std::string png = dir / "a.png";
    QelWritePNG(Smooth(16, 16, 1), png.c_str());
    bytes = ReadAll(png);
    // Width and height are big-endian at bytes 16 and 20, after the 8-byte signature, the chunk
    // length and the IHDR type. Setting the third byte turns 0x10 into 0x7F10 = 32528.
    bytes[18] = bytes[22] = '\x7F';  // 32528 x 32528
    WriteAll(png, bytes);
    EXPECT_EQ(ThrownMessage([&] { QelReadPNG(png.c_str()); }),
              "error reading \"" + png + "\": 32528 x 32528 picture too large for its file");
}

}  // namespace
