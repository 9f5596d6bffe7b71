/*
 * Checks the generalized Hough vote map built from two-channel vector fields. The result keeps the
 * image's x and y box and adds a z axis of n angle bins, 0..n-1. Each image vector votes, once per
 * pattern vector, at the point where the pattern's origin would sit under the rotation that
 * carries the pattern vector onto it. The tests trace single votes into their bins, count the
 * votes of a pattern over itself, show that votes landing outside the box are lost, and check the
 * refusals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/pattern/hough.h"
#include "imaging/ops/pattern/tests/pattern_reference.h"
#include "imaging/testing/image_test_util.h"

namespace {

using namespace pattern_test;
using qel_test::Bounds;
using qel_test::Read;
using qel_test::ThrownMessage;

// A field over the box with the given vectors, zero elsewhere.
template <class T>
QelImage<T> Field(const QelRect& box, const std::vector<std::pair<Point, std::pair<T, T>>>& v) {
    QelImage<T> field(box, 2, T{0});
    // Channel 0 holds the first component and channel 1 the second, so a pixel left out keeps the
    // zero vector.
    for (const auto& [p, g] : v) field(p, 0) = g.first, field(p, 1) = g.second;
    return field;
}

template <class T>
void OneVectorAtTheOrigin(int n) {
    // Pattern vector (1, 0): theta 0. Image vectors at 0, 90 and 45 degrees.
    const auto pattern = Field<T>({0, 0, 0, 0, 0, 0, 0, 0}, {{P(0, 0), {1, 0}}});
    const QelRect box{-3, -2, 0, 0, 5, 4, 0, 0};
    const auto image = Field<T>(box, {{P(-3, 4), {3, 0}}, {P(2, -1), {0, 7}}, {P(5, 0), {2, 2}}});
    // Against itself, the one-pixel pattern gives a map of one x, y pixel with one pixel per bin
    // along z.
    const auto votes = GeneralizedHoughTransform(pattern, pattern, n);
    EXPECT_EQ(Bounds(votes.GetRoD()), (std::vector<int>{0, 0, 0, 0, 0, 0, n - 1, 0}));
    const auto got = GeneralizedHoughTransform(image, pattern, n);
    // Only z changes, to the bins; x and y stay the image's box.
    ASSERT_EQ(Bounds(got.GetRoD()), (std::vector<int>{-3, -2, 0, 0, 5, 4, n - 1, 0}));
    // The bin of a rotation r: trunc((r / 2 pi + 1) n) mod n.
    const auto bin = [&](double r) { return int((r / (2 * M_PI) + 1.0) * n) % n; };
    // One vote per nonzero image vector, at its own pixel because the pattern vector sits at the
    // origin. For example, at n = 8, (2, 2) at pi/4 gives trunc(1.125 * 8) = 9, which is bin 1,
    // and (0, 7) at pi/2 gives 10, which is bin 2.
    QelImage<QelLong> expected(QelRect{-3, -2, 0, 0, 5, 4, n - 1, 0}, 1, QelLong{0});
    expected(-3, 4, bin(0), 0, 0) += 1;
    expected(2, -1, bin(M_PI / 2), 0, 0) += 1;
    expected(5, 0, bin(M_PI / 4), 0, 0) += 1;
    EXPECT_EQ(Read(got), Read(expected)) << n;
}

TEST(GeneralizedHoughTransform, OneVectorAtTheOriginVotesForEachEdgePixel) {
    // n = 1 folds every rotation into bin 0, while n = 360 gives one bin per degree, so pi/4 falls
    // in bin 45.
    for (const int n : {1, 4, 8, 360}) {
        OneVectorAtTheOrigin<QelByte>(n);
        OneVectorAtTheOrigin<QelShort>(n);
        OneVectorAtTheOrigin<QelLong>(n);
        OneVectorAtTheOrigin<QelReal>(n);
    }
}

TEST(GeneralizedHoughTransform, ThePatternOverItselfVotesForItsOriginInBinZero) {
    const QelRect box{-4, -3, 0, 0, 6, 5, 0, 0};
    // Five vectors at distinct pixels; each one matched with itself votes for the origin with no
    // rotation, so that pixel's bin 0 holds exactly 5.
    const auto pattern = Field<QelReal>(box, {{P(-4, -3), {1, 2}},
                                              {P(5, 1), {-3, 0.5}},
                                              {P(0, 5), {0, -1}},
                                              {P(2, -2), {-1, -1}},
                                              {P(-1, 0), {4, -3}}});
    for (const int n : {1, 6, 64}) {
        const auto votes = GeneralizedHoughTransform(pattern, pattern, n);
        EXPECT_EQ(votes(0, 0, 0, 0, 0), 5) << n;
        // The other 20 pairings vote elsewhere or off the box, so the total lies between 5 and 25
        // for any n.
        QelLong all = 0;
        for (const QelLong v : Read(votes)) all += v;
        // 25 votes, those that fall outside the box dropped.
        EXPECT_LE(all, 25);
        EXPECT_GE(all, 5);
    }
}

TEST(GeneralizedHoughTransform, VotesOutsideTheBoxAreDropped) {
    // The pattern's origin lies 10 to the left of its vector: every vote falls at x - 10.
    const auto pattern = Field<QelShort>({10, 0, 0, 0, 10, 0, 0, 0}, {{P(10, 0), {0, 1}}});
    const auto image =
        Field<QelShort>({0, 0, 0, 0, 14, 0, 0, 0}, {{P(3, 0), {0, 1}}, {P(12, 0), {0, 5}}});
    // Both image vectors point along y like the pattern's, so both fall in bin 0 whatever their
    // length; 15 x positions times 2 bins gives 30 pixels.
    const auto votes = GeneralizedHoughTransform(image, pattern, 2);
    // Raster order runs x first, so index 2 is x = 2 in bin 0.
    std::vector<QelLong> expected(30, 0);
    expected[2] = 1;  // (2, 0) in bin 0; (-7, 0) is dropped
    EXPECT_EQ(Read(votes), expected);
}

TEST(GeneralizedHoughTransform, Refusals) {
    const auto one = QelImage<QelReal>(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 1, 1.0);
    const auto two = QelImage<QelReal>(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 2, 1.0);
    const std::string channels =
        "GeneralizedHoughTransform: only a two channel feature image is allowed";
    // A one-channel field on either side is refused with the same message.
    EXPECT_EQ(ThrownMessage([&] { GeneralizedHoughTransform(one, two, 0); }), channels);
    EXPECT_EQ(ThrownMessage([&] { GeneralizedHoughTransform(two, one, 0); }), channels);
    // Zero and negative bin counts are refused.
    for (const int n : {0, -1})
        EXPECT_EQ(ThrownMessage([&] { GeneralizedHoughTransform(two, two, n); }),
                  "GeneralizedHoughTransform: the number of angle bins must be at least 1");
    // No vector anywhere: zeros.
    const auto zero = QelImage<QelReal>(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 2, 0.0);
    // A pattern with no nonzero vector casts no vote: 2 x positions times 3 bins gives six zero
    // counts.
    EXPECT_EQ(Read(GeneralizedHoughTransform(two, zero, 3)), std::vector<QelLong>(6, 0));
}

}  // namespace
