#include "services/platform/large_blocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <unordered_map>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace detail {
namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kWholeHugePagesFrom = std::size_t{32} << 20;
constexpr std::size_t kDefaultIdleCap = std::size_t{512} << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerHeap = true;
#else
constexpr bool kSanitizerHeap = false;
#endif

void Poison(void* at, std::size_t size) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(at, size);
#else
    (void)at, (void)size;
#endif
}
void Unpoison(void* at, std::size_t size) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(at, size);
#else
    (void)at, (void)size;
#endif
}

// The length handed out for a request; 0 when it does not fit in size_t.
std::size_t RoundedLength(std::size_t size) {
    const std::size_t unit = size >= kWholeHugePagesFrom ? kHugePage : kPage;
    if (size > SIZE_MAX - (unit - 1)) return 0;
    return (size + unit - 1) & ~(unit - 1);
}

struct Store {
    // Blocks handed out, keyed by the complement of their address: the leak checker must not
    // take this table for a reference that keeps a leaked image alive.
    std::unordered_map<std::uintptr_t, std::size_t> live;
    std::vector<LargeBlockSpan> idle;  // the block idle longest first
    std::size_t idleBytes = 0;
    std::size_t cap = kDefaultIdleCap;
    int failMaps = 0;
    std::size_t maps = 0;
};

Store& TheStore() {
    static Store& store = *new Store;  // never destroyed: blocks may be released at exit
    return store;
}

std::uintptr_t Key(const void* block) {
    return ~reinterpret_cast<std::uintptr_t>(block);
}

// New memory from the system, starting on a huge-page boundary.
void* MapNew(std::size_t length) {
    Store& store = TheStore();
    if (store.failMaps > 0) {
        --store.failMaps;
        return nullptr;
    }
    ++store.maps;
    if (kSanitizerHeap) {
        void* block = nullptr;
        return posix_memalign(&block, kHugePage, length) == 0 ? block : nullptr;
    }
    if (length > SIZE_MAX - kHugePage) return nullptr;
    void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const std::uintptr_t end = aligned + length, mappedEnd = start + length + kHugePage;
    if (mappedEnd > end) munmap(reinterpret_cast<void*>(end), mappedEnd - end);
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void Unmap(const LargeBlockSpan& span) {
    if (kSanitizerHeap) {
        Unpoison(span.address, span.size);
        std::free(span.address);
    } else {
        munmap(span.address, span.size);
    }
}

// Moves idle blocks, longest idle first, to evicted until at most keep bytes stay idle.
void EvictDownTo(std::size_t keep, LargeBlockSpans& evicted) {
    Store& store = TheStore();
    std::size_t n = 0;
    while (store.idleBytes > keep) {
        store.idleBytes -= store.idle[n].size;
        evicted.push_back(store.idle[n++]);
    }
    store.idle.erase(store.idle.begin(), store.idle.begin() + n);
}

// The idle block that serves length bytes best, or -1: the smallest of at least length and at
// most length + length / 8.
int BestIdleFit(std::size_t length) {
    const Store& store = TheStore();
    int best = -1;
    for (int i = 0; i < static_cast<int>(store.idle.size()); ++i) {
        const std::size_t size = store.idle[i].size;
        if (size >= length && size - length <= length / 8 &&
            (best < 0 || size < store.idle[best].size))
            best = i;
    }
    return best;
}

}  // namespace

void* LargeBlockAllocate(std::size_t size) {
    Store& store = TheStore();
    const std::size_t length = RoundedLength(size);
    if (length == 0) return nullptr;
    LargeBlockSpan block{nullptr, length};
    if (const int i = BestIdleFit(length); i >= 0) {
        block = store.idle[i];
        store.idle.erase(store.idle.begin() + i);
        store.idleBytes -= block.size;
    } else {
        block.address = MapNew(length);
        if (block.address == nullptr && !store.idle.empty()) {
            LargeBlockSpans evicted;
            EvictDownTo(0, evicted);
            ReturnToSystem(evicted);
            block.address = MapNew(length);
        }
        if (block.address == nullptr) return nullptr;
    }
    // The slack past the request is poisoned, so an overrun of the request is caught.
    Unpoison(block.address, size);
    Poison(static_cast<char*>(block.address) + size, block.size - size);
    store.live.emplace(Key(block.address), block.size);
    return block.address;
}

std::size_t LargeBlockSize(const void* block) {
    // Large blocks start on page boundaries; most heap blocks do not.
    if (reinterpret_cast<std::uintptr_t>(block) % kPage != 0) return 0;
    const Store& store = TheStore();
    const auto found = store.live.find(Key(block));
    return found == store.live.end() ? 0 : found->second;
}

std::size_t LargeBlockRelease(void* block, LargeBlockSpans& evicted) {
    if (reinterpret_cast<std::uintptr_t>(block) % kPage != 0) return 0;
    Store& store = TheStore();
    const auto found = store.live.find(Key(block));
    if (found == store.live.end()) return 0;
    const LargeBlockSpan span{block, found->second};
    store.live.erase(found);
    if (span.size > store.cap) {
        evicted.push_back(span);
    } else {
        EvictDownTo(store.cap - span.size, evicted);
        Poison(span.address, span.size);
        store.idle.push_back(span);
        store.idleBytes += span.size;
    }
    return span.size;
}

std::size_t LargeBlockIdle() {
    return TheStore().idleBytes;
}

std::size_t LargeBlockIdleCap() {
    return TheStore().cap;
}

void SetLargeBlockIdleCap(std::size_t cap, LargeBlockSpans& evicted) {
    TheStore().cap = cap;
    EvictDownTo(cap, evicted);
}

void ReturnToSystem(const LargeBlockSpans& evicted) {
    for (const LargeBlockSpan& span : evicted) Unmap(span);
}

void FailLargeBlockMaps(int n) {
    TheStore().failMaps = n;
}

std::size_t LargeBlockMaps() {
    return TheStore().maps;
}

}  // namespace detail
