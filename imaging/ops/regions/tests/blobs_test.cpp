/*
 * Tests the measures QelImageBlobs gives each component of a boolean image: area, frontier, first
 * pixel, extreme coordinates, first and second moments, centre and angle. Some are checked by hand
 * on small images, and others against sums built from QelRegionLabel on a random image. Further
 * cases cover the order of the blobs, empty input, refused connectivities, the null-ended address
 * array of QelMorvelImageBlobs with its reference counts, and how copying and assigning a QelBlob
 * treat those counts. Comparing KvGetMemSz before and after requires every allocation to be
 * returned.
 */
#include "imaging/ops/regions/blobs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <new>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/testing/image_test_util.h"
#include "services/kernel/memory.h"

namespace {

using qel_test::Image;
using qel_test::ThrownMessage;
using P = QelBasePoint<int>;

constexpr double Pi = 3.14159265358979323846;

TEST(QelImageBlobs, SquareAtAnOffset) {
    // A filled 3x3 square at (5, 7), alone in its image: its border pixels touch the frame.
    const auto image = Image<QelBool>(3, 3, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 5, 7);
    auto blobs = QelImageBlobs(image, QelCon8);
    ASSERT_EQ(blobs.size(), 1u);
    QelBlob& b = *blobs[0];
    EXPECT_EQ(b.GetRefCount(), 1);
    EXPECT_EQ(b.GetArea(), 9);
    // Only the centre pixel has all eight neighbours inside the image and set, so the frontier is
    // 9 - 1 = 8.
    EXPECT_EQ(b.GetFrontier(), 8);
    EXPECT_EQ(b.GetBlobPoint(), (P{5, 7, 0, 0}));
    EXPECT_EQ(b.GetMinCoords(), (P{5, 7, 0, 0}));
    EXPECT_EQ(b.GetMaxCoords(), (P{7, 9, 0, 0}));
    // Each column sum 5 + 6 + 7 = 18 and row sum 7 + 8 + 9 = 24 is taken over three pixels, giving
    // 54 and 72. The cross moment is the product of the two sums, 18 * 24.
    EXPECT_EQ(b.GetMoment1(), (P{54, 72, 0, 0}));
    EXPECT_EQ(b.GetMoment2(), (P{3 * (25 + 36 + 49), 3 * (49 + 64 + 81), 0, 0}));
    EXPECT_EQ(b.GetMomentXY(), 18 * 24);
    EXPECT_EQ(b.GetGravityCenter(), (QelBasePoint<double>{6, 8, 0, 0}));
    // The centred second moment is the sum of squared distances from the centre, not divided by
    // the area: 3 * (1 + 0 + 1) = 6 on each axis.
    EXPECT_EQ(b.GetCenteredMoment2().x, 6);
    EXPECT_EQ(b.GetCenteredMoment2().y, 6);
}

TEST(QelImageBlobs, OnePixelHasNoAngle) {
    const auto image = Image<QelBool>(3, 3, 1, {0, 0, 0, 0, 1, 0, 0, 0, 0});
    auto blobs = QelImageBlobs(image, QelCon8);
    ASSERT_EQ(blobs.size(), 1u);
    QelBlob& b = *blobs[0];
    EXPECT_EQ(b.GetArea(), 1);
    EXPECT_EQ(b.GetFrontier(), 1);
    EXPECT_EQ(b.GetMinCoords(), (P{1, 1, 0, 0}));
    EXPECT_EQ(b.GetMaxCoords(), (P{1, 1, 0, 0}));
    EXPECT_EQ(b.GetCenteredMoment2(), (QelBasePoint<double>{0, 0, 0, 0}));
    // With both centred moments zero the blob has no direction, and the angle comes back NaN.
    EXPECT_TRUE(std::isnan(b.GetAngleXY()));
}

TEST(QelImageBlobs, AnglesOfBars) {
    struct Case {
        int w, h;
        qel_test::Pixels<QelBool> pixels;
        double angle;
    };
    // y grows with the row, so the falling diagonal (0,0), (1,1), (2,2) has angle +pi/4 and the
    // rising one -pi/4.
    const Case cases[] = {
        {4, 1, {1, 1, 1, 1}, 0},
        {1, 4, {1, 1, 1, 1}, Pi / 2},
        {3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, Pi / 4},
        {3, 3, {0, 0, 1, 0, 1, 0, 1, 0, 0}, -Pi / 4},
    };
    for (const Case& c : cases) {
        auto blobs = QelImageBlobs(Image<QelBool>(c.w, c.h, 1, c.pixels), QelCon8);
        ASSERT_EQ(blobs.size(), 1u);
        EXPECT_DOUBLE_EQ(blobs[0]->GetAngleXY(), c.angle) << c.w << "x" << c.h;
    }
}

TEST(QelImageBlobs, ConnectivityAndOrder) {
    // Diagonal neighbours: one blob under 8 neighbours, two under 4. The lower-left component
    // starts further left but comes after the one whose first pixel is higher.
    const auto image = Image<QelBool>(4, 3, 1,
                                      {0, 0, 1, 0,  //
                                       0, 1, 0, 0,  //
                                       1, 0, 0, 0});
    EXPECT_EQ(QelImageBlobs(image, QelCon8).size(), 1u);
    const auto four = QelImageBlobs(image, QelCon4);
    // Under 4 neighbours each diagonal pixel is a blob of its own, ordered by first pixel, row
    // before column.
    ASSERT_EQ(four.size(), 3u);
    EXPECT_EQ(four[0]->GetBlobPoint(), (P{2, 0, 0, 0}));
    EXPECT_EQ(four[1]->GetBlobPoint(), (P{1, 1, 0, 0}));
    EXPECT_EQ(four[2]->GetBlobPoint(), (P{0, 2, 0, 0}));

    const QelImage<QelBool> none(QelRect{0, 0, 0, 0, 3, 2, 0, 0}, 1, false);
    EXPECT_TRUE(QelImageBlobs(none, QelCon8).empty());
    EXPECT_TRUE(QelImageBlobs(QelImage<QelBool>(), QelCon8).empty());
}

TEST(QelImageBlobs, RefusesConnectivities) {
    const auto image = Image<QelBool>(2, 1, 1, {1, 1});
    // A two-channel connectivity and one whose domain, x from 1 to 2, leaves out the origin are
    // both refused with the same message.
    const char* message = "QelImageBlobs: Dimensions of the connectivity image are not allowed";
    const QelImage<QelBool> twoChannels(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 2, true);
    const QelImage<QelBool> noOrigin(QelRect{1, 0, 0, 0, 2, 0, 0, 0}, 1, true);
    EXPECT_EQ(ThrownMessage([&] { QelImageBlobs(image, twoChannels); }), message);
    EXPECT_EQ(ThrownMessage([&] { QelImageBlobs(image, noOrigin); }), message);
}

// Every measure against one computed from the labels of the same components.
TEST(QelImageBlobs, AgreeWithLabelsOnRandomImages) {
    const int w = 37, h = 23;
    const auto image = Image<QelBool>(w, h, 1, qel_test::Random<QelBool>(w * h, 5), 3, -4);
    for (const QelImage<QelBool>* con : {&QelCon4, &QelCon8}) {
        const QelImage<QelLong> labels = QelRegionLabel(image, *con);
        struct Sums {
            int area = 0, frontier = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
            P first{}, lo{1 << 30, 1 << 30, 0, 0}, hi{-(1 << 30), -(1 << 30), 0, 0};
        };
        std::map<QelLong, Sums> expected;
        // The loops cover the domain moved to origin (3, -4): x from 3 to w + 2 and y from -4 to h
        // - 5. Labels of 0 and below are background.
        for (int y = -4; y < h - 4; ++y)
            for (int x = 3; x < w + 3; ++x) {
                const QelLong l = labels(x, y, 0, 0, 0);
                if (l <= 0) continue;
                Sums& s = expected[l];
                if (s.area++ == 0) s.first = {x, y, 0, 0};
                s.sx += x, s.sy += y, s.sxx += x * x, s.syy += y * y, s.sxy += x * y;
                bool edge = false;
                // A pixel is on the frontier when any offset the connectivity sets within one step
                // falls outside the image's domain or on a false pixel. Testing the domain first
                // keeps pixels outside it from being read. Extremes are gathered over frontier
                // pixels only.
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if ((*con)(dx, dy, 0, 0, 0) && !image.GetRoD().InP(x + dx, y + dy, 0, 0))
                            edge = true;
                        else if ((*con)(dx, dy, 0, 0, 0) && !image(x + dx, y + dy, 0, 0, 0))
                            edge = true;
                if (edge) {
                    ++s.frontier;
                    s.lo = {std::min(s.lo.x, x), std::min(s.lo.y, y), 0, 0};
                    s.hi = {std::max(s.hi.x, x), std::max(s.hi.y, y), 0, 0};
                }
            }
        const auto blobs = QelImageBlobs(image, *con);
        ASSERT_EQ(blobs.size(), expected.size());
        for (std::size_t i = 0; i < blobs.size(); ++i) {
            // Blob i is matched with label i + 1, so blobs must come in the labeller's numbering.
            const Sums& s = expected[QelLong(i + 1)];
            const QelBlob& b = *blobs[i];
            EXPECT_EQ(b.GetArea(), s.area);
            EXPECT_EQ(b.GetFrontier(), s.frontier);
            EXPECT_EQ(b.GetBlobPoint(), s.first);
            EXPECT_EQ(b.GetMinCoords(), s.lo);
            EXPECT_EQ(b.GetMaxCoords(), s.hi);
            EXPECT_EQ(b.GetMoment1(), (P{s.sx, s.sy, 0, 0}));
            EXPECT_EQ(b.GetMoment2(), (P{s.sxx, s.syy, 0, 0}));
            EXPECT_EQ(b.GetMomentXY(), s.sxy);
        }
    }
}

TEST(QelMorvelImageBlobs, NullEndedArrayOfLowAddresses) {
    const auto image = Image<QelBool>(5, 1, 1, {1, 0, 1, 1, 0});
    // A call and free on a one-pixel false image come before the baseline, so the final check
    // covers just the second call's array and blobs.
    KvFree(
        QelMorvelImageBlobs(QelImage<QelBool>(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, false), QelCon8));
    const std::size_t before = KvGetMemSz();
    // Each blob address is stored as a 32-bit value, and a 0 ends the array. {1,0,1,1,0} gives the
    // one-pixel blob first and the two-pixel blob second.
    std::uint32_t* array = QelMorvelImageBlobs(image, QelCon8);
    ASSERT_NE(array[0], 0u);
    ASSERT_NE(array[1], 0u);
    EXPECT_EQ(array[2], 0u);
    auto* first = reinterpret_cast<QelBlob*>(std::uintptr_t(array[0]));
    auto* second = reinterpret_cast<QelBlob*>(std::uintptr_t(array[1]));
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(first->GetArea(), 1);
    EXPECT_EQ(second->GetArea(), 2);
    // A second holder keeps a blob after the script drops it.
    ++KvRCPointer<QelBlob>::Count(second);
    QelMorvelBlobDestructor(second);
    EXPECT_EQ(second->GetArea(), 2);
    QelMorvelBlobDestructor(first);
    QelMorvelBlobDestructor(second);
    KvFree(array);
    EXPECT_EQ(KvGetMemSz(), before);

    const QelImage<QelBool> none(QelRect{0, 0, 0, 0, 3, 2, 0, 0}, 1, false);
    // An image with no true pixels still gets an array, holding only the terminating 0, which must
    // be freed.
    std::uint32_t* empty = QelMorvelImageBlobs(none, QelCon8);
    EXPECT_EQ(empty[0], 0u);
    KvFree(empty);
}

// A copy is a record of its own, and assignment leaves the target's holders in charge of it.
TEST(QelBlob, CopyAndAssignmentKeepTheirOwnCounts) {
    const std::size_t before = KvGetMemSz();
    {
        auto blobs = QelImageBlobs(Image<QelBool>(3, 1, 1, {1, 1, 0}), QelCon8);
        auto others = QelImageBlobs(Image<QelBool>(1, 1, 1, {1}, 4, 6), QelCon8);
        KvRCPointer<QelBlob> extra = blobs[0];
        EXPECT_EQ(blobs[0]->GetRefCount(), 2);

        // A copy-constructed blob starts with no holders, whatever the source's count.
        const QelBlob copy(*blobs[0]);
        EXPECT_EQ(copy.GetRefCount(), 0);
        EXPECT_EQ(copy.GetArea(), 2);

        // Onto a blob held twice, from one held once: still held twice, with the new measures.
        *blobs[0] = *others[0];
        EXPECT_EQ(blobs[0]->GetRefCount(), 2);
        EXPECT_EQ(blobs[0]->GetArea(), 1);
        EXPECT_EQ(blobs[0]->GetBlobPoint(), (P{4, 6, 0, 0}));
        // Clearing the vector drops its reference, and extra keeps the assigned blob alive with
        // count 1.
        blobs.clear();
        EXPECT_EQ(extra->GetRefCount(), 1);
        EXPECT_EQ(extra->GetArea(), 1);
    }
    EXPECT_EQ(KvGetMemSz(), before);
}

}  // namespace
