/*
 * Checks two channel operations. QelAppendChannels stacks the channels of several images, in
 * argument order, on the overlap of their regions, and refuses missing inputs. QelReadLine samples
 * one channel along a line between two points into a one-row image. The line tests read a
 * coordinate-coded image, so the values show which points were visited and in what order.
 */
#include <gtest/gtest.h>

#include <string>

#include "imaging/core/image.h"
#include "imaging/ops/geometry/channels.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Image;
using qel_test::Read;
using qel_test::ThrownMessage;

template <class T>
class AppendChannels : public testing::Test {};
using AppendTypes = testing::Types<QelBool, QelByte, QelShort, QelLong, QelReal, QelComplex>;
TYPED_TEST_SUITE(AppendChannels, AppendTypes);

// Three channels and one, overlapping in x = 1..2 only: four channels on the overlap, the
// first image's first. The result has pixels of its own.
TYPED_TEST(AppendChannels, StacksChannelsOnTheOverlap) {
    using T = TypeParam;
    // Pixels run channel by channel with x fastest, so channel 0 is {1, 0, 1}, channel 1 {0, 0, 1}
    // and channel 2 {1, 1, 0}; b covers x = 1..4.
    const auto a = Image<T>(3, 1, 3, {1, 0, 1, 0, 0, 1, 1, 1, 0});
    const auto b = Image<T>(QelRect{1, 0, 0, 0, 4, 0, 0, 0}, 1, {0, 1, 1, 0});
    const QelImage<T> ab = QelAppendChannels(a, b);
    EXPECT_EQ(ab.GetRoD().Rect(), (QelRect{1, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(ab.GetCSz(), 4);
    // Channels 0 to 2 are a's values at x = 1 and 2, for example channel 2 gives 1, 0; channel 3
    // is b's 0, 1 at the same points.
    EXPECT_EQ(Read(ab), (qel_test::Pixels<T>{T(0), T(1), T(0), T(1), T(1), T(0), T(0), T(1)}));
    EXPECT_NE(ab.GetData(), a.GetData());

    // One channel, one channel, then three gives five channels on the overlap x = 1..2. Channels 0
    // and 1 are both copies of b, so they agree at x = 2.
    const QelImage<T> twice = QelAppendChannels(b, b, a);
    EXPECT_EQ(twice.GetCSz(), 5);
    EXPECT_EQ(twice(2, 0, 0, 0, 0), twice(2, 0, 0, 0, 1));
}

TEST(QelAppendChannels, RefusesMissingImages) {
    const QelImage<QelByte> a(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 1, QelByte(1));
    // A null first entry is refused as an empty array, not as a null image, as the second check
    // below expects.
    const QelImage<QelByte>* none[] = {nullptr, &a};
    const QelImage<QelByte>* one[] = {&a, nullptr};
    EXPECT_EQ(ThrownMessage([] { QelAppendChannels<QelByte>(2, nullptr); }),
              "AppendChannels: A NULL pointer to an array of images are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelAppendChannels(2, none); }),
              "AppendChannels: An array of zero images are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelAppendChannels(0, one); }),
              "AppendChannels: An array of zero images are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelAppendChannels(2, one); }),
              "AppendChannels: A NULL pointer to an image is not allowed");
    // With a count of 1 only the first entry is read, so the trailing null is never reached.
    EXPECT_EQ(QelAppendChannels(1, one).GetCSz(), 1);
}

// Pixel (x, y) holds 10·x + y, so a profile tells which points were read, in order.
QelImage<QelShort> Coordinates() {
    // Channel 0 stays 0 and only channel 1 is coded, so a read of the wrong channel shows up as
    // zeros, and channel 2 is outside the image.
    QelImage<QelShort> image(QelRect{0, 0, 0, 0, 5, 5, 0, 0}, 2, QelShort(0));
    for (int y = 0; y <= 5; ++y)
        for (int x = 0; x <= 5; ++x) image(x, y, 0, 0, 1) = static_cast<QelShort>(10 * x + y);
    return image;
}

TEST(QelReadLine, ReadsFromTheFirstEnd) {
    const QelImage<QelShort> image = Coordinates();
    // From (0, 0) to (4, 2) one point is taken per column: (0,0), (1,1), (2,1), (3,2), (4,2). The
    // result is a row of five pixels starting at x = 0.
    const QelImage<QelShort> line = QelReadLine(image, 0, 0, 4, 2, 0, 1);
    EXPECT_EQ(line.GetRoD().Rect(), (QelRect{0, 0, 0, 0, 4, 0, 0, 0}));
    EXPECT_EQ(Read(line), (qel_test::Pixels<QelShort>{0, 11, 21, 32, 42}));
    // A vertical line is walked from its first end, (2, 5), downwards to (2, 1).
    EXPECT_EQ(Read(QelReadLine(image, 2, 5, 2, 1, 0, 1)),
              (qel_test::Pixels<QelShort>{25, 24, 23, 22, 21}));
    EXPECT_EQ(Read(QelReadLine(image, 3, 3, 3, 3, 0, 1)), (qel_test::Pixels<QelShort>{33}));
}

TEST(QelReadLine, WarnsOutsideTheStorageAndThrowsOutsideTheRegion) {
    const QelImage<QelShort> image = Coordinates();
    testing::internal::CaptureStdout();
    // The line runs x = 4..7 on storage that ends at x = 5. A warning line is printed, then the
    // first outside point, x = 6, is thrown.
    EXPECT_EQ(ThrownMessage([&] { QelReadLine(image, 4, 0, 7, 0, 0, 1); }),
              "Pixel coordinates out of image (6,0,0,0,1)");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Coordenadas fuera de la imagen\n");
    testing::internal::CaptureStdout();
    // A channel outside the image is thrown with no warning printed.
    EXPECT_EQ(ThrownMessage([&] { QelReadLine(image, 0, 0, 1, 1, 0, 2); }),
              "Pixel coordinates out of image (0,0,0,0,2)");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // This region holds only t = 1, so a point read at t = 0 is outside it.
    const QelImage<QelByte> later(QelRect{0, 0, 0, 1, 2, 2, 0, 1}, 1, QelByte(0));
    EXPECT_EQ(ThrownMessage([&] { QelReadLine(later, 0, 0, 1, 0, 0, 0); }),
              "Pixel coordinates out of image (0,0,0,0,0)");
}

}  // namespace
