/*
 * Checks QelGreaterCnt and QelLessCnt. Each takes two one-channel structuring elements whose true
 * pixels are offsets. At each pixel it counts the offset pairs where the value at the first
 * element's offset is above the value at the second's (greater), or is not (less). The result
 * region is the image shrunk by the elements' reach, and each channel is counted on its own. A
 * random test compares both counts with a direct loop over the pairs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "imaging/ops/arith/neighbour_count.h"
#include "imaging/testing/image_test_util.h"

namespace {

// A one-channel element with true pixels at the given (x, y) offsets, on the box given.
QelImage<QelBool> Element(const QelRect& box, std::initializer_list<std::pair<int, int>> on) {
    QelImage<QelBool> se(box, 1, false);
    // Pixels are addressed in the element's own coordinates, so the box's origin is the centre and
    // (x, y) is the offset itself.
    for (const auto& [x, y] : on) se(x, y, 0, 0, 0) = true;
    return se;
}

const QelImage<QelBool> Centre = Element({0, 0, 0, 0, 0, 0, 0, 0}, {{0, 0}});
const QelImage<QelBool> LeftRight = Element({-1, 0, 0, 0, 1, 0, 0, 0}, {{-1, 0}, {1, 0}});
const QelImage<QelBool> Box3 = QelImage<QelBool>(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, true);

// Reads one row of one channel across the image's x extent, following its region rather than
// starting at 0.
std::vector<QelLong> RowValues(const QelImage<QelLong>& image, int y = 0, int c = 0) {
    std::vector<QelLong> row;
    for (int x = image.GetRoD().BeginX(); x <= image.GetRoD().EndX(); ++x)
        row.push_back(image(x, y, 0, 0, c));
    return row;
}

TEST(QelNeighbourCount, ResultRegionKeepsBothElementsInsideTheImage) {
    const QelImage<QelByte> image(QelRect{0, 0, 0, 0, 99, 99, 0, 0}, 1, 7);
    // Box3 reaches one pixel each way, so 0..99 shrinks to 1..98 on both axes.
    EXPECT_EQ(QelGreaterCnt(image, Box3, Centre).GetRoD().Rect(),
              (QelRect{1, 1, 0, 0, 98, 98, 0, 0}));
    // An element reaching to one side shrinks that side only; the single frame stays.
    const QelImage<QelBool> right = Element({0, 0, 0, 0, 2, 0, 0, 0}, {{2, 0}});
    EXPECT_EQ(QelLessCnt(image, Centre, right).GetRoD().Rect(),
              (QelRect{0, 0, 0, 0, 97, 99, 0, 0}));
    // Beyond the reach of the elements nothing is left, and that is no error.
    const QelImage<QelByte> small(QelRect{0, 0, 0, 0, 1, 5, 0, 0}, 3, 7);
    // The image is two pixels wide and Box3 needs a pixel on each side of the centre, so no x
    // remains, yet the three channels carry over.
    const QelImage<QelLong> none = QelGreaterCnt(small, Box3, Centre);
    EXPECT_TRUE(none.GetRoD().EmptyP());
    EXPECT_EQ(none.GetCSz(), 3);
}

TEST(QelNeighbourCount, CountsPairsOrderedEachWay) {
    // Each count is the number of (centre, neighbour) pairs with the centre above (greater) or
    // not above (less) the neighbour; ties count for the less count only.
    const QelLong values[] = {5, 3, 7, 3, 9, 9, 9};
    const QelImage<QelLong> image(QelRect{0, 0, 0, 0, 6, 0, 0, 0}, 1, values);
    // With a reach of one the result covers x 1..5; at x 4 the centre 9 is above 3 and ties 9,
    // giving greater 1 and less 1.
    EXPECT_EQ(RowValues(QelGreaterCnt(image, Centre, LeftRight)),
              (std::vector<QelLong>{0, 2, 0, 1, 0}));
    EXPECT_EQ(RowValues(QelLessCnt(image, Centre, LeftRight)),
              (std::vector<QelLong>{2, 0, 2, 1, 2}));
}

TEST(QelNeighbourCount, ValuesOrderByTheirPixelType) {
    // Bytes order as unsigned, so 200 is above both 100s.
    const QelByte bytes[] = {100, 200, 100};
    EXPECT_EQ(RowValues(QelGreaterCnt(QelImage<QelByte>(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 1, bytes),
                                      Centre, LeftRight)),
              (std::vector<QelLong>{2}));
    // Shorts are signed: -300 is below both 5s.
    const QelShort shorts[] = {5, -300, 5};
    EXPECT_EQ(
        RowValues(QelGreaterCnt(QelImage<QelShort>(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 1, shorts),
                                Centre, LeftRight)),
        (std::vector<QelLong>{0}));
    // true orders above false, giving one pair.
    const bool flags[] = {false, true, true};
    EXPECT_EQ(RowValues(QelGreaterCnt(QelImage<QelBool>(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 1, flags),
                                      Centre, LeftRight)),
              (std::vector<QelLong>{1}));
    // NaN orders above every number, and equal to another NaN.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double reals[] = {nan, 1.0, std::numeric_limits<double>::infinity(), nan, nan};
    const QelImage<QelReal> real(QelRect{0, 0, 0, 0, 4, 0, 0, 0}, 1, reals);
    // At x 2 the centre infinity is above 1 but not above NaN; at x 3 the centre NaN is above
    // infinity and ties the other NaN.
    EXPECT_EQ(RowValues(QelGreaterCnt(real, Centre, LeftRight)), (std::vector<QelLong>{0, 1, 1}));
    EXPECT_EQ(RowValues(QelLessCnt(real, Centre, LeftRight)), (std::vector<QelLong>{2, 1, 1}));
}

TEST(QelNeighbourCount, ElementsApplyWithinEachChannel) {
    QelImage<QelShort> image(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 3, QelShort(0));
    image(1, 0, 0, 0, 0) = 1;   // above both neighbours
    image(0, 0, 0, 0, 1) = 1;   // above the centre in channel 1 only
    image(1, 0, 0, 0, 2) = -1;  // below both
    const QelImage<QelLong> greater = QelGreaterCnt(image, Centre, LeftRight);
    ASSERT_EQ(greater.GetCSz(), 3);
    EXPECT_EQ(greater(1, 0, 0, 0, 0), 2);
    EXPECT_EQ(greater(1, 0, 0, 0, 1), 0);
    EXPECT_EQ(greater(1, 0, 0, 0, 2), 0);
    EXPECT_EQ(QelLessCnt(image, Centre, LeftRight)(1, 0, 0, 0, 1), 2);
}

TEST(QelNeighbourCount, RefusesBadElements) {
    const QelImage<QelByte> image(QelRect{0, 0, 0, 0, 9, 9, 0, 0}, 1, 0);
    const QelImage<QelBool> twoChannels(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 2, true);
    const QelImage<QelBool> blank(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, false);
    EXPECT_EQ(ThrownMessage([&] { QelGreaterCnt(image, twoChannels, Centre); }),
              "QelGreaterCnt: Multichannel structuring elements are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelLessCnt(image, Centre, twoChannels); }),
              "QelLessCnt: Multichannel structuring elements are not allowed");
    // An element with no true pixel is refused by the displacement-array builder, whose message
    // does not name the operation.
    EXPECT_EQ(ThrownMessage([&] { QelLessCnt(image, Centre, blank); }),
              "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener "
              "como mínimo un pixel");
}

// Against a direct count of the pairs, over images of every pixel type with repeated values.
template <class T>
class QelNeighbourCountRandom : public testing::Test {};
using CountTypes = testing::Types<QelBool, QelByte, QelShort, QelLong, QelReal>;
TYPED_TEST_SUITE(QelNeighbourCountRandom, CountTypes);

TYPED_TEST(QelNeighbourCountRandom, MatchesPairCounts) {
    using T = TypeParam;
    std::mt19937 random(7);
    // Values come from a small range, -3..3 or 0..1 for bool, so ties occur often and the tie rule
    // is exercised.
    std::uniform_int_distribution<int> pick(std::is_same_v<T, QelBool> ? 0 : -3,
                                            std::is_same_v<T, QelBool> ? 1 : 3);
    QelImage<T> image(QelRect{-2, 3, 0, 0, 12, 11, 1, 0}, 2, QelUndefinedPixels<T>());
    for (int c = 0; c < 2; ++c)
        for (int z = 0; z <= 1; ++z)
            for (int y = 3; y <= 11; ++y)
                for (int x = -2; x <= 12; ++x) image(x, y, z, 0, c) = static_cast<T>(pick(random));
    const QelImage<QelBool> se1 = Element({-1, 0, 0, 0, 0, 1, 0, 0}, {{0, 0}, {-1, 1}});
    const QelImage<QelBool> se2 = Element({-2, -1, 0, 0, 2, 1, 0, 0}, {{-2, -1}, {2, 1}, {1, 0}});
    const QelImage<QelLong> greater = QelGreaterCnt(image, se1, se2);
    const QelImage<QelLong> less = QelLessCnt(image, se1, se2);
    // se2 reaches 2 each way in x, and in y se1 spans 0..1 and se2 -1..1. So x -2..12 shrinks to
    // 0..10 and y 3..11 to 4..10, while z is untouched.
    ASSERT_EQ(greater.GetRoD().Rect(), (QelRect{0, 4, 0, 0, 10, 10, 1, 0}));
    const std::pair<int, int> on1[] = {{0, 0}, {-1, 1}};
    const std::pair<int, int> on2[] = {{-2, -1}, {2, 1}, {1, 0}};
    for (int c = 0; c < 2; ++c)
        for (int z = 0; z <= 1; ++z)
            for (int y = 4; y <= 10; ++y)
                for (int x = 0; x <= 10; ++x) {
                    QelLong above = 0;
                    for (const auto& [x1, y1] : on1)
                        for (const auto& [x2, y2] : on2)
                            above +=
                                image(x + x1, y + y1, z, 0, c) > image(x + x2, y + y2, z, 0, c);
                    ASSERT_EQ(greater(x, y, z, 0, c), above) << x << "," << y << "," << z;
                    // Two offsets in se1 and three in se2 make six pairs, each counted by exactly
                    // one of the two results.
                    ASSERT_EQ(less(x, y, z, 0, c), 6 - above) << x << "," << y << "," << z;
                }
}

}  // namespace
