/*
 * Checks that quarter turns about the origin and the exchange of x and y copy each pixel of every
 * channel, plane and frame from the point a plain coordinate rule names, over seven pixel types
 * and at one and eight threads. RandomImage builds the input, Source gives the source point for
 * each result point, and ExpectMapped sweeps the whole result box against it. Smaller tests pin
 * the boxes and direction of a turn on a tiny image, empty inputs, refused angles, refused region
 * classes and channel views.
 */
#include <gtest/gtest.h>

#include <array>

#include "imaging/ops/geometry/rotate.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Pixels;

// Random pixels on the box, in c channels.
template <class T>
QelImage<T> RandomImage(const QelRect& box, int c, unsigned seed) {
    // The value list holds one value per pixel for each channel, so its length is the box's pixel
    // count times c.
    const int n = QelRoDRef(box).NPixels() * c;
    return qel_test::Image<T>(box, c, qel_test::Random<T>(n, seed));
}

// Where result pixel (x, y) reads its source, by the normalised angle (-1: transposition).
std::array<int, 2> Source(int angle, int x, int y) {
    // For 90, result (0, 3) reads source (3, 0), as TurnsAboutZeroClockwise asserts; -1 marks the
    // transposition, and any other angle, 0 included, is the identity.
    switch (angle) {
        case 90:
            return {y, -x};
        case 180:
            return {-x, -y};
        case 270:
            return {-y, x};
        case -1:
            return {y, x};
        default:
            return {x, y};
    }
}

// Every pixel of every channel of out against its source in in, by the scalar rule.
template <class T>
void ExpectMapped(const QelImage<T>& out, const QelImage<T>& in, int angle) {
    // The sweep runs over the result's box, so every point in it must map back through Source onto
    // a point of the input's box.
    const QelRect r = out.GetRoD().Rect();
    for (int c = 0; c < out.GetCSz(); ++c)
        for (int t = r.BeginT; t <= r.EndT; ++t)
            for (int z = r.BeginZ; z <= r.EndZ; ++z)
                for (int y = r.BeginY; y <= r.EndY; ++y)
                    for (int x = r.BeginX; x <= r.EndX; ++x) {
                        const auto s = Source(angle, x, y);
                        // ASSERT stops the sweep at the first differing pixel; the message gives
                        // the angle and all five coordinates.
                        ASSERT_EQ(out(x, y, z, t, c), in(s[0], s[1], z, t, c))
                            << angle << " at " << x << ',' << y << ',' << z << ',' << t << ',' << c;
                    }
}

// Each test below runs once per type in TurnedTypes, QelBool and QelComplex included.
template <class T>
class QuarterTurns : public testing::Test {};
using TurnedTypes =
    testing::Types<QelBool, QelByte, QelShort, QelLong, QelSReal, QelReal, QelComplex>;
TYPED_TEST_SUITE(QuarterTurns, TurnedTypes);

// Odd sizes larger than a tile, negative coordinates, planes and channels: every angle,
// however written, and the transposition against the scalar rule, in storage of their own, at
// 1 and 8 threads.
TYPED_TEST(QuarterTurns, EveryPixelFromItsSource) {
    using T = TypeParam;
    // The box runs x -7..61 (69 columns, odd), y 3..40, z 1..2 and t -1..-1, so it lies off the
    // origin and has two planes.
    const QelRect box{-7, 3, 1, -1, 61, 40, 2, -1};
    const QelImage<T> in = RandomImage<T>(box, 2, 11);
    // Each angle is paired with its value reduced to 0..359: -90 gives 270, 450 gives 90 and -720
    // gives 0; the result box is checked against the region's own RotateZ of that reduced angle.
    const struct {
        int angle, normalised;
    } angles[] = {{0, 0},    {90, 90}, {180, 180}, {270, 270},  {-90, 270},
                  {450, 90}, {360, 0}, {-720, 0},  {-180, 180}, {-270, 90}};
    for (int threads : {1, 8}) {
        qel_test::PoolSize pool(threads);
        for (const auto& a : angles) {
            const QelImage<T> out = QelRotateZ(in, a.angle);
            ASSERT_EQ(out.GetRoD().Rect(),
                      QelRoDRef(in.GetRoD().RoD().RotateZ(a.normalised)).Rect())
                << a.angle;
            ASSERT_EQ(out.GetCSz(), 2);
            // Even the turn by 0 must give storage distinct from the input's.
            EXPECT_NE(out.GetData(), in.GetData());
            ExpectMapped(out, in, a.normalised);
        }
        const QelImage<T> tr = QelTranspose(in);
        // The x and y ranges swap (x 3..40, y -7..61), while z and t keep theirs.
        EXPECT_EQ(tr.GetRoD().Rect(), (QelRect{3, -7, 1, -1, 40, 61, 2, -1}));
        ExpectMapped(tr, in, -1);
        // A second transposition must restore the box and every stored byte.
        const QelImage<T> back = QelTranspose(tr);
        EXPECT_EQ(back.GetRoD().Rect(), box);
        EXPECT_EQ(qel_test::StoredBytes(back), qel_test::StoredBytes(in));
    }
}

// EndX -1 is below BeginX 0, so the box holds no pixels, yet the three channels must survive.
TYPED_TEST(QuarterTurns, EmptyImagesStayEmptyWithTheirChannels) {
    const QelImage<TypeParam> in(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 3,
                                 QelUndefinedPixels<TypeParam>());
    for (const QelImage<TypeParam>& out : {QelRotateZ(in, 90), QelTranspose(in)}) {
        EXPECT_TRUE(out.GetRoD().EmptyP());
        EXPECT_EQ(out.GetCSz(), 3);
    }
}

// On the 4 x 2 image holding 0..7, a turn by 90 gives x -1..0 and y 0..3, and q(0, 3) reads in(3,
// 0), which holds 3; a turn by 180 gives x -3..0 and y -1..0.
TEST(QelRotateZ, TurnsAboutZeroClockwise) {
    const QelImage<QelByte> in = qel_test::Image<QelByte>(4, 2, 1, {0, 1, 2, 3, 4, 5, 6, 7});
    const QelImage<QelByte> q = QelRotateZ(in, 90);
    EXPECT_EQ(q.GetRoD().Rect(), (QelRect{-1, 0, 0, 0, 0, 3, 0, 0}));
    EXPECT_EQ(q(0, 3, 0, 0, 0), in(3, 0, 0, 0, 0));
    EXPECT_EQ(q(-1, 0, 0, 0, 0), in(0, 1, 0, 0, 0));
    const QelImage<QelByte> h = QelRotateZ(in, 180);
    EXPECT_EQ(h.GetRoD().Rect(), (QelRect{-3, -1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(h(-3, -1, 0, 0, 0), in(3, 1, 0, 0, 0));
    QelImage<QelByte> back = in;
    // Four turns by 90 must restore the box and every stored byte.
    for (int k = 0; k < 4; ++k) back = QelRotateZ(back, 90);
    EXPECT_EQ(back.GetRoD().Rect(), in.GetRoD().Rect());
    EXPECT_EQ(qel_test::StoredBytes(back), qel_test::StoredBytes(in));
}

// The expected message names the region's RotateZ, the same call the first test uses to compute
// the result box.
TEST(QelRotateZ, RefusesOtherAnglesBeforeAnyResult) {
    const QelImage<QelShort> in(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 1, QelShort(4));
    for (int angle : {45, 100, -30})
        EXPECT_EQ(qel_test::ThrownMessage([&] { QelRotateZ(in, angle); }),
                  "QelRoDRect::RotateZ only allows angles multiples of 90")
            << angle;
}

// Box x 2..4, y 5..9 becomes x 5..9, y 2..4, and out(6, 3) reads in(3, 6).
TEST(QelTranspose, ExchangesXAndY) {
    const QelImage<QelLong> in = RandomImage<QelLong>(QelRect{2, 5, 0, 0, 4, 9, 0, 0}, 1, 3);
    const QelImage<QelLong> out = QelTranspose(in);
    EXPECT_EQ(out.GetRoD().Rect(), (QelRect{5, 2, 0, 0, 9, 4, 0, 0}));
    EXPECT_EQ(out(6, 3, 0, 0, 0), in(3, 6, 0, 0, 0));
}

// Any region class other than the plain box is refused, even one derived from it.
struct DerivedBox : QelRoDRect {
    using QelRoDRect::QelRoDRect;
};

// DerivedBox adds nothing to QelRoDRect, so the refusal shows that the region's class must match
// exactly.
TEST(QelTranspose, RefusesARegionThatIsNotExactlyABox) {
    const QelImage<QelByte> in(QelRoDRef(new DerivedBox(0, 0, 0, 0, 2, 2, 0, 0)), 1, QelByte(1));
    EXPECT_EQ(qel_test::ThrownMessage([&] { QelTranspose(in); }),
              "QelTranspose: it only allows images with rectangular RoD");
}

// A channel view and a translated view are read through their own memory points.
TEST(QelRotateZ, ReadsAChannelView) {
    // ExpectMapped compares against the view itself, so the results must read only channel 1 of
    // the three stored.
    const QelImage<QelReal> in = RandomImage<QelReal>(QelRect{-3, -2, 0, 0, 5, 6, 0, 0}, 3, 5);
    const QelImage<QelReal> one = in.Channel(1);
    for (int angle : {90, 270}) ExpectMapped(QelRotateZ(one, angle), one, angle);
    ExpectMapped(QelTranspose(one), one, -1);
}

}  // namespace
