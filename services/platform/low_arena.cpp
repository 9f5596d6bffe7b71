#include "services/platform/low_arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <cstring>

#include "services/kernel/exception.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// Block layout (sizes are multiples of 16, headers and footers included):
//   [size|used][check] payload ... [size|used]
// The header's second word holds a check value that catches releases of foreign or already
// released blocks. A free block keeps its free-list links at the start of its payload. A
// prologue footer before the first block and an epilogue header after the last one are marked
// used, so coalescing never walks out of the arena.
namespace detail {
namespace {

constexpr std::size_t kArenaSize = std::size_t{768} << 20;
constexpr std::uintptr_t kArenaTop = 0x40000000;
constexpr std::uintptr_t kCandidateBases[] = {0x10000000, 0x0C000000, 0x08000000, 0x04000000,
                                              0x01000000};

constexpr std::size_t kAlign = 16;
constexpr std::size_t kHeader = 16;
constexpr std::size_t kFooter = 8;
constexpr std::size_t kMinBlock = 48;  // header, two links, footer, rounded to the alignment
constexpr std::size_t kUsed = 1;
constexpr std::size_t kBins = 64;
constexpr std::uintptr_t kCheck = 0x4B764C6F77417265u;  // mixed with the block address
// Freed blocks at least this large hand their interior pages back to the system.
constexpr std::size_t kReturnPagesFrom = std::size_t{64} << 10;

struct FreeLinks {
    unsigned char* next;
    unsigned char* prev;
};

struct Arena {
    unsigned char* base = nullptr;
    std::size_t size = 0;
    std::size_t inUse = 0;
    unsigned char* highWater = nullptr;  // end of the highest block ever handed out
    unsigned char* bins[kBins] = {};

    Arena();
};

std::size_t& Word(unsigned char* at) {
    return *reinterpret_cast<std::size_t*>(at);
}
std::size_t BlockSize(unsigned char* block) {
    return Word(block) & ~(kAlign - 1);
}
bool UsedP(unsigned char* block) {
    return (Word(block) & kUsed) != 0;
}
FreeLinks& Links(unsigned char* block) {
    return *reinterpret_cast<FreeLinks*>(block + kHeader);
}
std::size_t CheckValue(unsigned char* block) {
    return kCheck ^ reinterpret_cast<std::uintptr_t>(block);
}

void SetTags(unsigned char* block, std::size_t size, std::size_t used) {
    Word(block) = size | used;
    Word(block + kHeader / 2) = used ? CheckValue(block) : 0;
    Word(block + size - kFooter) = size | used;
}

std::size_t BinOf(std::size_t size) {
    const std::size_t bin = std::bit_width(size) - 1;
    return bin < kBins ? bin : kBins - 1;
}

void Unlink(Arena& arena, unsigned char* block) {
    FreeLinks& links = Links(block);
    if (links.prev != nullptr) {
        Links(links.prev).next = links.next;
    } else {
        arena.bins[BinOf(BlockSize(block))] = links.next;
    }
    if (links.next != nullptr) Links(links.next).prev = links.prev;
}

void Insert(Arena& arena, unsigned char* block, std::size_t size) {
    SetTags(block, size, 0);
    unsigned char*& head = arena.bins[BinOf(size)];
    Links(block).next = head;
    Links(block).prev = nullptr;
    if (head != nullptr) Links(head).prev = block;
    head = block;
}

Arena& TheArena();

Arena::Arena() {
    for (std::uintptr_t candidate : kCandidateBases) {
        if (candidate + kArenaSize > kArenaTop) continue;
        void* at = mmap(reinterpret_cast<void*>(candidate), kArenaSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
        if (at == MAP_FAILED) continue;
        if (at != reinterpret_cast<void*>(candidate)) {  // a kernel that ignored the fixed hint
            munmap(at, kArenaSize);
            continue;
        }
        base = static_cast<unsigned char*>(at);
        size = kArenaSize;
        break;
    }
    if (base == nullptr) return;
    Word(base + kHeader - kFooter) = kHeader | kUsed;  // prologue footer
    Word(base + size - kHeader) = 0 | kUsed;           // epilogue header
    Insert(*this, base + kHeader, size - 2 * kHeader);
    highWater = base;
#if defined(__SANITIZE_ADDRESS__)
    // Blocks of the ordinary heap that only arena blocks point to (descriptors, code) are not
    // leaks: the leak checker, which runs after this, must read the part of the arena in use.
    std::atexit([] {
        Arena& arena = TheArena();
        __lsan_register_root_region(arena.base, arena.highWater - arena.base);
    });
#endif
}

Arena& TheArena() {
    static Arena arena;
    return arena;
}

}  // namespace

bool LowArenaReserve() {
    return TheArena().base != nullptr;
}

void* LowArenaAllocate(std::size_t request) {
    Arena& arena = TheArena();
    if (arena.base == nullptr || request > arena.size) return nullptr;
    std::size_t need = (request + kHeader + kFooter + kAlign - 1) & ~(kAlign - 1);
    if (need < kMinBlock) need = kMinBlock;

    unsigned char* found = nullptr;
    // The request's own bin may hold smaller blocks: first fit there; any block of a higher
    // bin is large enough.
    for (unsigned char* block = arena.bins[BinOf(need)]; block != nullptr;
         block = Links(block).next) {
        if (BlockSize(block) >= need) {
            found = block;
            break;
        }
    }
    for (std::size_t bin = BinOf(need) + 1; found == nullptr && bin < kBins; ++bin) {
        found = arena.bins[bin];
    }
    if (found == nullptr) return nullptr;

    Unlink(arena, found);
    const std::size_t have = BlockSize(found);
    if (have - need >= kMinBlock) {
        Insert(arena, found + need, have - need);
    } else {
        need = have;
    }
    SetTags(found, need, kUsed);
    arena.inUse += need;
    if (found + need > arena.highWater) arena.highWater = found + need;
    return found + kHeader;
}

std::size_t LowArenaRelease(void* payload) {
    Arena& arena = TheArena();
    unsigned char* block = static_cast<unsigned char*>(payload) - kHeader;
    // A block released twice or not from the arena would corrupt the free lists: report it
    // and leave the arena as it is.
    const bool inside = arena.base != nullptr && block >= arena.base + kHeader &&
                        block < arena.base + arena.size - kHeader &&
                        reinterpret_cast<std::uintptr_t>(block) % kAlign == 0;
    if (!inside || !UsedP(block) || Word(block + kHeader / 2) != CheckValue(block)) {
        KvVerifyFun("UsedP(block)", __FILE__, __LINE__,
                    "low arena: block released twice or not from the arena");
        return 0;
    }
    const std::size_t original = BlockSize(block);
    arena.inUse -= original;

    unsigned char* start = block;
    std::size_t size = original;
    unsigned char* next = block + size;
    if (!UsedP(next)) {
        Unlink(arena, next);
        size += BlockSize(next);
    }
    const std::size_t previousTag = Word(block - kFooter);
    if ((previousTag & kUsed) == 0) {
        start = block - (previousTag & ~(kAlign - 1));
        Unlink(arena, start);
        size += BlockSize(start);
    }
    Insert(arena, start, size);

    if (original >= kReturnPagesFrom) {
        // Only the released block's own interior: the merged block's header, links and footer
        // lie outside it.
        const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        const std::uintptr_t from =
            (reinterpret_cast<std::uintptr_t>(block) + kHeader + sizeof(FreeLinks) + page - 1) &
            ~(page - 1);
        const std::uintptr_t to =
            (reinterpret_cast<std::uintptr_t>(block) + original - kFooter) & ~(page - 1);
        if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    }
    return original - kHeader - kFooter;
}

std::size_t LowArenaBlockSize(const void* payload) {
    unsigned char* block = static_cast<unsigned char*>(const_cast<void*>(payload)) - kHeader;
    return BlockSize(block) - kHeader - kFooter;
}

std::size_t LowArenaBytesInUse() {
    return TheArena().inUse;
}

}  // namespace detail

extern "C" {

std::uintptr_t KvLowArenaBase() {
    return reinterpret_cast<std::uintptr_t>(detail::TheArena().base);
}

std::size_t KvLowArenaSize() {
    return detail::TheArena().size;
}

bool KvLowArenaP(const void* address) {
    const detail::Arena& arena = detail::TheArena();
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    const auto base = reinterpret_cast<std::uintptr_t>(arena.base);
    return arena.base != nullptr && at >= base && at - base < arena.size;
}

}  // extern "C"
