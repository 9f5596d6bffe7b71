// The register file and the machine's unregistered state.
#include <iostream>
#include <new>

#include "runtime/registers.h"
#include "services/kernel/memory.h"

namespace detail {

// A function-local static makes the file on the first call from any file's static initialisation,
// whatever order those run in. Value-initialisation starts every register at 0. It is placed in
// the low arena so that its fields have 32-bit addresses that compiled code can use.
FNDRegisterFile& Registers() {
    // Made on first use (static initialisation of any file may ask first), never freed.
    static FNDRegisterFile* file =
        new (LowUncountedAlloc(sizeof(FNDRegisterFile))) FNDRegisterFile{};
    return *file;
}

}  // namespace detail

// Each name is bound while this file initialises. Initialisers in other files, such as
// registration, reach the fields through detail::Registers() so that they never depend on that
// order.
std::uint32_t& FNDHBase = detail::Registers().HBase;
std::uint32_t& FNDHEnd = detail::Registers().HEnd;
std::uint32_t& FNDHP = detail::Registers().HP;
std::uint32_t& FNDASBase = detail::Registers().ASBase;
std::uint32_t& FNDASEnd = detail::Registers().ASEnd;
std::uint32_t& FNDAP = detail::Registers().AP;
std::uint32_t& FNDCSP = detail::Registers().CSP;
std::uint32_t& FNDCStart = detail::Registers().CStart;
FNDCell& FNDAcum = detail::Registers().Acum;
FNDCell& FNDClo = detail::Registers().Clo;
FNDCell& FNDNArgs = detail::Registers().NArgs;
std::uint32_t& FNDJP = detail::Registers().JP;
std::uint32_t& FNDERSBase = detail::Registers().ERSBase;
std::uint32_t& FNDERSEnd = detail::Registers().ERSEnd;
std::uint32_t& FNDERSP = detail::Registers().ERSP;
std::uint32_t& FNDERHList = detail::Registers().ERHList;
std::uint32_t& FNDERHActBlk = detail::Registers().ERHActBlk;
std::uint32_t& FNDERHFree = detail::Registers().ERHFree;
std::uint32_t& FNDERHSize = detail::Registers().ERHSize;
FNDCell& FNDUnbound = detail::Registers().Unbound;
FNDCell& FNDNil = detail::Registers().Nil;
FNDCell& FNDTrue = detail::Registers().True;
FNDCell& FNDFalse = detail::Registers().False;

// Plain globals, zero until the machine sets them; they are not published.
std::uint32_t FNDHFSBase = 0, FNDHFSEnd = 0;
std::uint32_t FNDHeapWords = 0;
std::uint32_t FNDHeapTarget = 0;
std::uint32_t FNDHeapMargin = 0;
std::uint32_t FNDGCCount = 0;
std::uint32_t FNDGCDisable = 0;
std::uint32_t FNDDebugFlags = 0;

namespace {
// Null selects the standard streams. The setters keep the pointer without owning it, so a stream
// set here must outlive its use or be reset to nullptr.
std::ostream* g_Output = nullptr;
std::ostream* g_ErrorOutput = nullptr;
}  // namespace

std::ostream& FNDOutput() {
    return g_Output != nullptr ? *g_Output : std::cout;
}
void FNDSetOutput(std::ostream* stream) {
    g_Output = stream;
}

std::ostream& FNDErrorOutput() {
    return g_ErrorOutput != nullptr ? *g_ErrorOutput : std::cerr;
}
void FNDSetErrorOutput(std::ostream* stream) {
    g_ErrorOutput = stream;
}
