// The engine that runs compiled script code. Script code is i486 machine code working on
// 32-bit cells, and this machine cannot run 32-bit code natively, so the engine runs it in
// the Unicorn CPU emulator (32-bit x86) with the whole low arena mapped at guest address =
// host address: cells and code slots hold real addresses that host code follows directly.
//
// Calls: `Call` runs guest code at an entry with cdecl arguments until it returns. A guest
// call to a native's trampoline stops the emulator, runs the C++ function on the host stack,
// puts the result where cdecl expects it and resumes; a native may itself call guest code
// (a nested run, on the guest stack below the caller's frame; the caller's registers are
// restored afterwards).
//
// Failures: an exception thrown by a native stops the run and is rethrown to the host caller
// of `Call` (unless a router set by the exception translation takes it); a guest fault
// (unmapped access, division error, invalid instruction) becomes an `MvlMachineFault`.
//
// Code changes: after a host write into guest code, call `MvlCodeWritten` so that every
// engine drops its translations of that range before it runs again.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "services/kernel/exception.h"

struct uc_struct;
struct uc_context;

// System-exception codes of the faults guest code can raise, with the values the system
// reports them by.
enum MvlExceptionCode : std::uint32_t {
    MvlExcepBreakpoint = 0x80000003,
    MvlExcepSingleStep = 0x80000004,
    MvlExcepAccessViolation = 0xC0000005,
    MvlExcepInPageError = 0xC0000006,
    MvlExcepIllegalInstruction = 0xC000001D,
    MvlExcepNoncontinuable = 0xC0000025,
    MvlExcepInvalidDisposition = 0xC0000026,
    MvlExcepArrayBoundsExceeded = 0xC000008C,
    MvlExcepFltDenormalOperand = 0xC000008D,
    MvlExcepFltDivideByZero = 0xC000008E,
    MvlExcepFltInexactResult = 0xC000008F,
    MvlExcepFltInvalidOperation = 0xC0000090,
    MvlExcepFltOverflow = 0xC0000091,
    MvlExcepFltStackCheck = 0xC0000092,
    MvlExcepFltUnderflow = 0xC0000093,
    MvlExcepIntDivideByZero = 0xC0000094,
    MvlExcepIntOverflow = 0xC0000095,
    MvlExcepPrivInstruction = 0xC0000096,
    MvlExcepStackOverflow = 0xC00000FD,
    // A processor exception the emulator does not name.
    MvlExcepUnknownProcessor = 0xE0000000,
};

// A processor fault of guest code. `Code` is the system-exception code of the fault (one of
// `MvlExceptionCode`), `Address` the faulting instruction and `DataAddress` the accessed
// address of an access violation (0 otherwise).
class MvlMachineFault : public KvException {
public:
    MvlMachineFault(std::uint32_t code, std::uint32_t address, std::uint32_t dataAddress);
    MvlMachineFault(const MvlMachineFault& other) noexcept = default;
    ~MvlMachineFault() override;

    std::uint32_t Code() const { return m_Code; }
    std::uint32_t Address() const { return m_Address; }
    std::uint32_t DataAddress() const { return m_DataAddress; }

private:
    std::uint32_t m_Code;
    std::uint32_t m_Address;
    std::uint32_t m_DataAddress;
};

// The name of a system-exception code ("EXCEPTION_ACCESS_VIOLATION", ..., else
// "UNKNOWN EXCEPTION").
const char* MvlSystemExceptionName(std::uint32_t code);

enum class MvlReg { Eax, Ecx, Edx, Ebx, Esp, Ebp, Esi, Edi, Eip, Eflags };

class MvlEngine {
public:
    // Maps the whole low arena and allocates a guest stack of `stackBytes`.
    explicit MvlEngine(std::size_t stackBytes = 1 << 20);
    ~MvlEngine();
    MvlEngine(const MvlEngine&) = delete;
    MvlEngine& operator=(const MvlEngine&) = delete;

    // Runs the guest routine at `entry` with the given argument words (cdecl) until it
    // returns; answers EAX. A native's trampoline as entry calls the native directly (a member
    // native takes the engine's ECX, as set with SetReg, for its receiver).
    std::uint32_t Call(std::uint32_t entry, std::initializer_list<std::uint32_t> args = {});
    std::uint32_t Call(std::uint32_t entry, const std::uint32_t* args, std::size_t count);
    // Runs compiled script code: the routine at `entry` with EAX set to `eax` and no stack
    // arguments; answers EAX. Only such runs (and natives they call) are stopped by a break.
    std::uint32_t CallScript(std::uint32_t entry, std::uint32_t eax);
    // The same for routines whose result is EDX:EAX or ST0.
    std::uint64_t Call64(std::uint32_t entry, std::initializer_list<std::uint32_t> args = {});
    double CallDouble(std::uint32_t entry, std::initializer_list<std::uint32_t> args = {});

    // Registers of the current (innermost) run, for natives and for the exception
    // translation; written registers take effect when the native returns into guest code.
    std::uint32_t Reg(MvlReg reg) const;
    void SetReg(MvlReg reg, std::uint32_t value);

    // Nesting depth of `Call` on this engine (0: no guest code is running).
    int Depth() const { return m_Depth; }
    // True while the innermost run is compiled script code (`CallScript`), not a type
    // function or another routine the host called.
    bool InScriptRun() const { return !m_ScriptRuns.empty() && m_ScriptRuns.back(); }

    // Drops this engine's translations of [address, address + size) at once.
    void DropCode(std::uint32_t address, std::size_t size);

    // Asks the running guest code to stop at the next instruction boundary and run
    // `breakHandler` on the engine's thread (callable from any thread). The handler may
    // change the registers (EIP included) before the guest goes on; it answers false to keep
    // the request pending (it is offered again when the engine next stops).
    void RequestBreak();
    std::function<bool(MvlEngine&)> breakHandler;

    // Routers for the exception translation: answer true when they redirected the guest
    // (the run goes on with the registers they set), false to stop the run and rethrow.
    std::function<bool(MvlEngine&, std::exception_ptr)> nativeExceptionRouter;
    std::function<bool(MvlEngine&, const MvlMachineFault&)> faultRouter;

    // The engine whose guest code is running on this thread (innermost), or null.
    static MvlEngine* Current();

    // The guest stack's range.
    std::uint32_t StackBase() const { return m_StackBase; }
    std::uint32_t StackTop() const { return m_StackTop; }
    // Where the innermost run's stack began (its frames lie below); StackTop when idle.
    std::uint32_t RunStackTop() const {
        return m_RunStackTops.empty() ? m_StackTop : m_RunStackTops.back();
    }

    // The guest thread block, addressed through FS: word 0 heads the chain of exception
    // registration records {next, handler} (0xFFFFFFFF ends it), word 6 is the block's own
    // address. An outermost run starts with an empty chain.
    std::uint32_t ThreadBlock() const { return m_ThreadBlock; }
    std::uint32_t ExceptionChain() const;
    void SetExceptionChain(std::uint32_t record);

private:
    friend void MvlCodeWritten(std::uint32_t address, std::size_t size);
    friend void MvlAllCodeWritten();

    struct Outcome;
    void Run(std::uint32_t entry, const std::uint32_t* args, std::size_t count, Outcome& out,
             bool wantSt0, bool script = false);
    void ApplyPendingDrops();
    void SetUpThreadBlock();
    void ClearFault();

    uc_struct* m_Uc = nullptr;
    uc_context* m_Clean = nullptr;
    void* m_StackBlock = nullptr;
    std::uint64_t m_ArenaBegin = 0, m_ArenaEnd = 0;  // the mapped low arena
    std::uint32_t m_GuardPage = 0;
    std::uint32_t m_StackBase = 0;
    std::uint32_t m_StackTop = 0;
    int m_Depth = 0;
    std::vector<bool> m_ScriptRuns;  // per nested run: compiled script code
    std::vector<std::uint32_t> m_RunStackTops;
    void* m_ThreadBlockAlloc = nullptr;  // the thread block and the descriptor table for FS
    std::uint32_t m_ThreadBlock = 0;

    // Set by the emulator's hooks during a run.
    int m_PendingInterrupt = -1;
    std::uint32_t m_FaultData = 0;
    bool m_FaultDataValid = false;

    std::atomic<bool> m_BreakRequested{false};

    std::mutex m_DropLock;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_PendingDrops;  // [begin, end)
    bool m_DropAll = false;
    std::atomic<bool> m_DropsPending{false};

    static void HookInterrupt(uc_struct* uc, std::uint32_t intno, void* self);
    static bool HookInvalidMemory(uc_struct* uc, int type, std::uint64_t address, int size,
                                  std::int64_t value, void* self);
};

// Host code wrote guest code in [address, address + size): every engine drops its
// translations of the range before it runs guest code again.
void MvlCodeWritten(std::uint32_t address, std::size_t size);
// The same for writes whose places are not known (a named value patched its references).
void MvlAllCodeWritten();

// The runtime's own engine, made on first use.
MvlEngine& MvlTheEngine();
// The engine whose guest code runs on this thread (innermost), else the runtime's own: the one
// that native code calls guest entries (type functions) on.
MvlEngine& MvlActiveEngine();
