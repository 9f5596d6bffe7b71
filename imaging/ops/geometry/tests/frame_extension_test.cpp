/*
 * Tests the frame and padding operations that grow an image and fill the new pixels from the known
 * ones by nearest value, mean or diffusion. Small fixed images pin exact results, and a random
 * test shows that nearest with 4-connectivity equals replicating the border. The last test fixes
 * which refusal comes first, and shows that connectivity and diffusion errors are reported under
 * the names of the extension functions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <random>
#include <string>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/geometry/frame_extension.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Image;
using qel_test::Pixels;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

// The margin is one pixel before and after in x and y. The fields read BeginX, BeginY, BeginZ,
// BeginT, then the four End values.
const QelRect kOneXY{1, 1, 0, 0, 1, 1, 0, 0};

// The first seed in sweep order (the pixel holding 1) reaches its diagonal neighbours first.
TEST(AddFrameNearest, TwoByTwoFacts) {
    const QelImage<QelByte> image = Image<QelByte>(2, 2, 1, {1, 2, 3, 4});
    // The 2x2 image at the origin grows to x and y from -1 to 2, and Read lists the 16 pixels row
    // by row.
    const QelImage<QelByte> four = QelAddFrameNearest(image, kOneXY, QelCon4);
    EXPECT_EQ(four.GetRoD().Rect(), (QelRect{-1, -1, 0, 0, 2, 2, 0, 0}));
    EXPECT_EQ(Read(four), (Pixels<QelByte>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
    // Pixel (1, -1) lies above the 2 but diagonal to the 1. The 1 is seeded first and fills it
    // first, so the third value is 1.
    EXPECT_EQ(Read(QelAddFrameNearest(image, kOneXY, QelCon8)),
              (Pixels<QelByte>{1, 1, 1, 2, 1, 1, 2, 2, 1, 3, 4, 2, 3, 3, 3, 4}));
    const QelComplex a(1, 1), b(0, -2);
    // The two pixels added before x = 0 take a, and the one added after takes b.
    EXPECT_EQ(
        Read(QelAddFrameNearest(Row<QelComplex>({a, b}), QelRect{2, 0, 0, 0, 1, 0, 0, 0}, QelCon4)),
        (Pixels<QelComplex>{a, a, a, b, b}));
}

// With 4-connectivity the nearest frame is the border replicated (clamped coordinates), in
// every channel.
TEST(AddFrameNearest, FourConnectedIsClamping) {
    std::mt19937 gen(7);
    for (int round = 0; round < 6; ++round) {
        const int w = 1 + gen() % 9, h = 1 + gen() % 7, csz = 1 + gen() % 2;
        const QelRect m{int(gen() % 4), int(gen() % 4), 0, 0, int(gen() % 4), int(gen() % 4), 0, 0};
        const Pixels<QelShort> in = qel_test::Random<QelShort>(std::size_t(w) * h * csz, gen());
        // The image origin is at (5, -3), so the checks below shift by it.
        const QelImage<QelShort> out =
            QelAddFrameNearest(Image<QelShort>(w, h, csz, in, 5, -3), m, QelCon4);
        ASSERT_EQ(out.GetRoD().Rect(), (QelRect{5 - m.BeginX, -3 - m.BeginY, 0, 0,
                                                5 + w - 1 + m.EndX, -3 + h - 1 + m.EndY, 0, 0}));
        for (int c = 0; c < csz; ++c)
            for (int y = -m.BeginY; y < h + m.EndY; ++y)
                for (int x = -m.BeginX; x < w + m.EndX; ++x) {
                    // Clamping each coordinate to the image gives the replicated border. Pixels
                    // holds one channel after another, each row by row, hence (c * h + cy) * w +
                    // cx.
                    const int cx = std::clamp(x, 0, w - 1), cy = std::clamp(y, 0, h - 1);
                    ASSERT_EQ(out(x + 5, y - 3, 0, 0, c), in[(c * h + cy) * w + cx])
                        << x << ',' << y << ',' << c;
                }
    }
}

// A z margin under a plane connectivity: no wave reaches the new planes, which hold 0.
TEST(AddFrameNearest, UnreachedPlanesHoldZero) {
    const QelImage<QelLong> image(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 1, 7);
    // BeginZ = 1 adds one plane at z = -1, and Read lists that plane before the plane of 7s.
    const QelImage<QelLong> out =
        QelAddFrameNearest(image, QelRect{0, 0, 1, 0, 0, 0, 0, 0}, QelCon8);
    EXPECT_EQ(Read(out), (Pixels<QelLong>{0, 0, 0, 0, 7, 7, 7, 7}));
}

TEST(FrameExtension, MeanAndDiffuseForms) {
    const QelImage<QelReal> row = Row<QelReal>({2, 6});
    const QelRect oneX{1, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(Read(QelAddFrameMean(row, oneX, QelCon4)), (Pixels<QelReal>{2, 2, 6, 6}));
    // At tolerance 0, diffusion also replicates each end here.
    EXPECT_EQ(Read(QelAddFrameDiffuse(row, oneX, 0.0)), (Pixels<QelReal>{2, 2, 6, 6}));
    // Diffusion into a frame in a plane: the frame is the known border's smooth extension.
    const QelImage<QelByte> flat(QelRect{0, 0, 0, 0, 2, 2, 0, 0}, 1, 9);
    // A 3x3 plane of 9 framed by one becomes 5x5: 25 pixels, all 9.
    EXPECT_EQ(Read(QelAddFrameDiffuse(flat, kOneXY, 0.0)), Pixels<QelByte>(25, 9));
    const QelRect box{-1, 0, 0, 0, 3, 0, 0, 0};
    // The box runs from x = -1 to 3 over an image at 0..1, so one pixel is added before and two
    // after.
    EXPECT_EQ(Read(QelPaddingNearest(row, box, QelCon4)), (Pixels<QelReal>{2, 2, 6, 6, 6}));
    EXPECT_EQ(Read(QelPaddingMean(row, box, QelCon4)), (Pixels<QelReal>{2, 2, 6, 6, 6}));
    EXPECT_EQ(Read(QelPaddingDiffuse(row, box, 0.0)), (Pixels<QelReal>{2, 2, 6, 6, 6}));
    // The box of the image itself gives a copy.
    const QelImage<QelShort> image = Image<QelShort>(3, 2, 1, {1, -2, 3, -4, 5, -6}, 4, 4);
    // The image's own box keeps every pixel, yet the result gets storage of its own.
    const QelImage<QelShort> copy = QelPaddingMean(image, image.GetRoD().Rect(), QelCon8);
    EXPECT_EQ(Read(copy), Read(image));
    EXPECT_NE(copy.GetData(), image.GetData());
}

// Padding keeps the part of the image inside the box and drops the rest; the box's other
// pixels are extended from that part.
TEST(FrameExtension, PaddingAcrossTheImagesEdge) {
    const QelImage<QelByte> image = Row<QelByte>({1, 2, 3, 4});
    const QelRect box{2, 0, 0, 0, 6, 0, 0, 0};
    // The box 2..6 keeps x = 2 and 3 and extends the 4 over x = 4..6.
    EXPECT_EQ(Read(QelPaddingNearest(image, box, QelCon4)), (Pixels<QelByte>{3, 4, 4, 4, 4}));
    EXPECT_EQ(Read(QelPaddingDiffuse(image, box, 0.0)), (Pixels<QelByte>{3, 4, 4, 4, 4}));
    // A box the image does not reach: nothing to extend from, everything 0.
    EXPECT_EQ(Read(QelPaddingMean(image, QelRect{8, 0, 0, 0, 9, 0, 0, 0}, QelCon4)),
              (Pixels<QelByte>{0, 0}));
}

TEST(FrameExtension, RefusalsInOrder) {
    const QelImage<QelByte> empty;
    const QelImage<QelByte> image = Row<QelByte>({1, 2, 3, 4}, 2);
    const QelRect negative{0, 0, 0, 0, 0, -1, 0, 0};
    const std::string names[] = {"QelAddFrameNearest", "QelAddFrameMean", "QelAddFrameDiffuse"};
    const auto call = [&](int form, const QelImage<QelByte>& im, const QelRect& m) {
        if (form == 0) QelAddFrameNearest(im, m, QelCon4);
        if (form == 1) QelAddFrameMean(im, m, QelCon4);
        if (form == 2) QelAddFrameDiffuse(im, m, 0.5);
    };
    for (int form = 0; form < 3; ++form) {
        // Emptiness is checked before the margins, so an empty image with a negative margin gets
        // the empty message.
        EXPECT_EQ(ThrownMessage([&] { call(form, empty, negative); }),
                  names[form] + ": It is not allowed add a frame to an empty image");
        EXPECT_EQ(ThrownMessage([&] { call(form, image, negative); }),
                  names[form] + ": It is not allowed add a negative frame to an image");
    }
    const QelImage<QelBool> offOrigin(QelRect{1, 1, 0, 0, 1, 1, 0, 0}, 1, true);
    // A connectivity image not centred on the origin is refused, and the message names
    // QelExtendNearest, not the frame function.
    EXPECT_EQ(ThrownMessage([&] { QelAddFrameNearest(image, kOneXY, offOrigin); }),
              "QelExtendNearest: Dimensions of the connectivity image are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelPaddingMean(image, QelRect{}, offOrigin); }),
              "QelExtendMean: Dimensions of the connectivity image are not allowed");
    // Diffusion takes one channel only; the message gives the count, here 2.
    EXPECT_EQ(ThrownMessage([&] { QelPaddingDiffuse(image, QelRect{}, 0.5); }),
              "QelExtendDiffuse: It only accepts images with one channel (2)");
    EXPECT_EQ(ThrownMessage([&] {
                  QelAddFrameDiffuse(Row<QelByte>({1, 2}), kOneXY, -1.0);
              }),
              "QelExtendDiffuse: Tolerance negative not allowed");
}

}  // namespace
