/*
 * Tests for QelArray, a growable array whose elements can be addressed from a chosen first index,
 * and for the detail::QelSpreadOutOrder position sequence. When a full array grows, its capacity
 * becomes twice its length plus 1000. A copy is sized exactly to its source, and Reserve grows
 * exactly. Impossible sizes throw KvExcepOutOfMemory and leave the array unchanged.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/core/array.h"
#include "services/kernel/exception.h"

namespace {

// Copies the live range [GetStart, GetEnd) into a vector, so two arrays can be compared by content
// rather than by block.
template <class T>
std::vector<T> Elements(const QelArray<T>& a) {
    return std::vector<T>(a.GetStart(), a.GetEnd());
}

TEST(QelArray, DefaultHasNoBlock) {
    const QelArray<int> a;
    EXPECT_EQ(a.GetLength(), 0u);
    EXPECT_EQ(a.GetFirstIndex(), 0);
    EXPECT_EQ(a.GetLastIndex(), -1);
    EXPECT_EQ(a.GetStart(), nullptr);
}

TEST(QelArray, GrowsBy2xPlus1000KeepingOrder) {
    QelArray<std::int64_t> a;
    // An empty array grows to 2*0+1000 = 1000 on its first Put, and stays there until 1000
    // elements are stored.
    a.Put(0);
    EXPECT_EQ(a.GetCapacity(), 1000u);
    for (std::int64_t i = 1; i < 1000; ++i) a.Put(i);
    EXPECT_EQ(a.GetCapacity(), 1000u);
    // The 1001st element finds the array full, so the capacity becomes 2*1000+1000 = 3000.
    a.Put(1000);
    EXPECT_EQ(a.GetCapacity(), 3000u);
    ASSERT_EQ(a.GetLength(), 1001u);
    for (int i = 0; i <= 1000; ++i) ASSERT_EQ(a[i], i);

    // A copy is exact; its next growth starts from its own capacity.
    QelArray<std::int64_t> copy(a);
    // The copy's capacity equals the source length, 1001, so its next Put grows it to 2*1001+1000
    // = 3002.
    EXPECT_EQ(copy.GetCapacity(), 1001u);
    EXPECT_EQ(Elements(copy), Elements(a));
    copy.Put(7);
    EXPECT_EQ(copy.GetCapacity(), 3002u);
    EXPECT_EQ(copy[1001], 7);
}

TEST(QelArray, FirstIndexSurvivesGrowth) {
    // Indexes 3 through 7 give 7-3+1 = 5 elements, and a[3] is the first stored element.
    QelArray<short> a(3, 7);
    EXPECT_EQ(a.GetLength(), 5u);
    EXPECT_EQ(a.GetFirstIndex(), 3);
    EXPECT_EQ(a.GetLastIndex(), 7);
    EXPECT_EQ(&a[3], a.GetStart());
    for (int i = 3; i <= 7; ++i) a[i] = static_cast<short>(10 * i);
    a.Put(80);  // full: grows
    EXPECT_EQ(a.GetCapacity(), 2u * 5 + 1000);
    EXPECT_EQ(a.GetFirstIndex(), 3);
    EXPECT_EQ(a.GetLastIndex(), 8);
    for (int i = 3; i <= 8; ++i) EXPECT_EQ(a[i], 10 * i);
    // The element two past the start has index 2 plus the first index 3, which is 5.
    EXPECT_EQ(a.ElementIndex(a.GetStart() + 2), 5);
    // A copy keeps the first index.
    const QelArray<short> copy(a);
    EXPECT_EQ(copy.GetFirstIndex(), 3);
    EXPECT_EQ(copy[8], 80);
}

TEST(QelArray, ReserveIsExact) {
    QelArray<double> a(6u);
    a.SetEnd(a.GetStart() + 4);
    // Reserve makes room for exactly 10 more than the current length of 4, giving 14, without
    // applying the growth rule.
    a.Reserve(10);
    EXPECT_EQ(a.GetCapacity(), 14u);
    EXPECT_EQ(a.GetLength(), 4u);
    const double* block = a.GetStart();
    // Only 4+2 = 6 slots are needed and 14 are already there, so the block is not reallocated.
    a.Reserve(2);
    EXPECT_EQ(a.GetStart(), block);
    EXPECT_EQ(a.GetCapacity(), 14u);
    // UnsafePut relies on the reserved room: ten puts fill the 14 slots exactly, and the block
    // does not move.
    for (int i = 0; i < 10; ++i) a.UnsafePut(i);
    EXPECT_EQ(a.GetLength(), 14u);
    EXPECT_EQ(a.GetStart(), block);
}

TEST(QelArray, AssignmentAndClear) {
    QelArray<unsigned char> a;
    a.Put(1);
    a.Put(2);
    const unsigned char* block = a.GetStart();
    // Self-assignment must keep the same block.
    a = a;
    EXPECT_EQ(a.GetStart(), block);
    QelArray<unsigned char> empty, other;
    empty = other;
    EXPECT_EQ(empty.GetStart(), nullptr);
    QelArray<unsigned char> b(0, 9);
    // Assignment sizes b exactly to a's two elements, discarding b's earlier ten.
    b = a;
    EXPECT_EQ(b.GetCapacity(), 2u);
    EXPECT_EQ(Elements(b), (std::vector<unsigned char>{1, 2}));
    b = empty;
    EXPECT_EQ(b.GetStart(), nullptr);
    EXPECT_EQ(b.GetLength(), 0u);

    a.Clear();
    EXPECT_EQ(a.GetLength(), 0u);
    a.Put(9);
    // Clear drops only the length, so the next Put reuses the old block.
    EXPECT_EQ(a.GetStart(), block) << "Clear keeps the block";
}

TEST(QelArray, SortWithComparison) {
    QelArray<std::int32_t> a;
    for (int v : {5, -3, 9, 0, 5, -7}) a.Put(v);
    // The comparator returns -1, 0 or 1, the last through the bool result of *x > *y. The
    // duplicate 5s both stay.
    a.Sort([](const std::int32_t* x, const std::int32_t* y) { return *x < *y ? -1 : *x > *y; });
    EXPECT_EQ(Elements(a), (std::vector<std::int32_t>{-7, -3, 0, 5, 5, 9}));
}

// Sizes are counted in 64 bits: an impossible size is refused, never wrapped into a small
// block, and the array is left as it was.
TEST(QelArray, ImpossibleSizesAreOutOfMemory) {
    EXPECT_THROW(QelArray<double>(0xFFFFFFFFu), KvExcepOutOfMemory);
    // Indexes 0 to -5 would give a negative length of -4, and INT_MIN to INT_MAX would span 2^32
    // elements.
    EXPECT_THROW(QelArray<double>(0, -5), KvExcepOutOfMemory);
    EXPECT_THROW(QelArray<double>(-2147483647 - 1, 2147483647), KvExcepOutOfMemory);
    QelArray<double> a;
    a.Put(1.5);
    const double* block = a.GetStart();
    // After each refused Reserve, the block, the length and the stored value are still the same.
    EXPECT_THROW(a.Reserve(0x7FFFFFFFu), KvExcepOutOfMemory);
    EXPECT_THROW(a.Reserve(0xFFFFFFFFu), KvExcepOutOfMemory);
    EXPECT_EQ(a.GetStart(), block);
    EXPECT_EQ(a.GetLength(), 1u);
    EXPECT_EQ(a[0], 1.5);
}

TEST(QelArray, EmptyRangeBehavesAsEmpty) {
    // A last index one below the first is an empty range rather than an error, and the first index
    // is still kept, so the first Put lands at a[4].
    QelArray<bool> a(4, 3);
    EXPECT_EQ(a.GetLength(), 0u);
    EXPECT_EQ(a.GetFirstIndex(), 4);
    EXPECT_EQ(a.GetLastIndex(), 3);
    a.Put(true);
    EXPECT_TRUE(a[4]);
}

TEST(QelSpreadOutOrder, KnownSequences) {
    const auto order = [](std::uint32_t n) {
        std::vector<std::uint32_t> positions;
        detail::QelSpreadOutOrder(n,
                                  [&](std::uint32_t, std::uint32_t p) { positions.push_back(p); });
        return positions;
    };
    // Each expected sequence visits every position from 0 to n-1 exactly once and starts at 0.
    EXPECT_EQ(order(0), (std::vector<std::uint32_t>{}));
    EXPECT_EQ(order(1), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(order(2), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(order(3), (std::vector<std::uint32_t>{0, 2, 1}));
    EXPECT_EQ(order(5), (std::vector<std::uint32_t>{0, 4, 3, 1, 2}));
    EXPECT_EQ(order(8), (std::vector<std::uint32_t>{0, 7, 6, 1, 2, 3, 4, 5}));
    EXPECT_EQ(order(9), (std::vector<std::uint32_t>{0, 8, 7, 2, 4, 6, 1, 3, 5}));
    EXPECT_EQ(order(10), (std::vector<std::uint32_t>{0, 9, 8, 2, 4, 6, 1, 3, 5, 7}));
}

}  // namespace
