/*
 * Checks the composing operations on small images whose every pixel can be worked out by hand.
 * QelOverlay paints masked pixels over a picture that has been stretched to bytes and made
 * three-channel, with an optional blend factor. QelHJointIm and QelVJointIm lay images side by
 * side or one above the other, and QelJointIm places a null-terminated list of mixed types at
 * their own coordinates. QelSigmoidX builds logistic ramps. Refusals are checked by their exact
 * thrown messages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/drawing/compose.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Image;
using qel_test::Read;
using qel_test::ThrownMessage;

// Reads every channel of pixel (x, y) in the first plane as ints, so a whole colour is checked in
// one expectation.
std::vector<int> Colour(const QelImage<QelByte>& image, int x, int y) {
    std::vector<int> out;
    for (int c = 0; c < image.GetCSz(); ++c) out.push_back(image(x, y, 0, 0, c));
    return out;
}

TEST(Overlay, GreyTripledThenPainted) {
    // A grey 3 x 2 image from (0, 0), every pixel 100.
    const QelImage<QelByte> grey(QelRect{0, 0, 0, 0, 2, 1, 0, 0}, 1, 100);
    // The mask spans (1, 1)-(5, 5), well past the picture, and only (1, 1) is set; the result
    // still keeps the picture's region.
    QelImage<QelBool> mask(QelRect{1, 1, 0, 0, 5, 5, 0, 0}, 1, false);
    mask(1, 1, 0, 0, 0) = true;
    const QelImage<QelByte> opaque = QelOverlay(grey, mask, 255, 0, 0);
    const QelImage<QelByte> blended = QelOverlay(grey, mask, 255, 0, 0, 0.5);
    EXPECT_EQ(opaque.GetRoD().Rect(), grey.GetRoD().Rect());
    EXPECT_EQ(Colour(opaque, 1, 1), (std::vector<int>{255, 0, 0}));
    // (0, 1) lies outside the mask's region, so it keeps the grey value copied to all three
    // channels.
    EXPECT_EQ(Colour(opaque, 0, 1), (std::vector<int>{100, 100, 100}));
    // Half blend at (1, 1): red is 0.5·255 + 0.5·100 = 177.5, truncated to 177, and green and blue
    // are 0.5·0 + 0.5·100 = 50.
    EXPECT_EQ(Colour(blended, 1, 1), (std::vector<int>{177, 50, 50}));
    // (2, 0) is outside the mask's region and is left grey.
    EXPECT_EQ(Colour(blended, 2, 0), (std::vector<int>{100, 100, 100}));

    // Other types are stretched first: a constant double image becomes black.
    const QelImage<QelReal> flat(grey.GetRoD(), 1, 3.5);
    // The only set mask pixel is (1, 1), so (0, 0) shows the stretched constant image, which is 0,
    // and the colour 0, 9, 0 is never used.
    EXPECT_EQ(Colour(QelOverlay(flat, mask, 0, 9, 0), 0, 0), (std::vector<int>{0, 0, 0}));
    // A 2 x 1 one-channel bool image holding false, true.
    const auto both = Image<QelBool>(2, 1, 1, {0, 1});
    const QelImage<QelBool> none(both.GetRoD(), 1, false);
    // With an all-false mask nothing is painted, so the result shows only the stretch: false
    // becomes 0 and true becomes 255.
    const QelImage<QelByte> shown = QelOverlay(both, none, 0, 0, 0);
    EXPECT_EQ(Colour(shown, 0, 0), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(Colour(shown, 1, 0), (std::vector<int>{255, 255, 255}));
}

TEST(Overlay, Refusals) {
    // A two-channel 2 x 2 picture, which the overlay refuses whatever the mask.
    const QelImage<QelByte> two(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 2, 0);
    const QelImage<QelBool> mask(two.GetRoD(), 1, true), mask2(two.GetRoD(), 2, true);
    EXPECT_EQ(ThrownMessage([&] { QelOverlay(two, mask, 1, 2, 3); }),
              "QelOverlay: it only accepts one o three channels image");
    // A one-channel short picture passes the channel test, so here the two-channel mask is what
    // gets refused.
    const QelImage<QelShort> grey(two.GetRoD(), 1, short(4));
    EXPECT_EQ(ThrownMessage([&] { QelOverlay(grey, mask2, 1, 2, 3, 0.5); }),
              "out of channel range");
}

// A 10x5 and a 4x8 grey image, both from (0, 0), on the background 50.
TEST(JointIm, SideBySideAndOneAboveTheOther) {
    const QelImage<QelByte> a(QelRect{0, 0, 0, 0, 9, 4, 0, 0}, 1, 1);
    const QelImage<QelByte> b(QelRect{0, 0, 0, 0, 3, 7, 0, 0}, 1, 2);
    // Width 10 + 4 gives x up to 13 and height max(5, 8) gives y up to 7; b starts at x = 10, and
    // under a's five rows the background fills in.
    const QelImage<QelByte> h = QelHJointIm(a, b, 50 + 256, 0, 0);  // the low 8 bits
    ASSERT_EQ(h.GetRoD().Rect(), (QelRect{0, 0, 0, 0, 13, 7, 0, 0}));
    ASSERT_EQ(h.GetCSz(), 1);
    for (int y = 0; y <= 7; ++y)
        for (int x = 0; x <= 13; ++x)
            EXPECT_EQ(h(x, y, 0, 0, 0), x >= 10 ? 2 : y <= 4 ? 1 : 50) << x << "," << y;

    // Stacked: height 5 + 8 gives y up to 12 and width max(10, 4) gives x up to 9; b starts at y =
    // 5 and only covers x 0..3.
    const QelImage<QelByte> v = QelVJointIm(a, b, 50, 0, 0);
    ASSERT_EQ(v.GetRoD().Rect(), (QelRect{0, 0, 0, 0, 9, 12, 0, 0}));
    for (int y = 0; y <= 12; ++y)
        for (int x = 0; x <= 9; ++x)
            EXPECT_EQ(v(x, y, 0, 0, 0), y <= 4 ? 1 : x <= 3 ? 2 : 50) << x << "," << y;

    // Five tiles of widths 1..5 from x = 0, whatever their own x.
    std::vector<QelImage<QelByte>> tiles;
    // Tile i runs from x = 7i to 8i, so it is i + 1 wide and every pixel holds i + 1; the joined
    // row is 1 + 2 + 3 + 4 + 5 = 15 pixels.
    for (int i = 0; i < 5; ++i)
        tiles.emplace_back(QelRect{7 * i, 0, 0, 0, 7 * i + i, 0, 0, 0}, 1, i + 1);
    const QelImage<QelByte> row =
        QelHJointIm(tiles[0], tiles[1], tiles[2], tiles[3], tiles[4], 0, 0, 0);
    EXPECT_EQ(Read(row), (qel_test::Pixels<QelByte>{1, 2, 2, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 5}));
}

// Unlike the H and V joins, each image keeps its own position here: grey at x 0..1 of row 0,
// colour at x 1..2, shorts at (0, 1)-(1, 1) and bools at (2, 1), so together they cover (0, 0)-(2,
// 1).
TEST(JointIm, TypesColoursAndOverlaps) {
    const QelImage<QelByte> grey(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 1, 7);
    const QelImage<QelByte> colour(QelRect{1, 0, 0, 0, 2, 0, 0, 0}, 3, 9);
    const auto shorts = Image<QelShort>(2, 1, 1, {0, 1000}, 0, 1);
    const auto bools = Image<QelBool>(1, 1, 1, {1}, 2, 1);
    const QelGenericImage* list[] = {&grey, &colour, &shorts, &bools, nullptr};
    // The list ends at the nullptr. Since one input has three channels the result is colour, and
    // each type is stretched to bytes first, so the shorts 0 and 1000 become 0 and 255.
    const QelImage<QelByte> joint = QelJointIm(list, 1, 2, 3);
    ASSERT_EQ(joint.GetRoD().Rect(), (QelRect{0, 0, 0, 0, 2, 1, 0, 0}));
    ASSERT_EQ(joint.GetCSz(), 3);
    EXPECT_EQ(Colour(joint, 0, 0), (std::vector<int>{7, 7, 7}));  // grey as equal red, green, blue
    EXPECT_EQ(Colour(joint, 1, 0), (std::vector<int>{9, 9, 9}));  // the later image on top
    EXPECT_EQ(Colour(joint, 0, 1), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(Colour(joint, 1, 1), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(Colour(joint, 2, 1), (std::vector<int>{255, 255, 255}));  // bool true

    const QelGenericImage* alone[] = {&grey, nullptr};
    // When every input has one channel the result stays one-channel.
    const QelImage<QelByte> one = QelJointIm(alone, 1, 2, 3);
    EXPECT_EQ(one.GetCSz(), 1);
}

TEST(JointIm, Refusals) {
    const QelImage<QelByte> grey(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 1, 7);
    const QelImage<QelByte> two(grey.GetRoD(), 2, 7);
    const QelImage<QelComplex> complex(grey.GetRoD(), 1, QelComplex(1, 1));
    // A list holding only the terminator counts as empty.
    const QelGenericImage* empty[] = {nullptr};
    EXPECT_EQ(ThrownMessage([&] { QelJointIm(empty, 0, 0, 0); }),
              "QelJointIm: empty list of images");
    // Passing a null list to the horizontal join produces the same message as QelJointIm.
    EXPECT_EQ(ThrownMessage([&] { QelHJointIm(nullptr, 0, 0, 0); }),
              "QelJointIm: empty list of images");
    EXPECT_EQ(ThrownMessage([&] { QelVJointIm(grey, two, 0, 0, 0); }),
              "QelJointIm:: It don't accept images with 2 channels");
    // The complex image is refused when it is converted to bytes, not by the channel check.
    EXPECT_EQ(ThrownMessage([&] { QelJointIm(grey, complex, 0, 0, 0); }),
              "No se puede convertir una imagen de tipo Complex a Byte");
}

TEST(SigmoidX, RampAlongXAndAlongABand) {
    // With these arguments each pixel x in -2..2 holds 1/(1 + e^(-x)), so the centre pixel is 0.5.
    const QelImage<QelReal> ramp = QelSigmoidX(0, 0, 1, -2, 2);
    EXPECT_EQ(Read(ramp),
              (qel_test::Pixels<QelReal>{1 / (1 + std::exp(2.0)), 1 / (1 + std::exp(1.0)), 0.5,
                                         1 / (1 + std::exp(-1.0)), 1 / (1 + std::exp(-2.0))}));
    EXPECT_EQ(ramp.GetRoD().Rect(), (QelRect{-2, 0, 0, 0, 2, 0, 0, 0}));
    // Equal ends give a single pixel.
    EXPECT_EQ(QelSigmoidX(3, 1, 2, 4, 4).GetRoD().NPixels(), 1);
    // The five- and seven-argument forms both check the x range before building anything.
    EXPECT_EQ(ThrownMessage([] { QelSigmoidX(0, 0, 1, 3, 2); }), "QelSigmoidX: x0 greater than x1");
    EXPECT_EQ(ThrownMessage([] { QelSigmoidX(0, 0, 1, 0, 1, 3, 2); }),
              "QelSigmoidX: x0 greater than x1");

    // The seven-argument form gives an 11 x 11 square, (-5, -5)-(5, 5), which is zero outside the
    // band.
    const QelImage<QelReal> band = QelSigmoidX(0, 0, 1, 0, 1, -3, 5);
    ASSERT_EQ(band.GetRoD().Rect(), (QelRect{-5, -5, 0, 0, 5, 5, 0, 0}));
    for (int y = -5; y <= 5; ++y)
        for (int x = -5; x <= 5; ++x) {
            // Inside means the rows y = -1..1 with x from -3 on; there the value is the same
            // logistic of x as in the ramp.
            const bool inside = std::abs(y) <= 1 && x >= -3;
            EXPECT_EQ(band(x, y, 0, 0, 0), inside ? 1 / (1 + std::exp(-double(x))) : 0.0)
                << x << "," << y;
        }
}

}  // namespace
