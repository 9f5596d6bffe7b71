/*
 * Tests the constant-value frame operations over every pixel type. QelAddFrame surrounds the image
 * with a band of a given value in new storage. QelRemoveFrame trims margins and shares the input's
 * pixels, so later writes show through. QelPadding crops, pads or does both to an arbitrary box.
 * Error tests show that an empty image is refused before any margin is checked.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "imaging/core/image.h"
#include "imaging/ops/geometry/frame.h"
#include "services/kernel/exception.h"
#include "services/testing/thrown_message.h"

namespace {

const QelRect kFrameOneXY{1, 1, 0, 0, 1, 1, 0, 0};

// The typed fixture covers six pixel types, complex included.
template <class T>
class Frames : public testing::Test {};
using FramedTypes = testing::Types<QelBool, QelByte, QelShort, QelLong, QelReal, QelComplex>;
TYPED_TEST_SUITE(Frames, FramedTypes);

// A 2x2 two-channel image framed by one pixel in x and y, and the frame taken off again.
TYPED_TEST(Frames, AddThenRemoveOnePixelBorder) {
    using T = TypeParam;
    const T zero = T(0), one = T(1);
    // The input is 2x2, with two channels of 1 at x 3..4 and y 4..5.
    QelImage<T> in(QelRect{3, 4, 0, 0, 4, 5, 0, 0}, 2, one);
    const QelImage<T> framed = QelAddFrame(in, kFrameOneXY, zero);
    // One pixel on each side gives x 2..5 and y 3..6.
    ASSERT_EQ(framed.GetRoD().Rect(), (QelRect{2, 3, 0, 0, 5, 6, 0, 0}));
    ASSERT_EQ(framed.GetCSz(), 2);
    const QelRaster& r = framed.GetRaster();
    EXPECT_EQ(r.GetXSz() * r.GetYSz(), 16) << "the storage is exactly the framed box";
    for (int c = 0; c < 2; ++c)
        for (int y = 3; y <= 6; ++y)
            for (int x = 2; x <= 5; ++x) {
                const bool inner = 3 <= x && x <= 4 && 4 <= y && y <= 5;
                EXPECT_EQ(framed(x, y, 0, 0, c), inner ? one : zero) << x << ',' << y << ',' << c;
            }
    // Storage of its own: the input is not touched through the result.
    framed(3, 4, 0, 0, 0) = zero;
    // A write through the result leaves the input's pixel at 1.
    EXPECT_EQ(in(3, 4, 0, 0, 0), one);

    const QelImage<T> trimmed = QelRemoveFrame(framed, kFrameOneXY);
    EXPECT_EQ(trimmed.GetRoD().Rect(), in.GetRoD().Rect());
    EXPECT_EQ(trimmed.GetData(), framed.GetData()) << "removing shares the pixels";
    EXPECT_EQ(trimmed(4, 5, 0, 0, 1), one);
}

TYPED_TEST(Frames, ZeroMarginsCopyOnAddAndShareOnRemove) {
    using T = TypeParam;
    const QelImage<T> in(QelRect{0, 0, 0, 0, 2, 1, 0, 0}, 1, T(1));
    // QelRect{} is a zero margin on every side: adding it still copies, while removing it returns
    // the same pixels.
    const QelImage<T> added = QelAddFrame(in, QelRect{}, T(0));
    EXPECT_EQ(added.GetRoD().Rect(), in.GetRoD().Rect());
    EXPECT_NE(added.GetData(), in.GetData());
    const QelImage<T> removed = QelRemoveFrame(in, QelRect{});
    EXPECT_EQ(removed.GetData(), in.GetData());
    EXPECT_EQ(removed.GetRoD().Rect(), in.GetRoD().Rect());
}

// Padding: a box inside the image crops, one around it pads, one across its edge does both; the
// result has pixels of its own in every channel.
TYPED_TEST(Frames, PaddingCropsAndPads) {
    using T = TypeParam;
    QelImage<T> in(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 2, T(1));
    // On the 4x4 image, a box inside keeps 2x2 = 4 pixels and a box around keeps all 16. The box x
    // 2..5, y -2..1 overlaps in x 2..3, y 0..1 for 4, and a far box keeps none.
    struct Case {
        QelRect box;
        int ones;  // pixels of the image inside the box, per channel
    } cases[] = {{{1, 1, 0, 0, 2, 2, 0, 0}, 4},
                 {{-1, -1, 0, 0, 4, 4, 0, 0}, 16},
                 {{2, -2, 0, 0, 5, 1, 0, 0}, 4},
                 {{9, 9, 0, 0, 10, 10, 0, 0}, 0}};
    for (const Case& c : cases) {
        const QelImage<T> out = QelPadding(in, c.box, T(0));
        ASSERT_EQ(out.GetRoD().Rect(), c.box);
        ASSERT_EQ(out.GetCSz(), 2);
        EXPECT_NE(out.GetData(), in.GetData());
        for (int ch = 0; ch < 2; ++ch) {
            int ones = 0;
            for (int y = c.box.BeginY; y <= c.box.EndY; ++y)
                for (int x = c.box.BeginX; x <= c.box.EndX; ++x) {
                    const bool inside = 0 <= x && x <= 3 && 0 <= y && y <= 3;
                    EXPECT_EQ(out(x, y, 0, 0, ch), inside ? T(1) : T(0));
                    ones += inside;
                }
            EXPECT_EQ(ones, c.ones);
        }
    }
    // EndX below BeginX makes an empty box, so the result is empty.
    EXPECT_TRUE(QelPadding(in, QelRect{2, 0, 0, 0, 1, 0, 0, 0}, T(0)).GetRoD().EmptyP());
    // Padding an empty image fills the whole box with the given value.
    const QelImage<T> fromEmpty = QelPadding(QelImage<T>(), QelRect{0, 0, 0, 0, 1, 0, 0, 0}, T(1));
    EXPECT_EQ(fromEmpty(1, 0, 0, 0, 0), T(1));
}

TEST(QelAddFrame, ErrorsComeInOrder) {
    const QelImage<QelByte> empty;
    const QelImage<QelByte> image(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 1, QelByte(0));
    const std::string emptyMessage = "QelAddFrame: It is not allowed add a frame to an empty image";
    // An empty image is refused even with zero margins.
    EXPECT_EQ(ThrownMessage([&] { QelAddFrame(empty, QelRect{}, QelByte(0)); }), emptyMessage);
    EXPECT_EQ(ThrownMessage([&] {
                  QelAddFrame(empty, QelRect{0, 0, 0, 0, 0, -1, 0, 0}, QelByte(0));
              }),
              emptyMessage);
    // Each of the eight margins is set to -1 in turn, and both functions refuse it.
    for (int i = 0; i < 8; ++i) {
        QelRect m{};
        (&m.BeginX)[i] = -1;
        EXPECT_EQ(ThrownMessage([&] { QelAddFrame(image, m, QelByte(0)); }),
                  "QelAddFrame: It is not allowed add a negative frame to an image")
            << i;
        EXPECT_EQ(ThrownMessage([&] { QelRemoveFrame(image, m); }),
                  "QelAddFrame: It is not allowed remove a negative frame to an image")
            << i;
    }
}

TEST(QelAddFrame, AllFourAxesAndTheAddedBandEverywhere) {
    const QelImage<QelShort> in(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, QelShort(5));
    // The margins are 1 before x, 2 before z, 1 after y and 1 after t. They give x -1..0, y 0..1,
    // z -2..0 and t 0..1, so 2 x 2 x 3 x 2 = 24 pixels: the original one plus 23 of the band.
    const QelImage<QelShort> out = QelAddFrame(in, QelRect{1, 0, 2, 0, 0, 1, 0, 1}, QelShort(-1));
    ASSERT_EQ(out.GetRoD().Rect(), (QelRect{-1, 0, -2, 0, 0, 1, 0, 1}));
    int fives = 0, bands = 0;
    for (int t = 0; t <= 1; ++t)
        for (int z = -2; z <= 0; ++z)
            for (int y = 0; y <= 1; ++y)
                for (int x = -1; x <= 0; ++x) (out(x, y, z, t, 0) == 5 ? fives : bands) += 1;
    EXPECT_EQ(fives, 1);
    EXPECT_EQ(bands, 23);
    EXPECT_EQ(out(0, 0, 0, 0, 0), 5);
}

TEST(QelRemoveFrame, EmptyImagesAndUsedUpAxes) {
    const QelImage<QelLong> empty;
    // Removing a frame from an empty image hands back the same region object.
    const QelImage<QelLong> same = QelRemoveFrame(empty, kFrameOneXY);
    EXPECT_EQ(same.GetRoD().Get(), empty.GetRoD().Get());
    const QelImage<QelLong> image(QelRect{0, 0, 0, 0, 1, 9, 0, 0}, 1, QelLong(3));
    // Trimming one pixel from each side of a two-pixel x range leaves nothing.
    EXPECT_TRUE(QelRemoveFrame(image, QelRect{1, 0, 0, 0, 1, 0, 0, 0}).GetRoD().EmptyP());
    // The view follows later writes through the input.
    const QelImage<QelLong> inner = QelRemoveFrame(image, QelRect{0, 1, 0, 0, 0, 1, 0, 0});
    // Row 5 lies inside the trimmed range y 1..8, so the view must see this write.
    image(1, 5, 0, 0, 0) = 8;
    EXPECT_EQ(inner(1, 5, 0, 0, 0), 8);
}

}  // namespace
