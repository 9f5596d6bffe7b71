/*
 * Checks that the mirror operations negate their chosen coordinates about zero, giving a mirrored
 * box and each pixel from its mirror point, over seven pixel types. Numbered fills the stored
 * values in sweep order from Value, kFamilies lists each operation with the axes it negates, and
 * Mirror calls the operation by its MirrorAxes tag. The typed tests check every family on a
 * four-dimensional image and on empty ones. Single tests cover the mirror about zero rather than
 * the centre, a box around the origin, a single plane, result storage apart from the input, and a
 * channel view.
 */
#include <gtest/gtest.h>

#include <complex>
#include <memory>

#include "imaging/core/image.h"
#include "imaging/ops/geometry/symmetry.h"

namespace {

// A distinct value per index, in every pixel type.
template <class T>
T Value(int i) {
    // QelBool gets a pattern of true and false, QelComplex a pair from i, and the rest i % 100 -
    // 40, which lies in -40..59 before conversion.
    if constexpr (std::is_same_v<T, QelBool>)
        return (i * 7 + i / 3) % 2 != 0;
    else if constexpr (std::is_same_v<T, QelComplex>)
        return QelComplex(i, -2.5 * i);
    else
        return static_cast<T>(i % 100 - 40);
}

// An image on the box whose pixels hold Value of their sweep index.
template <class T>
QelImage<T> Numbered(const QelRect& box, int csz) {
    const QelRoDRef rod(box);
    // One value per pixel for each channel, as the image stores them.
    const int n = rod.NPixels() * csz;
    std::unique_ptr<T[]> data(new T[n]);  // not a vector: vector<bool> has no data()
    for (int i = 0; i < n; ++i) data[i] = Value<T>(i);
    return QelImage<T>(rod, csz, data.get());
}

// One mirror operation: its name for traces, its tag for Mirror and the coordinates it negates.
struct Family {
    const char* name;
    detail::MirrorAxes axes;
    bool x, y, z, t;  // which coordinates the family negates
};
// Only the first entry negates all four coordinates; each of the others negates one.
const Family kFamilies[] = {
    {"Symmetry", detail::MirrorAxes::All, true, true, true, true},
    {"SymmetryX", detail::MirrorAxes::X, true, false, false, false},
    {"SymmetryY", detail::MirrorAxes::Y, false, true, false, false},
    {"SymmetryZ", detail::MirrorAxes::Z, false, false, true, false},
    {"SymmetryT", detail::MirrorAxes::T, false, false, false, true},
};

template <class T>
QelImage<T> Mirror(const QelImage<T>& image, detail::MirrorAxes axes) {
    // The T case breaks out so that the call after the switch ends every path with a return.
    switch (axes) {
        case detail::MirrorAxes::All:
            return QelSymmetry(image);
        case detail::MirrorAxes::X:
            return QelSymmetryX(image);
        case detail::MirrorAxes::Y:
            return QelSymmetryY(image);
        case detail::MirrorAxes::Z:
            return QelSymmetryZ(image);
        case detail::MirrorAxes::T:
            break;
    }
    return QelSymmetryT(image);
}

template <class T>
class Symmetries : public testing::Test {};
using MirroredTypes =
    testing::Types<QelBool, QelByte, QelShort, QelLong, QelSReal, QelReal, QelComplex>;
TYPED_TEST_SUITE(Symmetries, MirroredTypes);

// Every family on a four-dimensional, two-channel image off the origin: the mirrored box, each
// pixel from its mirror image, storage of its own, and the same image back after two mirrors.
TYPED_TEST(Symmetries, EveryFamilyMapsEveryPixelOfEveryChannel) {
    using T = TypeParam;
    // x 2..5, y -1..1, z 1..2, t 3..4: no range is symmetric about zero, so each mirror moves its
    // box.
    const QelRect box{2, -1, 1, 3, 5, 1, 2, 4};
    const QelImage<T> in = Numbered<T>(box, 2);
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        const QelImage<T> out = Mirror(in, f.axes);
        // A negated axis swaps and negates its ends: t 3..4 becomes -4..-3, x 2..5 becomes -5..-2.
        const QelRect expected{f.x ? -box.EndX : box.BeginX, f.y ? -box.EndY : box.BeginY,
                               f.z ? -box.EndZ : box.BeginZ, f.t ? -box.EndT : box.BeginT,
                               f.x ? -box.BeginX : box.EndX, f.y ? -box.BeginY : box.EndY,
                               f.z ? -box.BeginZ : box.EndZ, f.t ? -box.BeginT : box.EndT};
        ASSERT_EQ(out.GetRoD().Rect(), expected);
        ASSERT_EQ(out.GetCSz(), 2);
        EXPECT_NE(out.GetData(), in.GetData());
        for (int c = 0; c < 2; ++c)
            for (int t = expected.BeginT; t <= expected.EndT; ++t)
                for (int z = expected.BeginZ; z <= expected.EndZ; ++z)
                    for (int y = expected.BeginY; y <= expected.EndY; ++y)
                        for (int x = expected.BeginX; x <= expected.EndX; ++x)
                            ASSERT_EQ(out(x, y, z, t, c),
                                      in(f.x ? -x : x, f.y ? -y : y, f.z ? -z : z, f.t ? -t : t, c))
                                << x << ',' << y << ',' << z << ',' << t << ',' << c;
        // Mirroring twice must restore the box and values, again in storage apart from the
        // input's.
        const QelImage<T> back = Mirror(out, f.axes);
        EXPECT_EQ(back.GetRoD().Rect(), box);
        EXPECT_NE(back.GetData(), in.GetData());
        for (int c = 0; c < 2; ++c)
            for (int t = box.BeginT; t <= box.EndT; ++t)
                for (int z = box.BeginZ; z <= box.EndZ; ++z)
                    for (int y = box.BeginY; y <= box.EndY; ++y)
                        for (int x = box.BeginX; x <= box.EndX; ++x)
                            ASSERT_EQ(back(x, y, z, t, c), in(x, y, z, t, c));
    }
}

TYPED_TEST(Symmetries, EmptyImageGivesEmptyImageWithItsChannels) {
    const QelImage<TypeParam> in(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 3,
                                 QelUndefinedPixels<TypeParam>());
    for (const Family& f : kFamilies) {
        const QelImage<TypeParam> out = Mirror(in, f.axes);
        EXPECT_TRUE(out.GetRoD().EmptyP()) << f.name;
        EXPECT_EQ(out.GetCSz(), 3) << f.name;
    }
    // A default-constructed image must also give an empty result.
    EXPECT_TRUE(QelSymmetry(QelImage<TypeParam>()).GetRoD().EmptyP());
}

// x 2..5 becomes -5..-2; a mirror about the centre 3.5 would have kept 2..5.
TEST(QelSymmetryX, MirrorsAboutZeroNotAboutTheCentre) {
    const QelImage<QelByte> in = Numbered<QelByte>(QelRect{2, 0, 0, 0, 5, 3, 0, 0}, 1);
    const QelImage<QelByte> out = QelSymmetryX(in);
    EXPECT_EQ(out.GetRoD().Rect(), (QelRect{-5, 0, 0, 0, -2, 3, 0, 0}));
    for (int y = 0; y <= 3; ++y) {
        EXPECT_EQ(out(-2, y, 0, 0, 0), in(2, y, 0, 0, 0));
        EXPECT_EQ(out(-5, y, 0, 0, 0), in(5, y, 0, 0, 0));
    }
}

// The box -1..1 is its own mirror, so the box stays and only the values turn: (1, 1) reads (-1,
// -1), and the origin reads itself.
TEST(QelSymmetry, KernelAroundTheOriginTurnsHalfWay) {
    const QelImage<QelReal> in = Numbered<QelReal>(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1);
    const QelImage<QelReal> out = QelSymmetry(in);
    EXPECT_EQ(out.GetRoD().Rect(), in.GetRoD().Rect());
    EXPECT_EQ(out(1, 1, 0, 0, 0), in(-1, -1, 0, 0, 0));
    EXPECT_EQ(out(1, -1, 0, 0, 0), in(-1, 1, 0, 0, 0));
    EXPECT_EQ(out(0, 0, 0, 0, 0), in(0, 0, 0, 0, 0));
}

// z 0..0 mirrors onto itself, so box and values stay; z 2..4 becomes -4..-2.
TEST(QelSymmetryZ, SinglePlaneStaysAndRangesFlip) {
    const QelImage<QelShort> flat = Numbered<QelShort>(QelRect{0, 0, 0, 0, 2, 2, 0, 0}, 1);
    const QelImage<QelShort> same = QelSymmetryZ(flat);
    EXPECT_EQ(same.GetRoD().Rect(), flat.GetRoD().Rect());
    for (int y = 0; y <= 2; ++y)
        for (int x = 0; x <= 2; ++x) EXPECT_EQ(same(x, y, 0, 0, 0), flat(x, y, 0, 0, 0));
    const QelImage<QelShort> deep = Numbered<QelShort>(QelRect{0, 0, 2, 0, 1, 1, 4, 0}, 1);
    const QelRect r = QelSymmetryZ(deep).GetRoD().Rect();
    EXPECT_EQ(r.BeginZ, -4);
    EXPECT_EQ(r.EndZ, -2);
}

// Writing 9 into every result pixel leaves the input at 5, and the input's raster still reports a
// count of 1.
TEST(QelSymmetryY, ResultNeverSharesTheInput) {
    QelImage<QelLong> in(QelRect{0, 0, 0, 0, 3, 2, 0, 0}, 1, QelLong(5));
    QelImage<QelLong> out = QelSymmetryY(in);
    out.SetPixels(QelLong(9));
    EXPECT_EQ(in(0, 0, 0, 0, 0), 5);
    EXPECT_EQ(in.GetRaster().GetSimpleRaster()->GetCount(), 1);
}

// A channel view of a larger image is mirrored from its own channel.
TEST(QelSymmetry, ChannelViewMirrorsThatChannel) {
    // Of three channels, only channel 2 is viewed; the result has one channel, and out(-2, -1)
    // reads in(2, 1) in channel 2.
    const QelImage<QelByte> in = Numbered<QelByte>(QelRect{0, 0, 0, 0, 2, 1, 0, 0}, 3);
    const QelImage<QelByte> out = QelSymmetry(in.Channel(2));
    ASSERT_EQ(out.GetCSz(), 1);
    EXPECT_EQ(out(-2, -1, 0, 0, 0), in(2, 1, 0, 0, 2));
    EXPECT_EQ(out(0, 0, 0, 0, 0), in(0, 0, 0, 0, 2));
}

}  // namespace
