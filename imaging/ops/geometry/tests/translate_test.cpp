/*
 * Tests that QelTranslate shifts an image's region and memory point while keeping the same pixel
 * data, so the result is a view and writes through it reach the input. A zero shift, or a shift
 * and its inverse, give back the input's region and memory point. The point form matches the
 * four-int form, a channel view keeps its channel, empty inputs stay empty, and a result keeps its
 * pixels after the input is gone. It also checks that QelTranslateGeneric moves only x and y, and
 * that the coordinate images hold each pixel's own x, y, z and t.
 */
#include <gtest/gtest.h>

#include "imaging/core/image.h"
#include "imaging/ops/geometry/translate.h"

namespace {

// Packs the raster's four MP coordinates into one point, so that a whole memory point can be
// compared in a single EXPECT_EQ.
QelBasePoint<int> MemoryPoint(const QelGenericImage& image) {
    const QelRaster& r = image.GetRaster();
    return {r.GetMPX(), r.GetMPY(), r.GetMPZ(), r.GetMPT()};
}

TEST(QelTranslate, IsAViewOnTheMovedBox) {
    QelImage<QelShort> in(QelRect{0, 0, 0, 0, 9, 9, 0, 0}, 1, QelShort(1));
    in(0, 0, 0, 0, 0) = 7;
    QelImage<QelShort> out = QelTranslate(in, 3, -2, 0, 0);
    // Box 0..9 by 0..9 shifted by (3, -2) gives x 3..12 and y -2..7.
    EXPECT_EQ(out.GetRoD().Rect(), (QelRect{3, -2, 0, 0, 12, 7, 0, 0}));
    EXPECT_EQ(out.GetData(), in.GetData());
    // A count of 2 while both images are alive shows that in and out hold the one simple raster.
    EXPECT_EQ(in.GetRaster().GetSimpleRaster()->GetCount(), 2);
    EXPECT_EQ(out(3, -2, 0, 0, 0), 7);
    // The write through out shows up at the input's (0, 0), so no copy was made.
    out(3, -2, 0, 0, 0) = 11;
    EXPECT_EQ(in(0, 0, 0, 0, 0), 11);
}

TEST(QelTranslate, ZeroShiftAndRoundTripKeepRegionAndOrigin) {
    const QelImage<QelByte> in(QelRect{1, 2, 0, 0, 4, 5, 0, 0}, 2, QelByte(0));
    const QelImage<QelByte> same = QelTranslate(in, 0, 0, 0, 0);
    EXPECT_EQ(same.GetRoD().Rect(), in.GetRoD().Rect());
    EXPECT_EQ(MemoryPoint(same), MemoryPoint(in));
    EXPECT_EQ(same.GetData(), in.GetData());
    // Shifting by +2 and then by -2 must land the memory point exactly where it started, not just
    // the region.
    const QelImage<QelByte> back = QelTranslate(QelTranslate(in, 2, 0, 0, 0), -2, 0, 0, 0);
    EXPECT_EQ(back.GetRoD().Rect(), in.GetRoD().Rect());
    EXPECT_EQ(MemoryPoint(back), MemoryPoint(in));
}

TEST(QelTranslate, PointFormEqualsFourIntForm) {
    const QelImage<QelReal> in(QelRect{0, 0, 0, 0, 2, 2, 1, 1}, 1, 0.5);
    const QelImage<QelReal> a = QelTranslate(in, QelBasePoint<int>{1, 2, 3, 4});
    const QelImage<QelReal> b = QelTranslate(in, 1, 2, 3, 4);
    EXPECT_EQ(a.GetRoD().Rect(), b.GetRoD().Rect());
    // Begins (0, 0, 0, 0) plus (1, 2, 3, 4) give 1, 2, 3, 4, and ends (2, 2, 1, 1) give 3, 4, 4,
    // 5.
    EXPECT_EQ(a.GetRoD().Rect(), (QelRect{1, 2, 3, 4, 3, 4, 4, 5}));
    EXPECT_EQ(MemoryPoint(a), MemoryPoint(b));
}

TEST(QelTranslate, ChannelViewStaysOnItsChannel) {
    QelImage<QelLong> in(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 3, QelLong(0));
    in(1, 1, 0, 0, 2) = 42;
    const QelImage<QelLong> view = in.Channel(2);
    const QelImage<QelLong> moved = QelTranslate(view, 5, 5, 0, 0);
    EXPECT_EQ(moved.GetCSz(), 1);
    // An unchanged MPC means the moved view still addresses channel 2 of the three-channel input.
    EXPECT_EQ(moved.GetRaster().GetMPC(), view.GetRaster().GetMPC());
    // The pixel set at (1, 1) in channel 2 is found at (6, 6) in the view's only channel.
    EXPECT_EQ(moved(6, 6, 0, 0, 0), 42);
}

TEST(QelTranslate, EmptyStaysEmptyAndViewOutlivesInput) {
    EXPECT_TRUE(QelTranslate(QelImage<QelBool>(), 4, 4, 4, 4).GetRoD().EmptyP());
    QelImage<QelComplex> moved;
    {
        const QelImage<QelComplex> in(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 1, QelComplex(1, 2));
        // The input is destroyed at the closing brace, and the read below shows that the view
        // still holds its pixels.
        moved = QelTranslate(in, -1, 0, 0, 0);
    }
    EXPECT_EQ(moved(-1, 0, 0, 0, 0), QelComplex(1, 2));
}

TEST(QelTranslateGeneric, MovesOnlyXAndY) {
    const QelImage<QelSReal> in(QelRect{0, 0, 1, 1, 3, 3, 1, 1}, 1, 2.0f);
    const QelGenericImage out = QelTranslateGeneric(in, -1, 2);
    // x -1..2 and y 2..5 come from the shift (-1, 2), while z and t stay at 1.
    EXPECT_EQ(out.GetRoD().Rect(), (QelRect{-1, 2, 1, 1, 2, 5, 1, 1}));
    EXPECT_EQ(MemoryPoint(out), (QelBasePoint<int>{-1, 2, 1, 1}));
    EXPECT_EQ(out.GetPixelType(), QelPixelType::SReal);
}

TEST(QelCoorsImage, ChannelsHoldTheCoordinates) {
    const QelImage<QelLong> c = QelCoorsImage(QelRoDRef(-1, 5, 0, 2, 1, 6, 0, 2));
    ASSERT_EQ(c.GetCSz(), 4);
    for (int y = 5; y <= 6; ++y)
        for (int x = -1; x <= 1; ++x) {
            EXPECT_EQ(c(x, y, 0, 2, 0), x);
            EXPECT_EQ(c(x, y, 0, 2, 1), y);
            EXPECT_EQ(c(x, y, 0, 2, 2), 0);
            EXPECT_EQ(c(x, y, 0, 2, 3), 2);
        }
}

TEST(QelCoorsImage, SingleCoordinateImages) {
    const QelRoDRef rod(-3, 1, 2, 3, 0, 2, 3, 4);
    const QelImage<QelLong> xs = QelXsImage(rod), ys = QelYsImage(rod), zs = QelZsImage(rod),
                            ts = QelTsImage(rod);
    for (const QelImage<QelLong>* image : {&xs, &ys, &zs, &ts}) ASSERT_EQ(image->GetCSz(), 1);
    for (int t = 3; t <= 4; ++t)
        for (int z = 2; z <= 3; ++z)
            for (int y = 1; y <= 2; ++y)
                for (int x = -3; x <= 0; ++x) {
                    EXPECT_EQ(xs(x, y, z, t, 0), x);
                    EXPECT_EQ(ys(x, y, z, t, 0), y);
                    EXPECT_EQ(zs(x, y, z, t, 0), z);
                    EXPECT_EQ(ts(x, y, z, t, 0), t);
                }
    // An end x of -1 below a begin of 0 makes the region empty, yet the result still has all four
    // channels.
    const QelImage<QelLong> empty = QelCoorsImage(QelRoDRef(0, 0, 0, 0, -1, 0, 0, 0));
    EXPECT_TRUE(empty.GetRoD().EmptyP());
    EXPECT_EQ(empty.GetCSz(), 4);
}

}  // namespace
