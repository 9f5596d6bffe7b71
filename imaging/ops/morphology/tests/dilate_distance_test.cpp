/*
 * Checks QelDilateAndDistanceEx, which returns a two-channel image. Channel 0 holds the dilation
 * of a one-channel image by a bool element. Channel 1 holds the distance-image value at the shift
 * that supplied each pixel's maximum. Hand-worked rows pin down origins and ties, and a
 * brute-force scan over every shift is the reference for random images. A last test fixes which
 * argument check throws first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "imaging/ops/morphology/dilate_distance.h"
#include "imaging/ops/morphology/tests/morph_test_util.h"
#include "imaging/ops/stats/extrema.h"
#include "imaging/testing/image_test_util.h"

namespace {

using morph_test::Bools;
using qel_test::Image;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

TEST(QelDilateAndDistanceEx, RowsOriginsAndTies) {
    // The element and distance images span x -1..1 at y 0. Shift bx reads image(x - bx), so bx =
    // -1 looks at the right neighbour.
    const QelRect three{-1, 0, 0, 0, 1, 0, 0, 0};
    const auto distances = Image<QelReal>(3, 1, 1, {1, 0, 1}, -1, 0);
    const auto r =
        QelDilateAndDistanceEx(Row<QelReal>({1, 3, 2}), Bools(three, 1, {1, 1, 1}), distances);
    EXPECT_EQ(Read(r.Channel(0)), (qel_test::Pixels<QelReal>{3, 3, 3}));
    // x 0 takes the 3 at x 1 through bx = -1 (distance 1), and x 1 keeps its own 3 (distance 0 at
    // the origin).
    EXPECT_EQ(Read(r.Channel(1)), (qel_test::Pixels<QelReal>{1, 0, 1}));
    // A false origin: the smallest value and -9e7 where nothing exceeds it.
    const auto d = QelDilateAndDistanceEx(Row<QelReal>({1, 3, 2}), Bools(three, 1, {0, 0, 1}),
                                          Image<QelReal>(3, 1, 1, {5, 6, 7}, -1, 0));
    // Only bx = 1 is true. At x 0 the neighbour would lie outside the row, so x 0 keeps the start
    // 1. At x 1 the 1 from x 0 is not greater. At x 2 the 3 from x 1 wins and brings distance 7.
    EXPECT_EQ(Read(d.Channel(0)), (qel_test::Pixels<QelReal>{1, 1, 3}));
    EXPECT_EQ(Read(d.Channel(1)), (qel_test::Pixels<QelReal>{-9e7, -9e7, 7}));
    // Ties: the origin wins, then the earlier shift; NaN never replaces (the 4 beside it keeps
    // the origin's 9), and a NaN start stays.
    const auto t =
        QelDilateAndDistanceEx(Row<QelReal>({4, 4, 4, qel_test::NaN}), Bools(three, 1, {1, 1, 1}),
                               Image<QelReal>(3, 1, 1, {8, 9, 10}, -1, 0));
    EXPECT_EQ(Read(t.Channel(1)), (qel_test::Pixels<QelReal>{9, 9, 9, 9}));
    EXPECT_EQ(Read(t.Channel(0))[2], 4.0);
    EXPECT_TRUE(std::isnan(Read(t.Channel(0))[3]));
    const auto u = QelDilateAndDistanceEx(Row<QelReal>({4, 2, 4}), Bools(three, 1, {1, 0, 1}),
                                          Image<QelReal>(3, 1, 1, {8, 9, 10}, -1, 0));
    // At x 1 the start is the least value, 2. Shift bx = -1 brings the 4 at x 2 with distance 8,
    // and bx = 1's equal 4 does not replace it, because replacing needs a strictly greater value.
    EXPECT_EQ(Read(u.Channel(1))[1], 8.0);
}

TEST(QelDilateAndDistanceEx, RandomImagesAgainstThePairScan) {
    const QelRect ebox{-2, -1, 0, 0, 1, 2, 0, 0};
    std::mt19937 gen(3);
    std::vector<int> bits(16);
    // Sixteen bits fill the 4 x 4 box x -2..1, y -1..2 in sweep order.
    for (auto& b : bits) b = gen() % 2;
    const auto element = Bools(ebox, 1, bits);
    const auto distance = morph_test::RandomImage<QelReal>(ebox, 1, 4, false);
    // A small image, and one whose rows are so long that a task walks them a few at a time.
    for (const QelRect& box :
         {QelRect{0, -3, 0, 0, 30, 40, 0, 0}, QelRect{-5, 0, 0, 0, 4200, 13, 0, 0}}) {
        const auto image = morph_test::RandomImage<QelReal>(box, 1, 5);
        const QelRect r = image.GetRoD().Rect();
        QelImage<QelReal> reference(r, 2, 0.0);
        // The image's minimum is the start value wherever the origin is false.
        const double least = QelMin(image);
        for (int y = r.BeginY; y <= r.EndY; ++y)
            for (int x = r.BeginX; x <= r.EndX; ++x) {
                double v = image(x, y, 0, 0, 0), w = distance(0, 0, 0, 0, 0);
                if (!element(0, 0, 0, 0, 0)) {
                    v = least, w = -9e7;
                }
                // Shifts are visited y-major, and a pixel is replaced only by a strictly greater
                // value, so the first maximum in this order wins. Shifts that leave the image are
                // skipped, so the result keeps the input's region.
                for (int by = ebox.BeginY; by <= ebox.EndY; ++by)
                    for (int bx = ebox.BeginX; bx <= ebox.EndX; ++bx)
                        if (element(bx, by, 0, 0, 0) && x - bx >= r.BeginX && x - bx <= r.EndX &&
                            y - by >= r.BeginY && y - by <= r.EndY &&
                            image(x - bx, y - by, 0, 0, 0) > v)
                            v = image(x - bx, y - by, 0, 0, 0), w = distance(bx, by, 0, 0, 0);
                reference(x, y, 0, 0, 0) = v, reference(x, y, 0, 0, 1) = w;
            }
        // All four build and pool-size combinations must match the one reference.
        for (const bool baseline : {false, true})
            for (const int threads : {1, 8}) {
                const qel_test::PoolSize pool(threads);
                std::optional<qel_test::BaselineVectors> build;
                if (baseline) build.emplace();
                EXPECT_TRUE(
                    morph_test::Same(QelDilateAndDistanceEx(image, element, distance), reference))
                    << r.EndX << " wide, " << threads << " threads, baseline " << baseline;
            }
    }
}

TEST(QelDilateAndDistanceEx, ChecksInOrder) {
    const QelRect three{-1, 0, 0, 0, 1, 0, 0, 0};
    const auto row = Row<QelReal>({1, 2, 3});
    const auto two = Row<QelReal>({1, 2, 3, 4}, 2);
    const auto element = Bools(three, 1, {1, 1, 1});
    const QelImage<QelBool> element2(three, 2, true);
    const QelImage<QelReal> distance(three, 1, 0.0), distance2(three, 2, 0.0),
        shifted(QelRect{-1, 0, 0, 0, 2, 0, 0, 0}, 1, 0.0);
    const std::string p = "QelDilateAndDistanceEx: ";
    // Each call passes one more check than the one before it, so the messages fix the order:
    // element channels, distance channels, region mismatch, then image channels.
    EXPECT_EQ(ThrownMessage([&] { QelDilateAndDistanceEx(two, element2, shifted); }),
              p + "Multichannel structuring elements are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelDilateAndDistanceEx(two, element, distance2); }),
              p + "Multichannel distance elements are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelDilateAndDistanceEx(two, element, shifted); }),
              p + "structuring element and distance have differents RoDs");
    EXPECT_EQ(ThrownMessage([&] { QelDilateAndDistanceEx(two, element, distance); }),
              p + "Multichannel images are not allowed");
    EXPECT_NO_THROW(QelDilateAndDistanceEx(row, element, distance));
}

}  // namespace
