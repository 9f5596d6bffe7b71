/*
 * Checks the geometry of display books: empty, united, intersected and half-open KvRect
 * rectangles, truncating and clamped conversions to CRect and CPoint, KvPoint arithmetic, and
 * KvViewTransform. Each transform test builds a state with Scale, Translate, Rotate, Compose or
 * SetViewPort. It then compares Apply, InvApply or the raw forward and inverse entries against
 * values worked out by hand or against each other. The wire test drives a local socket pair,
 * decodes the raw bytes on the far end, and also checks a receive cut short and a send to a closed
 * peer.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <numbers>
#include <random>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "services/book/geometry.h"
#include "services/kernel/display_link.h"
#include "services/testing/thrown_message.h"

namespace {

// Prints the four coordinates on failure, so a mismatch shows which corner differs.
void ExpectRect(const KvRect& r, double x0, double y0, double x1, double y1) {
    EXPECT_EQ(r, KvRect(x0, y0, x1, y1)) << r.x0 << ' ' << r.y0 << ' ' << r.x1 << ' ' << r.y1;
}

TEST(KvRect, EmptyRectanglesAndUnion) {
    KvRect empty(5, 5, 6, 6);
    empty.SetRectEmpty();
    // The emptied rectangle is (1,1,0,0): its left lies past its right and its top past its
    // bottom.
    ExpectRect(empty, 1, 1, 0, 0);
    EXPECT_TRUE(empty.EmptyP());
    const KvRect r(-2, 3, 4, 8);
    // An empty rectangle is neutral in a union, on either side.
    ExpectRect(empty | r, -2, 3, 4, 8);
    ExpectRect(r | empty, -2, 3, 4, 8);
    // Two empty ones unite to the right-hand one.
    const KvRect other_empty(9, 0, 8, 1);
    ExpectRect(empty | other_empty, 9, 0, 8, 1);
    // A union of two real rectangles takes the smaller near and the larger far coordinates:
    // (-2,3,4,8) with (0,-1,10,4) gives (-2,-1,10,8).
    ExpectRect(r | KvRect(0, -1, 10, 4), -2, -1, 10, 8);
    KvRect acc = empty;
    acc |= r;
    ExpectRect(acc, -2, 3, 4, 8);

    // A degenerate rectangle is not empty, but holds no point and no area.
    const KvRect zero(0, 0, 0, 0);
    EXPECT_FALSE(zero.EmptyP());
    EXPECT_FALSE(zero.PtInRect(KvPoint(0, 0)));
    EXPECT_EQ(zero.Area(), 0.0);
}

TEST(KvRect, IntersectionIsNotTestedForEmptiness) {
    const KvRect i = KvRect(0, 0, 10, 10) & KvRect(20, 20, 30, 30);
    // The intersection keeps the larger near corner and the smaller far corner without clamping:
    // (0,0,10,10) & (20,20,30,30) gives (20,20,10,10), which reads back as empty.
    ExpectRect(i, 20, 20, 10, 10);
    EXPECT_TRUE(i.EmptyP());
    KvRect r(0, 0, 10, 10);
    // (0,0,10,10) & (5,-5,15,5) gives (max 0,5; max 0,-5; min 10,15; min 10,5) = (5,0,10,5).
    r &= KvRect(5, -5, 15, 5);
    ExpectRect(r, 5, 0, 10, 5);
}

TEST(KvRect, PointsInsideAreHalfOpen) {
    const KvRect r(0, 0, 10, 5);
    // The left and top edges belong to the rectangle and the right and bottom ones do not, so
    // (10,2) and (2,5) fall outside.
    EXPECT_TRUE(r.PtInRect(KvPoint(0, 0)));
    EXPECT_TRUE(r.PtInRect(KvPoint(9.999, 4.999)));
    EXPECT_FALSE(r.PtInRect(KvPoint(10, 2)));
    EXPECT_FALSE(r.PtInRect(KvPoint(2, 5)));
    EXPECT_FALSE(r.PtInRect(KvPoint(-0.001, 2)));
}

TEST(KvRect, SignedSizesAndNormalisation) {
    KvRect r(4, 10, 1, 2);
    // Width and Height keep their sign: (4,10,1,2) gives -3 and -8, and the area, their product,
    // is 24, while a single negative side gives -6.
    EXPECT_EQ(r.Width(), -3);
    EXPECT_EQ(r.Height(), -8);
    EXPECT_EQ(r.Area(), 24);
    EXPECT_EQ(KvRect(0, 0, 2, -3).Area(), -6);
    // NormalizeRect swaps each reversed pair into increasing order.
    r.NormalizeRect();
    ExpectRect(r, 1, 2, 4, 10);
    ExpectRect(KvRect(KvPoint(3, 1), KvPoint(-1, 2)), 3, 1, -1, 2);  // no reordering
}

TEST(Geometry, IntegerConversionsTruncateTowardZero) {
    // Each coordinate truncates toward zero: -0.7 and 0.7 both give 0, 1.9 gives 1 and -1.9 gives
    // -1.
    EXPECT_EQ(CRect(KvRect(-0.7, 0.7, 1.9, -1.9)), CRect(0, 0, 1, -1));
    EXPECT_EQ(CPoint(KvPoint(-2.99, 2.99)), CPoint(-2, 2));
    // Far out they are held within reach of an int (NaN at the negative end), so that drawing
    // can add and subtract a few of them: never UB, and a point far off stays on its side.
    constexpr std::int32_t kFar = detail::kDeviceLimit;
    EXPECT_EQ(CPoint(KvPoint(3e9, NAN)), CPoint(kFar, -kFar));
    EXPECT_EQ(CPoint(KvPoint(-1e300, 268435455.9)), CPoint(-kFar, 268435455));
    EXPECT_EQ(CRect(KvRect(-INFINITY, 1e10, 5, -5e9)), CRect(-kFar, kFar, 5, -kFar));
    // A scale of 1e12 pushes the mapped value past the limit, so ApplyX and ApplyY return the
    // clamp with the scale's sign, while 1e-12 scaled by 1e12 comes back as 1.
    KvViewTransform zoom;
    zoom.Scale(1e12, -1e12);
    EXPECT_EQ(zoom.ApplyX(1, 1), kFar);
    EXPECT_EQ(zoom.ApplyY(1, 1), -kFar);
    EXPECT_EQ(zoom.ApplyX(1e-12, 0), 1);
    // The conversions back from the integer types are exact.
    EXPECT_EQ(KvPoint(CPoint(-4, 7)), KvPoint(-4, 7));
    EXPECT_EQ(KvRect(CRect(1, 2, 3, 4)), KvRect(1, 2, 3, 4));
}

TEST(KvPoint, Arithmetic) {
    KvPoint p(1, 2);
    EXPECT_EQ(p + KvPoint(3, 5), KvPoint(4, 7));
    EXPECT_EQ(p - KvPoint(3, 5), KvPoint(-2, -3));
    EXPECT_EQ(-p, KvPoint(-1, -2));
    // Multiplying two points gives their dot product: 1·3 + 2·5 = 13.
    EXPECT_EQ(p * KvPoint(3, 5), 13.0);
    EXPECT_EQ(KvPoint(3, 4).Module(), 5.0);
    // The compound operators return the updated point, so the running value is checked at each
    // step: (1,2) → (2,3) → (4,6) → (1,1.5) → (0,0.5).
    EXPECT_EQ(p += KvPoint(1, 1), KvPoint(2, 3));
    EXPECT_EQ(p *= 2, KvPoint(4, 6));
    EXPECT_EQ(p /= 4, KvPoint(1, 1.5));
    EXPECT_EQ(p -= KvPoint(1, 1), KvPoint(0, 0.5));
    EXPECT_NE(p, KvPoint(0, 0.25));
}

TEST(KvViewTransform, TwoApplyFormsDiffer) {
    const KvViewTransform t;
    // The two-argument Apply truncates to integer device coordinates, while the KvPoint overload
    // keeps the fraction.
    EXPECT_EQ(t.Apply(0.6, -0.6), KvPoint(0, 0));
    EXPECT_EQ(t.Apply(KvPoint(0.6, -0.6)), KvPoint(0.6, -0.6));
    EXPECT_EQ(t.ApplyX(2.9, 0), 2);
    EXPECT_EQ(t.ApplyY(0, -2.9), -2);
    EXPECT_EQ(t.ApplyY(KvPoint(0, 7.5)), 7);
}

TEST(KvViewTransform, UpdatesKeepTheInverseByClosedFormulas) {
    KvViewTransform t;
    // Scale(2,4) then Translate(3,-5) gives x' = 2x+3 and y' = 4y-5, so the inverse is x =
    // 0.5x'-1.5 and y = 0.25y'+1.25.
    t.Scale(2, 4);
    t.Translate(3, -5);
    // Forward and inverse, exactly.
    const double forward[2][3] = {{2, 0, 3}, {0, 4, -5}};
    const double inverse[2][3] = {{0.5, 0, -1.5}, {0, 0.25, 1.25}};
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 3; ++j) {
            // operator() and GetT read the forward matrix, and GetIT reads the inverse, by row
            // then column.
            EXPECT_EQ(t(i, j), forward[i][j]);
            EXPECT_EQ(t.GetT(i, j), forward[i][j]);
            EXPECT_EQ(t.GetIT(i, j), inverse[i][j]);
        }
    }
    // Here ApplySize multiplies by 2 and InvApplySize divides by 2.
    EXPECT_EQ(t.ApplySize(3), 6);
    EXPECT_EQ(t.InvApplySize(3), 1.5);
    t.SetScale(1);  // |a00| becomes 1; the uniform scale also halves a11
    EXPECT_EQ(t(0, 0), 1);
    EXPECT_EQ(t(1, 1), 2);
    // The forward translation is scaled along with the matrix: 3 halved gives 1.5.
    EXPECT_EQ(t(0, 2), 1.5);
    EXPECT_EQ(t.GetIT(0, 0), 1);
    EXPECT_EQ(t.GetIT(0, 2), -1.5);  // translation of the inverse is not scaled

    KvViewTransform r;
    r.Rotate(std::numbers::pi / 2);
    // A quarter turn sends (1,0) to (0,1); cos(pi/2) is not exactly zero in doubles, so the
    // near-zero coordinates are compared with a tolerance.
    const KvPoint q = r.Apply(KvPoint(1, 0));
    EXPECT_NEAR(q.x, 0, 1e-15);
    EXPECT_EQ(q.y, 1);
    const KvPoint back = r.InvApply(q);
    EXPECT_EQ(back.x, 1);
    EXPECT_NEAR(back.y, 0, 1e-15);
}

TEST(KvViewTransform, ComposeAppliesTheArgumentFirst) {
    KvViewTransform outer;
    outer.Scale(10);
    KvViewTransform inner;
    inner.Translate(1, 2);
    outer.Compose(inner);
    EXPECT_EQ(outer.Apply(KvPoint(0, 0)), KvPoint(10, 20));  // (0+1)·10, not 0·10+1
    EXPECT_EQ(outer.InvApply(KvPoint(10, 20)), KvPoint(0, 0));
}

TEST(KvViewTransform, InverseFollowsAnySequence) {
    // The fixed seed draws the same chains on every run. Each chain of translations, uniform and
    // mirrored scales, rotations and compositions must still return any point through Apply then
    // InvApply within 1e-9.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-3, 3);
    std::uniform_real_distribution<double> scale(0.25, 4);
    for (int round = 0; round < 50; ++round) {
        KvViewTransform t;
        for (int step = 0; step < 8; ++step) {
            switch (random() % 5) {
                case 0:
                    t.Translate(value(random), value(random));
                    break;
                case 1:
                    t.Scale(scale(random));
                    break;
                case 2:
                    t.Scale(scale(random), -scale(random));
                    break;
                case 3:
                    t.Rotate(value(random));
                    break;
                default: {
                    KvViewTransform u;
                    u.Rotate(value(random));
                    u.Translate(CPoint(2, -1));
                    u.Scale(scale(random));
                    t.Compose(u);
                }
            }
        }
        const KvPoint p(value(random), value(random));
        const KvPoint back = t.InvApply(t.Apply(p));
        EXPECT_NEAR(back.x, p.x, 1e-9);
        EXPECT_NEAR(back.y, p.y, 1e-9);
    }
}

// One viewport case: the device and world rectangles, the fitting options, a world point, and the
// device point it must reach.
struct ViewPortCase {
    CRect device;
    KvRect world;
    bool keepAspect;
    double maxScale;
    KvPoint p;
    KvPoint expected;
};

TEST(KvViewTransform, SetViewPortFitsAndCentres) {
    // A 10×10 world in a 200×100 device with the aspect kept scales by min(20,10) = 10 and centres
    // horizontally, so (0,0) lands at (50,0); maxScale 5 lowers the scale to 5 and centres the
    // 50×50 image at (75,25); without the aspect, x and y scale by 20 and 10 separately.
    const ViewPortCase cases[] = {
        {{0, 0, 200, 100}, {0, 0, 10, 10}, true, 0, {0, 0}, {50, 0}},
        {{0, 0, 200, 100}, {0, 0, 10, 10}, true, 0, {10, 10}, {150, 100}},
        {{0, 0, 200, 100}, {0, 0, 10, 10}, true, 5, {0, 0}, {75, 25}},
        {{0, 0, 200, 100}, {0, 0, 10, 10}, false, 0, {10, 10}, {200, 100}},
        // A device with its y axis upward: the scale keeps its sign under keepAspect...
        {{0, 100, 200, 0}, {0, 0, 10, 10}, true, 0, {0, 0}, {50, 100}},
        {{0, 100, 200, 0}, {0, 0, 10, 10}, true, 0, {10, 10}, {150, 0}},
        // ... and the maxScale limit is a signed minimum, which a negative scale passes.
        {{0, 100, 200, 0}, {0, 0, 10, 10}, false, 5, {10, 10}, {125, 0}},
    };
    for (const ViewPortCase& c : cases) {
        KvViewTransform t;
        t.Rotate(1);  // the previous state does not matter
        t.SetViewPort(c.device, c.world, c.keepAspect, c.maxScale);
        EXPECT_EQ(t.Apply(c.p), c.expected) << c.p.x << ',' << c.p.y << " max " << c.maxScale;
        // The inverse written by SetViewPort must send the device point back to the world point.
        const KvPoint back = t.InvApply(c.expected);
        EXPECT_NEAR(back.x, c.p.x, 1e-12);
        EXPECT_NEAR(back.y, c.p.y, 1e-12);
    }
}

TEST(KvViewTransform, SetViewPortOfAZeroWidthWorldDividesByTheFloor) {
    KvViewTransform t;
    // The zero world width is replaced by a floor of 1e-100, giving an x scale of 100/1e-100,
    // while y still scales by 100/10 = 10.
    t.SetViewPort(CRect(0, 0, 100, 100), KvRect(5, 0, 5, 10), false, 0);
    EXPECT_EQ(t(0, 0), 100 / 1e-100);
    EXPECT_EQ(t(1, 1), 10);
    EXPECT_EQ(t.Apply(KvPoint(5, 10)).y, 100);
}

// The wire form: twelve little-endian doubles, forward then inverse, row by row.
TEST(KvViewTransform, TravelsAsTwelveDoubles) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    KvViewTransform t;
    t.Scale(2, 4);
    t.Translate(3, -5);
    t.Send(ends[0]);
    // 96 bytes: twelve doubles of 8 bytes each.
    unsigned char bytes[96];
    ASSERT_EQ(read(ends[1], bytes, sizeof bytes), 96);
    const double expected[12] = {2, 0, 3, 0, 4, -5, 0.5, 0, -1.5, 0, 0.25, 1.25};
    for (int i = 0; i < 12; ++i) {
        std::uint64_t bits = 0;
        // Assembles each double from little-endian bytes whatever the host's byte order.
        for (int k = 0; k < 8; ++k) bits |= std::uint64_t{bytes[8 * i + k]} << (8 * k);
        double v;
        std::memcpy(&v, &bits, 8);
        EXPECT_EQ(v, expected[i]) << i;
    }

    // The rotation fills every entry with a fraction, so the round trip is checked on values that
    // are not trivial.
    t.Rotate(0.3);
    t.Send(ends[0]);
    KvViewTransform back;
    back.Recv(ends[1]);
    // Recv must restore both matrices exactly.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(back(i, j), t(i, j));
            EXPECT_EQ(back.GetIT(i, j), t.GetIT(i, j));
        }

    // A peer that closes in the middle: the receive fails and the transform stays as it was.
    ASSERT_EQ(write(ends[0], bytes, 50), 50);
    close(ends[0]);
    EXPECT_EQ(ThrownMessage([&] { back.Recv(ends[1]); }), "Socket connection closed");
    EXPECT_EQ(back(0, 2), t(0, 2));
    close(ends[1]);

    // A send to a peer that has gone says so.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    // With the reading end already closed, the next send fails.
    close(ends[1]);
    EXPECT_EQ(ThrownMessage([&] { t.Send(ends[0]); }), "Error al enviar por el socket 32");
    close(ends[0]);
}

}  // namespace
