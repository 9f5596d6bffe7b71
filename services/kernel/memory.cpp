/*
 * Keeps one count, KvMemSz, of the bytes held through the counted calls. The installed collector
 * is called before an allocation or a declared amount would pass KvMemLim, and again once when the
 * allocator still fails. KvFree tells the allocators apart by address: the low arena first, then
 * the large-block store, else the C heap. Counts and allocator calls run under KvcsMem. Spans
 * evicted from the store are returned to the system after the lock is dropped. The uncounted calls
 * share the allocators and the lock but leave the count alone.
 */
#include "services/kernel/memory.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "services/kernel/exception.h"
#include "services/platform/box.h"
#include "services/platform/large_blocks.h"
#include "services/platform/low_arena.h"

extern "C" {

std::size_t KvMemSz = 0;
std::size_t KvMemLim = std::size_t{400} << 20;
std::size_t KvMemMin = std::size_t{400} << 20;
std::size_t KvMemOver = std::size_t{8} << 20;
KvGCFunction KvGC = nullptr;

}  // extern "C"

std::recursive_mutex KvcsMem;

namespace detail {
namespace {

// Sums that would wrap stay at the top: a request that large can only fail anyway.
std::size_t SaturatingAdd(std::size_t a, std::size_t b) {
    // For a = SIZE_MAX - 1 and b = 5 the sum would wrap to 3; instead it stays at SIZE_MAX, which
    // is above any limit.
    return a > SIZE_MAX - b ? SIZE_MAX : a + b;
}

// Calls the collector; after a collection the limit becomes the memory in use plus the head
// room and the pending request, but never less than KvMemMin. Caller holds KvcsMem.
void Collect(std::size_t request) {
    // The limit moves only when the collector returns nonzero. With 300 MiB in use, 8 MiB head
    // room and a 2 MiB request, the sum is 310 MiB. That is below the 400 MiB minimum, so the
    // limit becomes 400 MiB; with 500 MiB in use it would become 510 MiB.
    if (KvGC() != 0) {
        const std::size_t wanted = SaturatingAdd(SaturatingAdd(KvMemSz, KvMemOver), request);
        KvMemLim = wanted > KvMemMin ? wanted : KvMemMin;
    }
}

void CollectWhenPastLimit(std::size_t request) {
    if (KvGC != nullptr && SaturatingAdd(KvMemSz, request) > KvMemLim) Collect(request);
}

// The allocator's size of a counted block. Caller holds KvcsMem.
std::size_t HeapBlockSize(void* block) {
    if (KvLowArenaP(block)) return LowArenaBlockSize(block);
    if (const std::size_t large = LargeBlockSize(block)) return large;
    return malloc_usable_size(block);
}

// Large blocks come from the store of reusable blocks (large_blocks.h), the rest from the C
// library's heap.
void* HeapAllocate(std::size_t size) {
    return size >= kLargeBlock ? LargeBlockAllocate(size) : std::malloc(size);
}

// The counted allocation with the collector, over either allocator.
void* CountedAllocate(std::size_t size, void* (*allocate)(std::size_t)) {
    std::unique_lock lock(KvcsMem);
    // A request that would pass the limit triggers a collection first. A failed allocation then
    // brings a second collection and one retry.
    CollectWhenPastLimit(size);
    void* block = allocate(size);
    if (block == nullptr && KvGC != nullptr) {
        Collect(size);
        block = allocate(size);
    }
    if (block == nullptr) {
        lock.unlock();
        throw KvExcepOutOfMemory("OutOfMemory (%zu)", size);
    }
    // The charge is the allocator's block size, which can exceed size, so KvFree subtracts exactly
    // what was added here.
    KvMemSz += HeapBlockSize(block);
    return block;
}

}  // namespace

std::size_t CountedBlockSize(void* block) {
    std::lock_guard lock(KvcsMem);
    return HeapBlockSize(block);
}

void* UncountedAlloc(std::size_t size) {
    void* block = nullptr;
    if (size >= kLargeBlock) {
        std::lock_guard lock(KvcsMem);
        block = LargeBlockAllocate(size);
    } else {
        // A zero-byte request asks malloc for one byte, so a successful call returns a non-null
        // block.
        block = std::malloc(size != 0 ? size : 1);
    }
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void UncountedFree(void* block) {
    if (block == nullptr) return;
    LargeBlockSpans evicted;
    std::size_t large = 0;
    {
        std::lock_guard lock(KvcsMem);
        large = LargeBlockRelease(block, evicted);
    }
    if (large == 0) std::free(block);
    ReturnToSystem(evicted);
}

}  // namespace detail

extern "C" {

void* KvMAlloc(std::size_t size) {
    return detail::CountedAllocate(size, detail::HeapAllocate);
}

void* KvLowMAlloc(std::size_t size) {
    return detail::CountedAllocate(size, detail::LowArenaAllocate);
}

void* KvNew(std::size_t size) {
    // Unlike KvMAlloc, this never calls the collector. It only counts the block, and throws when
    // the allocator fails.
    std::unique_lock lock(KvcsMem);
    void* block = detail::HeapAllocate(size);
    if (block == nullptr) {
        lock.unlock();
        throw KvExcepOutOfMemory("OutOfMemory (%zu)", size);
    }
    KvMemSz += detail::HeapBlockSize(block);
    return block;
}

char* KvString(const char* text) {
    const std::size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(KvMAlloc(length));
    std::memcpy(copy, text, length);
    return copy;
}

void KvFree(void* block) {
    if (block == nullptr) return;
    detail::LargeBlockSpans evicted;
    {
        std::lock_guard lock(KvcsMem);
        if (KvLowArenaP(block)) {
            KvMemSz -= detail::LowArenaRelease(block);
        } else if (const std::size_t large = detail::LargeBlockRelease(block, evicted)) {
            KvMemSz -= large;
        } else {
            KvMemSz -= malloc_usable_size(block);
            std::free(block);
        }
    }
    // Unmapping takes a while for big blocks: other threads need not wait for it.
    detail::ReturnToSystem(evicted);
}

void KvDelete(void* block) {
    KvFree(block);
}

void* KvCodeAlloc(std::size_t size) {
    void* block = detail::CountedAllocate(size, detail::LowArenaAllocate);
    // Code blocks start zeroed; only the size asked for is cleared, not the allocator's whole
    // block.
    std::memset(block, 0, size);
    return block;
}

void KvCodeFree(void* block) {
    if (block == nullptr) return;
    std::lock_guard lock(KvcsMem);
    // A block outside the arena is reported through KvVerifyFun and left as it is, with the count
    // unchanged.
    if (!KvLowArenaP(block)) {
        KvVerifyFun("KvLowArenaP(block)", __FILE__, __LINE__,
                    "KvCodeFree: block not from the code heap");
        return;
    }
    KvMemSz -= detail::LowArenaRelease(block);
}

void KvAddUsedMemory(std::size_t bytes) {
    std::lock_guard lock(KvcsMem);
    // A declared amount can trigger a collection just as an allocation does, but the amount is
    // added whatever the collector frees.
    detail::CollectWhenPastLimit(bytes);
    KvMemSz += bytes;
}

void KvSubUsedMemory(std::size_t bytes) {
    std::lock_guard lock(KvcsMem);
    KvMemSz -= bytes;
}

void KvAddUsedMemoryBlock(void* block) {
    std::lock_guard lock(KvcsMem);
    // KvcsMem is recursive, so KvAddUsedMemory can lock it again. Reading the size and changing
    // the count happen under one hold.
    KvAddUsedMemory(detail::HeapBlockSize(block));
}

void KvSubUsedMemoryBlock(void* block) {
    std::lock_guard lock(KvcsMem);
    KvSubUsedMemory(detail::HeapBlockSize(block));
}

void KvSetGCFunction(KvGCFunction collector) {
    KvGC = collector;
}
KvGCFunction KvGetGCFunction() {
    return KvGC;
}
void KvSetMemOver(std::size_t size) {
    KvMemOver = size;
}
std::size_t KvGetMemOver() {
    return KvMemOver;
}
void KvSetMemMin(std::size_t size) {
    KvMemMin = size;
}
std::size_t KvGetMemMin() {
    return KvMemMin;
}
std::size_t KvGetMemSz() {
    return KvMemSz;
}

void KvSetIdleMemoryCap(std::size_t bytes) {
    detail::LargeBlockSpans evicted;
    {
        std::lock_guard lock(KvcsMem);
        detail::SetLargeBlockIdleCap(bytes, evicted);
    }
    detail::ReturnToSystem(evicted);
}
std::size_t KvGetIdleMemoryCap() {
    std::lock_guard lock(KvcsMem);
    return detail::LargeBlockIdleCap();
}
std::size_t KvGetIdleMemory() {
    std::lock_guard lock(KvcsMem);
    return detail::LargeBlockIdle();
}

}  // extern "C"

namespace detail {

void* LowUncountedAlloc(std::size_t size) {
    void* block;
    {
        std::lock_guard<std::recursive_mutex> lock(KvcsMem);
        // Only the arena call holds the lock; the failure is thrown after the lock is released,
        // and nothing is counted.
        block = LowArenaAllocate(size);
    }
    if (block == nullptr) throw KvExcepOutOfMemory("OutOfMemory (%d)", int(size));
    return block;
}

void LowUncountedFree(void* block) {
    if (block == nullptr) return;
    std::lock_guard<std::recursive_mutex> lock(KvcsMem);
    LowArenaRelease(block);
}

void InitCountedMemory() {
    // The code heap must exist before any script runtime loads; without it nothing can run.
    if (!LowArenaReserve()) {
        KvMessageBox("Error creating Kvbase Code Heap", MB_OK | MB_ICONERROR);
        std::exit(-1);
    }
}

}  // namespace detail
