/*
 * Tests KvImage file reading and writing. They check lossless round trips through PNG, TIFF and
 * BMP, near round trips through JPEG, the reduction of grey-alpha and RGBA input to one or three
 * channels, and TIFF files read as libtiff renders them. They also check the messages and results
 * for missing, foreign, damaged and oversized files, and for writes that cannot succeed. Quadrants
 * builds an input whose mirror, turn or red/blue swap would show, and ExpectNear compares lossy
 * copies away from ringing edges. Each test works in its own temporary directory.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "services/image/kvimage.h"
#include "services/image/tests/kvimage_support.h"
#include "services/kernel/exception.h"
#include "services/platform/box.h"
#include "services/platform/png_codec.h"
#include "services/platform/tiff_codec.h"
#include "services/testing/temp_files.h"

using namespace kvtest;

namespace {

// A w x h picture whose four quadrants differ in every channel, so that a mirror, a turn or a
// swap of red and blue shows: pixel bytes (blue, green, red) of the quadrant.
ImagePtr Quadrants(int w, int h, int c) {
    // Each quadrant differs in every byte, so any reordering changes some pixel; a grey image uses
    // only the first byte of each (20, 230, 40, 200).
    static const int colours[4][3] = {{20, 60, 230}, {230, 40, 20}, {40, 220, 120}, {200, 200, 40}};
    std::vector<int> values;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The index is 2 for the lower half of the rows plus 1 for the right half of the
            // columns. For w = 7 and h = 5, columns 3 to 6 and rows 2 to 4 count as the second
            // halves.
            const int* q = colours[(y >= h / 2) * 2 + (x >= w / 2)];
            for (int k = 0; k < c; ++k) values.push_back(q[k]);
        }
    // values lists c bytes per pixel, row by row from y = 0.
    return MakeImage(w, h, c, values);
}

// Every pixel of a lossy copy near the original's, away from the quadrants' edges (where the
// coder rings).
void ExpectNear(const KvImage& a, const KvImage& b, int tolerance) {
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.Height(), b.Height());
    ASSERT_EQ(a.GetCha(), b.GetCha());
    const int w = a.Width(), h = a.Height();
    // A coordinate is kept when it is at least 4 from either border and from the middle. For n =
    // 32 this keeps 4 to 12 and 20 to 27; for n = 16 only 4 passes.
    const auto away = [](int v, int n) { return std::abs(v - n / 2) >= 4 && v >= 4 && v < n - 4; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < a.GetCha(); ++k) {
                if (!away(x, w) || !away(y, h)) continue;
                ASSERT_NEAR(a.GetPixel(x, y, k), b.GetPixel(x, y, k), tolerance)
                    << x << "," << y << "," << k;
            }
}

using Writer = void (KvImage::*)(const char*) const;

// A width of 7 leaves padding in rows of 7 or 21 bytes. Both TIFF extensions are used so that
// either spelling reaches the TIFF writer.
TEST(KvImageCodecs, LosslessRoundTripsKeepOrientationAndColourOrder) {
    TempDir dir;
    for (int c : {1, 3}) {
        ImagePtr image = Quadrants(7, 5, c);
        for (const char* name : {"q.png", "q.tif", "q.TIFF", "q.bmp"}) {
            const std::string path = dir / (std::to_string(c) + name);
            image->Write(path.c_str());
            ImagePtr back(KvReadImage(path.c_str()));
            ASSERT_NE(back, nullptr) << name;
            EXPECT_TRUE(back->Equal(image.get())) << name << " " << c;
            EXPECT_STREQ(back->GetName(), path.c_str());
            if (path.ends_with(".bmp")) continue;  // BMP keeps the raster as it is, padding too
            // The padding of the first row of a read image must be zero.
            for (int k = 7 * c; k < back->GetLineSize(); ++k) EXPECT_EQ(back->GetRaster()[k], 0);
        }
    }
}

// A 32 by 16 image is written at quality 95 and must read back within 12 of every byte.
TEST(KvImageCodecs, JpegRoundTripsKeepOrientationAndColourOrder) {
    TempDir dir;
    for (int c : {1, 3}) {
        ImagePtr image = Quadrants(32, 16, c);
        const std::string path = dir / "q.jpg";
        image->WriteJpeg(path.c_str(), 95);
        ImagePtr back(KvReadImageJPEG(path.c_str()));
        ExpectNear(*back, *image, 12);
        // The quality setting reaches the coder.
        const auto best = ReadAll(path).size();
        // At quality 75 the same picture is expected to give a smaller file, which shows the
        // quality setting reaches the coder.
        image->Write((dir / "q.jpeg").c_str());  // quality 75
        EXPECT_LT(ReadAll(dir / "q.jpeg").size(), best);
    }
}

TEST(KvImageCodecs, ReadersGiveOneOrThreeChannels) {
    TempDir dir;
    // PNG with alpha: the alpha is dropped.
    const std::uint8_t grey_alpha[] = {10, 255, 20, 0};
    // Alpha 0 must not clear the colour. RGB bytes 1, 2, 3 read back as 3, 2, 1 because pixels are
    // stored blue first.
    const std::uint8_t rgba[] = {1, 2, 3, 255, 4, 5, 6, 0};
    const std::uint8_t* ga_row[] = {grey_alpha};
    const std::uint8_t* rgba_row[] = {rgba};
    detail::WritePngFile((dir / "ga.png").c_str(), 2, 1, 2, ga_row, false);
    detail::WritePngFile((dir / "rgba.png").c_str(), 2, 1, 4, rgba_row, false);
    ImagePtr image(KvReadImagePNG((dir / "ga.png").c_str()));
    EXPECT_EQ(Pixels(*image), (std::vector<int>{10, 20}));
    image.reset(KvReadImagePNG((dir / "rgba.png").c_str()));
    EXPECT_EQ(Pixels(*image), (std::vector<int>{3, 2, 1, 6, 5, 4}));

    // TIFF of two and four samples: grey and colour, through the RGBA rendering.
    for (int spp : {2, 4}) {
        detail::MemoryTiff file("t.tif");
        detail::SetTiffTags(file.Get(), 2, 1, spp, 8, SAMPLEFORMAT_UINT, PLANARCONFIG_CONTIG);
        // Two samples are tagged as grey plus alpha; four keep the photometric tag SetTiffTags
        // gives them.
        if (spp == 2) TIFFSetField(file.Get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(file.Get(), TIFFTAG_EXTRASAMPLES, 1, &extra);
        std::uint8_t row[8] = {1, 2, 3, 255, 4, 5, 6, 255};
        if (spp == 2) {
            // The comma expressions set the grey-and-alpha pair of each of the two pixels.
            row[0] = 10, row[1] = 255, row[2] = 20, row[3] = 255;
        }
        file.Check(TIFFWriteScanline(file.Get(), row, 0, 0) == 1);
        const std::string path = dir / ("s" + std::to_string(spp) + ".tif");
        WriteAll(path, file.Finish());
        image.reset(KvReadImageTIFF(path.c_str()));
        ASSERT_NE(image, nullptr) << spp;
        EXPECT_EQ(Pixels(*image),
                  spp == 2 ? (std::vector<int>{10, 20}) : (std::vector<int>{3, 2, 1, 6, 5, 4}));
    }
}

// Files the rendering turns (orientation) or maps (min-is-white) read as it shows them; plain
// grey and RGB strips, which it would show as they are, read the same.
TEST(KvImageCodecs, TiffReadsAsTheRenderingShows) {
    TempDir dir;
    const struct {
        const char* what;
        int spp, photometric, orientation;
        std::vector<std::uint8_t> rows;  // as stored, first row first
        std::vector<int> pixels;         // top row first
    } cases[] = {
        {"grey", 1, PHOTOMETRIC_MINISBLACK, ORIENTATION_TOPLEFT, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"rgb",
         3,
         PHOTOMETRIC_RGB,
         ORIENTATION_TOPLEFT,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
        {"bottom-left", 1, PHOTOMETRIC_MINISBLACK, ORIENTATION_BOTLEFT, {1, 2, 3, 4}, {3, 4, 1, 2}},
        {"min-is-white",
         1,
         PHOTOMETRIC_MINISWHITE,
         ORIENTATION_TOPLEFT,
         {0, 1, 254, 255},
         {255, 254, 1, 0}},
    };
    // Each case is a 2 by 2 image written one scanline at a time. In the bottom-left case the
    // first stored row is the bottom one, so 3, 4 is read as the top row. In the min-is-white case
    // each value v reads as 255 - v.
    for (const auto& c : cases) {
        detail::MemoryTiff file("t.tif");
        detail::SetTiffTags(file.Get(), 2, 2, c.spp, 8, SAMPLEFORMAT_UINT, PLANARCONFIG_CONTIG);
        TIFFSetField(file.Get(), TIFFTAG_PHOTOMETRIC, c.photometric);
        TIFFSetField(file.Get(), TIFFTAG_ORIENTATION, c.orientation);
        for (std::uint32_t y = 0; y < 2; ++y) {
            std::vector<std::uint8_t> row(c.rows.begin() + y * 2 * c.spp,
                                          c.rows.begin() + (y + 1) * 2 * c.spp);
            file.Check(TIFFWriteScanline(file.Get(), row.data(), y, 0) == 1);
        }
        const std::string path = dir / "t.tif";
        WriteAll(path, file.Finish());
        ImagePtr image(KvReadImageTIFF(path.c_str()));
        ASSERT_NE(image, nullptr) << c.what;
        EXPECT_EQ(Pixels(*image), c.pixels) << c.what;
        // Cut short, the file gives no image (its strip cannot be decoded).
        const std::string bytes = ReadAll(path);
        // Dropping the last 40 bytes must give no image; the catch accepts either a throw or a
        // null result.
        WriteAll(path, bytes.substr(0, bytes.size() - 40));
        std::unique_ptr<KvImage, ImageDeleter> cut;
        try {
            cut.reset(KvReadImageTIFF(path.c_str()));
        } catch (const KvException&) {
        }
        EXPECT_EQ(cut, nullptr) << c.what;
    }
}

// A CMYK JPEG of one pixel, written with libjpeg itself.
std::string CmykJpeg() {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    // jpeg_mem_dest allocates the output buffer, which is copied into the string and then released
    // with free.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = 1;
    cinfo.image_height = 1;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    unsigned char pixel[4] = {1, 2, 3, 4};
    JSAMPROW row = pixel;
    jpeg_write_scanlines(&cinfo, &row, 1);
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string bytes(reinterpret_cast<char*>(out), size);
    std::free(out);
    return bytes;
}

// The language is set to English so that the messages can be compared word for word.
TEST(KvImageCodecs, ReaderFailures) {
    TempDir dir;
    ScopedLanguage english(KV_LANG_ENGLISH);
    const std::string missing = dir / "none";
    EXPECT_THROW(KvReadImageJPEG((missing + ".jpg").c_str()), KvExcepNotFound);
    EXPECT_EQ(ThrownMessage([&] { KvReadImageTIFF((missing + ".tif").c_str()); }),
              "Error reading image " + missing + ".tif");
    EXPECT_EQ(ThrownMessage([&] { KvReadImagePNG((missing + ".png").c_str()); }),
              "error \"" + missing + ".png\" not found");

    const std::string text = dir / "text";
    WriteAll(text, "not a picture at all, just some text");
    EXPECT_EQ(ThrownMessage([&] { KvReadImageJPEG(text.c_str()); }),
              "Not a JPEG file: starts with 0x6e 0x6f");
    EXPECT_EQ(ThrownMessage([&] { KvReadImagePNG(text.c_str()); }),
              "error \"" + text + "\" is not a PNG file");
    // The TIFF reader is only required to throw some KvException here.
    EXPECT_THROW(KvReadImageTIFF(text.c_str()), KvException);

    WriteAll(dir / "cmyk.jpg", CmykJpeg());
    EXPECT_EQ(ThrownMessage([&] { KvReadImageJPEG((dir / "cmyk.jpg").c_str()); }),
              "KvReadImageJPEG: " + (dir / "cmyk.jpg") + " has 4 components; only 1 or 3 are read");

    // A truncated JPEG stops at the damage.
    ImagePtr image = Quadrants(64, 64, 3);
    image->WriteJpeg((dir / "cut.jpg").c_str(), 90);
    const std::string whole = ReadAll(dir / "cut.jpg");
    WriteAll(dir / "cut.jpg", whole.substr(0, whole.size() / 2));
    // rfind at position 0 tests that the message starts with the damaged-file text, whatever
    // detail follows it.
    EXPECT_EQ(ThrownMessage([&] {
                  KvReadImageJPEG((dir / "cut.jpg").c_str());
              }).rfind("KvReadImageJPEG: damaged file " + (dir / "cut.jpg"), 0),
              0u);

    // A header that claims far more than the file holds is refused before decoding.
    std::string bomb = whole;
    // In the SOF0 segment, after the marker come the length (2 bytes) and the precision (1 byte),
    // so height and width sit big-endian at offsets 5–6 and 7–8.
    const std::size_t sof = bomb.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    bomb[sof + 5] = bomb[sof + 7] = static_cast<char>(0x4E);  // 20000 x 20000
    bomb[sof + 6] = bomb[sof + 8] = static_cast<char>(0x20);
    WriteAll(dir / "bomb.jpg", bomb);
    EXPECT_EQ(ThrownMessage([&] { KvReadImageJPEG((dir / "bomb.jpg").c_str()); }),
              "KvReadImageJPEG: 20000 x 20000 picture larger than the file " + (dir / "bomb.jpg") +
                  " holds");

    // A PNG header far larger than its file.
    image->WritePNG((dir / "big.png").c_str());
    std::string png = ReadAll(dir / "big.png");
    // The PNG IHDR width and height sit big-endian at bytes 16–19 and 20–23. 0x00400000 in each
    // gives 4194304 by 4194304.
    png[16] = png[20] = 0;
    png[17] = png[21] = 0x40;  // 4194304 x 4194304
    png[18] = png[19] = png[22] = png[23] = 0;
    WriteAll(dir / "big.png", png);
    EXPECT_EQ(ThrownMessage([&] { KvReadImagePNG((dir / "big.png").c_str()); }),
              "error reading \"" + (dir / "big.png") +
                  "\": 4194304 x 4194304 picture too large for its file");

    // A TIFF libtiff opens but cannot render gives no image.
    detail::MemoryTiff file("f.tif");
    // A single 32-bit float sample: the reader gives null rather than throwing.
    detail::SetTiffTags(file.Get(), 1, 1, 1, 32, SAMPLEFORMAT_IEEEFP, PLANARCONFIG_CONTIG);
    const float sample = 0.5f;
    file.Check(TIFFWriteScanline(file.Get(), const_cast<float*>(&sample), 0, 0) == 1);
    WriteAll(dir / "float.tif", file.Finish());
    EXPECT_EQ(KvReadImageTIFF((dir / "float.tif").c_str()), nullptr);
}

TEST(KvImageCodecs, WriterFailures) {
    TempDir dir;
    // A two-channel image, which no writer accepts.
    KvImage two("two", 2, 2, 2);
    const struct {
        Writer write;
        const char* name;
        const char* writer;
    } writers[] = {{&KvImage::WritePNG, "t.png", "WritePNG"},
                   {&KvImage::WriteTiff, "t.tif", "WriteTiff"}};
    for (const auto& w : writers) {
        EXPECT_EQ(
            ThrownMessage([&] { (two.*w.write)((dir / w.name).c_str()); }),
            std::string("KvImage::") + w.writer + ": an image of 2 channels cannot be written");
        // A refused write must leave no file behind.
        EXPECT_FALSE(std::filesystem::exists(dir / w.name));
    }
    EXPECT_EQ(ThrownMessage([&] { two.WriteJpeg((dir / "t.jpg").c_str(), 75); }),
              "KvImage::WriteJpeg: an image of 2 channels cannot be written");

    ImagePtr image = Quadrants(4, 4, 3);
    // The folder does not exist, so opening a file in it fails.
    const std::string folder = dir / "missing/";
    ScopedLanguage english(KV_LANG_ENGLISH);
    EXPECT_EQ(ThrownMessage([&] { image->WriteJpeg((folder + "a.jpg").c_str(), 75); }),
              "Error writing image " + folder + "a.jpg");
    EXPECT_THROW(image->WriteTiff((folder + "a.tif").c_str()), KvExcepIOError);
    EXPECT_EQ(ThrownMessage([&] { image->WriteTiff((folder + "a.tif").c_str()); }),
              "Error writing image " + folder + "a.tif");
    EXPECT_EQ(ThrownMessage([&] { image->WritePNG((folder + "a.png").c_str()); }),
              "error opening \"" + folder + "a.png\"");

    // The three stream writes are each expected to throw KvExcepIOError. They must leave the
    // stream empty, and boxes must record three entries.
    KvRecordingBoxHandler boxes;
    std::ostringstream os;
    EXPECT_THROW(image->WriteJpeg(os), KvExcepIOError);
    EXPECT_THROW(image->WriteTiff(os), KvExcepIOError);
    EXPECT_THROW(image->WritePNG(os), KvExcepIOError);
    EXPECT_EQ(boxes.Boxes().size(), 3u);
    EXPECT_TRUE(os.str().empty());
}

}  // namespace
