// Counted memory: one process-wide count of the memory that scripts and the libraries they
// call hold, a soft limit past which the script runtime's collector is called, and the
// executable-code heap. All names are exported undecorated.
//
// The code heap and the low counted blocks live in one arena reserved below 1 GB at start-up,
// so that the script machine's 32-bit cells can hold their addresses. Blocks of 1 MiB and more
// (image rasters) come from a store that keeps released blocks for reuse, so that repeated
// operations on images of the same sizes take no fresh pages from the kernel
// (platform/large_blocks.h); the memory it holds idle is not counted and is bounded by a cap.
// Everything else comes from the ordinary heap. Counted blocks are released with KvFree only,
// never with free().
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "services/platform/low_arena.h"  // KvLowArenaBase, KvLowArenaSize, KvLowArenaP

extern "C" {

typedef int (*KvGCFunction)();

extern std::size_t KvMemSz;    // counted bytes in use (allocator block sizes + declared amounts)
extern std::size_t KvMemLim;   // soft limit: passing it calls the collector first
extern std::size_t KvMemMin;   // lower bound of KvMemLim after a collection
extern std::size_t KvMemOver;  // head room above the memory in use when the limit is raised
extern KvGCFunction KvGC;      // the installed collector, or null

void* KvMAlloc(std::size_t size);
void* KvNew(std::size_t size);
char* KvString(const char* text);
void KvFree(void* block);
void KvDelete(void* block);

void* KvCodeAlloc(std::size_t size);
void KvCodeFree(void* block);

void KvAddUsedMemory(std::size_t bytes);
void KvSubUsedMemory(std::size_t bytes);
void KvAddUsedMemoryBlock(void* block);
void KvSubUsedMemoryBlock(void* block);

void KvSetGCFunction(KvGCFunction collector);
KvGCFunction KvGetGCFunction();
void KvSetMemOver(std::size_t size);
std::size_t KvGetMemOver();
void KvSetMemMin(std::size_t size);
std::size_t KvGetMemMin();
std::size_t KvGetMemSz();

// Released large blocks kept for reuse: at most the cap in bytes (default 512 MiB; 0 keeps none).
// Lowering the cap returns the excess to the system at once.
void KvSetIdleMemoryCap(std::size_t bytes);
std::size_t KvGetIdleMemoryCap();
std::size_t KvGetIdleMemory();

// Counted allocation (with the collector, like KvMAlloc) from the low arena: the block's
// address is below 0x40000000. Released with KvFree.
void* KvLowMAlloc(std::size_t size);

}  // extern "C"

// The lock around every counted allocation, release and counter update (recursive: the
// collector releases counted blocks on the thread that holds it).
extern std::recursive_mutex KvcsMem;

namespace detail {
// Allocation from the low arena that is not counted as script memory (the script machine's own
// areas: semispaces, stacks, descriptors, the register file). Never fails silently: throws
// KvExcepOutOfMemory.
void* LowUncountedAlloc(std::size_t size);
void LowUncountedFree(void* block);
// The size of a counted block as its allocator reports it (at least the size asked for; what
// the block counts).
std::size_t CountedBlockSize(void* block);
// Blocks not counted as script memory (image rasters): 1 MiB and more from the store of
// reusable large blocks, so an image of a size seen before takes no fresh pages; smaller ones
// from the heap. UncountedAlloc throws std::bad_alloc when the system refuses; UncountedFree
// takes null and any block UncountedAlloc gave.
void* UncountedAlloc(std::size_t size);
void UncountedFree(void* block);
}  // namespace detail
