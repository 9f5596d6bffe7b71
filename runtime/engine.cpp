// The emulator engine (see engine.h); the natives' trampolines it stops at are in native.cpp.
#include "runtime/engine.h"

#include <unicorn/unicorn.h>

#include <chrono>
#include <cstring>
#include <iterator>
#include <thread>

#include "runtime/native.h"
#include "services/kernel/memory.h"

namespace detail {
namespace {

// Every live engine, so that code writes reach them all.
std::mutex& EnginesLock() {
    static std::mutex lock;
    return lock;
}
std::vector<MvlEngine*>& Engines() {
    static std::vector<MvlEngine*> engines;
    return engines;
}

thread_local MvlEngine* t_Current = nullptr;

int UcRegister(MvlReg reg) {
    switch (reg) {
        case MvlReg::Eax:
            return UC_X86_REG_EAX;
        case MvlReg::Ecx:
            return UC_X86_REG_ECX;
        case MvlReg::Edx:
            return UC_X86_REG_EDX;
        case MvlReg::Ebx:
            return UC_X86_REG_EBX;
        case MvlReg::Esp:
            return UC_X86_REG_ESP;
        case MvlReg::Ebp:
            return UC_X86_REG_EBP;
        case MvlReg::Esi:
            return UC_X86_REG_ESI;
        case MvlReg::Edi:
            return UC_X86_REG_EDI;
        case MvlReg::Eip:
            return UC_X86_REG_EIP;
        case MvlReg::Eflags:
            return UC_X86_REG_EFLAGS;
    }
    return UC_X86_REG_INVALID;
}

void Check(uc_err error, const char* what) {
    if (error != UC_ERR_OK) throw KvException("%s: %s", what, uc_strerror(error));
}

std::uint32_t* GuestWord(std::uint32_t address) {
    return reinterpret_cast<std::uint32_t*>(std::uintptr_t(address));
}

// x87: a result in ST0 is a push onto the register stack (TOP lowered, the new top tagged
// valid); reading a result pops it again.
void PushSt0(uc_engine* uc, double value) {
    std::uint32_t sw = 0, tags = 0;
    uc_reg_read(uc, UC_X86_REG_FPSW, &sw);
    const std::uint32_t top = (((sw >> 11) & 7) - 1) & 7;
    sw = (sw & ~0x3800u) | (top << 11);
    uc_reg_write(uc, UC_X86_REG_FPSW, &sw);
    unsigned char extended[16] = {};
    const long double wide = value;
    std::memcpy(extended, &wide, 10);
    uc_reg_write(uc, UC_X86_REG_ST0, extended);
    uc_reg_read(uc, UC_X86_REG_FPTAG, &tags);
    tags &= ~(3u << (2 * top));
    uc_reg_write(uc, UC_X86_REG_FPTAG, &tags);
}

double PopSt0(uc_engine* uc) {
    unsigned char extended[16] = {};
    uc_reg_read(uc, UC_X86_REG_ST0, extended);
    long double wide;
    std::memcpy(&wide, extended, sizeof wide);
    std::uint32_t sw = 0, tags = 0;
    uc_reg_read(uc, UC_X86_REG_FPSW, &sw);
    const std::uint32_t top = (sw >> 11) & 7;
    uc_reg_read(uc, UC_X86_REG_FPTAG, &tags);
    tags |= 3u << (2 * top);
    uc_reg_write(uc, UC_X86_REG_FPTAG, &tags);
    sw = (sw & ~0x3800u) | (((top + 1) & 7) << 11);
    uc_reg_write(uc, UC_X86_REG_FPSW, &sw);
    return double(wide);
}

std::uint32_t CodeOfInterrupt(int vector) {
    switch (vector) {
        case 0:
            return MvlExcepIntDivideByZero;  // divide error
        case 1:
            return MvlExcepSingleStep;  // single step
        case 3:
            return MvlExcepBreakpoint;  // breakpoint
        case 4:
            return MvlExcepIntOverflow;  // INTO
        case 5:
            return MvlExcepArrayBoundsExceeded;  // BOUND
        case 6:
            return MvlExcepIllegalInstruction;  // invalid opcode
        case 13:
            return MvlExcepPrivInstruction;  // general protection
        case 14:
            return MvlExcepAccessViolation;  // page fault
        case 16:
            return MvlExcepFltInvalidOperation;  // x87 error
        default:
            return MvlExcepAccessViolation;  // a software interrupt: not allowed in user code
    }
}

}  // namespace
}  // namespace detail

using detail::GuestWord;

// ---------------------------------------------------------------------------------------------
// Faults

const char* MvlSystemExceptionName(std::uint32_t code) {
    switch (code) {
        case MvlExcepSingleStep:
            return "EXCEPTION_SINGLE_STEP";
        case MvlExcepAccessViolation:
            return "EXCEPTION_ACCESS_VIOLATION";
        case MvlExcepInPageError:
            return "EXCEPTION_IN_PAGE_ERROR";
        case MvlExcepIllegalInstruction:
            return "EXCEPTION_ILLEGAL_INSTRUCTION";
        case MvlExcepNoncontinuable:
            return "EXCEPTION_NONCONTINUABLE_EXCEPTION";
        case MvlExcepInvalidDisposition:
            return "EXCEPTION_INVALID_DISPOSITION";
        case MvlExcepArrayBoundsExceeded:
            return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
        case MvlExcepFltDenormalOperand:
            return "EXCEPTION_FLT_DENORMAL_OPERAND";
        case MvlExcepFltDivideByZero:
            return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
        case MvlExcepFltInexactResult:
            return "EXCEPTION_FLT_INEXACT_RESULT";
        case MvlExcepFltInvalidOperation:
            return "EXCEPTION_FLT_INVALID_OPERATION";
        case MvlExcepFltOverflow:
            return "EXCEPTION_FLT_OVERFLOW";
        case MvlExcepFltStackCheck:
            return "EXCEPTION_FLT_STACK_CHECK";
        case MvlExcepFltUnderflow:
            return "EXCEPTION_FLT_UNDERFLOW";
        case MvlExcepIntDivideByZero:
            return "EXCEPTION_INT_DIVIDE_BY_ZERO";
        case MvlExcepIntOverflow:
            return "EXCEPTION_INT_OVERFLOW";
        case MvlExcepPrivInstruction:
            return "EXCEPTION_PRIV_INSTRUCTION";
        case MvlExcepStackOverflow:
            return "EXCEPTION_STACK_OVERFLOW";
        default:
            return "UNKNOWN EXCEPTION";
    }
}

MvlMachineFault::MvlMachineFault(std::uint32_t code, std::uint32_t address,
                                 std::uint32_t dataAddress)
    : KvException("%s at %08X", MvlSystemExceptionName(code), address),
      m_Code(code),
      m_Address(address),
      m_DataAddress(dataAddress) {}

MvlMachineFault::~MvlMachineFault() = default;

// ---------------------------------------------------------------------------------------------
// The engine

namespace {
constexpr std::uint32_t kPage = 4096;
}

struct MvlEngine::Outcome {
    std::uint32_t eax = 0;
    std::uint32_t edx = 0;
    double st0 = 0;
};

void MvlEngine::HookInterrupt(uc_struct* uc, std::uint32_t intno, void* self) {
    static_cast<MvlEngine*>(self)->m_PendingInterrupt = int(intno);
    uc_emu_stop(uc);
}

bool MvlEngine::HookInvalidMemory(uc_struct*, int, std::uint64_t address, int, std::int64_t,
                                  void* self) {
    auto* engine = static_cast<MvlEngine*>(self);
    engine->m_FaultData = std::uint32_t(address);
    engine->m_FaultDataValid = true;
    return false;
}

MvlEngine::MvlEngine(std::size_t stackBytes) {
    detail::Check(uc_open(UC_ARCH_X86, UC_MODE_32, &m_Uc), "uc_open");
    const std::uintptr_t base = KvLowArenaBase();
    const std::size_t size = KvLowArenaSize() & ~std::size_t(0xFFF);
    if (size == 0) throw KvException("The low arena is not reserved");
    detail::Check(uc_mem_map_ptr(m_Uc, base, size, UC_PROT_ALL, reinterpret_cast<void*>(base)),
                  "uc_mem_map_ptr");
    m_ArenaBegin = base;
    m_ArenaEnd = base + size;
    uc_hook hook;
    detail::Check(
        uc_hook_add(m_Uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&HookInterrupt), this, 1, 0),
        "uc_hook_add");
    detail::Check(uc_hook_add(m_Uc, &hook, UC_HOOK_MEM_INVALID,
                              reinterpret_cast<void*>(&HookInvalidMemory), this, 1, 0),
                  "uc_hook_add");
    // The guest stack, with a page below it that guest code may not touch, so that a
    // runaway recursion faults instead of writing over its neighbours in the arena.
    m_StackBlock = detail::LowUncountedAlloc(stackBytes + 2 * kPage);
    const std::uint32_t block = std::uint32_t(reinterpret_cast<std::uintptr_t>(m_StackBlock));
    m_GuardPage = (block + kPage - 1) & ~(kPage - 1);
    detail::Check(uc_mem_protect(m_Uc, m_GuardPage, kPage, UC_PROT_NONE), "uc_mem_protect");
    m_StackBase = m_GuardPage + kPage;
    m_StackTop = (m_StackBase + std::uint32_t(stackBytes)) & ~15u;
    SetUpThreadBlock();
    detail::NativeSentinel();
    // The processor state to go back to after a fault: the emulator remembers a pending
    // exception and would turn the next one into a double fault.
    detail::Check(uc_context_alloc(m_Uc, &m_Clean), "uc_context_alloc");
    uc_context_save(m_Uc, m_Clean);
    std::lock_guard<std::mutex> lock(detail::EnginesLock());
    detail::Engines().push_back(this);
}

MvlEngine::~MvlEngine() {
    {
        std::lock_guard<std::mutex> lock(detail::EnginesLock());
        auto& engines = detail::Engines();
        std::erase(engines, this);
    }
    uc_context_free(m_Clean);
    uc_close(m_Uc);
    detail::LowUncountedFree(m_StackBlock);
    detail::LowUncountedFree(m_ThreadBlockAlloc);
}

void MvlEngine::SetUpThreadBlock() {
    // FS selects a data segment whose base is the thread block: a descriptor table of its own
    // in the arena, then the block on the next page.
    m_ThreadBlockAlloc = detail::LowUncountedAlloc(3 * kPage);
    std::memset(m_ThreadBlockAlloc, 0, 3 * kPage);
    const std::uint32_t table =
        (std::uint32_t(reinterpret_cast<std::uintptr_t>(m_ThreadBlockAlloc)) + kPage - 1) &
        ~(kPage - 1);
    m_ThreadBlock = table + kPage;
    // Loading a selector makes the emulator check every data segment against the table, so
    // SS, DS and ES get a flat descriptor of their own (entry 1) and FS entry 2.
    const auto descriptor = [](std::uint32_t base, std::uint32_t limit) {
        return (limit & 0xFFFF) | (std::uint64_t(base & 0xFFFFFF) << 16) |
               (std::uint64_t(0x93) << 40) |  // present, data, writable
               (std::uint64_t((limit >> 16) & 0xF) << 48) |
               (std::uint64_t(0xC) << 52) |  // 4 KiB units, 32-bit
               (std::uint64_t(base >> 24) << 56);
    };
    const std::uint64_t flat = descriptor(0, 0xFFFFF), block = descriptor(m_ThreadBlock, 0);
    std::memcpy(GuestWord(table + 8), &flat, 8);
    std::memcpy(GuestWord(table + 16), &block, 8);
    uc_x86_mmr gdtr{};
    gdtr.base = table;
    gdtr.limit = 3 * 8 - 1;
    detail::Check(uc_reg_write(m_Uc, UC_X86_REG_GDTR, &gdtr), "uc_reg_write GDTR");
    const std::uint32_t data = 8, fs = 16;
    for (int reg : {UC_X86_REG_SS, UC_X86_REG_DS, UC_X86_REG_ES})
        detail::Check(uc_reg_write(m_Uc, reg, &data), "uc_reg_write segment");
    detail::Check(uc_reg_write(m_Uc, UC_X86_REG_FS, &fs), "uc_reg_write FS");
    *GuestWord(m_ThreadBlock) = 0xFFFFFFFFu;
    *GuestWord(m_ThreadBlock + 0x18) = m_ThreadBlock;
}

std::uint32_t MvlEngine::ExceptionChain() const {
    return *GuestWord(m_ThreadBlock);
}

void MvlEngine::SetExceptionChain(std::uint32_t record) {
    *GuestWord(m_ThreadBlock) = record;
}

MvlEngine* MvlEngine::Current() {
    return detail::t_Current;
}

std::uint32_t MvlEngine::Reg(MvlReg reg) const {
    std::uint32_t value = 0;
    uc_reg_read(m_Uc, detail::UcRegister(reg), &value);
    return value;
}

void MvlEngine::SetReg(MvlReg reg, std::uint32_t value) {
    uc_reg_write(m_Uc, detail::UcRegister(reg), &value);
}

void MvlEngine::DropCode(std::uint32_t address, std::size_t size) {
    if (size == 0) return;
    uc_ctl_remove_cache(m_Uc, std::uint64_t(address), std::uint64_t(address) + size);
}

void MvlEngine::ApplyPendingDrops() {
    if (!m_DropsPending.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(m_DropLock);
    if (m_DropAll) {
        // Every piece of guest code lies in the arena. The emulator's own flush of all its
        // translations clears its whole translation buffer (about 1 GB touched, seconds on
        // first use); dropping those of the arena's range costs a millisecond or two.
        uc_ctl_remove_cache(m_Uc, std::uint64_t(m_ArenaBegin), std::uint64_t(m_ArenaEnd));
    } else {
        for (auto [begin, end] : m_PendingDrops) {
            uc_ctl_remove_cache(m_Uc, std::uint64_t(begin), std::uint64_t(end));
        }
    }
    m_PendingDrops.clear();
    m_DropAll = false;
    m_DropsPending.store(false, std::memory_order_release);
}

void MvlCodeWritten(std::uint32_t address, std::size_t size) {
    if (size == 0) return;
    std::lock_guard<std::mutex> lock(detail::EnginesLock());
    for (MvlEngine* engine : detail::Engines()) {
        std::lock_guard<std::mutex> drops(engine->m_DropLock);
        engine->m_PendingDrops.emplace_back(address, std::uint32_t(address + size));
        engine->m_DropsPending.store(true, std::memory_order_release);
    }
}

void MvlAllCodeWritten() {
    std::lock_guard<std::mutex> lock(detail::EnginesLock());
    for (MvlEngine* engine : detail::Engines()) {
        std::lock_guard<std::mutex> drops(engine->m_DropLock);
        engine->m_DropAll = true;
        engine->m_DropsPending.store(true, std::memory_order_release);
    }
}

void MvlEngine::RequestBreak() {
    m_BreakRequested.store(true, std::memory_order_release);
    // A stop that arrives just before the engine enters the emulator is lost; ask again
    // until the engine took the request (for a short while: an idle engine takes it when it
    // runs next).
    for (int tries = 0; tries < 200 && m_BreakRequested.load(std::memory_order_acquire); ++tries) {
        uc_emu_stop(m_Uc);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void MvlEngine::ClearFault() {
    // Back to the clean processor state, keeping the general registers (the x87 state is
    // reset: a fault abandons whatever the guest had on it).
    static constexpr MvlReg kKept[] = {MvlReg::Eax, MvlReg::Ecx,   MvlReg::Edx, MvlReg::Ebx,
                                       MvlReg::Esp, MvlReg::Ebp,   MvlReg::Esi, MvlReg::Edi,
                                       MvlReg::Eip, MvlReg::Eflags};
    std::uint32_t values[std::size(kKept)];
    for (std::size_t k = 0; k < std::size(kKept); ++k) values[k] = Reg(kKept[k]);
    uc_context_restore(m_Uc, m_Clean);
    for (std::size_t k = 0; k < std::size(kKept); ++k) SetReg(kKept[k], values[k]);
}

std::uint32_t MvlEngine::Call(std::uint32_t entry, std::initializer_list<std::uint32_t> args) {
    return Call(entry, args.begin(), args.size());
}

std::uint32_t MvlEngine::Call(std::uint32_t entry, const std::uint32_t* args, std::size_t count) {
    Outcome out;
    Run(entry, args, count, out, false);
    return out.eax;
}

std::uint32_t MvlEngine::CallScript(std::uint32_t entry, std::uint32_t eax) {
    // Registers other than ESP and EIP start a run as they are; a nested run gets the
    // caller's back afterwards.
    SetReg(MvlReg::Eax, eax);
    Outcome out;
    Run(entry, nullptr, 0, out, false, true);
    return out.eax;
}

std::uint64_t MvlEngine::Call64(std::uint32_t entry, std::initializer_list<std::uint32_t> args) {
    Outcome out;
    Run(entry, args.begin(), args.size(), out, false);
    return out.eax | (std::uint64_t(out.edx) << 32);
}

double MvlEngine::CallDouble(std::uint32_t entry, std::initializer_list<std::uint32_t> args) {
    Outcome out;
    Run(entry, args.begin(), args.size(), out, true);
    return out.st0;
}

void MvlEngine::Run(std::uint32_t entry, const std::uint32_t* args, std::size_t count, Outcome& out,
                    bool wantSt0, bool script) {
    detail::NativeRecord native;
    if (!script && detail::FindNative(entry + 1, native)) {
        // A native called from the host needs no emulation.
        std::vector<std::uint32_t> words(args, args + count);
        words.resize(std::max<std::size_t>(count, std::size_t(native.argumentWords)), 0);
        detail::NativeFrame frame;
        frame.args = words.data();
        if (native.member) frame.receiver = Reg(MvlReg::Ecx);
        native.invoker(native.function, frame);
        out.eax = frame.eax;
        out.edx = frame.edx;
        out.st0 = frame.st0;
        return;
    }

    // The caller's registers, when this run is nested in a native called by guest code.
    struct Scope {
        MvlEngine& engine;
        uc_context* saved = nullptr;
        MvlEngine* previous;
        Scope(MvlEngine& e, bool script) : engine(e), previous(detail::t_Current) {
            if (engine.m_Depth > 0) {
                detail::Check(uc_context_alloc(engine.m_Uc, &saved), "uc_context_alloc");
                uc_context_save(engine.m_Uc, saved);
            }
            ++engine.m_Depth;
            engine.m_ScriptRuns.push_back(script);
            engine.m_RunStackTops.push_back(engine.m_Depth > 1 ? engine.Reg(MvlReg::Esp)
                                                               : engine.m_StackTop);
            detail::t_Current = &engine;
        }
        ~Scope() {
            if (saved != nullptr) {
                uc_context_restore(engine.m_Uc, saved);
                uc_context_free(saved);
            }
            --engine.m_Depth;
            engine.m_ScriptRuns.pop_back();
            engine.m_RunStackTops.pop_back();
            detail::t_Current = previous;
        }
    } scope(*this, script);

    const std::uint32_t sentinel = detail::NativeSentinel();
    // Records left by an abandoned outermost run lie in dead frames.
    if (m_Depth == 1) SetExceptionChain(0xFFFFFFFFu);
    std::uint32_t esp = (m_Depth > 1 ? Reg(MvlReg::Esp) : m_StackTop) & ~3u;
    esp -= std::uint32_t(4 * count);
    if (esp - 4 < m_StackBase + 256) throw MvlMachineFault(MvlExcepStackOverflow, entry, esp);
    for (std::size_t k = 0; k < count; ++k) *GuestWord(esp + 4 * std::uint32_t(k)) = args[k];
    esp -= 4;
    *GuestWord(esp) = sentinel;
    SetReg(MvlReg::Esp, esp);

    std::uint32_t pc = entry;
    for (;;) {
        if (m_BreakRequested.exchange(false, std::memory_order_acq_rel) && breakHandler) {
            SetReg(MvlReg::Eip, pc);
            if (!breakHandler(*this)) m_BreakRequested.store(true, std::memory_order_release);
            pc = Reg(MvlReg::Eip);
        }
        ApplyPendingDrops();
        m_PendingInterrupt = -1;
        m_FaultDataValid = false;
        const uc_err error = uc_emu_start(m_Uc, pc, 0, 0, 0);
        const std::uint32_t eip = Reg(MvlReg::Eip);

        std::uint32_t faultCode = 0;
        std::uint32_t faultData = 0;
        if (error != UC_ERR_OK) {
            switch (error) {
                case UC_ERR_INSN_INVALID:
                    faultCode = MvlExcepIllegalInstruction;
                    break;
                case UC_ERR_EXCEPTION:
                    faultCode = 0;
                    break;
                default:
                    faultCode = MvlExcepAccessViolation;
                    break;
            }
            if (m_FaultDataValid) faultData = m_FaultData;
            if (m_FaultDataValid && faultData >= m_GuardPage && faultData < m_GuardPage + kPage) {
                faultCode = MvlExcepStackOverflow;
            }
            if (faultCode == 0) faultCode = MvlExcepUnknownProcessor;
        } else if (m_PendingInterrupt >= 0) {
            faultCode = detail::CodeOfInterrupt(m_PendingInterrupt);
        } else if (eip == sentinel + 1) {
            out.eax = Reg(MvlReg::Eax);
            out.edx = Reg(MvlReg::Edx);
            if (wantSt0) out.st0 = detail::PopSt0(m_Uc);
            return;
        } else if (detail::FindNative(eip, native)) {
            detail::NativeFrame frame;
            frame.args = GuestWord(Reg(MvlReg::Esp) + 4);
            if (native.member) frame.receiver = Reg(MvlReg::Ecx);
            try {
                native.invoker(native.function, frame);
                if (frame.badAddress) {
                    throw KvException("Native %s returned an address outside the script machine",
                                      native.name);
                }
            } catch (...) {
                if (nativeExceptionRouter &&
                    nativeExceptionRouter(*this, std::current_exception())) {
                    pc = Reg(MvlReg::Eip);
                    continue;
                }
                throw;
            }
            SetReg(MvlReg::Eax, frame.eax);
            SetReg(MvlReg::Edx, frame.edx);
            if (frame.hasSt0) detail::PushSt0(m_Uc, frame.st0);
            pc = eip;  // the trampoline's RET (RET n)
            continue;
        } else if (m_BreakRequested.load(std::memory_order_acquire)) {
            pc = eip;
            continue;
        } else {
            faultCode = MvlExcepPrivInstruction;  // a HLT of its own in guest code
        }

        // A fault: the faulting instruction is where EIP stopped.
        MvlMachineFault fault(faultCode, eip, faultData);
        ClearFault();
        if (faultRouter && faultRouter(*this, fault)) {
            pc = Reg(MvlReg::Eip);
            continue;
        }
        throw fault;
    }
}

MvlEngine& MvlTheEngine() {
    static MvlEngine engine;
    return engine;
}

MvlEngine& MvlActiveEngine() {
    return MvlEngine::Current() != nullptr ? *MvlEngine::Current() : MvlTheEngine();
}
