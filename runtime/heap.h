// The script machine's heap: its start, allocation and collection, and the protection of host
// variables that hold cells across a collection.
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "runtime/registers.h"

void FNDInit();
void FNDAlloc(FNDCell* out, std::uint32_t words);
std::uint32_t FNDGC1();
int FNDGC();

void FNDHeapProtect(FNDCell* variable);
void FNDHeapDeprotect(FNDCell* variable);
void FNDHeapSave(FNDCell* variable);
[[noreturn]] void FNDErrorERSFull();

// Protection on the external reference stack.
inline void FNDERSPush(FNDCell* variable) {
    FNDERSP += FNDSlotBytes;
    if (FNDERSP >= FNDERSEnd) FNDErrorERSFull();
    *reinterpret_cast<FNDCell**>(std::uintptr_t(FNDERSP)) = variable;
}
inline void FNDERSPop(std::uint32_t slots) {
    FNDERSP -= slots * FNDSlotBytes;
}

// Protects variables for a scope; brings FNDERSP back to where it was, also when the scope
// is left by an exception.
class FNDProtect {
public:
    template <typename... Cells>
    explicit FNDProtect(Cells*... variables) : m_Saved(FNDERSP) {
        (FNDERSPush(variables), ...);
    }
    ~FNDProtect() { FNDERSP = m_Saved; }
    FNDProtect(const FNDProtect&) = delete;
    FNDProtect& operator=(const FNDProtect&) = delete;

private:
    std::uint32_t m_Saved;
};

namespace detail {
// Keeps collections refused for a scope.
struct NoCollections {
    NoCollections() { ++FNDGCDisable; }
    ~NoCollections() { --FNDGCDisable; }
    NoCollections(const NoCollections&) = delete;
    NoCollections& operator=(const NoCollections&) = delete;
};
}  // namespace detail

FNDCell FNDHeapStatus();
void FNDMemoryStatus();
std::int32_t FNDSetDebug(std::int32_t flags);
FNDCell FNDBackTrace(std::int32_t n);
std::uint32_t* FNDNewBackTrace(std::int32_t n);

// True when a counted allocation on another thread asked for a collection that the
// interpreter thread has not made yet.
bool FNDCollectionWanted();
