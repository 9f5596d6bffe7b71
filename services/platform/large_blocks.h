// Large counted blocks (1 MiB and more: image rasters, big arrays), kept for reuse.
//
// A new block of this size costs a page fault per page on first touch (about 10 us per 4 KiB on
// virtual machines), often more than the image operation that fills it, and the C library hands
// such blocks back to the kernel when they are freed. So a released large block is kept, idle,
// and given to the next request of about its size: repeated operations on images of the same
// sizes take no page faults after the first call.
//
// - A block is reused for a request of at least 7/8 of its length, smallest fit first.
// - Memory held idle is bounded by a cap (KvSetIdleMemoryCap, 512 MiB by default): past it the
//   blocks idle longest go back to the system. A request the system refuses first returns every
//   idle block and tries once more. Nothing else returns them: neither counted memory past its
//   soft limit nor a collection does, since a program (or a script) that holds its working
//   images past the limit would otherwise fault fresh pages for every result.
// - Placement: blocks start on a 2 MiB boundary and are offered to the kernel as huge pages;
//   blocks of 32 MiB and more are rounded up to whole huge pages, smaller ones to whole pages.
//   The rounded length is the block's size for counting.
// - Under AddressSanitizer blocks come from the sanitizer's heap (so overruns are caught), with
//   the rounding slack and idle blocks poisoned.
//
// Nothing here has a lock of its own: every call is made under KvcsMem. Blocks leaving the store
// are unmapped by ReturnToSystem, which the caller runs after leaving the lock.
#pragma once

#include <cstddef>
#include <vector>

namespace detail {

// Requests of this size and more go to the store.
constexpr std::size_t kLargeBlock = std::size_t{1} << 20;

struct LargeBlockSpan {
    void* address;
    std::size_t size;
};
using LargeBlockSpans = std::vector<LargeBlockSpan>;

// A block of at least size bytes (size >= kLargeBlock), reused or new; null when the system
// refuses it even after every idle block went back.
void* LargeBlockAllocate(std::size_t size);
// The counted size of a block the store handed out and that is not released, else 0.
std::size_t LargeBlockSize(const void* block);
// Takes back a block the store handed out and returns its counted size, or returns 0 for any
// other address. Blocks that must leave the store (past the cap) are added to evicted.
std::size_t LargeBlockRelease(void* block, LargeBlockSpans& evicted);
// Idle bytes and the cap; setting the cap evicts down to it.
std::size_t LargeBlockIdle();
std::size_t LargeBlockIdleCap();
void SetLargeBlockIdleCap(std::size_t cap, LargeBlockSpans& evicted);
// Unmaps (or frees) blocks that left the store. Needs no lock.
void ReturnToSystem(const LargeBlockSpans& evicted);

// For tests: the next n requests for new memory from the system fail; the number of blocks
// taken from the system so far.
void FailLargeBlockMaps(int n);
std::size_t LargeBlockMaps();

}  // namespace detail
