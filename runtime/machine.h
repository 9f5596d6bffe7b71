// The script machine's registers, areas, heap and node types.
//
// Registers are 32-bit variables that compiled code addresses directly, so they live in the
// low arena (one register file, made when the library loads) and are registered by name.
// The names below are references to them.
//
// The external reference stack and heap hold the addresses of host variables that hold cells;
// host variables live at 64-bit addresses, so their slots are 8 bytes (`FNDERSP` still steps
// one slot per protection, and stays a 32-bit register that compiled code can save and set).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "runtime/cell.h"
#include "runtime/code.h"
#include "services/kernel/exception.h"

struct FNDRegisterFile {
    std::uint32_t HBase, HEnd, HP;
    std::uint32_t ASBase, ASEnd, AP;
    std::uint32_t CSP, CStart;
    FNDCell Acum, Clo, NArgs;
    std::uint32_t JP;
    std::uint32_t ERSBase, ERSEnd, ERSP;
    std::uint32_t ERHList, ERHActBlk, ERHFree, ERHSize;
    FNDCell Unbound, Nil, True, False;
};

namespace detail {
FNDRegisterFile& Registers();
}

extern std::uint32_t& FNDHBase;
extern std::uint32_t& FNDHEnd;
extern std::uint32_t& FNDHP;
extern std::uint32_t& FNDASBase;
extern std::uint32_t& FNDASEnd;
extern std::uint32_t& FNDAP;
extern std::uint32_t& FNDCSP;
extern std::uint32_t& FNDCStart;
extern FNDCell& FNDAcum;
extern FNDCell& FNDClo;
extern FNDCell& FNDNArgs;
extern std::uint32_t& FNDJP;
extern std::uint32_t& FNDERSBase;
extern std::uint32_t& FNDERSEnd;
extern std::uint32_t& FNDERSP;
extern std::uint32_t& FNDERHList;
extern std::uint32_t& FNDERHActBlk;
extern std::uint32_t& FNDERHFree;
extern std::uint32_t& FNDERHSize;
extern FNDCell& FNDUnbound;
extern FNDCell& FNDNil;
extern FNDCell& FNDTrue;
extern FNDCell& FNDFalse;

// Unregistered machine state.
extern std::uint32_t FNDHFSBase, FNDHFSEnd;  // the other semispace
extern std::uint32_t FNDHeapWords;           // words of each semispace
extern std::uint32_t FNDHeapTarget;          // wanted words of each semispace
extern std::uint32_t FNDHeapMargin;
extern std::uint32_t FNDGCCount;
extern std::uint32_t FNDGCDisable;   // collections are refused while not 0
extern std::uint32_t FNDDebugFlags;  // 0x20 traces the collector

constexpr std::uint32_t FNDSlotBytes = 8;  // external reference stack and heap slots
constexpr std::uint32_t FNDERSSlots = 200;
constexpr std::uint32_t FNDASSlots = 10000;
constexpr std::uint32_t FNDInitialHeapBytes = 3600000;

// A heap reference: a pointer into the used part of the current semispace.
inline bool FNDSafeRefP(FNDCell c) {
    return FNDRefP(c) && c >= FNDHBase && c < FNDHP;
}

// ----- Node types -----------------------------------------------------------------------------

class FNDExcepDuplicatedType : public KvExcepDuplicated {
public:
    explicit FNDExcepDuplicatedType(const char* format, ...) noexcept
        __attribute__((format(printf, 2, 3)));
    FNDExcepDuplicatedType(const FNDExcepDuplicatedType& other) noexcept = default;
    ~FNDExcepDuplicatedType() override;
};

class FNDExcepTypeNotFound : public KvExcepNotFound {
public:
    explicit FNDExcepTypeNotFound(const char* format, ...) noexcept
        __attribute__((format(printf, 2, 3)));
    FNDExcepTypeNotFound(const FNDExcepTypeNotFound& other) noexcept = default;
    ~FNDExcepTypeNotFound() override;
};

FNDDescriptor* FNDInsertND(const char* name, std::int32_t ptrCount, std::uint32_t rawCount,
                           std::uint32_t word4, FNDCell typeInfo, std::uint32_t flags,
                           const char* deleteText, const char* saveText, const char* loadText,
                           const char* printText);
FNDCell FNDInsertND1(const char* name, std::int32_t ptrCount, std::uint32_t rawCount,
                     std::uint32_t word4, FNDCell typeInfo, std::uint32_t flags,
                     const char* deleteText, const char* saveText, const char* loadText,
                     const char* printText);
FNDDescriptor* FNDFindDescriptor(const char* name);
FNDDescriptor* FNDGetDescriptor(const char* name);
FNDDescriptor* FNDFirstDescriptor();
FNDCell FNDGetNodeType(const char* name);
FNDCell FNDFindNodeType(const char* name);
std::uint32_t FNDFindNode(std::uint32_t address);

// Compiles one function text into its record and sets the record's entry (see cell.h).
void FNDCreateDesCode(FNDDesFunction& record, const char* text);

// The tag words of the built-in types (0 until the types are registered).
struct FNDBuiltinTags {
    FNDCell EnvBlock, Reference, CodeLabel, Code, FunClosure, ProcClosure, PlaceClosure,
        ThrowerClosure, Cons, Vector, String, DocComment, Real;
};
extern FNDBuiltinTags FNDTags;
void FNDRegisterBuiltinTypes();
bool FNDCodeTagP(FNDCell tag);  // one of the five code-bearing types

FNDCell FNDCons(FNDCell first, FNDCell rest);
namespace detail {
// A new node of two words [tag, address of the counted low block], which owns the block; the
// block is released when the node cannot be made.
FNDCell NodeOverBlock(FNDCell tag, void* block);
}  // namespace detail
FNDCell FNDString(const char* text);
FNDCell FNDDocComment(const char* text);
FNDCell FNDReal(double value);

// ----- Heap, collection and protection --------------------------------------------------------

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

// The stream that the machine's messages and traces go to (the runtime's output stream once
// the interpreter starts; standard output until then).
std::ostream& FNDOutput();
void FNDSetOutput(std::ostream* stream);
// The stream of the machine's warnings (the runtime's error stream once the interpreter
// starts; standard error until then).
std::ostream& FNDErrorOutput();
void FNDSetErrorOutput(std::ostream* stream);

// True when a counted allocation on another thread asked for a collection that the
// interpreter thread has not made yet.
bool FNDCollectionWanted();
