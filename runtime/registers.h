// The script machine's registers and its other state, and the streams its messages go to.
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

// The stream that the machine's messages and traces go to (the runtime's output stream once
// the interpreter starts; standard output until then).
std::ostream& FNDOutput();
void FNDSetOutput(std::ostream* stream);
// The stream of the machine's warnings (the runtime's error stream once the interpreter
// starts; standard error until then).
std::ostream& FNDErrorOutput();
void FNDSetErrorOutput(std::ostream* stream);
