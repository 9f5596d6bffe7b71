#include "services/memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "services/exception.h"
#include "services/platform/box.h"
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
    return a > SIZE_MAX - b ? SIZE_MAX : a + b;
}

// Calls the collector; after a collection the limit becomes the memory in use plus the head
// room and the pending request, but never less than KvMemMin. Caller holds KvcsMem.
void Collect(std::size_t request) {
    if (KvGC() != 0) {
        const std::size_t wanted = SaturatingAdd(SaturatingAdd(KvMemSz, KvMemOver), request);
        KvMemLim = wanted > KvMemMin ? wanted : KvMemMin;
    }
}

void CollectWhenPastLimit(std::size_t request) {
    if (KvGC != nullptr && SaturatingAdd(KvMemSz, request) > KvMemLim) Collect(request);
}

std::size_t HeapBlockSize(void* block) {
    return KvLowArenaP(block) ? LowArenaBlockSize(block) : malloc_usable_size(block);
}

// Blocks of 32 MiB and more (large image rasters) always get fresh pages from the kernel (the C
// library maps them and unmaps them when freed). They are placed on 2 MiB boundaries and offered
// as huge pages: faulted in one 4 KiB page at a time, a fresh block can cost, on a virtual
// machine, many times the image operation that fills it. Smaller blocks are reused from the
// heap and gain nothing from this.
constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kHugeBlock = std::size_t(32) << 20;

void* HeapAllocate(std::size_t size) {
    if (size < kHugeBlock) return std::malloc(size);
    const std::size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
    if (rounded < size) return nullptr;
    void* block = std::aligned_alloc(kHugePage, rounded);
    if (block != nullptr) madvise(block, rounded, MADV_HUGEPAGE);
    return block;
}

// The counted allocation with the collector, over either allocator.
void* CountedAllocate(std::size_t size, void* (*allocate)(std::size_t)) {
    std::unique_lock lock(KvcsMem);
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
    KvMemSz += HeapBlockSize(block);
    return block;
}

}  // namespace
}  // namespace detail

extern "C" {

void* KvMAlloc(std::size_t size) {
    return detail::CountedAllocate(size, detail::HeapAllocate);
}

void* KvLowMAlloc(std::size_t size) {
    return detail::CountedAllocate(size, detail::LowArenaAllocate);
}

void* KvNew(std::size_t size) {
    std::unique_lock lock(KvcsMem);
    void* block = detail::HeapAllocate(size);
    if (block == nullptr) {
        lock.unlock();
        throw KvExcepOutOfMemory("OutOfMemory (%zu)", size);
    }
    KvMemSz += malloc_usable_size(block);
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
    std::lock_guard lock(KvcsMem);
    if (KvLowArenaP(block)) {
        KvMemSz -= detail::LowArenaRelease(block);
    } else {
        KvMemSz -= malloc_usable_size(block);
        std::free(block);
    }
}

void KvDelete(void* block) {
    KvFree(block);
}

void* KvCodeAlloc(std::size_t size) {
    void* block = detail::CountedAllocate(size, detail::LowArenaAllocate);
    std::memset(block, 0, size);
    return block;
}

void KvCodeFree(void* block) {
    if (block == nullptr) return;
    std::lock_guard lock(KvcsMem);
    if (!KvLowArenaP(block)) {
        KvVerifyFun("KvLowArenaP(block)", __FILE__, __LINE__,
                    "KvCodeFree: block not from the code heap");
        return;
    }
    KvMemSz -= detail::LowArenaRelease(block);
}

void KvAddUsedMemory(std::size_t bytes) {
    std::lock_guard lock(KvcsMem);
    detail::CollectWhenPastLimit(bytes);
    KvMemSz += bytes;
}

void KvSubUsedMemory(std::size_t bytes) {
    std::lock_guard lock(KvcsMem);
    KvMemSz -= bytes;
}

void KvAddUsedMemoryBlock(void* block) {
    KvAddUsedMemory(detail::HeapBlockSize(block));
}

void KvSubUsedMemoryBlock(void* block) {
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

}  // extern "C"

namespace detail {

void* LowUncountedAlloc(std::size_t size) {
    void* block;
    {
        std::lock_guard<std::recursive_mutex> lock(KvcsMem);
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
