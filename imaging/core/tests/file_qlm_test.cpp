/*
 * Tests the QLM image format through memory streams and files. Written serialises an image into a
 * string with QelWriteQLM, and ReadBack parses one image from a string with QelReadQLM; most tests
 * change int32 fields at fixed offsets with PutInt32At between the two. The tests cover the
 * 105-byte header layout, round trips for each storable pixel type, the region and whole-raster
 * forms, and several images in one stream. They also cover refusals of bad versions, magic,
 * fields, truncations and pointer pixels, replacement of files only when written in full, and
 * QelReadImage's choice of reader.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "imaging/core/file_qlm.h"
#include "imaging/core/file_tiff.h"
#include "imaging/core/tests/file_test_support.h"

using namespace filetest;

namespace {

// With whole set, the image's entire underlying raster is written, not just its region: a 2 x 2
// cut of a 4 x 3 x 3 image takes 36 pixel bytes instead of 12.
std::string Written(const QelGenericImage& image, bool whole) {
    std::ostringstream out(std::ios::binary);
    QelWriteQLM(image, out, whole);
    return out.str();
}

// Reads only the first image in the string; any bytes after it are ignored.
QelGenericImage ReadBack(const std::string& bytes) {
    std::istringstream in(bytes, std::ios::binary);
    return QelReadQLM(in);
}

TEST(QelQLM, HeaderOf105BytesThenThePixels) {
    // 3 x 2 pixels with one channel, placed at x 10, y 20. Its bounds run from (10, 20) to (12,
    // 21), and it takes 105 + 6 pixels x 2 bytes = 117 bytes.
    const QelImage<QelShort> image = Pattern<QelShort>(3, 2, 1, 10, 20);
    const std::string bytes = Written(image, false);
    ASSERT_EQ(bytes.size(), 105u + 3 * 2 * 2);
    // A 10-byte magic, then the version as an int32 at offset 10, then an 11-byte region name at
    // 14, so the fields start at 25.
    EXPECT_EQ(std::string(bytes.data(), 10), std::string("QelkImage\0", 10));
    EXPECT_EQ(Int32At(bytes, 10), 1);
    EXPECT_EQ(std::string(bytes.data() + 14, 11), std::string("QelRoDRect\0", 11));
    // Eight bounds then the pixel type code at offset 57 (2 for Short). From offset 61 come the
    // raster origin, then the channel fields at 77 and 81, and the raster extents 3, 2, 1, 1 at 85
    // to 97. The raster channel count is at 101.
    const std::int32_t header[] = {10, 20, 0, 0, 12, 21, 0, 0, 2,  // bounds, pixel type
                                   10, 20, 0, 0, 0,  1,  3, 2, 1, 1, 1};
    // Offsets are computed from the index, so a failure names the exact byte position.
    for (std::size_t i = 0; i < std::size(header); ++i)
        EXPECT_EQ(Int32At(bytes, 25 + 4 * i), header[i]) << "field at " << 25 + 4 * i;
    short first;
    // memcpy reads the first pixel, at (10, 20), without an unaligned access at offset 105.
    std::memcpy(&first, bytes.data() + 105, 2);
    EXPECT_EQ(first, image(10, 20, 0, 0, 0));
}

template <class T>
void RoundTrip() {
    // The negative x origin checks that signed bounds survive the file.
    const QelImage<T> image = Pattern<T>(5, 3, 2, -2, 4);
    const std::string region = Written(image, false);
    // For an image that is its whole raster both forms are the same file.
    EXPECT_EQ(region, Written(image, true));
    const QelGenericImage back = ReadBack(region);
    // The pixel type code must come back as the one for T, not be converted.
    EXPECT_EQ(back.GetPixelType(), QelPixelTypeOf<T>);
    ExpectSameImage<T>(back, image);
}

TEST(QelQLM, EveryStorablePixelTypeReadsBackTheSame) {
    RoundTrip<QelBool>();
    RoundTrip<QelByte>();
    RoundTrip<QelShort>();
    RoundTrip<QelLong>();
    RoundTrip<QelSReal>();
    RoundTrip<QelReal>();
    RoundTrip<QelComplex>();
}

TEST(QelQLM, ChannelViewsAndCutsKeepTheirPlacesInBothForms) {
    const QelImage<QelByte> image = Pattern<QelByte>(4, 3, 3);
    // A view of the third channel of a 3-channel raster. The region form stores one channel (77 is
    // 0, 101 is 1). The whole form stores all three channels, with 77 at -2 so that the view's
    // channel 0 is raster channel 2: 105 + 36 bytes.
    const QelImage<QelByte> channel = image.Channel(2);
    const std::string region = Written(channel, false), whole = Written(channel, true);
    EXPECT_EQ(Int32At(region, 77), 0);
    EXPECT_EQ(Int32At(region, 101), 1);
    EXPECT_EQ(Int32At(whole, 77), -2);
    EXPECT_EQ(Int32At(whole, 81), 1);
    EXPECT_EQ(Int32At(whole, 101), 3);
    EXPECT_EQ(whole.size(), 105u + 4 * 3 * 3);
    ExpectSameImage<QelByte>(ReadBack(region), channel);
    ExpectSameImage<QelByte>(ReadBack(whole), channel);

    // The cut covers (1, 1) to (2, 2), so 4 pixels x 3 channels in region form, against the full
    // 36 bytes in whole form.
    const QelImage<QelByte> cut = image.Cut(QelRect{1, 1, 0, 0, 2, 2, 0, 0});
    EXPECT_EQ(Written(cut, true).size(), 105u + 4 * 3 * 3);
    EXPECT_EQ(Written(cut, false).size(), 105u + 2 * 2 * 3);
    ExpectSameImage<QelByte>(ReadBack(Written(cut, true)), cut);
    ExpectSameImage<QelByte>(ReadBack(Written(cut, false)), cut);
}

TEST(QelQLM, EmptyImageAndSeveralImagesInOneStream) {
    const QelImage<QelReal> empty;
    // An empty image writes only the header and reads back with an empty region.
    const std::string bytes = Written(empty, false);
    EXPECT_EQ(bytes.size(), 105u);
    EXPECT_TRUE(ReadBack(bytes).GetRoD().EmptyP());

    const QelImage<QelByte> a = Pattern<QelByte>(2, 2, 1), b = Pattern<QelByte>(3, 1, 3);
    std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
    // One region form and one whole form are written back to back. Reading them in order checks
    // that each read stops exactly at its own image's end.
    QelWriteQLM(a, stream, false);
    QelWriteQLM(b, stream, true);
    ExpectSameImage<QelByte>(QelReadQLM(stream), a);
    ExpectSameImage<QelByte>(QelReadQLM(stream), b);
}

TEST(QelQLM, VersionsAndMagic) {
    std::string bytes = Written(Pattern<QelByte>(2, 2, 1), false);
    // Version 2 is refused, but version 0 still reads.
    PutInt32At(bytes, 10, 2);
    EXPECT_EQ(ThrownMessage([&] { ReadBack(bytes); }), "QelReadQLM version 2 not readable");
    PutInt32At(bytes, 10, 0);
    EXPECT_EQ(ReadBack(bytes).GetRoD().NPixels(), 4);
    bytes[0] = 'X';
    EXPECT_EQ(ThrownMessage([&] { ReadBack(bytes); }), "QelReadQLM format error");
    // Forty bytes are too few for the 105-byte header, and are refused like a bad magic.
    EXPECT_EQ(ThrownMessage([&] { ReadBack(std::string(40, 'Q')); }), "QelReadQLM format error");
}

TEST(QelQLM, PointerPixelsAreNeitherWrittenNorRead) {
    // A 2 x 1 pointer image; storing it must throw.
    const QelImage<QelPointer> pointers(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 1,
                                        QelUndefinedPixels<QelPointer>());
    EXPECT_EQ(ThrownMessage([&] { Written(pointers, false); }),
              "QelWriteQLM: pointer images cannot be stored in a file");
    std::string bytes = Written(Pattern<QelReal>(1, 1, 1), false);
    // Type code 7 at offset 57 marks pointer pixels, which the reader refuses.
    PutInt32At(bytes, 57, 7);
    EXPECT_EQ(ThrownMessage([&] { ReadBack(bytes); }),
              "QelReadQLM: pointer pixels cannot be read from a file");
}

// Any nonzero byte stored for a bool pixel reads as 1 (true), so sums and conversions see 0
// and 1 only.
TEST(QelQLM, BoolBytesOtherThanZeroAndOneReadAsOne) {
    std::string bytes =
        Written(QelImage<QelBool>(QelRect{0, 0, 0, 0, 3, 0, 0, 0}, 1, false), false);
    ASSERT_EQ(bytes.size(), 105u + 4);
    // Stored bytes 2, 255, 1 and 0 must read as 1, 1, 1 and 0, and still read as 1 after
    // conversion to bytes.
    bytes.replace(105, 4, "\x02\xFF\x01\x00", 4);
    const QelGenericImage image = ReadBack(bytes);
    const auto* pixels = static_cast<const unsigned char*>(image.GetData());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pixels), 4), std::string("\1\1\1\0", 4));
    const QelImage<QelByte> converted = QelImage<QelBool>(image);
    EXPECT_EQ(converted(0, 0, 0, 0, 0), 1);
    EXPECT_EQ(converted(1, 0, 0, 0, 0), 1);
}

// Fields that describe more than the file holds or more than an image may hold, or pixels
// outside the stored block, are refused before anything is allocated.
TEST(QelQLM, DamagedFieldsAreRefused) {
    // Each case changes one int32 of a valid 4 x 3 x 2 byte file. A width of 100000 at 85 passes
    // the size limit but the data runs out; 0x7FFFFFFF there, or 0x40000000 rows at 89, fails the
    // size limit first. Raster x at 61 set to 1 leaves region x 0 outside; 0x7FFFFFFF overflows.
    // Region max x at 41 set to 4 passes the raster's last column, 3.
    const std::string good = Written(Pattern<QelByte>(4, 3, 2), false);
    struct Case {
        std::size_t offset;
        std::int32_t value;
        const char* message;
    } cases[] = {
        {57, 9, "QelReadQLM: unknown pixel type 9"},
        {85, 100000, "QelReadQLM: file truncated in pixel data"},
        {85, 0x7FFFFFFF, "QelReadQLM: raster larger than the library allows"},
        {89, 0x40000000, "QelReadQLM: raster larger than the library allows"},
        {61, 0x7FFFFFFF, "QelReadQLM: raster outside the coordinate range"},
        {41, 4, "QelReadQLM: region outside the stored raster"},
        {61, 1, "QelReadQLM: region outside the stored raster"},
        {85, 0, "QelReadQLM: region outside the stored raster"},
        {77, 1, "QelReadQLM: channels outside the stored raster"},
        {81, 3, "QelReadQLM: channels outside the stored raster"},
        {81, -1, "QelReadQLM: negative channel count"},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        PutInt32At(bytes, c.offset, c.value);
        EXPECT_EQ(ThrownMessage([&] { ReadBack(bytes); }), c.message) << c.offset << "=" << c.value;
    }
    std::string name = good;
    // Byte 20 is in the region name, so it reads "QelRoDXect", which the message echoes.
    name[20] = 'X';
    EXPECT_EQ(ThrownMessage([&] { ReadBack(name); }),
              "QelRegionOfDefinitionRead for QelRoDXect not yet implemeted");
}

TEST(QelQLM, EveryTruncationIsAnIOError) {
    const std::string good = Written(Pattern<QelShort>(3, 2, 2), false);
    // Every proper prefix is tried, from 0 bytes to one short of the full file. Each must throw an
    // I/O error, never return a partial image.
    for (std::size_t size = 0; size < good.size(); ++size) {
        // A stream that cannot seek finds the end only by reading: both are refused.
        std::istringstream in(good.substr(0, size), std::ios::binary);
        EXPECT_THROW(QelReadQLM(in), KvExcepIOError) << size;
    }
}

TEST(QelQLM, FilesAreReplacedOnlyWhenComplete) {
    TempDir dir;
    const std::string path = dir / "a.qlm";
    const QelImage<QelByte> image = Pattern<QelByte>(3, 3, 1);
    QelWriteQLM(image, path.c_str(), false);
    ExpectSameImage<QelByte>(QelReadQLM(path.c_str()), image);
    const std::string before = ReadAll(path);
    const QelImage<QelPointer> pointers(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 1,
                                        QelUndefinedPixels<QelPointer>());
    // A write that fails must leave the earlier file byte for byte.
    EXPECT_THROW(QelWriteQLM(pointers, path.c_str(), false), KvException);
    EXPECT_EQ(ReadAll(path), before);
    // A path inside a missing folder fails to open for both writing and reading, and the message
    // names the path.
    const std::string missing = dir / "no/such.qlm";
    EXPECT_EQ(ThrownMessage([&] { QelWriteQLM(image, missing.c_str(), false); }),
              "QelWriteQLM: Error opening file " + missing);
    EXPECT_EQ(ThrownMessage([&] { QelReadQLM(missing.c_str()); }),
              "QelReadQLM: Error opening file " + missing);
}

TEST(QelReadImage, ChoosesTheReaderByTheLowerCasedExtension) {
    TempDir dir;
    const QelImage<QelByte> image = Pattern<QelByte>(4, 2, 1);
    // The upper-case ".QLM" still selects the QLM reader because the extension is lower-cased
    // first.
    const std::string qlm = dir / "A.QLM";
    QelWriteQLM(image, qlm.c_str(), false);
    ExpectSameImage<QelByte>(QelReadImage(qlm.c_str()), image);
    // Files of other pixel types: the type error says which file and what it holds.
    const std::string shorts = dir / "s.qlm";
    QelWriteQLM(Pattern<QelShort>(2, 2, 1), shorts.c_str(), false);
    // QelReadImage yields a byte image, so files of Short, Long (a 16-bit TIFF) or Bool (a 1-bit
    // TIFF) pixels are refused with their path and pixel type.
    const struct {
        std::string path;
        const char* holds;
    } others[] = {
        {shorts, "Short"}, {Fixture("uint16.tif"), "Long"}, {Fixture("bits1.tif"), "Bool"}};
    for (const auto& o : others)
        EXPECT_EQ(ThrownMessage([&] { QelReadImage(o.path.c_str()); }),
                  "Type Error on construction QelImage<QelByte>: \"" + o.path + "\" holds " +
                      o.holds + " pixels");
    EXPECT_EQ(ThrownMessage([] { QelReadImage("picture.gif"); }),
              "QelReadImage: Image file extension not recognized .gif");
    // A name without an extension leaves nothing after "recognized ".
    EXPECT_EQ(ThrownMessage([] { QelReadImage("picture"); }),
              "QelReadImage: Image file extension not recognized ");
}

}  // namespace
