/*
 * Tests for QelGrowArray, a growable block of entries addressed by index, whose index range may
 * start above zero. They check length and capacity and that entries keep their indices and values
 * when the block grows. They also check that Clear restarts appends at the first index and that
 * Free leaves every pointer null and the length zero. Each growth seen here yields twice the old
 * capacity plus 1000.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "imaging/ops/reflections/grow_array.h"

namespace {

struct Entry {
    void* pixel;
    std::int32_t position;
    std::int32_t* length;
};

TEST(QelGrowArray, IndexRangeFromSixKeepsItsIndicesThroughGrowth) {
    // The range 6 to 1000 includes both ends, so it holds 1000 - 6 + 1 = 995 entries, all of them
    // counted as already in use.
    QelGrowArray<Entry> table(6, 1000);
    EXPECT_EQ(table.GetLength(), 995u);
    EXPECT_EQ(table.GetCapacity(), 995u);
    EXPECT_EQ(table.GetFirstIndex(), 6);
    table[6].position = 6;
    table[1000].position = 1000;

    // Full: the next slot grows the block to 2 x 995 + 1000 entries.
    Entry* slot = table.AppendSlot();
    EXPECT_EQ(table.GetCapacity(), 2990u);
    EXPECT_EQ(table.ElementIndex(slot), 1001);
    EXPECT_EQ(table[6].position, 6);
    EXPECT_EQ(table[1000].position, 1000);

    // Emptied, the next entry appended takes index 6 again.
    table.Clear();
    EXPECT_EQ(table.ElementIndex(table.AppendSlot()), 6);

    table.Free();
    EXPECT_EQ(table.GetStart(), nullptr);
    EXPECT_EQ(table.GetEnd(), nullptr);
    EXPECT_EQ(table.GetBaseElements(), nullptr);
    EXPECT_EQ(table.GetLength(), 0u);
}

TEST(QelGrowArray, ReservingFormStartsEmptyAndGrowsWhenFull) {
    // With a single argument, 3 slots are reserved but none are in use. The fourth append below
    // grows the block to 2 x 3 + 1000 = 1006.
    QelGrowArray<double> points(3);
    EXPECT_EQ(points.GetLength(), 0u);
    EXPECT_EQ(points.GetCapacity(), 3u);
    for (int i = 0; i < 3; ++i) *points.AppendSlot() = i;
    EXPECT_EQ(points.GetCapacity(), 3u);
    *points.AppendSlot() = 3;
    EXPECT_EQ(points.GetCapacity(), 1006u);
    ASSERT_EQ(points.GetLength(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(points[i], i);

    // An explicit Grow follows the same rule: 2 x 1006 + 1000 = 3012. Earlier values stay readable
    // afterwards.
    points.Grow();
    EXPECT_EQ(points.GetCapacity(), 3012u);
    EXPECT_EQ(points[3], 3);
}

}  // namespace
