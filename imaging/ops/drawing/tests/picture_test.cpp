// A colour picture drawn with every kind of primitive, written as a PNG and read back. Set
// KV_DRAWING_PICTURE to a path to keep the file for looking at it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/core/file_png.h"
#include "imaging/core/image.h"
#include "imaging/ops/drawing/compose.h"
#include "imaging/ops/drawing/packed.h"
#include "imaging/ops/drawing/shapes.h"
#include "imaging/testing/image_test_util.h"
#include "services/testing/temp_files.h"

namespace {

using Pt = QelBasePoint<int>;

std::vector<int> ColourAt(const QelImage<QelByte>& image, int x, int y) {
    return {image(x, y, 0, 0, 0), image(x, y, 0, 0, 1), image(x, y, 0, 0, 2)};
}

TEST(Picture, DrawnWrittenAsPngAndReadBack) {
    // A grey ramp with a bright disc, overlaid in green where it is bright.
    QelImage<QelByte> grey(QelRect{0, 0, 0, 0, 159, 119, 0, 0}, 1, 0);
    for (int y = 0; y <= 119; ++y)
        for (int x = 0; x <= 159; ++x) grey(x, y, 0, 0, 0) = static_cast<QelByte>(x);
    QelDrawFilledCircle<QelByte>(grey, Pt{120, 60, 0, 0}, 25, 250, 0);
    QelImage<QelBool> bright(grey.GetRoD(), 1, false);
    QelDrawFilledCircle<QelBool>(bright, Pt{120, 60, 0, 0}, 25, true, 0);
    QelImage<QelByte> picture = QelOverlay(grey, bright, 0, 200, 0, 0.5);

    QelDrawLine(picture, Pt{0, 0, 0, 0}, Pt{119, 119, 0, 0}, 0x0000FFu);  // red diagonal
    QelDrawCircle(picture, Pt{40, 80, 0, 0}, 20, 0xFF0000u);              // blue circle
    QelDrawFilledCircle(picture, Pt{40, 80, 0, 0}, 5, 0x00FFFFu);         // yellow disc
    const Pt star[] = {{80, 5, 0, 0},  {88, 25, 0, 0}, {108, 25, 0, 0}, {92, 37, 0, 0},
                       {98, 57, 0, 0}, {80, 45, 0, 0}, {62, 57, 0, 0},  {68, 37, 0, 0},
                       {52, 25, 0, 0}, {72, 25, 0, 0}};
    for (int c = 0; c < 3; ++c)
        QelDrawFilledPolygon<QelByte>(picture, star, 10, c == 1 ? 0 : 255, c);  // magenta star
    QelDrawRect(picture, QelRect{2, 2, 0, 0, 157, 117, 0, 0}, 0xFFFFFFu);

    // A thumbnail row beside it: the picture and a grey square.
    const QelImage<QelByte> square(QelRect{0, 0, 0, 0, 39, 39, 0, 0}, 1, 128);
    const QelImage<QelByte> sheet = QelHJointIm(picture, square, 20, 20, 60);
    ASSERT_EQ(sheet.GetRoD().Rect(), (QelRect{0, 0, 0, 0, 199, 119, 0, 0}));

    const kvtest::TempDir dir;
    const char* keep = std::getenv("KV_DRAWING_PICTURE");
    const std::string path = keep != nullptr && *keep != 0 ? keep : dir / "picture.png";
    QelWritePNG(sheet, path.c_str());
    const QelImage<QelByte> back = QelReadPNG(path.c_str());
    ASSERT_EQ(back.GetCSz(), 3);
    EXPECT_EQ(qel_test::Read(back), qel_test::Read(sheet));

    EXPECT_EQ(ColourAt(back, 50, 50), (std::vector<int>{255, 0, 0}));       // on the diagonal
    EXPECT_EQ(ColourAt(back, 40, 60), (std::vector<int>{0, 0, 255}));       // top of the circle
    EXPECT_EQ(ColourAt(back, 40, 80), (std::vector<int>{255, 255, 0}));     // disc
    EXPECT_EQ(ColourAt(back, 80, 35), (std::vector<int>{255, 0, 255}));     // inside the star
    EXPECT_EQ(ColourAt(back, 120, 60), (std::vector<int>{125, 225, 125}));  // 250 half green
    EXPECT_EQ(ColourAt(back, 30, 100), (std::vector<int>{30, 30, 30}));     // the ramp
    EXPECT_EQ(ColourAt(back, 2, 60), (std::vector<int>{255, 255, 255}));    // the frame
    EXPECT_EQ(ColourAt(back, 170, 10), (std::vector<int>{128, 128, 128}));  // the square
    EXPECT_EQ(ColourAt(back, 170, 60), (std::vector<int>{20, 20, 60}));     // background below it
}

}  // namespace
