/*
 * Typed tests of the paste operations for six pixel types: copying an image into consecutive
 * channels from a chosen one, painting a value through a boolean mask with optional offset and
 * opacity, and filling or outlining rectangles in one channel. Every write is clipped to where
 * destination and source or shape overlap. The channel checks are shown to raise before any pixel
 * changes.
 */
#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/drawing/paste.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Image;
using qel_test::Read;
using qel_test::ThrownMessage;

template <class T>
class Paste : public testing::Test {};
using PasteTypes = testing::Types<QelBool, QelByte, QelShort, QelLong, QelReal, QelComplex>;
TYPED_TEST_SUITE(Paste, PasteTypes);

// A source of three channels on x = 0..4 pasted with an offset into channels 1..3 of a
// four-channel destination on x = 8..11: only x = 10 and 11 overlap, channel 0 stays.
TYPED_TEST(Paste, ImageWithOffsetLandsOnChannelsFromC) {
    using T = TypeParam;
    QelImage<T> dst(QelRect{8, 0, 0, 0, 11, 1, 0, 0}, 4, T(0));
    const QelImage<T> src(QelRect{0, 0, 0, 0, 4, 1, 0, 0}, 3, T(1));
    // The offset (10, 0) moves source x = 0..4 to 10..14, so only destination x = 10 and 11
    // receive it; channel 1 maps source channels 0..2 onto destination channels 1..3.
    QelDrawImage(dst, src, QelBasePoint<int>{10, 0, 0, 0}, 1);
    for (int c = 0; c < 4; ++c)
        for (int y = 0; y <= 1; ++y)
            for (int x = 8; x <= 11; ++x)
                EXPECT_EQ(dst(x, y, 0, 0, c), T(c > 0 && x >= 10 ? 1 : 0)) << x << y << c;
    EXPECT_EQ(src(0, 0, 0, 0, 2), T(1)) << "the source is only read";

    // No overlap: nothing changes, nothing is raised.
    QelDrawImage(dst, src, QelBasePoint<int>{100, 0, 0, 0}, 0);
    EXPECT_EQ(dst(8, 0, 0, 0, 0), T(0));
}

TYPED_TEST(Paste, ChannelChecksComeFirstAndChangeNothing) {
    using T = TypeParam;
    // Three source channels starting at channel 2 would need channels 2..4 of a four-channel
    // image, which is why 2 is out of range while 1 would fit.
    QelImage<T> dst(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 4, T(0));
    const QelImage<T> src(dst.GetRoD(), 3, T(1));
    const QelImage<QelBool> mask(dst.GetRoD(), 3, true);
    EXPECT_EQ(ThrownMessage([&] { QelDrawImage(dst, src, 2); }), "out of channel range");
    EXPECT_EQ(ThrownMessage([&] { QelDrawImage(dst, src, -1); }), "negative number of channel");
    EXPECT_EQ(ThrownMessage([&] { QelDrawMask(dst, mask, T(1), 2); }), "out of channel range");
    EXPECT_EQ(ThrownMessage([&] { QelDrawMask(dst, mask, T(1), 0.5, -1); }),
              "negative number of channel");
    // Even an empty rectangle does not skip the check, and the message raised is the image's own
    // Channel accessor's.
    EXPECT_EQ(ThrownMessage([&] { QelDrawFilledRect(dst, QelRect{}, T(1), 4); }),
              "QelImage<PixT>::Channel: channel 4 out of image");
    for (int c = 0; c < 4; ++c) EXPECT_EQ(dst(1, 0, 0, 0, c), T(0));
}

// A mask larger than the destination paints only inside it; the offset moves the mask.
TYPED_TEST(Paste, MaskPaintsTheOverlapOnly) {
    using T = TypeParam;
    QelImage<T> dst(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 2, T(0));
    const auto mask =
        Image<QelBool>(QelRect{-5, -5, 0, 0, 5, 5, 0, 0}, 1, std::vector<unsigned char>(121, 1));
    // Only x = 0..2 of the 11 by 11 mask overlaps the destination, and only channel 1 is painted;
    // Read lists channel 0's three pixels, then channel 1's.
    QelDrawMask(dst, mask, T(1), 1);
    EXPECT_EQ(Read(dst), (qel_test::Pixels<T>{T(0), T(0), T(0), T(1), T(1), T(1)}));

    QelImage<T> shifted(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 1, T(0));
    const auto dot = Image<QelBool>(1, 1, 1, {1});
    // The one-pixel mask sits at (0, 0); offsets 2 and 1 put it on x = 2 and x = 1, the second
    // through the overload whose opacity of 1.0 paints the full value.
    QelDrawMask(shifted, dot, QelBasePoint<int>{2, 0, 0, 0}, T(1), 0);
    QelDrawMask(shifted, dot, QelBasePoint<int>{1, 0, 0, 0}, T(1), 1.0, 0);
    EXPECT_EQ(Read(shifted), (qel_test::Pixels<T>{T(0), T(1), T(1)}));
}

TYPED_TEST(Paste, FilledRectFillsOneChannelOfTheRectangle) {
    using T = TypeParam;
    QelImage<T> dst(QelRect{0, 0, 0, 0, 3, 2, 0, 0}, 2, T(0));
    // Clipped to the destination, the rectangle x = 2..9, y = 1..9 covers x = 2..3, y = 1..2, and
    // only in channel 1.
    QelDrawFilledRect(dst, QelRect{2, 1, 0, 0, 9, 9, 0, 0}, T(1), 1);
    QelDrawFilledRect(dst, QelRect{3, 0, 0, 0, 2, 2, 0, 0}, T(1), 0);  // empty: begin x > end x
    for (int c = 0; c < 2; ++c)
        for (int y = 0; y <= 2; ++y)
            for (int x = 0; x <= 3; ++x)
                EXPECT_EQ(dst(x, y, 0, 0, c), T(c == 1 && x >= 2 && y >= 1 ? 1 : 0));
}

// The blend p(1 - a) + v·a per pixel type: truncation toward zero for the integers, a
// non-zero test for bool, each part for complex; unmasked pixels keep their value.
TEST(QelDrawMaskOpacity, BlendsPerType) {
    const auto mask = Image<QelBool>(2, 1, 1, {1, 0});
    auto byte = Image<QelByte>(2, 1, 1, {100, 100});
    // Only the first pixel is under a true mask bit: 100·0.5 + 255·0.5 = 177.5 is truncated to
    // 177, and the second keeps 100.
    QelDrawMask(byte, mask, 255, 0.5, 0);
    EXPECT_EQ(Read(byte), (qel_test::Pixels<QelByte>{177, 100}));
    for (double a : {0.0, 1.0}) {
        auto b = Image<QelByte>(2, 1, 1, {100, 100});
        QelDrawMask(b, mask, 255, a, 0);
        EXPECT_EQ(b(0, 0, 0, 0, 0), a == 0 ? 100 : 255);
    }
    auto shorts = Image<QelShort>(2, 1, 1, {-3, 7});
    QelDrawMask(shorts, mask, 0, 0.5, 0);
    EXPECT_EQ(shorts(0, 0, 0, 0, 0), -1) << "-1.5 truncates toward zero";
    auto longs = Image<QelLong>(1, 1, 1, {10});
    // A one-pixel destination under a two-pixel mask: 10·(1 - 2) + 20·2 = 30.
    QelDrawMask(longs, mask, 20, 2.0, 0);
    EXPECT_EQ(longs(0, 0, 0, 0, 0), 30) << "an opacity beyond 1 takes the formula unclamped";
    auto bools = Image<QelBool>(1, 1, 1, {1});
    // true blends as 1: 1·0.5 + 0·0.5 = 0.5 stays true, while opacity 1.0 gives exactly 0 and so
    // false.
    QelDrawMask(bools, mask, false, 0.5, 0);
    EXPECT_TRUE(bools(0, 0, 0, 0, 0)) << "0.5 is not zero";
    QelDrawMask(bools, mask, false, 1.0, 0);
    EXPECT_FALSE(bools(0, 0, 0, 0, 0));
    auto doubles = Image<QelReal>(1, 1, 1, {0.1});
    QelDrawMask(doubles, mask, 0.7, 0.3, 0);
    EXPECT_EQ(doubles(0, 0, 0, 0, 0), (1 - 0.3) * 0.1 + 0.7 * 0.3);
    auto complexes = Image<QelComplex>(1, 1, 1, {QelComplex(2, -4)});
    QelDrawMask(complexes, mask, QelComplex(10, 20), 0.25, 0);
    // (2 - 4i)·0.75 + (10 + 20i)·0.25 = (1.5 - 3i) + (2.5 + 5i) = 4 + 2i.
    EXPECT_EQ(complexes(0, 0, 0, 0, 0), QelComplex(4, 2));
}

// The outline of (2, 2)-(5, 4): x = 2..5 on rows 2 and 4, x = 2 and 5 on row 3.
TEST(QelDrawRect, DrawsTheTenOutlinePixels) {
    QelImage<QelShort> image(QelRect{0, 0, 0, 0, 9, 9, 0, 0}, 1, QelShort(0));
    QelDrawRect(image, QelRect{2, 2, 0, 0, 5, 4, 0, 0}, 7, 0);
    int set = 0;
    for (int y = 0; y <= 9; ++y)
        for (int x = 0; x <= 9; ++x) {
            const bool outline =
                2 <= x && x <= 5 && 2 <= y && y <= 4 && (y == 2 || y == 4 || x == 2 || x == 5);
            EXPECT_EQ(image(x, y, 0, 0, 0), outline ? 7 : 0) << x << ',' << y;
            set += image(x, y, 0, 0, 0) == 7;
        }
    EXPECT_EQ(set, 10);
    // The messages name QelDrawLine because the outline is drawn through it: a rectangle reaching
    // z = 1 is refused, and so is channel 1 of a one-channel image.
    EXPECT_EQ(ThrownMessage([&] {
                  QelDrawRect(image, QelRect{0, 0, 0, 0, 1, 1, 1, 0}, 1, 0);
              }),
              "QelDrawLine only draws line on a X-Y plane");
    EXPECT_EQ(ThrownMessage([&] {
                  QelDrawRect(image, QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 1, 1);
              }),
              "QelDrawLine: Out of channel range");
}

// A source that is a view of the destination's own pixels, moved by one: the copy behaves as
// if it were read first.
TEST(QelDrawImage, OverlappingViewOfItself) {
    auto image = Image<QelByte>(5, 1, 1, {1, 2, 3, 4, 5});
    const QelImage<QelByte> view = image;
    // view shares image's pixels, so source and destination are one buffer a position apart; the
    // result 1, 1, 2, 3, 4 holds the values as they were before the paste, whereas a left-to-right
    // copy reading already written pixels would give all ones.
    QelDrawImage(image, view, QelBasePoint<int>{1, 0, 0, 0}, 0);
    EXPECT_EQ(Read(image), (qel_test::Pixels<QelByte>{1, 1, 2, 3, 4}));
}

}  // namespace
