#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "services/kernel/exception.h"
#include "services/kernel/memory.h"
#include "services/platform/box.h"
#include "services/platform/large_blocks.h"
#include "services/platform/low_arena.h"

namespace {

// Saves and restores the counters and the collector around each test.
class CountedMemory : public ::testing::Test {
protected:
    void SetUp() override {
        m_Sz = KvMemSz;
        m_Lim = KvMemLim;
        m_Min = KvMemMin;
        m_Over = KvMemOver;
        m_GC = KvGC;
        m_IdleCap = KvGetIdleMemoryCap();
        calls = 0;
    }
    void TearDown() override {
        KvMemSz = m_Sz;
        KvMemLim = m_Lim;
        KvMemMin = m_Min;
        KvMemOver = m_Over;
        KvGC = m_GC;
        KvSetIdleMemoryCap(m_IdleCap);
        detail::FailLargeBlockMaps(0);
    }
    static int calls;
    static int CollectNothing() {
        ++calls;
        return 1;
    }
    static int RefuseToCollect() {
        ++calls;
        return 0;
    }

private:
    std::size_t m_Sz, m_Lim, m_Min, m_Over, m_IdleCap;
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
    EXPECT_EQ(KvGetMemSz() - before, malloc_usable_size(block));
    EXPECT_GE(malloc_usable_size(block), 100u);
    void* other = KvNew(33);
    EXPECT_EQ(KvGetMemSz() - before, malloc_usable_size(block) + malloc_usable_size(other));
    KvFree(block);
    KvDelete(other);
    EXPECT_EQ(KvGetMemSz(), before);

    char* copy = KvString("texto");
    EXPECT_STREQ(copy, "texto");
    KvFree(copy);
    EXPECT_EQ(KvGetMemSz(), before);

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
    KvAddUsedMemoryBlock(block);
    EXPECT_EQ(KvGetMemSz(), before + malloc_usable_size(block));
    KvSubUsedMemoryBlock(block);
    EXPECT_EQ(KvGetMemSz(), before);
    std::free(block);
}

TEST_F(CountedMemory, NoCollectorNeverMovesTheLimit) {
    KvSetGCFunction(nullptr);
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
    EXPECT_EQ(KvMemLim, 508388608u + 1000u);
    KvFree(block);

    // Little in use: the limit falls back to the minimum.
    KvMemSz = 1000;
    KvMemLim = 10;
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
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(KvMemLim, 419430400u);
    KvFree(first);
    KvCodeFree(second);
}

TEST_F(CountedMemory, CodeBlocksAreZeroFilledAndLow) {
    const std::size_t before = KvGetMemSz();
    std::vector<unsigned char*> blocks;
    for (std::size_t size : {1u, 16u, 100u, 4096u, 70000u, 3000000u}) {
        auto* block = static_cast<unsigned char*>(KvCodeAlloc(size));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
        EXPECT_LT(reinterpret_cast<std::uintptr_t>(block) + size, 0x40000000u);
        EXPECT_TRUE(KvLowArenaP(block));
        for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(block[i], 0) << size << " at " << i;
        std::memset(block, 0xCC, size);  // dirty it, so a reused block must be cleared again
        blocks.push_back(block);
    }
    for (unsigned char* block : blocks) KvCodeFree(block);
    EXPECT_EQ(KvGetMemSz(), before);
    auto* again = static_cast<unsigned char*>(KvCodeAlloc(3000000));
    for (std::size_t i = 0; i < 3000000; ++i) ASSERT_EQ(again[i], 0) << i;
    KvCodeFree(again);
}

TEST_F(CountedMemory, LowBlocksAreCountedAndFreedByAddress) {
    const std::size_t before = KvGetMemSz();
    void* block = KvLowMAlloc(1000);
    EXPECT_TRUE(KvLowArenaP(block));
    EXPECT_GE(detail::LowArenaBlockSize(block), 1000u);
    EXPECT_EQ(KvGetMemSz() - before, detail::LowArenaBlockSize(block));
    KvFree(block);
    EXPECT_EQ(KvGetMemSz(), before);

    void* heap = KvMAlloc(1000);
    EXPECT_FALSE(KvLowArenaP(heap));
    KvFree(heap);
}

TEST_F(CountedMemory, ArenaCoversItsRangeBelowOneGigabyte) {
    EXPECT_NE(KvLowArenaBase(), 0u);
    EXPECT_EQ(KvLowArenaBase() % 4096, 0u);
    EXPECT_LE(KvLowArenaBase() + KvLowArenaSize(), 0x40000000u);
    EXPECT_EQ(KvLowArenaSize(), std::size_t{768} << 20);
    EXPECT_TRUE(KvLowArenaP(reinterpret_cast<void*>(KvLowArenaBase())));
    EXPECT_FALSE(KvLowArenaP(reinterpret_cast<void*>(KvLowArenaBase() + KvLowArenaSize())));
    EXPECT_FALSE(KvLowArenaP(nullptr));
}

TEST_F(CountedMemory, ExhaustedArenaThrowsOutOfMemoryAfterOneMoreCollection) {
    KvSetGCFunction(RefuseToCollect);
    const std::size_t before = KvGetMemSz();
    const std::size_t lim = KvMemLim;
    try {
        KvLowMAlloc(std::size_t{1} << 30);
        FAIL() << "no exception";
    } catch (const KvExcepOutOfMemory& e) {
        EXPECT_STREQ(e.what(), "OutOfMemory (1073741824)");
    }
    EXPECT_EQ(calls, 2);  // past the limit, then once more after the failed allocation
    EXPECT_EQ(KvGetMemSz(), before);
    EXPECT_EQ(KvMemLim, lim);
    EXPECT_THROW(KvCodeAlloc(std::size_t{800} << 20), KvExcepOutOfMemory);
    // The lock was released before the throw.
    std::thread other([] { std::lock_guard lock(KvcsMem); });
    other.join();
}

// The collector may release counted memory on the allocating thread.
TEST_F(CountedMemory, CollectorMayReleaseBlocksUnderTheLock) {
    static void* garbage = nullptr;
    garbage = KvMAlloc(4096);
    KvSetGCFunction([] {
        KvFree(garbage);
        garbage = nullptr;
        return 1;
    });
    KvMemLim = 0;
    void* block = KvMAlloc(10);
    EXPECT_EQ(garbage, nullptr);
    KvFree(block);
}

constexpr std::size_t MiB = std::size_t{1} << 20;

std::size_t CountedSize(void* block) {
    std::lock_guard lock(KvcsMem);
    return detail::LargeBlockSize(block);
}

long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// A released large block serves the next request of about its size: same pages, no new faults,
// and the counters move by the block's size both ways.
TEST_F(CountedMemory, LargeBlocksAreReusedAndCountedExactly) {
    KvSetIdleMemoryCap(0);  // start from an empty store
    KvSetIdleMemoryCap(64 * MiB);
    const std::size_t before = KvGetMemSz();
    auto* first = static_cast<unsigned char*>(KvMAlloc(3 * MiB + 5));
    EXPECT_EQ(CountedSize(first), 3 * MiB + 4096);  // whole pages
    EXPECT_EQ(KvGetMemSz(), before + 3 * MiB + 4096);
    std::memset(first, 1, 3 * MiB + 5);
    KvFree(first);
    EXPECT_EQ(KvGetMemSz(), before);
    EXPECT_EQ(KvGetIdleMemory(), 3 * MiB + 4096);

    const long faults = MinorFaults();
    auto* again = static_cast<unsigned char*>(KvNew(3 * MiB));  // within 1/8 of the block
    std::memset(again, 2, 3 * MiB);
    EXPECT_LT(MinorFaults() - faults, 16);
    EXPECT_EQ(again, first);
    EXPECT_EQ(KvGetMemSz(), before + 3 * MiB + 4096);
    EXPECT_EQ(KvGetIdleMemory(), 0u);
    KvDelete(again);

    void* small = KvMAlloc(2 * MiB);  // the idle block is too large for it
    EXPECT_NE(small, first);
    EXPECT_EQ(KvGetIdleMemory(), 3 * MiB + 4096);
    KvFree(small);
    EXPECT_EQ(KvGetMemSz(), before);
}

// Idle memory never passes the cap: the blocks idle longest go first, a block larger than the
// cap is not kept, and lowering the cap returns the excess at once.
TEST_F(CountedMemory, IdleLargeBlocksStayUnderTheCap) {
    KvSetIdleMemoryCap(0);
    KvSetIdleMemoryCap(8 * MiB);
    EXPECT_EQ(KvGetIdleMemoryCap(), 8 * MiB);
    void* blocks[3];
    for (void*& block : blocks) block = KvMAlloc(4 * MiB);
    for (void* block : blocks) KvFree(block);
    EXPECT_EQ(KvGetIdleMemory(), 8 * MiB);
    void* reused[2] = {KvMAlloc(4 * MiB), KvMAlloc(4 * MiB)};
    EXPECT_TRUE((reused[0] == blocks[2] && reused[1] == blocks[1]) ||
                (reused[0] == blocks[1] && reused[1] == blocks[2]));
    for (void* block : reused) KvFree(block);

    void* big = KvMAlloc(9 * MiB);
    KvFree(big);
    EXPECT_EQ(KvGetIdleMemory(), 8 * MiB);
    KvSetIdleMemoryCap(5 * MiB);
    EXPECT_EQ(KvGetIdleMemory(), 4 * MiB);
    KvSetIdleMemoryCap(0);
    EXPECT_EQ(KvGetIdleMemory(), 0u);
}

// When the system refuses new memory, the idle blocks go back and the request is tried again;
// only when that fails too does the allocation fail as usual, after the collector.
TEST_F(CountedMemory, RefusedLargeRequestReturnsIdleBlocksFirst) {
    KvSetIdleMemoryCap(64 * MiB);
    void* idle = KvMAlloc(6 * MiB);
    KvFree(idle);
    ASSERT_GE(KvGetIdleMemory(), 6 * MiB);
    const std::size_t before = KvGetMemSz();
    detail::FailLargeBlockMaps(1);
    void* block = KvMAlloc(20 * MiB);
    EXPECT_EQ(KvGetIdleMemory(), 0u);
    EXPECT_EQ(KvGetMemSz(), before + 20 * MiB);
    KvFree(block);

    KvSetIdleMemoryCap(0);
    KvSetGCFunction(RefuseToCollect);
    detail::FailLargeBlockMaps(2);  // the first try and the one after the collector
    EXPECT_THROW(KvMAlloc(20 * MiB), KvExcepOutOfMemory);
    EXPECT_EQ(calls, 1);
    detail::FailLargeBlockMaps(1);
    try {
        KvNew(20 * MiB);
        FAIL() << "no exception";
    } catch (const KvExcepOutOfMemory& e) {
        EXPECT_STREQ(e.what(), "OutOfMemory (20971520)");
    }
    EXPECT_EQ(calls, 1);  // KvNew never calls the collector
    EXPECT_EQ(KvGetMemSz(), before);
    void* after = KvMAlloc(20 * MiB);  // the failures were used up
    KvFree(after);
}

// A program holding more than the soft limit in images: passing the limit (with or without a
// collector, which here frees nothing) never empties the kept blocks, so alternating result
// sizes take no new memory from the system after the first block of each.
TEST_F(CountedMemory, KeptBlocksServeRequestsPastTheLimit) {
    for (const KvGCFunction collector : {KvGCFunction{nullptr}, &CollectNothing}) {
        KvSetGCFunction(collector);
        KvSetIdleMemoryCap(0);
        KvSetIdleMemoryCap(512 * MiB);
        KvMemLim = 400 * MiB;
        void* held = KvMAlloc(KvMemLim + 1);  // never touched: costs no pages
        KvMemLim = 400 * MiB;
        const std::size_t limit = KvMemLim, inUse = KvGetMemSz();
        ASSERT_GT(inUse, limit);
        const std::size_t maps = detail::LargeBlockMaps();
        for (int i = 0; i < 1000; ++i) {
            auto* block = static_cast<unsigned char*>(KvMAlloc((i % 2 == 0 ? 16 : 128) * MiB));
            block[0] = 1;
            KvFree(block);
        }
        EXPECT_EQ(detail::LargeBlockMaps() - maps, 2u) << (collector ? "collector" : "none");
        EXPECT_EQ(KvGetIdleMemory(), 144 * MiB);
        if (!collector) {
            EXPECT_EQ(KvMemLim, limit);
        }
        if (collector) {
            EXPECT_GT(calls, 0);
        }
        EXPECT_EQ(KvGetMemSz(), inUse);
        KvFree(held);
        KvSetIdleMemoryCap(0);
    }
}

// Blocks of 32 MiB and more are whole huge pages on huge-page boundaries; smaller large blocks
// start on one too.
TEST_F(CountedMemory, LargeBlocksArePlacedForHugePages) {
    for (std::size_t size : {1 * MiB, 17 * MiB + 1, 40 * MiB + 1}) {
        void* block = KvMAlloc(size);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % (2 * MiB), 0u) << size;
        const std::size_t rounded = size >= 32 * MiB ? 42 * MiB : (size + 4095) / 4096 * 4096;
        EXPECT_EQ(CountedSize(block), rounded) << size;
        KvFree(block);
    }
    EXPECT_EQ(CountedSize(nullptr), 0u);
}

// Threads allocating and releasing large and small blocks at once leave the count where it was.
TEST_F(CountedMemory, LargeBlocksFromManyThreads) {
    const std::size_t before = KvGetMemSz();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                auto* block = static_cast<unsigned char*>(KvMAlloc((1 + (i + t) % 3) * MiB));
                block[0] = static_cast<unsigned char>(i);
                void* small = KvMAlloc(100);
                KvFree(block);
                KvFree(small);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(KvGetMemSz(), before);
}

// Mixed sizes released in scrambled order coalesce back into the free space they came from: a
// block far larger than any of them then starts where the first of them did.
TEST(LowArena, ReleasedBlocksCoalesce) {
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
        contiguous = contiguous &&
                     blocks[i] == blocks[i - 1] + detail::LowArenaBlockSize(blocks[i - 1]) + 24;
    }
    for (std::size_t i = 0; i < blocks.size(); i += 2) detail::LowArenaRelease(blocks[i]);
    for (std::size_t i = 1; i < blocks.size(); i += 2) detail::LowArenaRelease(blocks[i]);
    EXPECT_EQ(detail::LowArenaBytesInUse(), inUse);

    void* whole = detail::LowArenaAllocate(std::size_t{100} << 20);
    ASSERT_NE(whole, nullptr);
    if (contiguous) {
        EXPECT_EQ(whole, blocks[0]);
    }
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
    KvCodeFree(block);
    KvFree(block);
    int local = 0;
    KvCodeFree(&local);
    KvFree(reinterpret_cast<void*>(KvLowArenaBase() + 8));
    EXPECT_EQ(KvGetMemSz(), sz);
    EXPECT_EQ(detail::LowArenaBytesInUse(), inUse);
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_NE(shown[0].text.find("released twice"), std::string::npos);
    EXPECT_NE(shown[2].text.find("KvCodeFree: block not from the code heap"), std::string::npos);
    void* again = KvCodeAlloc(100);  // the free lists are intact
    KvCodeFree(again);
}

}  // namespace
