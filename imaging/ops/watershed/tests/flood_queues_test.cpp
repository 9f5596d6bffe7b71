/*
 * Checks the flood queues against plain orders. The bucket queue is taken lowest level first and
 * in push order within a level. It keeps its entries in blocks of a hundred, and a block that has
 * been read goes to a spare list that any level can reuse. The flood heap keeps a sentinel of the
 * lowest key in slot 0 and numbers each push from its counter, so equal keys leave in push order;
 * its capacity doubles when it is full. The key heap shares that sentinel, but equal keys leave it
 * in whatever order its sifting gives. Each heap is set up by Init and held by a QelWorkGuard for
 * its scope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/watershed/flood_queues.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

// Takes every entry left.
std::vector<int> Drain(QelBucketQueue<int>& queue) {
    std::vector<int> out;
    // Take returns false once every level is empty, which ends the loop; the entries come out in
    // serving order.
    for (int e; queue.Take(e);) out.push_back(e);
    return out;
}

TEST(QelBucketQueue, OneLevelServesInQueueingOrder) {
    // A range of a single level: 250 pushes span three blocks, and the order must hold across each
    // block boundary.
    QelBucketQueue<int> queue(-7, -7);
    std::vector<int> in(250);
    std::iota(in.begin(), in.end(), 0);
    for (int e : in) queue.Push(e, -7);
    EXPECT_EQ(Drain(queue), in);
    EXPECT_TRUE(queue.EmptyP());
}

// An entry pushed below the level being served is taken next, ahead of the entries already waiting
// at 7. Pushing 5 at 8 does not pass 2, which is still waiting at 7.
TEST(QelBucketQueue, LowestLevelFirstAndAPushBelowIsTakenNext) {
    QelBucketQueue<int> queue(-300, 300);
    queue.Push(1, 7);
    queue.Push(2, 7);
    queue.Push(3, 300);
    int e = 0;
    ASSERT_TRUE(queue.Take(e));
    EXPECT_EQ(e, 1);
    queue.Push(4, -300);  // below the level being served
    queue.Push(5, 8);
    ASSERT_TRUE(queue.Take(e));
    EXPECT_EQ(e, 4);
    EXPECT_EQ(Drain(queue), (std::vector<int>{2, 5, 3}));
    EXPECT_FALSE(queue.Take(e));
    // Taking from the empty queue must leave it usable: a later push at any level in range is
    // served.
    queue.Push(6, 0);  // a drained queue takes entries again
    EXPECT_EQ(Drain(queue), (std::vector<int>{6}));
}

TEST(QelBucketQueue, BlocksOfAHundredChainedWhenFullAndLeftWhenRead) {
    // LevelBlocks counts the blocks chained for one level, and SpareBlocks counts the read blocks
    // kept for reuse.
    QelBucketQueue<int> queue(0, 3);
    EXPECT_EQ(queue.LevelBlocks(2), 0);
    for (int i = 0; i < 99; ++i) queue.Push(i, 2);
    EXPECT_EQ(queue.LevelBlocks(2), 1);
    queue.Push(99, 2);  // the 100th entry chains the next block
    EXPECT_EQ(queue.LevelBlocks(2), 2);
    queue.Push(100, 2);  // the 101st is written there
    EXPECT_EQ(queue.LevelBlocks(2), 2);
    int e = 0;
    for (int i = 0; i < 99; ++i) ASSERT_TRUE(queue.Take(e));
    EXPECT_EQ(queue.LevelBlocks(2), 2);
    EXPECT_EQ(queue.SpareBlocks(), 0);
    ASSERT_TRUE(queue.Take(e));  // the 100th entry leaves its block
    EXPECT_EQ(e, 99);
    EXPECT_EQ(queue.LevelBlocks(2), 1);
    EXPECT_EQ(queue.SpareBlocks(), 1);
    // Another level reuses the spare block.
    queue.Push(200, 1);
    EXPECT_EQ(queue.SpareBlocks(), 0);
    // Level 1 is lower than level 2, so 200 leaves before 100. Both blocks then return to the
    // spare list.
    EXPECT_EQ(Drain(queue), (std::vector<int>{200, 100}));
    EXPECT_EQ(queue.SpareBlocks(), 2);
}

TEST(QelBucketQueue, RandomPushesAndTakesServeByLevelThenPushOrder) {
    std::mt19937 gen(3);
    QelBucketQueue<int> queue(-40, 40);
    // (level, push number) of the entries waiting, served by the plain order.
    std::vector<std::pair<int, int>> waiting;
    std::vector<int> level(100000);
    int pushed = 0;
    for (int step = 0; step < 60000; ++step) {
        // This step pushes when the draw is not a multiple of 3, or when nothing is waiting, so
        // Take always has an entry to serve.
        if (gen() % 3 != 0 || waiting.empty()) {
            const int v = static_cast<int>(gen() % 81) - 40;
            level[pushed] = v;
            queue.Push(pushed, v);
            waiting.emplace_back(v, pushed++);
        } else {
            // Pairs compare by level first and then by push number, which is the order the queue
            // must reproduce.
            const auto first = std::min_element(waiting.begin(), waiting.end());
            int e = -1;
            ASSERT_TRUE(queue.Take(e));
            ASSERT_EQ(e, first->second);
            waiting.erase(first);
        }
    }
    // What is left after the loop is drained in the same plain order.
    std::sort(waiting.begin(), waiting.end());
    for (const auto& w : waiting) {
        int e = -1;
        ASSERT_TRUE(queue.Take(e));
        ASSERT_EQ(e, w.second);
    }
    EXPECT_TRUE(queue.EmptyP());
}

// The order field is written by the heap from its counter; the value given to Push is ignored.
struct FloodEntry {
    int id;
    double key;
    std::uint64_t order;
};
using DoubleFloodHeap = QelFloodHeap<double, FloodEntry>;

std::vector<int> Drain(DoubleFloodHeap& heap) {
    std::vector<int> out;
    while (!heap.EmptyP()) {
        out.push_back(heap.Top().id);
        heap.Pop();
    }
    return out;
}

TEST(QelFloodHeap, DoublesAtThe1001stPushAndServesByKeyThenPushOrder) {
    std::mt19937 gen(9);
    std::vector<double> keys(1500);
    for (double& k : keys) k = static_cast<int>(gen() % 20) - 10;
    DoubleFloodHeap heap;
    heap.Init();
    QelWorkGuard guard(heap);
    // Init writes the sentinel into slot 0 before any push. Its lowest key stops a climbing entry
    // at slot 1.
    EXPECT_EQ(heap.entries[0].key, std::numeric_limits<double>::lowest());
    EXPECT_EQ(heap.entries[0].order, 1u);
    for (int i = 0; i < 1000; ++i) heap.Push({i, keys[i], 0});
    // The starting capacity is 1000 entries, and the 1001st push doubles it to 2000.
    EXPECT_EQ(heap.capacity, 1000u);
    heap.Push({1000, keys[1000], 0});
    EXPECT_EQ(heap.capacity, 2000u);
    for (int i = 1001; i < 1500; ++i) heap.Push({i, keys[i], 0});
    EXPECT_EQ(heap.counter, 1501u);  // the first entry got 2

    std::vector<int> expected(1500);
    std::iota(expected.begin(), expected.end(), 0);
    // A stable sort keeps equal keys in index order, which is also their push order.
    std::stable_sort(expected.begin(), expected.end(),
                     [&](int a, int b) { return keys[a] < keys[b]; });
    EXPECT_EQ(Drain(heap), expected);
}

TEST(QelFloodHeap, CounterFromZeroNumbersTheFirstEntryOne) {
    DoubleFloodHeap heap;
    // With the counter starting at 0, the first push is numbered 1; the three equal keys still
    // leave in push order.
    heap.Init(0);
    QelWorkGuard guard(heap);
    heap.Push({7, 3.0, 0});
    EXPECT_EQ(heap.Top().order, 1u);
    heap.Push({8, 3.0, 0});
    heap.Push({9, 3.0, 0});
    EXPECT_EQ(Drain(heap), (std::vector<int>{7, 8, 9}));
}

// NaN and minus infinity never pass slot 1: the sentinel stays, and every entry comes out once.
TEST(QelFloodHeap, UnorderedKeysStayInsideTheHeap) {
    // NaN compares false with every key, and minus infinity does not fall below the lowest key, so
    // neither climbs over the sentinel.
    const std::vector<double> keys = {5, NaN, -Inf, 2, NaN, -Inf, Inf, 0, -1, NaN, 3, -Inf};
    DoubleFloodHeap heap;
    heap.Init();
    QelWorkGuard guard(heap);
    for (int round = 0; round < 50; ++round)
        for (std::size_t i = 0; i < keys.size(); ++i)
            heap.Push({static_cast<int>(round * 100 + i), keys[i], 0});
    EXPECT_EQ(heap.entries[0].key, std::numeric_limits<double>::lowest());
    EXPECT_EQ(heap.entries[0].order, 1u);
    std::vector<int> out = Drain(heap);
    std::sort(out.begin(), out.end());
    // No id appears twice, and together with the size check below this proves every entry left
    // exactly once.
    EXPECT_EQ(std::adjacent_find(out.begin(), out.end()), out.end());
    EXPECT_EQ(out.size(), 50 * keys.size());

    QelKeyHeap<double> keyHeap;
    keyHeap.Init();
    QelWorkGuard keyGuard(keyHeap);
    // The three pointer fields are left null; only the key and the label take part in the
    // ordering.
    for (double k : keys) QelKeyHeap<double>::Push(keyHeap, {nullptr, nullptr, nullptr, k, 1});
    EXPECT_EQ(keyHeap.entries[0].key, std::numeric_limits<double>::lowest());
    EXPECT_EQ(keyHeap.entries[0].labelPixel, nullptr);
    std::size_t popped = 0;
    for (; !keyHeap.EmptyP(); ++popped) QelKeyHeap<double>::Pop(keyHeap);
    EXPECT_EQ(popped, keys.size());
}

// Equal keys leave a key heap as its sifting gives them, not first in, first out: a popped
// heap's last entry sinks only below a strictly smaller child, so it often stops at slot 1.
TEST(QelKeyHeap, EqualKeysFollowTheSiftingRules) {
    QelKeyHeap<QelLong> heap;
    heap.Init();
    QelWorkGuard guard(heap);
    EXPECT_EQ(heap.capacity, 100u);
    EXPECT_EQ(heap.entries[0].key, INT32_MIN);
    for (QelLong label = 1; label <= 5; ++label)
        QelKeyHeap<QelLong>::Push(heap, {nullptr, nullptr, nullptr, 4, label});
    QelKeyHeap<QelLong>::Push(heap, {nullptr, nullptr, nullptr, 9, 6});
    // This entry climbs to slot 1 and moves label 1 into slot 3 and label 3 into slot 7.
    QelKeyHeap<QelLong>::Push(heap, {nullptr, nullptr, nullptr, INT32_MIN, 7});
    std::vector<QelLong> order;
    while (!heap.EmptyP()) {
        order.push_back(heap.Top().label);
        QelKeyHeap<QelLong>::Pop(heap);
    }
    // Trace of the pops: the first pop moves label 3, the last entry, into slot 1. Both its
    // children have key 4, neither strictly smaller, so it stays there and leaves before 1 and 2.
    EXPECT_EQ(order, (std::vector<QelLong>{7, 3, 2, 5, 4, 1, 6}));
}

}  // namespace
