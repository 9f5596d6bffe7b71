/*
 * Checks QelLevelQueue, a queue of entries kept per level 0..255 in blocks from the counted
 * allocator. Each level is first in, first out across blocks, and the calls without a level serve
 * the highest non-empty level oldest first and track it in topLevel. Blocks are freed as they are
 * read and on release. Each test calls Init before use and holds a QelWorkGuard on the queue.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/spots/level_queue.h"
#include "services/kernel/memory.h"

namespace {

struct Entry {
    int id;
    const void* extra;
};

TEST(QelLevelQueue, EachLevelIsFirstInFirstOutAcrossBlocks) {
    QelLevelQueue<Entry> q;
    q.Init();
    QelWorkGuard guard(q);
    EXPECT_EQ(q.low, 0);
    EXPECT_EQ(q.high, 255);
    for (int v : {0, 7, 255}) EXPECT_TRUE(q.EmptyP(v));
    // 250 entries on level 7 span three blocks; level 255 and 0 interleave.
    for (int i = 0; i < 250; ++i) {
        q.Push(7, Entry{i, nullptr});
        // Levels 7 and 255 interleave: 255 receives 1000, 1050, ..., 1200, one per 50 pushes on 7.
        if (i % 50 == 0) q.Push(255, Entry{1000 + i, nullptr});
    }
    // The extra pointer comes back unchanged through Front(0).
    q.Push(0, Entry{-1, &q});
    std::vector<int> seven, top;
    while (!q.EmptyP(7)) {
        seven.push_back(q.Front(7).id);
        q.Pop(7);
    }
    while (!q.EmptyP(255)) {
        top.push_back(q.Front(255).id);
        q.Pop(255);
    }
    ASSERT_EQ(seven.size(), 250u);
    for (int i = 0; i < 250; ++i) EXPECT_EQ(seven[i], i);
    EXPECT_EQ(top, (std::vector<int>{1000, 1050, 1100, 1150, 1200}));
    EXPECT_FALSE(q.EmptyP(0));
    EXPECT_EQ(q.Front(0).extra, &q);
    // A drained level takes entries again.
    q.Push(7, Entry{5, nullptr});
    EXPECT_EQ(q.Front(7).id, 5);
}

TEST(QelLevelQueue, ReleaseReturnsEveryBlock) {
    const auto before = KvGetMemSz();
    {
        QelLevelQueue<Entry> q;
        q.Init();
        QelWorkGuard guard(q);
        for (int i = 0; i < 1000; ++i) q.Push(i % 256, Entry{i, nullptr});
        // Every level still holds entries when the scope ends, and the counted memory still
        // returns to its start.
        for (int i = 0; i < 300; ++i) q.Pop(i % 256);
    }
    EXPECT_EQ(KvGetMemSz(), before);
}

TEST(QelLevelQueue, ServesTheHighestLevelOldestFirst) {
    const auto before = KvGetMemSz();
    {
        QelLevelQueue<Entry> q;
        q.Init();
        QelWorkGuard guard(q);
        EXPECT_EQ(q.topLevel, 0);
        EXPECT_TRUE(q.EmptyP());
        // Init alone holds one block per level; this is the count that freeing the blocks read
        // must return to.
        const auto oneBlockEach = KvGetMemSz();
        // 101 entries on one level: the 100th written takes a second block.
        for (int i = 0; i < 101; ++i) q.Push(40, Entry{i, nullptr});
        EXPECT_GT(KvGetMemSz(), oneBlockEach);
        // A push below the level being served leaves topLevel at 40, so -3 comes out last.
        q.Push(3, Entry{-3, nullptr});
        EXPECT_EQ(q.topLevel, 40);
        std::vector<int> order;
        for (int i = 0; i < 50; ++i) {
            ASSERT_FALSE(q.EmptyP());
            order.push_back(q.Front().id);
            q.Pop();
        }
        // A push above the level being served is served next; then the level goes on.
        q.Push(200, Entry{200, nullptr});
        EXPECT_EQ(q.topLevel, 200);
        while (!q.EmptyP()) {
            order.push_back(q.Front().id);
            q.Pop();
        }
        EXPECT_EQ(q.topLevel, 0);
        std::vector<int> expected;
        for (int i = 0; i < 50; ++i) expected.push_back(i);
        expected.push_back(200);
        for (int i = 50; i < 101; ++i) expected.push_back(i);
        expected.push_back(-3);
        EXPECT_EQ(order, expected);
        // Every block read has been freed: one block per level again.
        EXPECT_EQ(KvGetMemSz(), oneBlockEach);
    }
    EXPECT_EQ(KvGetMemSz(), before);
}

}  // namespace
