/*
 * Checks conversion between QelImage and KvImage in both directions. Towards KvImage the image is
 * stretched to bytes, colour becomes blue-green-red bytes, rows are stored from the last y up, and
 * each line is padded with zeros. Two channels collapse to their norm, and non-planar, empty,
 * complex or float images are refused, float through a message box and a null result. Back from
 * KvImage, the whole picture or a cut given in picture coordinates is returned and checked against
 * the original.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/drawing/display.h"
#include "imaging/testing/image_test_util.h"
#include "services/platform/box.h"

namespace {

using qel_test::Image;
using qel_test::Read;
using qel_test::ThrownMessage;

// Deletes the converted KvImage; delete on null does nothing, so an Owned may hold the null result
// of a refused float image.
struct KvImageDelete {
    void operator()(KvImage* k) const { delete k; }
};
using Owned = std::unique_ptr<KvImage, KvImageDelete>;

Owned ToKv(const QelGenericImage& image) {
    return Owned(QelImageToKvImage(image));
}

// The raster's bytes of one row of pixels, without the padding.
std::vector<int> RowBytes(const KvImage& k, int row) {
    // GetLineSize is the byte stride of one raster row, padding included.
    const std::uint8_t* p = k.GetRaster() + row * k.GetLineSize();
    // Takes only width × channels bytes, so any padding bytes are left out.
    return std::vector<int>(p, p + k.Width() * k.GetCha());
}

TEST(QelImageToKvImage, ColourChannelsBecomeBlueGreenRedBytes) {
    // Two colour pixels with channel 0 set to 255: 6 bytes of data in a line of 8.
    QelImage<QelByte> red(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 3, QelByte(0));
    red.Channel(0).SetPixels(QelByte(255));
    const Owned k = ToKv(red);
    EXPECT_STREQ(k->GetName(), "QelImage");
    EXPECT_EQ(k->GetCha(), 3);
    EXPECT_EQ(k->GetLineSize(), 8);
    EXPECT_EQ(RowBytes(*k, 0), (std::vector<int>{0, 0, 255, 0, 0, 255}));
}

// Region (5, 7)-(9, 8): 5 x 2 at (5, 7), the row y = 8 first in memory.
TEST(QelImageToKvImage, RowsBottomUpFromTheOrigin) {
    // A 5 x 2 image at (5, 7): the row y = 7 holds 1..5 and y = 8 holds 6..10.
    const auto image = Image<QelByte>(5, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 5, 7);
    const Owned k = ToKv(image);
    EXPECT_EQ(k->Width(), 5);
    EXPECT_EQ(k->Height(), 2);
    EXPECT_EQ(k->GetOrigenX(), 5);
    EXPECT_EQ(k->GetOrigenY(), 7);
    EXPECT_EQ(RowBytes(*k, 0), (std::vector<int>{6, 7, 8, 9, 10}));
    EXPECT_EQ(RowBytes(*k, 1), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(QelImageToKvImage, StretchesAndReducesChannels) {
    // -100..155 is stretched onto 0..255.
    const Owned shorts = ToKv(Image<QelShort>(2, 1, 1, {-100, 155}));
    EXPECT_EQ(RowBytes(*shorts, 0), (std::vector<int>{0, 255}));
    // A constant image has no range to stretch and becomes all 0.
    const Owned flat = ToKv(QelImage<QelLong>(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 1, 7));
    EXPECT_EQ(RowBytes(*flat, 0), (std::vector<int>{0, 0, 0}));
    // Two channels (3, 4) everywhere: the norm 5 is flat, so all 0 in one channel.
    const Owned two = ToKv(Image<QelByte>(2, 1, 2, {3, 3, 4, 4}));
    EXPECT_EQ(two->GetCha(), 1);
    EXPECT_EQ(RowBytes(*two, 0), (std::vector<int>{0, 0}));
    // One stretch over the three channels keeps the colour balance.
    const Owned colour = ToKv(Image<QelReal>(1, 1, 3, {0.0, 0.5, 1.0}));
    EXPECT_EQ(RowBytes(*colour, 0), (std::vector<int>{255, 127, 0}));
}

TEST(QelImageToKvImage, BoolGivesZeroAndFullOnOneOrThreeChannels) {
    // Pixel 0 is (1, 0, 0) and gives bytes 0, 0, 255; pixel 1 is (0, 0, 1) and gives 255, 0, 0.
    const Owned k = ToKv(Image<QelBool>(2, 1, 3, {1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(RowBytes(*k, 0), (std::vector<int>{0, 0, 255, 255, 0, 0}));
    EXPECT_EQ(k->GetRaster()[6], 0);
    EXPECT_EQ(k->GetRaster()[7], 0) << "the padding is zeroed";
    // A two-channel bool image is refused on its dimensions rather than reduced to a norm.
    EXPECT_EQ(ThrownMessage([] {
                  ToKv(Image<QelBool>(1, 1, 2, {1, 1}));
              }),
              "No se puede visualizar una imagen con estas dimensiones");
}

TEST(QelImageToKvImage, RefusedImages) {
    const std::string dims = "No se puede visualizar una imagen con estas dimensiones";
    // Runs to 1 in the third coordinate, so the image has more than one plane.
    const QelRect twoPlanes{0, 0, 0, 0, 1, 1, 1, 0};
    EXPECT_EQ(ThrownMessage([&] { ToKv(QelImage<QelBool>(twoPlanes, 1, true)); }), dims);
    EXPECT_EQ(ThrownMessage([&] { ToKv(QelImage<QelByte>(twoPlanes, 1, 1)); }), dims);
    EXPECT_EQ(ThrownMessage([&] { ToKv(QelImage<QelShort>(twoPlanes, 3, 1)); }), dims);
    EXPECT_EQ(ThrownMessage([&] { ToKv(QelImage<QelLong>(twoPlanes, 2, 1)); }), dims);
    EXPECT_EQ(ThrownMessage([&] {
                  ToKv(QelImage<QelReal>(QelRect{0, 0, 0, 0, 1, 1, 0, 2}, 1, 1));
              }),
              dims);
    // An empty byte image fails the dimension check, while an empty short image fails earlier, in
    // the stretch.
    EXPECT_EQ(ThrownMessage([] { ToKv(QelImage<QelByte>()); }), dims);
    // The stretch comes first, with its own message.
    EXPECT_EQ(ThrownMessage([] { ToKv(QelImage<QelShort>()); }),
              "QelMinMax:Valor indefinido por imagen vacia");
    EXPECT_EQ(ThrownMessage([] { ToKv(QelImage<QelComplex>(QelRect{}, 1, QelComplex())); }),
              "No se puede convertir una imagen de tipo Complex a KvImage");

    KvRecordingBoxHandler boxes;
    // A float image gives a null pointer and one message box, not an exception.
    EXPECT_EQ(ToKv(QelImage<QelSReal>(QelRect{}, 1, 1.0f)), nullptr);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(boxes.Boxes()[0].check);
    EXPECT_THAT(boxes.Boxes()[0].text, testing::HasSubstr("display"));
}

TEST(QelKvImageToQelImage, RoundTripsAndCuts) {
    for (int channels : {1, 3}) {
        // A 5 x 3 picture from (-2, 3) with random bytes for 1 and then 3 channels.
        const auto image = Image<QelByte>(QelRect{-2, 3, 0, 0, 2, 5, 0, 0}, channels,
                                          qel_test::Random<QelByte>(15 * channels, 7));
        const Owned k = ToKv(image);
        const QelImage<QelByte> back = QelKvImageToQelImage(k.get());
        EXPECT_EQ(back.GetRoD().Rect(), image.GetRoD().Rect());
        EXPECT_EQ(back.GetCSz(), channels);
        EXPECT_EQ(Read(back), Read(image));
        // Cut ends are one past the last pixel, so (-2, 3)-(3, 6) covers the whole picture.
        EXPECT_EQ(Read(QelKvImageToQelImage(k.get(), -2, 3, 3, 6)), Read(image));
        // A cut in picture coordinates.
        const QelImage<QelByte> cut = QelKvImageToQelImage(k.get(), 0, 4, 2, 6);
        EXPECT_EQ(cut.GetRoD().Rect(), (QelRect{0, 4, 0, 0, 1, 5, 0, 0}));
        EXPECT_EQ(Read(cut), Read(image.Cut(QelRect{0, 4, 0, 0, 1, 5, 0, 0})));
    }
}

TEST(QelKvImageToQelImage, RefusesBadCutsAndImages) {
    // The picture covers x 10..13 and y 20..22, so valid cut ends run up to 14 and 23.
    const Owned k = ToKv(QelImage<QelByte>(QelRect{10, 20, 0, 0, 13, 22, 0, 0}, 1, 1));
    const std::string invalid = "QelKvImageToQelImage: Invalid cutting Coordinates";
    // Refused in turn: zero width, zero height, x start below 10, y start below 20, x end past 14
    // and y end past 23.
    const int cuts[][4] = {{10, 20, 10, 21}, {10, 20, 11, 20}, {9, 20, 11, 21},
                           {10, 19, 11, 21}, {10, 20, 15, 21}, {10, 20, 11, 24}};
    for (const auto& c : cuts)
        EXPECT_EQ(ThrownMessage([&] { QelKvImageToQelImage(k.get(), c[0], c[1], c[2], c[3]); }),
                  invalid);
    EXPECT_EQ(ThrownMessage([] { QelKvImageToQelImage(nullptr); }),
              "QelKvImageToQelImage: null image");
    // A KvImage with two channels, which cannot be mapped back.
    const Owned two(new KvImage("two", 3, 2, 2));
    EXPECT_EQ(ThrownMessage([&] { QelKvImageToQelImage(two.get()); }),
              "QelKvImageToQelImage: a KvImage of 2 channels cannot be converted");
}

}  // namespace
