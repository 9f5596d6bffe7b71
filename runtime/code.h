// Code blocks, code labels and the assembler of compiled script code.
//
// A code block is one zero-filled block of the code heap:
//   five header words: CodeSz (code bytes, a multiple of 4), CRefSz, RefSz, TRefSz, Mark;
//   CodeSz bytes of code, starting at the block's entry;
//   three tables of 32-bit code-slot addresses, each in increasing slot order:
//   - C references: slots that refer outside the heap; bit 31 set marks a relative slot (it
//     holds target - (slot + 4), as a call displacement), the low 31 bits are the slot;
//   - heap references: slots holding a cell that the collector updates;
//   - type references: slots holding a tag word or a type value.
// Holders name a block by its entry; the header lies five words below. A code-bearing node
// (three words: tag, information cell, entry) may share its block with other nodes; the block
// lives as long as one of them does. `Mark` is the number of the collection that last scanned
// or queued the block; a block queued for freeing is linked through its `TRefSz` word.
//
// A code label is a counted low block: Value, Bound, Local, and the chain of references that
// wait for it to be bound. Its 32-bit layout is kept because compiled code holds the label's
// address in a raw word. Code slots need not be aligned.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/cell.h"

struct FNDCodeBlock {
    std::uint32_t CodeSz, CRefSz, RefSz, TRefSz, Mark;
    std::uint32_t EntryAddress() const { return FNDAddress(this) + 20; }
    std::uint32_t* CRefs() const { return FNDWord(EntryAddress() + CodeSz); }
    std::uint32_t* Refs() const { return CRefs() + CRefSz; }
    std::uint32_t* TRefs() const { return Refs() + RefSz; }
    static FNDCodeBlock* OfEntry(std::uint32_t entry) {
        return reinterpret_cast<FNDCodeBlock*>(std::uintptr_t(entry - 20));
    }
};

constexpr std::uint32_t FNDRelativeRef = 0x80000000u;  // bit of a relative C reference

// The 32-bit word of a code slot (slots need not be aligned).
inline std::uint32_t FNDReadSlot(std::uint32_t slot) {
    std::uint32_t value;
    std::memcpy(&value, FNDWord(slot), 4);
    return value;
}
inline void FNDWriteSlot(std::uint32_t slot, std::uint32_t value) {
    std::memcpy(FNDWord(slot), &value, 4);
}

// A reference that waits for its label (a counted low block).
struct FNDLabelRef {
    std::uint32_t Next;  // address of the next pending reference, 0 at the end
    std::uint32_t Slot;  // address of the 32-bit code slot
    unsigned char Relative;
};

struct FNDCodeLabel {
    std::uint32_t Value;  // the address the label is bound to
    unsigned char Bound;
    unsigned char Local;  // placed in the block being assembled
    std::uint32_t Refs;   // address of the first pending reference, 0 when none
};
static_assert(sizeof(FNDLabelRef) == 12 && sizeof(FNDCodeLabel) == 12);

// Assembles an item list into a new code-bearing node of the given type (see code.cpp).
FNDCell FNDCreateCode(FNDCell type, FNDCell items);

// Labels.
FNDCodeLabel* FNDNewCodeLabel();
void FNDCodeLabelRef(FNDCodeLabel* label, std::uint32_t slot);
void FNDCodeLabelRelRef(FNDCodeLabel* label, std::uint32_t slot);
void FNDSetCodeLabel(FNDCodeLabel* label, std::uint32_t address);
void FNDSetCodeLabelKvValue(FNDCodeLabel* label, char* name);
std::int32_t FNDCodeLabelDesp(FNDCodeLabel* label, FNDCell node);
void FNDDelCodeLabel(FNDCodeLabel* label);

// Code-bearing nodes.
void FNDPreDelCode(FNDCell* node);
FNDCell FNDFindCode(std::uint32_t address);
void FNDSubstituteCode(FNDCell a, FNDCell b);
void FNDSubstituteCodes(FNDCell list, std::int32_t n, const std::uint32_t* table);
void FNDSwapCodes(FNDCell a, FNDCell b);
void FNDSwapAddress(std::int32_t n, const std::uint32_t* table);

namespace detail {
// Frees the blocks that FNDPreDelCode queued during a collection's sweep.
void FreeQueuedCode();
}  // namespace detail
