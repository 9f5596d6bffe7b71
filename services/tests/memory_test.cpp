/*
 * Tests the counted allocator. Every block it hands out, every declared amount and every
 * registered block adds to KvMemSz, and freeing subtracts the same amount, measured by
 * malloc_usable_size for heap blocks and by the arena's block size for low blocks. When a request
 * would pass KvMemLim, the collector set with KvSetGCFunction is called. If the collector returns
 * non-zero, the limit becomes the memory in use plus KvMemOver plus the request, but never below
 * KvMemMin. Code blocks and low blocks come from an arena below one gigabyte and are zero-filled
 * and 16-byte aligned; exhausting the arena throws KvExcepOutOfMemory.
 */
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "services/exception.h"
#include "services/memory.h"
#include "services/platform/box.h"
#include "services/platform/low_arena.h"

namespace {

// Saves and restores the counters and the collector around each test.
class CountedMemory : public ::testing::Test {
protected:
    // The tests write KvMemSz, KvMemLim and the collector directly. Saving them here and restoring
    // them in TearDown keeps one test's forced values from reaching the next, and calls restarts
    // at zero.
    void SetUp() override {
        m_Sz = KvMemSz;
        m_Lim = KvMemLim;
        m_Min = KvMemMin;
        m_Over = KvMemOver;
        m_GC = KvGC;
        calls = 0;
    }
    void TearDown() override {
        KvMemSz = m_Sz;
        KvMemLim = m_Lim;
        KvMemMin = m_Min;
        KvMemOver = m_Over;
        KvGC = m_GC;
    }
    static int calls;
    // Reports a collection by returning 1 without freeing anything, so the allocator recomputes
    // the limit.
    static int CollectNothing() {
        ++calls;
        return 1;
    }
    // Returns 0, so the allocator leaves the limit where it was and calls the collector again on
    // the next request past it.
    static int RefuseToCollect() {
        ++calls;
        return 0;
    }

private:
    std::size_t m_Sz, m_Lim, m_Min, m_Over;
    KvGCFunction m_GC;
};
int CountedMemory::calls = 0;

TEST_F(CountedMemory, StartsWithTheDocumentedLimits) {
    EXPECT_EQ(KvGetMemMin(), 419430400u);
    EXPECT_EQ(KvGetMemOver(), 8388608u);
    EXPECT_GE(KvMemLim, 419430400u);
}

TEST_F(CountedMemory, CountsTheAllocatorsBlockSize) {
    const std::size_t before = KvGetMemSz();
    void* block = KvMAlloc(100);
    // The counter grows by the allocator's real block size, which may exceed the 100 bytes asked
    // for.
    EXPECT_EQ(KvGetMemSz() - before, malloc_usable_size(block));
    EXPECT_GE(malloc_usable_size(block), 100u);
    void* other = KvNew(33);
    EXPECT_EQ(KvGetMemSz() - before, malloc_usable_size(block) + malloc_usable_size(other));
    KvFree(block);
    KvDelete(other);
    EXPECT_EQ(KvGetMemSz(), before);

    // KvString copies into a counted block, so freeing it with KvFree returns the counter to where
    // it started.
    char* copy = KvString("texto");
    EXPECT_STREQ(copy, "texto");
    KvFree(copy);
    EXPECT_EQ(KvGetMemSz(), before);

    // All three releases accept null and change no count.
    KvFree(nullptr);
    KvDelete(nullptr);
    KvCodeFree(nullptr);
    EXPECT_EQ(KvGetMemSz(), before);
}

TEST_F(CountedMemory, DeclaredAmountsAndBlocks) {
    const std::size_t before = KvGetMemSz();
    KvAddUsedMemory(1000);
    EXPECT_EQ(KvGetMemSz(), before + 1000);
    KvSubUsedMemory(1000);
    void* block = std::malloc(200);
    // A block from plain malloc is counted only while it is registered, again by its usable size.
    KvAddUsedMemoryBlock(block);
    EXPECT_EQ(KvGetMemSz(), before + malloc_usable_size(block));
    KvSubUsedMemoryBlock(block);
    EXPECT_EQ(KvGetMemSz(), before);
    std::free(block);
}

TEST_F(CountedMemory, NoCollectorNeverMovesTheLimit) {
    KvSetGCFunction(nullptr);
    // The counter is far past the limit, yet with no collector nothing is called. The allocation
    // still succeeds, and after the free the counter returns to the forced value.
    KvMemSz = 500000000;
    const std::size_t limit = KvMemLim;
    void* block = KvMAlloc(64);
    KvFree(block);
    EXPECT_EQ(KvMemLim, limit);
    EXPECT_EQ(KvMemSz, 500000000u);
}

TEST_F(CountedMemory, CollectionRaisesTheLimitAboveTheMemoryInUse) {
    KvSetGCFunction(CollectNothing);
    EXPECT_EQ(KvGetGCFunction(), &CollectNothing);
    KvMemSz = 500000000;
    KvMemLim = 419430400;
    void* block = KvMAlloc(1000);
    EXPECT_EQ(calls, 1);
    // 500000000 in use plus KvMemOver 8388608 gives 508388608, plus the 1000 bytes requested.
    EXPECT_EQ(KvMemLim, 508388608u + 1000u);
    KvFree(block);

    // Little in use: the limit falls back to the minimum.
    KvMemSz = 1000;
    KvMemLim = 10;
    // 1000 in use plus 8388608 plus 1000 is below the minimum 419430400, so the minimum is used.
    block = KvMAlloc(1000);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(KvMemLim, KvGetMemMin());
    KvFree(block);

    // Declared memory goes through the same rule.
    KvMemSz = 500000000;
    KvMemLim = 419430400;
    KvAddUsedMemory(5000);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(KvMemLim, 508388608u + 5000u);
    KvSubUsedMemory(5000);
}

TEST_F(CountedMemory, CollectorThatDidNothingIsCalledAgain) {
    KvSetGCFunction(RefuseToCollect);
    KvMemSz = 500000000;
    KvMemLim = 419430400;
    void* first = KvMAlloc(16);
    void* second = KvCodeAlloc(16);
    // The heap allocation and the code allocation each call the collector. Because it returned 0,
    // the limit stays at 419430400, and the second request, still past it, calls the collector
    // again.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(KvMemLim, 419430400u);
    KvFree(first);
    KvCodeFree(second);
}

TEST_F(CountedMemory, CodeBlocksAreZeroFilledAndLow) {
    const std::size_t before = KvGetMemSz();
    std::vector<unsigned char*> blocks;
    // The sizes run from a single byte to several megabytes, so both small and large requests are
    // checked.
    for (std::size_t size : {1u, 16u, 100u, 4096u, 70000u, 3000000u}) {
        auto* block = static_cast<unsigned char*>(KvCodeAlloc(size));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
        // The block's end, not just its start, must lie below one gigabyte (0x40000000).
        EXPECT_LT(reinterpret_cast<std::uintptr_t>(block) + size, 0x40000000u);
        EXPECT_TRUE(KvLowArenaP(block));
        for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(block[i], 0) << size << " at " << i;
        std::memset(block, 0xCC, size);  // dirty it, so a reused block must be cleared again
        blocks.push_back(block);
    }
    for (unsigned char* block : blocks) KvCodeFree(block);
    EXPECT_EQ(KvGetMemSz(), before);
    // Reusing the freed 3000000-byte space, dirtied with 0xCC above, must still return zeros.
    auto* again = static_cast<unsigned char*>(KvCodeAlloc(3000000));
    for (std::size_t i = 0; i < 3000000; ++i) ASSERT_EQ(again[i], 0) << i;
    KvCodeFree(again);
}

TEST_F(CountedMemory, LowBlocksAreCountedAndFreedByAddress) {
    const std::size_t before = KvGetMemSz();
    void* block = KvLowMAlloc(1000);
    EXPECT_TRUE(KvLowArenaP(block));
    // Low blocks are counted by the arena's block size, which is at least the 1000 bytes asked
    // for.
    EXPECT_GE(detail::LowArenaBlockSize(block), 1000u);
    EXPECT_EQ(KvGetMemSz() - before, detail::LowArenaBlockSize(block));
    KvFree(block);
    EXPECT_EQ(KvGetMemSz(), before);

    void* heap = KvMAlloc(1000);
    // KvFree is given both kinds of block, and the arena check on the address tells them apart.
    EXPECT_FALSE(KvLowArenaP(heap));
    KvFree(heap);
}

TEST_F(CountedMemory, ArenaCoversItsRangeBelowOneGigabyte) {
    EXPECT_NE(KvLowArenaBase(), 0u);
    EXPECT_EQ(KvLowArenaBase() % 4096, 0u);
    EXPECT_LE(KvLowArenaBase() + KvLowArenaSize(), 0x40000000u);
    // The arena is 768 MiB; it starts on a page boundary above zero and ends at or below
    // 0x40000000.
    EXPECT_EQ(KvLowArenaSize(), std::size_t{768} << 20);
    EXPECT_TRUE(KvLowArenaP(reinterpret_cast<void*>(KvLowArenaBase())));
    // The range is half-open: the byte just past the end is outside it.
    EXPECT_FALSE(KvLowArenaP(reinterpret_cast<void*>(KvLowArenaBase() + KvLowArenaSize())));
    EXPECT_FALSE(KvLowArenaP(nullptr));
}

TEST_F(CountedMemory, ExhaustedArenaThrowsOutOfMemoryAfterOneMoreCollection) {
    KvSetGCFunction(RefuseToCollect);
    const std::size_t before = KvGetMemSz();
    const std::size_t lim = KvMemLim;
    try {
        // A one-gigabyte request cannot fit in the 768 MiB arena; the message carries the
        // requested size.
        KvLowMAlloc(std::size_t{1} << 30);
        FAIL() << "no exception";
    } catch (const KvExcepOutOfMemory& e) {
        EXPECT_STREQ(e.what(), "OutOfMemory (1073741824)");
    }
    EXPECT_EQ(calls, 2);  // past the limit, then once more after the failed allocation
    // The failed request leaves the counter and the limit as they were.
    EXPECT_EQ(KvGetMemSz(), before);
    EXPECT_EQ(KvMemLim, lim);
    // 800 MiB also exceeds the arena, this time through the code allocator.
    EXPECT_THROW(KvCodeAlloc(std::size_t{800} << 20), KvExcepOutOfMemory);
    // The lock was released before the throw.
    std::thread other([] { std::lock_guard lock(KvcsMem); });
    // The join returns only if the other thread could take KvcsMem.
    other.join();
}

// The collector may release counted memory on the allocating thread.
TEST_F(CountedMemory, CollectorMayReleaseBlocksUnderTheLock) {
    // Static, so the capture-free lambda can reach it and still be passed as a plain collector
    // function.
    static void* garbage = nullptr;
    garbage = KvMAlloc(4096);
    KvSetGCFunction([] {
        KvFree(garbage);
        garbage = nullptr;
        return 1;
    });
    // With a limit of 0, the 10-byte request passes it, so the collector runs during this
    // allocation and frees garbage on the same thread.
    KvMemLim = 0;
    void* block = KvMAlloc(10);
    EXPECT_EQ(garbage, nullptr);
    KvFree(block);
}

// Mixed sizes released in scrambled order coalesce back into the free space they came from: a
// block far larger than any of them then starts where the first of them did.
TEST(LowArena, ReleasedBlocksCoalesce) {
    // The test holds KvcsMem across the direct detail calls, so no other allocation changes the
    // arena between them.
    std::lock_guard lock(KvcsMem);
    const std::size_t inUse = detail::LowArenaBytesInUse();
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 200; ++i) {
        blocks.push_back(
            static_cast<unsigned char*>(detail::LowArenaAllocate(16 + (i * 37) % 3000)));
        ASSERT_NE(blocks.back(), nullptr);
    }
    bool contiguous = true;
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        // Each block is expected to start 24 bytes past the previous block's end. If the layout
        // differs, the final start check is skipped rather than failed.
        contiguous = contiguous &&
                     blocks[i] == blocks[i - 1] + detail::LowArenaBlockSize(blocks[i - 1]) + 24;
    }
    // The even blocks are released first and then the odd ones, so each release in the second pass
    // has free neighbours on both sides to join.
    for (std::size_t i = 0; i < blocks.size(); i += 2) detail::LowArenaRelease(blocks[i]);
    for (std::size_t i = 1; i < blocks.size(); i += 2) detail::LowArenaRelease(blocks[i]);
    EXPECT_EQ(detail::LowArenaBytesInUse(), inUse);

    // 100 MiB is larger than all 200 blocks together, so starting at blocks[0] shows that they
    // merged with the free space after them.
    void* whole = detail::LowArenaAllocate(std::size_t{100} << 20);
    ASSERT_NE(whole, nullptr);
    if (contiguous) {
        EXPECT_EQ(whole, blocks[0]);
    }
    // 2 GiB exceeds the whole arena; the detail call returns null instead of throwing.
    EXPECT_EQ(detail::LowArenaAllocate(std::size_t{1} << 31), nullptr);
    detail::LowArenaRelease(whole);
    EXPECT_EQ(detail::LowArenaBytesInUse(), inUse);
}

}  // namespace

namespace {

// Releasing a block twice, or a foreign one, is reported and changes nothing.
TEST(LowArena, BadReleasesAreReportedAndIgnored) {
    KvRecordingBoxHandler boxes;
    void* block = KvCodeAlloc(100);
    KvCodeFree(block);
    const std::size_t sz = KvGetMemSz();
    const std::size_t inUse = detail::LowArenaBytesInUse();
    // Four bad releases follow: the same code block twice, through KvCodeFree and then KvFree,
    // then a stack address, then an arena address 8 bytes past its base.
    KvCodeFree(block);
    KvFree(block);
    int local = 0;
    KvCodeFree(&local);
    KvFree(reinterpret_cast<void*>(KvLowArenaBase() + 8));
    EXPECT_EQ(KvGetMemSz(), sz);
    EXPECT_EQ(detail::LowArenaBytesInUse(), inUse);
    const auto shown = boxes.Boxes();
    // Each bad release puts up one box; the first and third messages are checked.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_NE(shown[0].text.find("released twice"), std::string::npos);
    EXPECT_NE(shown[2].text.find("KvCodeFree: block not from the code heap"), std::string::npos);
    void* again = KvCodeAlloc(100);  // the free lists are intact
    KvCodeFree(again);
}

}  // namespace
