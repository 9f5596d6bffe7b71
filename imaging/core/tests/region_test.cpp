/*
 * Tests QelRoDRect boxes: point tests, normalisation of empty bounds, transformations that return
 * new regions, splitting into parts, and equality. It checks QelRoDRef reference counts, including
 * under threads, and the shared QelEmptyRoD. It also checks DrawOutFrame, which fills only the
 * frame ring of a framed raster. Transformation results are read back through Stored, so every
 * expectation compares the bounds as stored after normalisation.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/raster.h"
#include "imaging/core/region.h"
#include "services/kernel/exception.h"
#include "services/testing/thrown_message.h"

namespace {

// Adopts a new region and gives back its stored bounds.
QelRect Stored(QelRegionOfDefinition* region) {
    // The temporary reference lives only for this call, long enough to read Rect.
    return QelRoDRef(region).Rect();
}

TEST(QelRoDRect, BoundsAndPoints) {
    // Ends are inclusive: 0..9 holds ten values, so the box has 10*10 pixels.
    const QelRoDRect box(0, 0, 0, 0, 9, 9, 0, 0);
    EXPECT_EQ(box.NPixels(), 100);
    EXPECT_TRUE(box.InP(9, 9, 0, 0));
    EXPECT_FALSE(box.InP(10, 0, 0, 0));
    EXPECT_FALSE(box.InP(QelBasePoint<int>{0, -1, 0, 0}));
    EXPECT_EQ(box.Begin(), (QelBasePoint<int>{0, 0, 0, 0}));
    EXPECT_EQ(box.End(), (QelBasePoint<int>{9, 9, 0, 0}));
    // Axis sizes are 2, 3, 4 and 5.
    EXPECT_EQ(QelRoDRect(1, 2, 3, 4, 2, 4, 6, 8).NPixels(), 2 * 3 * 4 * 5);
}

TEST(QelRoDRect, EmptinessRuleKeepsTheOtherBounds) {
    // When Begin exceeds End on any axis, the stored X becomes 0..-1, while the other axes keep
    // their given bounds.
    EXPECT_EQ(QelRoDRect(5, 0, 0, 0, 4, 0, 0, 0).Rect(), (QelRect{0, 0, 0, 0, -1, 0, 0, 0}));
    // Only Y is empty here (3..2), yet X is rewritten from 0..9 to 0..-1.
    const QelRoDRect r(0, 3, 0, 0, 9, 2, 0, 0);
    EXPECT_EQ(r.Rect(), (QelRect{0, 3, 0, 0, -1, 2, 0, 0}));
    // EmptyP yields an int, 1 for an empty box.
    EXPECT_EQ(r.EmptyP(), 1);
    EXPECT_EQ(r.RoDXSz(), 0);
    EXPECT_EQ(r.RoDYSz(), 0);
    EXPECT_EQ(r.NPixels(), 0);
    EXPECT_EQ(QelRoDRect().Rect(), (QelRect{0, 0, 0, 0, -1, 0, 0, 0}));
    // With every axis empty, X alone is normalised and Y, Z and T stay 1..0.
    EXPECT_EQ(QelRoDRect(QelRect{1, 1, 1, 1, 0, 0, 0, 0}).Rect(),
              (QelRect{0, 1, 1, 1, -1, 0, 0, 0}));
}

TEST(QelRoDRect, Transformations) {
    const QelRoDRect a(0, 0, 0, 0, 9, 9, 0, 0);
    struct {
        QelRegionOfDefinition* result;
        QelRect expected;
    } cases[] = {
        {a.Intersection(QelRoDRect(5, 5, 0, 0, 20, 20, 0, 0)), {5, 5, 0, 0, 9, 9, 0, 0}},
        {QelRoDRect(0, 0, 0, 0, 4, 4, 0, 0).Intersection(QelRoDRect(5, 5, 0, 0, 9, 9, 0, 0)),
         {0, 5, 0, 0, -1, 4, 0, 0}},
        {a.DisplaceSides(1, 1, 0, 0, -1, -1, 0, 0), {1, 1, 0, 0, 8, 8, 0, 0}},
        {QelRoDRect().DisplaceSides(-1, -1, 0, 0, 1, 1, 0, 0), {-1, -1, 0, 0, 0, 1, 0, 0}},
        {a.Translate(2, -3, 1, 4), {2, -3, 1, 4, 11, 6, 1, 4}},
        {QelRoDRect(1, 2, 3, 4, 5, 6, 7, 8).Symmetry(), {-5, -6, -7, -8, -1, -2, -3, -4}},
        {QelRoDRect(1, 2, 3, 4, 5, 6, 7, 8).SymmetryX(), {-5, 2, 3, 4, -1, 6, 7, 8}},
        {QelRoDRect(1, 2, 3, 4, 5, 6, 7, 8).SymmetryY(), {1, -6, 3, 4, 5, -2, 7, 8}},
        {QelRoDRect(1, 2, 3, 4, 5, 6, 7, 8).SymmetryZ(), {1, 2, -7, 4, 5, 6, -3, 8}},
        {QelRoDRect(1, 2, 3, 4, 5, 6, 7, 8).SymmetryT(), {1, 2, 3, -8, 5, 6, 7, -4}},
        {QelRoDRect(0, 0, 0, 0, 9, 4, 0, 0).RotateZ(90), {-4, 0, 0, 0, 0, 9, 0, 0}},
        {QelRoDRect(0, 0, 0, 0, 9, 4, 0, 0).RotateZ(180), {-9, -4, 0, 0, 0, 0, 0, 0}},
        {QelRoDRect(0, 0, 0, 0, 9, 4, 2, 3).RotateZ(270), {0, -9, 0, 0, 4, 0, 2, 3}},
        {QelRoDRect(1, 2, 0, 0, 9, 4, 0, 0).RotateZ(-360), {1, 2, 0, 0, 9, 4, 0, 0}},
        // Bounds arithmetic wraps instead of overflowing.
        {QelRoDRect(0, 0, 0, 0, INT_MAX, 0, 0, 0).Translate(1, 0, 0, 0), {0, 0, 0, 0, -1, 0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(Stored(c.result), c.expected);

    const QelRoDRect b(0, 0, 0, 0, 9, 4, 0, 0);
    // Angles are taken modulo 360: -90 equals 270, and 450 equals 90.
    EXPECT_EQ(Stored(b.RotateZ(-90)), Stored(b.RotateZ(270)));
    EXPECT_EQ(Stored(b.RotateZ(450)), Stored(b.RotateZ(90)));
}

// A shape other than the box, for the box operations that refuse one.
class Disc : public QelRoDRect {};

TEST(QelRoDRect, Failures) {
    const QelRoDRect a(0, 0, 0, 0, 9, 9, 0, 0);
    // Only quarter turns about Z are supported; the other axes and Union always throw.
    EXPECT_EQ(ThrownMessage([&] { a.RotateZ(45); }),
              "QelRoDRect::RotateZ only allows angles multiples of 90");
    EXPECT_EQ(ThrownMessage([&] { a.RotateX(90); }), "QelRoDRect::RotateX not implemented");
    EXPECT_EQ(ThrownMessage([&] { a.RotateY(90); }), "QelRoDRect::RotateY not implemented");
    EXPECT_EQ(ThrownMessage([&] { a.RotateT(90); }), "QelRoDRect::RotateT not implemented");
    EXPECT_EQ(ThrownMessage([&] { a.Union(a); }), "QelRoDRect::Union No implementada");
    const Disc disc;
    // The message names the argument's dynamic type.
    EXPECT_EQ(ThrownMessage([&] { a.Intersection(disc); }),
              "QelRoDRect::Intersection no implementada para (anonymous namespace)::Disc");
    // QelIsRoDRect rejects a derived class even though it is a QelRoDRect.
    EXPECT_FALSE(QelIsRoDRect(disc));
    EXPECT_FALSE(a == disc);
}

TEST(QelRoDRect, EqualityComparesStoredBounds) {
    EXPECT_TRUE(QelRoDRect() == QelRoDRect());
    // Both are empty but store different bounds ({0,0,0,0,-1,0,0,0} against {0,1,1,1,-1,0,0,0}),
    // and equality compares the stored bounds.
    EXPECT_FALSE(QelRoDRect() == QelEmptyRoD.RoD());
    EXPECT_TRUE(QelRoDRect(0, 0, 0, 0, 9, 9, 0, 0) != QelRoDRect(0, 0, 0, 0, 9, 8, 0, 0));
    EXPECT_TRUE(QelRoDRect(1, 1, 0, 0, 2, 2, 0, 0) == QelRoDRect(QelRect{1, 1, 0, 0, 2, 2, 0, 0}));
}

TEST(QelRoDRect, Parts) {
    auto rows = [](const QelRoDRef& r, int i, int n) { return Stored(r.RoDPart(i, n)); };
    const QelRoDRef tall(0, 0, 0, 0, 99, 9, 0, 0);
    // Ten rows in four parts: part i starts at floor(i*10/4), giving 0, 2, 5, 7, so the bands are
    // 2, 3, 2 and 3 rows.
    const int bands[4][2] = {{0, 1}, {2, 4}, {5, 6}, {7, 9}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rows(tall, i, 4), (QelRect{0, bands[i][0], 0, 0, 99, bands[i][1], 0, 0}));

    // With only three rows for four parts, RoDPart splits the 100 columns into 25 each instead.
    const QelRoDRef flat(0, 0, 0, 0, 99, 2, 0, 0);
    for (int i = 0; i < 4; ++i) {
        const QelRect columns{25 * i, 0, 0, 0, 25 * i + 24, 2, 0, 0};
        EXPECT_EQ(rows(flat, i, 4), columns);
        EXPECT_EQ(Stored(flat.RoDVerticalPart(i, 4)), columns);
        // Here the horizontal split gives the whole box to part 0 and an empty box to each later
        // part.
        EXPECT_EQ(Stored(flat.RoDHorizontalPart(i, 4)),
                  (i == 0 ? flat.Rect() : QelRect{0, 0, 0, 0, -1, 0, 0, 0}));
    }
    // One row and four planes: the split falls on z, giving two planes per part.
    const QelRoDRef planes(0, 0, 0, 0, 9, 0, 3, 0);
    EXPECT_EQ(rows(planes, 0, 2), (QelRect{0, 0, 0, 0, 9, 0, 1, 0}));
    EXPECT_EQ(rows(planes, 1, 2), (QelRect{0, 0, 2, 0, 9, 0, 3, 0}));
    EXPECT_EQ(rows(planes, 0, 1), planes.Rect());
    // Every part of an empty region is empty.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(QelRoDRef(QelEmptyRoD.RoDPart(i, 3)).EmptyP());
    // Part indices run from 0 to n-1.
    EXPECT_EQ(ThrownMessage([&] { tall.RoDPart(4, 4); }),
              "QelRoDRect::RoDPart: part 4 of 4 does not exist");
}

TEST(QelRoDRef, SharesByReferenceCount) {
    // Created with one reference, which belongs to this test.
    QelRegionOfDefinition* box = QelMorvelCreateRoDRect(0, 0, 0, 0, 1, 1, 0, 0);
    EXPECT_EQ(box->GetCount(), 1);
    {
        // Constructing from the pointer links it, and so does the copy, giving 1+2 = 3.
        QelRoDRef a(box);
        QelRoDRef b = a;
        EXPECT_EQ(box->GetCount(), 3);
        b = a;  // the same region: nothing changes
        EXPECT_EQ(box->GetCount(), 3);
        b = QelEmptyRoD;
        // Rebinding b releases its link on box.
        EXPECT_EQ(box->GetCount(), 2);
        // The move takes over a's link without adding one.
        QelRoDRef moved(std::move(a));
        EXPECT_EQ(box->GetCount(), 2);
    }
    EXPECT_EQ(box->GetCount(), 1);
    box->Unlink();  // the script's reference was the last one
}

TEST(QelRoDRef, CountsHoldUnderConcurrentSharing) {
    const QelRoDRef shared(0, 0, 0, 0, 9, 9, 0, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < 20000; ++j) QelRoDRef copy = shared;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(shared.Get()->GetCount(), 1);
}

TEST(QelEmptyRoD, IsTheSharedEmptyBox) {
    // The shared empty box keeps Y, Z and T as 1..0 and X normalised to 0..-1.
    EXPECT_EQ(QelEmptyRoD.Rect(), (QelRect{0, 1, 1, 1, -1, 0, 0, 0}));
    EXPECT_TRUE(QelIsRoDRect(QelEmptyRoD.RoD()));
    const int before = QelEmptyRoD.Get()->GetCount();
    { QelRoDRef copy = QelEmptyRoD; }
    EXPECT_EQ(QelEmptyRoD.Get()->GetCount(), before);
}

TEST(QelRoDRect, DrawOutFrameFillsOnlyTheRing) {
    // The frame adds one pixel on each side in x and y, giving 12*12 = 144 pixels, of which
    // 144-100 = 44 form the ring in each channel.
    const QelRoDRect box(0, 0, 0, 0, 9, 9, 0, 0);
    const QelRect frame{1, 1, 0, 0, 1, 1, 0, 0};
    const QelRaster raster(box, frame, 2, QelPixelType::Short);
    auto count = [&](short v) {
        int n = 0;
        for (int c = 0; c < 2; ++c)
            for (int y = -1; y <= 10; ++y)
                for (int x = -1; x <= 10; ++x)
                    n += *static_cast<short*>(raster.PixelAddress(x, y, 0, 0, c)) == v;
        return n;
    };
    // Every pixel, frame included, is cleared first so that the counts see only what DrawOutFrame
    // writes.
    for (int c = 0; c < 2; ++c)
        for (int y = -1; y <= 10; ++y)
            for (int x = -1; x <= 10; ++x)
                *static_cast<short*>(raster.PixelAddress(x, y, 0, 0, c)) = 0;
    const short value = 7;
    // A frame of all zeros has no ring, so nothing is drawn.
    box.DrawOutFrame(raster, QelRect{}, &value);
    EXPECT_EQ(count(7), 0);
    box.DrawOutFrame(raster, frame, &value);
    // The ring is filled in both channels: 2*44.
    EXPECT_EQ(count(7), 2 * 44);
    for (int c = 0; c < 2; ++c)
        for (int y = 0; y <= 9; ++y)
            for (int x = 0; x <= 9; ++x)
                EXPECT_EQ(*static_cast<short*>(raster.PixelAddress(x, y, 0, 0, c)), 0);
}

TEST(QelRoDRect, DrawOutFrameInDepthAndForWidePixels) {
    // A one-pixel volume in a frame of one on every side of x, y and z: 27 - 1 pixels.
    const QelRoDRect box(0, 0, 0, 0, 0, 0, 0, 0);
    const QelRect frame{1, 1, 1, 0, 1, 1, 1, 0};
    const QelRaster raster(box, frame, 1, QelPixelType::Complex);
    // A 16-byte value checks that the whole pixel is copied, not just its first bytes.
    const QelComplex zero{}, value{1.5, -2};
    for (int z = -1; z <= 1; ++z)
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x)
                *static_cast<QelComplex*>(raster.PixelAddress(x, y, z, 0, 0)) = zero;
    box.DrawOutFrame(raster, frame, &value);
    int n = 0;
    for (int z = -1; z <= 1; ++z)
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x)
                n += *static_cast<QelComplex*>(raster.PixelAddress(x, y, z, 0, 0)) == value;
    EXPECT_EQ(n, 26);
    // The centre pixel, inside the box, keeps its zero.
    EXPECT_EQ(*static_cast<QelComplex*>(raster.PixelAddress(0, 0, 0, 0, 0)), zero);
}

}  // namespace
