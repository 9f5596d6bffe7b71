// Cells and nodes of the script machine.
//
// A cell is one 32-bit word. Its class is decided by bit tests that exclude each other:
//   (w & 0xC0000003) == 0x00000003  immediate (characters, the unbound cell, ...)
//   (w & 0xC0000003) == 0x80000003  node tag: descriptor address = w & 0x3FFFFFFC
//   (w & 0xC0000003) == 0x40000003  type value: descriptor address = w & 0x3FFFFFFC
//   (w & 3) == 1                    fixnum n stored as 4n + 1 (signed 30 bits)
//   (w & 0x80000003) == 0x80000000  forwarding mark, only inside a collection
//   (w & 0x80000003) == 0           pointer; a heap reference when FNDHBase <= w < FNDHP
// A node is a run of words in the heap: its tag, then (variable-size types) the element count
// as a fixnum, then the cells, then raw words that only the type's functions interpret. A heap
// reference may point into a node; the node is the nearest tag word at or below it.
//
// Every address a cell holds is a guest address of the low arena, which is also the host
// address; `FNDWord` and `FNDAddress` convert between the two views.
#pragma once

#include <cstdint>

using FNDCell = std::uint32_t;

// The class that exported signatures name for cells (cells are passed as 32-bit words).
class FNDCellClass;

constexpr FNDCell FNDUnboundCell = 0x554E03;
constexpr FNDCell FNDNewLineChar = 0x4E4C03;
constexpr FNDCell FNDEOFChar = 0x454F03;

constexpr FNDCell FNDFixnum(std::int32_t n) {
    return (std::uint32_t(n) << 2) | 1u;
}
constexpr std::int32_t FNDFixnumValue(FNDCell c) {
    return std::int32_t(c) >> 2;
}
constexpr FNDCell FNDChar(unsigned char c) {
    return (FNDCell(c) << 8) | 3u;
}

constexpr bool FNDImmediateP(FNDCell c) {
    return (c & 0xC0000003u) == 0x00000003u;
}
constexpr bool FNDTagP(FNDCell c) {
    return (c & 0xC0000003u) == 0x80000003u;
}
constexpr bool FNDTypeP(FNDCell c) {
    return (c & 0xC0000003u) == 0x40000003u;
}
constexpr bool FNDFixnumP(FNDCell c) {
    return (c & 3u) == 1u;
}
constexpr bool FNDForwardP(FNDCell c) {
    return (c & 0x80000003u) == 0x80000000u;
}
constexpr bool FNDRefP(FNDCell c) {
    return (c & 0x80000003u) == 0;
}

struct FNDDescriptor;

inline FNDDescriptor* FNDDescriptorOf(FNDCell tagOrType) {
    return reinterpret_cast<FNDDescriptor*>(std::uintptr_t(tagOrType & 0x3FFFFFFCu));
}

// The word at a guest address, and the guest address of host memory in the low arena.
inline FNDCell* FNDWord(std::uint32_t address) {
    return reinterpret_cast<FNDCell*>(std::uintptr_t(address));
}
inline std::uint32_t FNDAddress(const void* pointer) {
    return std::uint32_t(reinterpret_cast<std::uintptr_t>(pointer));
}

// One of a descriptor's four type functions: the function text, its target and the thunk
// that adapts the call (filled by the function-text compiler).
struct FNDDesFunction {
    std::uint32_t Target = 0;  // guest address of the named value, 0 when none
    std::int32_t VTDes = 0;
    std::int32_t FunDes = -1;
    std::uint32_t Thunk = 0;                    // guest address of the generated code, 0 when none
    char* Text = nullptr;                       // owned copy of the text
    unsigned char Modifiers[4] = {1, 0, 0, 1};  // cda, this, cppdes, extdata
    unsigned char Numeric = 0;
    std::int32_t Kind = 0;  // 0 delete, 1 load, 2 save, 3 print

    std::uint32_t Entry() const { return Thunk != 0 ? Thunk : Target; }
};

// A node type. Lives in the low arena (its address is part of every tag) and is never freed.
struct FNDDescriptor {
    FNDDescriptor* Next;    // registry list, newest first
    char* Name;             // owned copy
    std::int32_t PtrCount;  // cells after the tag, -1 for a variable-size type
    std::uint32_t RawCount;
    std::uint32_t Word4;  // stored and dumped, never interpreted
    FNDCell TypeInfo;     // the script's type information; a root of the collector
    std::uint32_t Flags;  // stored and dumped; bit 0 is the dump writer's mark
    // Callable guest entries of the four type functions (0: none).
    std::uint32_t Delete;
    std::uint32_t Save;
    std::uint32_t Load;
    std::uint32_t Print;
    FNDDesFunction Functions[4];  // delete, save, load, print

    FNDCell Tag() const { return FNDAddress(this) + 0x80000003u; }
    FNDCell Type() const { return FNDAddress(this) + 0x40000003u; }
};

// Size in words of the node whose first word is `tag`, at `node`.
inline std::uint32_t FNDNodeWords(const FNDCell* node) {
    const FNDDescriptor* d = FNDDescriptorOf(node[0]);
    if (d->PtrCount < 0) return 2 + std::uint32_t(FNDFixnumValue(node[1])) + d->RawCount;
    return 1 + std::uint32_t(d->PtrCount) + d->RawCount;
}
