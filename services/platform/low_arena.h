// The low arena: one range of address space reserved below 1 GB when Kvbase loads, holding the
// executable-code heap and the low counted blocks, so that 32-bit script cells can hold their
// addresses and the CPU emulator can map the whole range at guest address = host address.
//
// Range: 768 MB, ending at or below 0x40000000 (first choice [0x10000000, 0x40000000); lower
// bases are tried when that is taken). Reserved with MAP_NORESERVE, so pages cost memory only
// once touched.
//
// Allocator: segregated free lists with boundary tags and coalescing, 16-byte aligned payloads.
// It has no lock of its own: every call is made under KvcsMem.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// The low arena's guest-visible range [base, base + size): the script machine maps all of it.
std::uintptr_t KvLowArenaBase();
std::size_t KvLowArenaSize();
// True when the address lies inside the low arena.
bool KvLowArenaP(const void* address);

}  // extern "C"

namespace detail {

// Reserves the arena on first call; false when no candidate range could be reserved.
bool LowArenaReserve();

// Null when the arena has no free block large enough (or is not reserved).
void* LowArenaAllocate(std::size_t size);
// Releases a block of LowArenaAllocate and returns its usable size. A block released twice or
// not from the arena is reported by a verification box, left alone, and gives 0.
std::size_t LowArenaRelease(void* block);
// Bytes usable in the block (at least the size asked for).
std::size_t LowArenaBlockSize(const void* block);

// Bytes of the arena held by allocated blocks, headers included (for tests and diagnostics).
std::size_t LowArenaBytesInUse();

}  // namespace detail
