#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/watershed/pooled_heap.h"
#include "imaging/ops/watershed/tests/failing_collector.h"
#include "services/kernel/memory.h"

namespace {

QelDistanceNode DistanceSentinel() {
    return {INT32_MIN, nullptr, nullptr, 0, 0};
}
QelCostNode CostSentinel() {
    return {-DBL_MAX, nullptr, nullptr, nullptr, nullptr};
}
template <class N>
N Sentinel() {
    if constexpr (std::is_same_v<N, QelDistanceNode>)
        return DistanceSentinel();
    else
        return CostSentinel();
}

template <class N>
N WithKey(decltype(N::key) key) {
    N n{};
    n.key = key;
    return n;
}

template <class N>
class PooledHeap : public ::testing::Test {};
using NodeTypes = ::testing::Types<QelDistanceNode, QelCostNode>;
TYPED_TEST_SUITE(PooledHeap, NodeTypes);

TYPED_TEST(PooledHeap, FirstBlockAndGrowthToTwoHundredAndFourHundred) {
    using N = TypeParam;
    const std::size_t before = KvGetMemSz();
    {
        QelPooledHeap<N> heap;
        heap.Init(Sentinel<N>());
        QelWorkGuard guard(heap);
        EXPECT_EQ(heap.capacity, 100u);
        EXPECT_EQ(heap.nblocks, 1u);
        EXPECT_EQ(heap.heap[0], heap.blocks[0]);  // the sentinel is node 0
        EXPECT_EQ(heap.blocks, heap.heap + 101);  // the block list after the slots

        // Two queued nodes ride along every growth.
        heap.Push(WithKey<N>(7));
        heap.Push(WithKey<N>(3));
        N* const low = heap.heap[1];
        N* const high = heap.heap[2];
        // The free list runs through the first block in address order.
        std::vector<N*> held;
        for (int i = 3; i <= 100; ++i) {
            held.push_back(heap.NewNode());
            EXPECT_EQ(held.back(), heap.blocks[0] + i);
        }
        EXPECT_EQ(heap.free, nullptr);
        EXPECT_EQ(heap.count, 2u);  // taking nodes queues nothing

        // With 100 nodes held, the next one comes from a second block of 100.
        held.push_back(heap.NewNode());
        EXPECT_EQ(heap.capacity, 200u);
        EXPECT_EQ(heap.nblocks, 2u);
        EXPECT_EQ(heap.blocks, heap.heap + 201);
        EXPECT_EQ(held.back(), heap.blocks[1]);
        EXPECT_EQ(heap.free, heap.blocks[1] + 1);
        EXPECT_EQ(heap.count, 2u);
        EXPECT_EQ(heap.heap[0], heap.blocks[0]);
        EXPECT_EQ(heap.heap[1], low);
        EXPECT_EQ(heap.heap[2], high);
        for (int i = 1; i < 100; ++i) {
            held.push_back(heap.NewNode());
            EXPECT_EQ(held.back(), heap.blocks[1] + i);
        }

        // With 200 held, a third block of 200.
        held.push_back(heap.NewNode());
        EXPECT_EQ(heap.capacity, 400u);
        EXPECT_EQ(heap.nblocks, 3u);
        EXPECT_EQ(held.back(), heap.blocks[2]);
        EXPECT_EQ(heap.heap[1], low);
        EXPECT_GT(KvGetMemSz(), before + (101 + 100 + 200) * sizeof(N));

        // A node given back is the next one taken.
        heap.FreeNode(held[5]);
        EXPECT_EQ(heap.NewNode(), held[5]);
    }
    EXPECT_EQ(KvGetMemSz(), before);
}

TYPED_TEST(PooledHeap, EqualKeysRules) {
    using N = TypeParam;
    QelPooledHeap<N> heap;
    heap.Init(Sentinel<N>());
    QelWorkGuard guard(heap);

    // A node equal to its parent stays below it.
    heap.Push(WithKey<N>(5));
    N* const first = heap.heap[1];
    heap.Push(WithKey<N>(5));
    EXPECT_EQ(heap.heap[1], first);
    while (!heap.EmptyP()) heap.FreeNode(heap.Pop());

    // Popping 1 sinks the 9 between two equal children: the left one moves up.
    heap.Push(WithKey<N>(1));
    heap.Push(WithKey<N>(5));
    heap.Push(WithKey<N>(5));
    heap.Push(WithKey<N>(9));
    N* const left = heap.heap[2];
    N* const right = heap.heap[3];
    heap.FreeNode(heap.Pop());
    EXPECT_EQ(heap.heap[1], left);
    EXPECT_EQ(heap.heap[3], right);
    EXPECT_EQ(heap.heap[2]->key, 9);
}

TEST(QelPooledHeap, PopsInKeyOrderWhileNodesAreRecycled) {
    std::mt19937 gen(11);
    QelPooledHeap<QelDistanceNode> heap;
    heap.Init(DistanceSentinel());
    QelWorkGuard guard(heap);
    std::vector<QelLong> pushed, popped;
    // Rounds of pushes and fewer pops; a popped node is held while the next pushes are made
    // (as a flood expands it), then given back.
    for (int round = 0; round < 60; ++round) {
        QelDistanceNode* expanding = heap.EmptyP() ? nullptr : heap.Pop();
        if (expanding) popped.push_back(expanding->key);
        for (int i = 0; i < 9; ++i) {
            const QelLong key = static_cast<QelLong>(gen() % 50) - 25;
            QelDistanceNode* n = heap.NewNode();
            *n = {key, nullptr, nullptr, round, i};
            heap.PushNode(n);
            pushed.push_back(key);
        }
        if (expanding) heap.FreeNode(expanding);
    }
    EXPECT_EQ(heap.capacity, 800u);  // 481 nodes held at most
    while (!heap.EmptyP()) {
        QelDistanceNode* n = heap.Pop();
        popped.push_back(n->key);
        heap.FreeNode(n);
    }
    // Every round pops the smallest key queued, so the tail (after the last push) is sorted
    // and everything pushed came out once.
    EXPECT_TRUE(std::is_sorted(popped.end() - 481, popped.end()));
    std::sort(pushed.begin(), pushed.end());
    std::sort(popped.begin(), popped.end());
    EXPECT_EQ(popped, pushed);
}

// A growth whose node block cannot be had keeps the larger heap array, the old capacity and
// every block; Release still frees everything, and the next NewNode grows.
TEST(QelPooledHeap, FailedGrowthLeavesEveryBlockReleasable) {
    const std::size_t before = KvGetMemSz();
    for (int failAt : {1, 2}) {
        QelPooledHeap<QelCostNode> heap;
        heap.Init(CostSentinel());
        QelWorkGuard guard(heap);
        heap.Push(WithKey<QelCostNode>(2.5));
        QelCostNode* const queued = heap.heap[1];
        for (int i = 1; i < 100; ++i) heap.NewNode();
        QelCostNode** const slots = heap.heap;
        {
            FailingCollector refuse(failAt);
            EXPECT_THROW(heap.NewNode(), KvException);
        }
        EXPECT_EQ(heap.capacity, 100u);
        EXPECT_EQ(heap.nblocks, 1u);
        EXPECT_EQ(heap.free, nullptr);
        EXPECT_EQ(heap.heap[1], queued);
        EXPECT_EQ(heap.heap != slots, failAt == 2) << "failed at " << failAt;
        heap.NewNode();
        EXPECT_EQ(heap.capacity, 200u);
        EXPECT_EQ(heap.heap[1], queued);
    }
    EXPECT_EQ(KvGetMemSz(), before);
}

TEST(QelPooledHeap, GuardReleasesEveryBlockWhenAnExceptionLeaves) {
    const std::size_t before = KvGetMemSz();
    try {
        QelPooledHeap<QelDistanceNode> heap;
        heap.Init(DistanceSentinel());
        QelWorkGuard guard(heap);
        for (QelLong i = 0; i < 500; ++i) heap.Push({i, nullptr, nullptr, 0, 0});
        ASSERT_EQ(heap.nblocks, 4u);
        throw KvException("mid-pass");
    } catch (const KvException&) {
    }
    EXPECT_EQ(KvGetMemSz(), before);
}

// Largest cost first, read through the entries' cost pointers at each comparison; 101 entries
// at first, then 201 with the sentinel and the 100 queued entries copied.
TEST(QelGrowthHeap, GrowsAtThe101stPushGreatestCostFirst) {
    const double largest = DBL_MAX;
    std::vector<double> costs(150);
    for (std::size_t i = 0; i < costs.size(); ++i) costs[i] = 200.0 - static_cast<double>(i);
    QelGrowthHeap heap;
    heap.Init({nullptr, &largest, 0});
    QelWorkGuard guard(heap);
    for (int i = 0; i < 100; ++i) heap.PushMax({nullptr, &costs[i], i});
    EXPECT_EQ(heap.capacity, 100u);
    // Decreasing costs: each entry stays where it was pushed.
    const std::vector<QelGrowthEntry> held(heap.entries, heap.entries + 101);
    heap.PushMax({nullptr, &costs[100], 100});
    EXPECT_EQ(heap.capacity, 200u);
    EXPECT_EQ(heap.entries[0].cost, &largest);
    for (int i = 1; i <= 100; ++i) EXPECT_EQ(heap.entries[i].label, held[i].label);
    EXPECT_EQ(heap.entries[101].label, 100);

    // The largest finite cost is an ordinary key: it rises to slot 1, under the sentinel.
    costs[120] = DBL_MAX;
    for (int i = 101; i < 150; ++i) heap.PushMax({nullptr, &costs[i], i});
    EXPECT_EQ(heap.entries[1].label, 120);
    std::vector<QelLong> order;
    while (!heap.EmptyP()) {
        order.push_back(heap.Top().label);
        heap.PopMax();
    }
    std::vector<QelLong> expected{120};
    for (QelLong i = 0; i < 150; ++i)
        if (i != 120) expected.push_back(i);
    EXPECT_EQ(order, expected);
}

}  // namespace
