/*
 * Tests the growable stack and the block-linked queue that region walks keep their pending pixels
 * in, and the guard that frees them. The stack keeps its entries in one block from base up to top
 * and doubles the block when a push finds it full. The queue keeps entries in a chain of
 * fixed-size blocks, links a new block as soon as the tail one fills, and frees a block when its
 * last entry is read. KvGetMemSz is read before and after to count the blocks held, including
 * after an exception leaves the scope.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "imaging/ops/regions/work_queue.h"
#include "imaging/ops/regions/work_stack.h"
#include "services/kernel/memory.h"

namespace {

// A record of a pixel address and its coordinates, as the labelling keeps.
struct Visit {
    void* pixel;
    int x, y;
};

TEST(QelWorkStack, GrowsByDoublingAndKeepsEveryEntry) {
    QelWorkStack<int> stack(1);
    QelWorkGuard guard(stack);
    EXPECT_TRUE(stack.EmptyP());
    std::vector<std::size_t> capacities;
    for (int i = 0; i < 5; ++i) {
        stack.Push(i);
        capacities.push_back(stack.Capacity());
    }
    // Capacity doubles only when a push finds the block full: 1, then 2 for the second entry, 4
    // for the third, unchanged for the fourth, 8 for the fifth.
    EXPECT_EQ(capacities, (std::vector<std::size_t>{1, 2, 4, 4, 8}));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(stack.base[i], i);
    for (int i = 4; i >= 0; --i) EXPECT_EQ(stack.Pop(), i);
    EXPECT_TRUE(stack.EmptyP());
    // An empty stack has top one below base, so top points at the last entry pushed.
    EXPECT_EQ(stack.top, stack.base - 1);
}

TEST(QelWorkStack, TenThousandAndOne) {
    QelWorkStack<Visit> stack(10000);
    QelWorkGuard guard(stack);
    for (int i = 0; i < 10001; ++i) stack.Push({&stack, i, -i});
    // The 10001st push finds all 10000 slots used and doubles them once, to 20000.
    EXPECT_EQ(stack.Capacity(), 20000u);
    for (int i = 10000; i >= 0; --i) {
        const Visit v = stack.Pop();
        ASSERT_EQ(v.x, i);
        ASSERT_EQ(v.y, -i);
    }
    EXPECT_TRUE(stack.EmptyP());
}

TEST(QelWorkStack, ZeroSlotsGrowToOne) {
    // A stack made without room grows to one slot, not to zero (which wrote past the block).
    QelWorkStack<std::int64_t> stack(0);
    QelWorkGuard guard(stack);
    EXPECT_TRUE(stack.EmptyP());
    stack.Push(7);
    stack.Push(8);
    // After growing from zero to one slot, the second push doubles to two.
    EXPECT_EQ(stack.Capacity(), 2u);
    EXPECT_EQ(stack.Pop(), 8);
    EXPECT_EQ(stack.Pop(), 7);
}

TEST(QelWorkStack, SlotPushAfterGrowthWritesIntoTheNewBlock) {
    QelWorkStack<Visit> stack(2);
    QelWorkGuard guard(stack);
    stack.Push({nullptr, 1, 1});
    stack.Push({nullptr, 2, 2});
    // The slot PushSlot returns lies in the new four-slot block, at base + 2, so writes through it
    // reach the entry that Pop reads first.
    Visit* slot = stack.PushSlot();
    EXPECT_EQ(stack.Capacity(), 4u);
    EXPECT_EQ(slot, stack.base + 2);
    slot->x = 3, slot->y = 3;
    EXPECT_EQ(stack.Pop().x, 3);
    EXPECT_EQ(stack.Pop().x, 2);
    EXPECT_EQ(stack.Pop().x, 1);
}

TEST(QelWorkGuard, ReleasesStackAndQueueOnException) {
    const std::size_t before = KvGetMemSz();
    try {
        QelWorkStack<void*> stack(10000);
        // The guard frees the stack's block when the scope is left, here by the throw, so the
        // count returns to its start.
        QelWorkGuard stackGuard(stack);
        QelWorkQueue<void*> queue(10);
        QelWorkGuard queueGuard(queue);
        for (int i = 0; i < 40000; ++i) stack.Push(nullptr), queue.Append(nullptr);
        EXPECT_GT(KvGetMemSz(), before);
        throw std::runtime_error("walk failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(KvGetMemSz(), before);
}

TEST(QelWorkQueue, NEntriesLinkASecondBlockFreedWhenRead) {
    const std::size_t before = KvGetMemSz();
    QelWorkQueue<int*> queue(1000);
    QelWorkGuard guard(queue);
    // One block's size is the rise in the count after construction; later checks count blocks by
    // it.
    const std::size_t block = KvGetMemSz() - before;
    int cells[1000];
    for (int i = 0; i < 999; ++i) queue.Append(&cells[i]);
    EXPECT_EQ(queue.headBlock, queue.tailBlock);
    void* first = queue.headBlock;
    // 999 entries leave the first block one short; the thousandth fills it and a second block is
    // linked at once, which Link(first) returns.
    queue.Append(&cells[999]);
    EXPECT_NE(queue.tailBlock, first);
    EXPECT_EQ(QelWorkQueue<int*>::Link(first), queue.tailBlock);
    EXPECT_EQ(KvGetMemSz() - before, 2 * block);

    for (int i = 0; i < 999; ++i) ASSERT_EQ(queue.Remove(), &cells[i]);
    EXPECT_EQ(queue.headBlock, first);
    // Reading the last entry of the first block moves the head to the second block and frees the
    // first, bringing the count back to one block.
    EXPECT_EQ(queue.Remove(), &cells[999]);
    EXPECT_EQ(queue.headBlock, queue.tailBlock);
    EXPECT_EQ(KvGetMemSz() - before, block);
    EXPECT_TRUE(queue.EmptyP());
}

TEST(QelWorkQueue, OrderAcrossBlocksWithSeparators) {
    // Waves separated by null entries, over many blocks of 3, with reads interleaved.
    QelWorkQueue<const int*> queue(3);
    QelWorkGuard guard(queue);
    int cells[50];
    std::vector<const int*> in, out;
    for (int i = 0; i < 50; ++i) {
        queue.Append(&cells[i]);
        in.push_back(&cells[i]);
        if (i % 7 == 6) queue.Append(nullptr), in.push_back(nullptr);
        // A read after every third append makes reads cross block ends at shifting offsets; null
        // separators must come out in their place as entries, not end the queue.
        if (i % 3 == 0) out.push_back(queue.Remove());
    }
    while (!queue.EmptyP()) out.push_back(queue.Remove());
    EXPECT_EQ(out, in);
}

TEST(QelWorkQueue, BlocksOfNoSlotsHoldOne) {
    // A size of 0 still gives blocks that hold an entry, so five appends and reads keep their
    // order.
    QelWorkQueue<int> queue(0);
    QelWorkGuard guard(queue);
    for (int i = 0; i < 5; ++i) queue.Append(i);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(queue.Remove(), i);
    EXPECT_TRUE(queue.EmptyP());
}

TEST(QelWorkQueue, ResetKeepsOnlyTheTailBlock) {
    const std::size_t before = KvGetMemSz();
    QelWorkQueue<double> queue(4);
    QelWorkGuard guard(queue);
    const std::size_t block = KvGetMemSz() - before;
    for (int i = 0; i < 13; ++i) queue.Append(i);
    queue.Remove();
    // Thirteen entries in blocks of four fill three blocks and link a fourth; removing one entry
    // empties no block, so four remain.
    EXPECT_EQ(KvGetMemSz() - before, 4 * block);
    void* tail = queue.tailBlock;
    // Reset frees every block but the tail one and leaves the queue empty and ready for appends.
    queue.Reset();
    EXPECT_TRUE(queue.EmptyP());
    EXPECT_EQ(queue.headBlock, tail);
    EXPECT_EQ(KvGetMemSz() - before, block);
    queue.Append(5.5);
    EXPECT_EQ(queue.Remove(), 5.5);
}

}  // namespace
