/*
 * Tests the text and EPS image files: the text reader and writer turn plain files of numbers into
 * single-channel real images and back, and the EPS writer prints a byte image as a PostScript
 * header followed by hex pixel lines. Each test writes into a TempDir, reads the whole file back
 * with ReadAll and checks exact text or exact error messages. Text files carry no coordinates, so
 * any image read back starts at the origin. Pictures come from Pattern, whose pixel values follow
 * (x*7 + y*13 + c*50) % 256.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "imaging/core/file_eps.h"
#include "imaging/core/file_text.h"
#include "imaging/core/tests/file_test_support.h"

using namespace filetest;

namespace {

// Splits on '\n' only, so a final newline adds no empty entry but an empty line inside the text
// does.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Each case checks the box size taken from the row count and row length, then every value in
// row-major order, so i = 4 with w = 3 is (1, 1).
TEST(QelTxtImage, ReadsRowsWithAnySeparators) {
    TempDir dir;
    const std::string path = dir / "a.txt";
    const struct {
        const char* text;
        int w, h;
        std::vector<double> values;
    } cases[] = {
        {"1;2;3\n4 5 6", 3, 2, {1, 2, 3, 4, 5, 6}},
        {"1;2;3\r\n4\t5 6\r\n", 3, 2, {1, 2, 3, 4, 5, 6}},
        {"\n\n1,5 2\n\n3 1e3\n\n\n", 2, 2, {1.5, 2, 3, 1000}},
        {"1-2 -.5e1", 2, 1, {1, -5}},
    };
    // The same path is rewritten for every case, so each read sees only that case's text.
    for (const auto& c : cases) {
        WriteAll(path, c.text);
        const QelImage<QelReal> image = QelReadTxtImage(path.c_str());
        ASSERT_EQ(image.GetRoD().Rect(), (QelRect{0, 0, 0, 0, c.w - 1, c.h - 1, 0, 0})) << c.text;
        for (int i = 0; i < c.w * c.h; ++i)
            EXPECT_EQ(image(i % c.w, i / c.w, 0, 0, 0), c.values[i]) << c.text;
    }
}

// Ragged rows fail whether the short row comes first or last. A token of 300 digits fails without
// naming a token. Empty and blank-only files fail with the message of an empty list, not a
// text-image message.
TEST(QelTxtImage, RefusesRaggedRowsLettersLongTokensAndEmptyFiles) {
    TempDir dir;
    const std::string path = dir / "a.txt";
    const struct {
        std::string text, message;
    } cases[] = {
        {"1 2 3\n4 5\n", "Error al leer imagen Txt por filas de diferente longitud " + path},
        {"1 2\n3 4 5", "Error al leer imagen Txt por filas de diferente longitud " + path},
        {"1 x 3", "Error al leer imagen Txt " + path + " x"},
        {std::string(300, '1'), "Error al leer imagen Txt " + path},
        {"", "GetFront: List empty"},
        {" ;\t\r\n\n", "GetFront: List empty"},
    };
    for (const auto& c : cases) {
        WriteAll(path, c.text);
        EXPECT_EQ(ThrownMessage([&] { QelReadTxtImage(path.c_str()); }), c.message);
    }
    const std::string missing = dir / "none.txt";
    EXPECT_EQ(ThrownMessage([&] { QelReadTxtImage(missing.c_str()); }),
              "QelReadTxtImage: Error opening file " + missing);
}

// The 3 x 2 region starts at (5, 7), but its values come out as plain rows and read back at (0,
// 0). Six significant digits turn 1/3 into 0.333333 and -1234567 into -1.23457e+06, and the reread
// value stays 0.333333.
TEST(QelTxtImage, WritesTabSeparatedRowsWithSixDigits) {
    TempDir dir;
    const std::string path = dir / "a.txt";
    const double values[] = {1.0, 2.5, 1.0 / 3, -1234567.0, 0.0, 1e-7};
    const QelImage<QelReal> image(QelRect{5, 7, 0, 0, 7, 8, 0, 0}, 1, values);
    QelWriteTxtImage(image, path.c_str());
    EXPECT_EQ(ReadAll(path), "1\t2.5\t0.333333\n-1.23457e+06\t0\t1e-07\n");
    const QelImage<QelReal> back = QelReadTxtImage(path.c_str());
    EXPECT_EQ(back.GetRoD().Rect(), (QelRect{0, 0, 0, 0, 2, 1, 0, 0}));
    EXPECT_EQ(back(2, 0, 0, 0, 0), 0.333333);

    const QelImage<QelReal> row(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 1, 4.0);
    QelWriteTxtImage(row, path.c_str());
    EXPECT_EQ(ReadAll(path), "4\t4\t4\n");
    // The two-channel image is refused before the file is touched, so the previous one-row
    // contents are still there.
    const QelImage<QelReal> two(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 2, 4.0);
    EXPECT_EQ(ThrownMessage([&] { QelWriteTxtImage(two, path.c_str()); }),
              "QelWriteTxtImage: It don't accept multichannel images");
    EXPECT_EQ(ReadAll(path), "4\t4\t4\n");
}

// The high-resolution box is 36 + w*scale by 36 + h*scale, e.g. 100 x 5.04 = 504 gives 540 and 50
// x 5.04 = 252 gives 288. The integer box can fall one below that (539, 287). The picstr length is
// w*n bytes, 300 for three channels. Three channels use colorimage instead of image.
TEST(QelEPS, BoundingBoxesScaleAndDeclarations) {
    TempDir dir;
    const std::string path = dir / "a.eps";
    const struct {
        int w, h, n;
        const char* box;
        const char* hires;
        const char* scale;
        const char* picstr;
        const char* last;
    } cases[] = {
        {64, 48, 1, "%%BoundingBox: 36 36 540 414", "%%HiResBoundingBox: 36 36 540 414",
         "7.875 7.875 scale", "/picstr 64 string def",
         "64 48 8 [64 0 0 -48 0 48]{currentfile picstr readhexstring pop}image"},
        {100, 50, 1, "%%BoundingBox: 36 36 539 287", "%%HiResBoundingBox: 36 36 540 288",
         "5.04 5.04 scale", "/picstr 100 string def",
         "100 50 8 [100 0 0 -50 0 50]{currentfile picstr readhexstring pop}image"},
        {100, 50, 3, "%%BoundingBox: 36 36 315 175", "%%HiResBoundingBox: 36 36 316 176",
         "2.8 2.8 scale", "/picstr 300 string def",
         "100 50 8 [100 0 0 -50 0 50]{currentfile picstr readhexstring pop}false 3 colorimage"},
    };
    // Each case overwrites the same file, and the fixed line indexes assume the header layout is
    // the same for every size.
    for (const auto& c : cases) {
        QelWriteEPS(Pattern<QelByte>(c.w, c.h, c.n), path.c_str());
        const std::vector<std::string> lines = Lines(ReadAll(path));
        ASSERT_GT(lines.size(), 16u);
        EXPECT_EQ(lines[0], "% !PS - Adobe - 3.0 EPSF - 3.0");
        EXPECT_EQ(lines[2], "%%Title : (" + path + ")");
        EXPECT_EQ(lines[3], c.box);
        EXPECT_EQ(lines[4], c.hires);
        EXPECT_EQ(lines[9], "");
        EXPECT_EQ(lines[11], "36 36 translate");
        EXPECT_EQ(lines[12], c.scale);
        EXPECT_EQ(lines[13], c.picstr);
        EXPECT_EQ(lines[14], std::to_string(c.w) + " " + std::to_string(c.h) + " scale");
        EXPECT_EQ(lines[15], c.last);
        EXPECT_EQ(lines[lines.size() - 2], "grestore");
        EXPECT_EQ(lines.back(), "showpage");
    }
}

// The 10 x 10 grey image has 100 bytes written as two hex digits each: two lines of 41 bytes (82
// characters) and one of 18 (36). With 16 header lines, grestore and showpage, that makes 21
// lines.
TEST(QelEPS, PixelsInLinesOfFortyOneValues) {
    TempDir dir;
    const std::string path = dir / "a.eps";
    QelWriteEPS(Pattern<QelByte>(10, 10, 1), path.c_str());
    std::vector<std::string> lines = Lines(ReadAll(path));
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[16].size(), 82u);
    EXPECT_EQ(lines[17].size(), 82u);
    EXPECT_EQ(lines[18].size(), 36u);
    EXPECT_EQ(lines[16].substr(0, 6), "00070e");  // pixels 0, 7, 14 of the first row

    // The colour picture sits at (3, 3), but Pattern's values depend only on the offset inside it.
    // Its 60 bytes come out as 42 (84 characters), which is 14 whole pixels, and then 18 (36
    // characters).
    const QelImage<QelByte> colour = Pattern<QelByte>(20, 1, 3, 3, 3);
    QelWriteEPS(colour, path.c_str());
    lines = Lines(ReadAll(path));
    EXPECT_EQ(lines[16].size(), 84u);
    EXPECT_EQ(lines[16].substr(0, 12), "00326407396b");  // (0, 50, 100), (7, 57, 107)
    EXPECT_EQ(lines[17].size(), 36u);
}

// The two-channel shape is refused before the file is opened, so nothing is created. A path inside
// a missing folder fails at the open instead.
TEST(QelEPS, RefusedImagesLeaveNoFile) {
    TempDir dir;
    const std::string path = dir / "a.eps";
    EXPECT_EQ(ThrownMessage([&] { QelWriteEPS(Pattern<QelByte>(4, 4, 2), path.c_str()); }),
              "No se puede escribir una imagen EPS con las dimensiones XSz=4 YSz=4 ZSz=1 TSz=1 "
              "CSz=2");
    EXPECT_FALSE(std::filesystem::exists(path));
    const std::string missing = dir / "no/a.eps";
    EXPECT_EQ(ThrownMessage([&] { QelWriteEPS(Pattern<QelByte>(4, 4, 1), missing.c_str()); }),
              "Error opening EPS " + missing);
}

}  // namespace
