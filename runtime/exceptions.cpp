// Exception dispatch to the guest's handler chain, the script exceptions made of native
// exceptions and faults, and CTRL-Break (see exceptions.h).
#include "runtime/exceptions.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "runtime/engine.h"
#include "runtime/guest_memory.h"
#include "runtime/native.h"
#include "runtime/node_types.h"
#include "runtime/registers.h"
#include "runtime/stream.h"
#include "services/kernel/memory.h"
#include "services/kernel/value.h"

namespace {

std::uint32_t& Word(std::uint32_t address) {
    return *FNDWord(address);
}

// True when the guest words [address, address + 4 * words) lie in the low arena: addresses
// that guest code hands over are checked before the host follows them.
bool GuestWordsP(std::uint32_t address, std::uint32_t words = 1) {
    const std::uint64_t end = std::uint64_t(address) + 4 * words;
    return KvLowArenaP(FNDWord(address)) && end <= KvLowArenaBase() + KvLowArenaSize();
}

std::uint32_t ValueOf(const char* name) {
    return std::uint32_t(reinterpret_cast<std::uintptr_t>(KvGetValue(const_cast<char*>(name))));
}

// ----- Translation records ---------------------------------------------------------------------

template <typename T>
bool Matches(const std::exception_ptr& exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const T&) {
        return true;
    } catch (...) {
        return false;
    }
}

template <typename T>
void* Copy(const std::exception_ptr& exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const T& object) {
        // Scripts hold the copy's address: a counted block of the low arena, released by the
        // script type's delete function.
        return new (KvLowMAlloc(sizeof(T))) T(object);
    }
}

template <typename T>
MvlCPPToMvlExceptionTranslation Record(const char* scriptType) {
    MvlCPPToMvlExceptionTranslation record;
    record.Type = &typeid(T);
    record.ScriptTypeName = scriptType;
    record.Size = sizeof(T);
    record.Matches = &Matches<T>;
    record.Copy = &Copy<T>;
    return record;
}

struct Translations {
    MvlCPPToMvlExceptionTranslation records[7] = {
        Record<KvExcepDuplicated>("System$CPPKvExcepDuplicated"),
        Record<KvExcepFileNotFound>("System$CPPKvExcepFileNotFound"),
        Record<KvExcepIOError>("System$CPPKvExcepIOError"),
        Record<KvExcepNotFound>("System$CPPKvExcepNotFound"),
        Record<KvExcepSyntaxError>("System$CPPKvExcepSyntaxError"),
        Record<KvException>("System$CPPKvException"),
        Record<std::exception>("System$CPPException"),
    };
    // Linked newest first, the base classes linked first: derived classes come first.
    Translations() {
        for (int i = 0; i + 1 < 7; ++i) records[i].Next = &records[i + 1];
    }
};

Translations& TheTranslations() {
    static Translations translations;
    return translations;
}

// ----- The exception in flight ------------------------------------------------------------------

// What the exception record of a native exception points at (a low block, so the record's
// 32-bit parameter can hold its address).
struct Thrown {
    std::exception_ptr exception;
};

// The exceptions being offered on this thread (dispatches nest): a record's word is taken for
// one of them only when it names one, as script code may have written any number there.
thread_local std::vector<Thrown*> t_Offered;

Thrown* OfferedThrown(std::uint32_t address) {
    for (Thrown* thrown : t_Offered)
        if (FNDAddress(thrown) == address) return thrown;
    return nullptr;
}

constexpr std::uint32_t kRecordSize = 0x50;
constexpr std::uint32_t kRecordCode = 0, kRecordFlags = 4, kRecordAddress = 12,
                        kRecordParameterCount = 16, kRecordParameters = 20;
constexpr std::uint32_t kCppMagic = 0x19930520;

// Where a redirected MvlThrowCPPExceptions that returns goes on searching.
struct Search {
    std::exception_ptr exception;  // null for a system exception
    std::uint32_t code = 0;
    std::uint32_t address = 0;
    std::uint32_t frame = 0;  // the handler's record; the search goes on after it
};
thread_local Search t_Search;

// MvlThrowCPPExceptions returns into this trap: the search goes on.
struct ContinueSearch {};
void MvlContinueSearchTrap() {
    throw ContinueSearch{};
}

using namespace MvlContextOffset;

void SaveContext(MvlEngine& engine, std::uint32_t context) {
    std::memset(FNDWord(context), 0, Size);
    Word(context) = 0x10007;  // control, integer and segment registers
    static constexpr std::pair<std::uint32_t, MvlReg> kRegisters[] = {
        {Edi, MvlReg::Edi},       {Esi, MvlReg::Esi}, {Ebx, MvlReg::Ebx}, {Edx, MvlReg::Edx},
        {Ecx, MvlReg::Ecx},       {Eax, MvlReg::Eax}, {Ebp, MvlReg::Ebp}, {Eip, MvlReg::Eip},
        {EFlags, MvlReg::Eflags}, {Esp, MvlReg::Esp}};
    for (auto [offset, reg] : kRegisters) Word(context + offset) = engine.Reg(reg);
}

void LoadContext(MvlEngine& engine, std::uint32_t context) {
    static constexpr std::pair<std::uint32_t, MvlReg> kRegisters[] = {
        {Edi, MvlReg::Edi},       {Esi, MvlReg::Esi}, {Ebx, MvlReg::Ebx}, {Edx, MvlReg::Edx},
        {Ecx, MvlReg::Ecx},       {Eax, MvlReg::Eax}, {Ebp, MvlReg::Ebp}, {Eip, MvlReg::Eip},
        {EFlags, MvlReg::Eflags}, {Esp, MvlReg::Esp}};
    for (auto [offset, reg] : kRegisters) engine.SetReg(reg, Word(context + offset));
}

// Calls the handlers of the chain from its head up to (not including) `stop` with the
// unwinding flag, taking each off the chain.
void Unwind(MvlEngine& engine, std::uint32_t stop, std::uint32_t record, std::uint32_t context) {
    const std::uint32_t flags = Word(record + kRecordFlags);
    Word(record + kRecordFlags) = flags | MvlUnwinding;
    for (std::uint32_t r = engine.ExceptionChain();
         r != stop && r != 0xFFFFFFFFu && r >= engine.StackBase() && r + 8 <= engine.StackTop();) {
        const std::uint32_t next = Word(r);
        engine.Call(Word(r + 4), {record, r, context, 0});
        r = next;
        engine.SetExceptionChain(r);
    }
    Word(record + kRecordFlags) = flags;
}

// Offers the exception to the handlers from record `from` on. True when one took it: the
// engine goes on with the registers of the context it answered.
bool Dispatch(MvlEngine& engine, std::uint32_t code, std::uint32_t address,
              const std::exception_ptr& exception, std::uint32_t from) {
    // Context and record below the guest's stack, and the handlers' frames below them.
    // A stack pointer outside the guest stack, or no room left: the host takes the exception.
    const std::uint32_t esp = engine.Reg(MvlReg::Esp);
    if (esp > engine.StackTop() || esp < engine.StackBase() + 4096 + 256 + Size + kRecordSize)
        return false;
    const std::uint32_t context = (esp - 256 - Size - kRecordSize) & ~15u;
    const std::uint32_t record = context + ((Size + 15) & ~15u);
    SaveContext(engine, context);
    std::memset(FNDWord(record), 0, kRecordSize);
    Word(record + kRecordCode) = code;
    Word(record + kRecordAddress) = address;
    Thrown* thrown = nullptr;
    if (exception) {
        thrown = new (detail::LowUncountedAlloc(sizeof(Thrown))) Thrown{exception};
        Word(record + kRecordParameterCount) = 3;
        Word(record + kRecordParameters) = kCppMagic;
        Word(record + kRecordParameters + 4) = FNDAddress(thrown);
        t_Offered.push_back(thrown);
    }
    struct Release {
        Thrown* thrown;
        ~Release() {
            if (thrown == nullptr) return;
            std::erase(t_Offered, thrown);
            thrown->~Thrown();
            detail::LowUncountedFree(thrown);
        }
    } release{thrown};
    engine.SetReg(MvlReg::Esp, context - 16);

    const std::uint32_t runTop = engine.RunStackTop();
    for (std::uint32_t r = from; r != 0xFFFFFFFFu;) {
        // Records live in frames: one elsewhere ends the chain.
        if (r < context || r + 8 > engine.StackTop()) break;
        if (r >= runTop) {
            // The handler lies in the frames of an outer run: the exception leaves this run
            // (the host frames in between unwind) and is offered again where it started.
            Unwind(engine, r, record, context);
            engine.SetReg(MvlReg::Esp, esp);
            return false;
        }
        if (engine.Call(Word(r + 4), {record, r, context, 0}) == 0) {
            LoadContext(engine, context);
            return true;
        }
        r = Word(r);
    }
    engine.SetReg(MvlReg::Esp, esp);
    return false;
}

bool RouteNativeException(MvlEngine& engine, std::exception_ptr exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const detail::RunEnded&) {
        return false;
    } catch (const ContinueSearch&) {
        const Search search = t_Search;
        t_Search = Search{};
        if (Dispatch(engine, search.code, search.address, search.exception, Word(search.frame)))
            return true;
        if (search.exception) std::rethrow_exception(search.exception);
        throw MvlMachineFault(search.code, search.address, 0);
    } catch (const MvlMachineFault& fault) {
        // A fault that left an inner run.
        return Dispatch(engine, fault.Code(), fault.Address(), nullptr, engine.ExceptionChain());
    } catch (...) {
    }
    return Dispatch(engine, MvlCppExceptionCode, engine.Reg(MvlReg::Eip), exception,
                    engine.ExceptionChain());
}

bool RouteFault(MvlEngine& engine, const MvlMachineFault& fault) {
    return Dispatch(engine, fault.Code(), fault.Address(), nullptr, engine.ExceptionChain());
}

// A script exception node over a new KvException with the message, of the type that stands for
// KvException; FNDNil when the dump has no such type.
FNDCell SystemExceptionNode(const char* format, const char* name) {
    FNDDescriptor* type = FNDFindDescriptor("system$CPPKvException");
    if (type == nullptr) return FNDNil;
    return detail::NodeOverBlock(type->Tag(),
                                 new (KvLowMAlloc(sizeof(KvException))) KvException(format, name));
}

// ----- CTRL-Break ----------------------------------------------------------------------------

bool TakeBreak(MvlEngine& engine) {
    // Only compiled script code (or a native it called, which has returned into it by now) is
    // redirected; the collector, type functions and the dump reader finish first.
    if (!engine.InScriptRun()) return false;
    const std::uint32_t target = ValueOf("FNDCTRLBreak");
    const std::uint32_t first = FNDCSP != 0 && GuestWordsP(FNDCSP) ? Word(FNDCSP) : 0;
    const std::uint32_t record = FNDSafeRefP(first) ? first : GuestWordsP(first) ? Word(first) : 0;
    if (FNDCSP != 0 && FNDCStart != 0 && GuestWordsP(record, 2)) {
        // Compiled code saved its state: it continues in FNDCTRLBreak when the native returns
        // through its frame record.
        Word(record + 4) = target;
    } else {
        const std::uint32_t esp = engine.Reg(MvlReg::Esp) - 4;
        Word(esp) = engine.Reg(MvlReg::Eip);
        engine.SetReg(MvlReg::Esp, esp);
        engine.SetReg(MvlReg::Eip, target);
    }
    return true;
}

}  // namespace

std::atomic<MvlEngine*> MvlInterpreterThread{nullptr};

std::uint32_t* detail::WaitingToStopWord() {
    static auto* word = [] {
        auto* w = static_cast<std::uint32_t*>(detail::LowUncountedAlloc(4));
        *w = 0;
        return w;
    }();
    return word;
}

std::uint32_t& MvlWaitingToStop = *detail::WaitingToStopWord();

MvlCPPToMvlExceptionTranslation* MvlCPPToMvlExceptionTranslation::First() {
    return &TheTranslations().records[0];
}

MvlCPPToMvlExceptionTranslation* MvlCPPToMvlExceptionTranslation::Find(const std::type_info& type) {
    for (MvlCPPToMvlExceptionTranslation* r = First(); r != nullptr; r = r->Next) {
        if (*r->Type != type) continue;
        if (r->Tag == 0) {
            FNDDescriptor* descriptor = FNDFindDescriptor(r->ScriptTypeName);
            if (descriptor == nullptr) {
                MvlStdOutput << "MvlCPPToMvlExceptionTranslation::Find no ha encontrado el "
                                "descriptor "
                             << r->ScriptTypeName << std::endl;
                return nullptr;
            }
            r->Tag = descriptor->Tag();
        }
        return r;
    }
    return nullptr;
}

FNDCell MvlTranslateCPPException(std::uint32_t record) {
    detail::RequireGuestBytes(record, kRecordSize);
    const Thrown* thrown = OfferedThrown(Word(record + kRecordParameters + 4));
    if (thrown == nullptr || !thrown->exception) return FNDNil;
    for (MvlCPPToMvlExceptionTranslation* r = MvlCPPToMvlExceptionTranslation::First();
         r != nullptr; r = r->Next) {
        if (!r->Matches(thrown->exception)) continue;
        MvlCPPToMvlExceptionTranslation* usable = MvlCPPToMvlExceptionTranslation::Find(*r->Type);
        if (usable == nullptr || usable->Size == 0) continue;
        return detail::NodeOverBlock(usable->Tag, usable->Copy(thrown->exception));
    }
    return FNDNil;
}

std::uint32_t MvlExceptionHandler(std::uint32_t record, std::uint32_t frame, std::uint32_t context,
                                  std::uint32_t) {
    MvlEngine& engine = MvlActiveEngine();
    // Script code may call the handler itself, with any words.
    detail::RequireGuestBytes(record, kRecordSize);
    detail::RequireGuestBytes(context, Size);
    const std::uint32_t code = Word(record + kRecordCode);
    if (FNDCSP != 0) {
        // From a native that compiled code called.
        if (Word(record + kRecordFlags) & 6) {
            const std::uint32_t segment = FNDCStart;
            if (GuestWordsP(segment, 2)) {
                FNDCSP = Word(segment + 4);
                FNDCStart = Word(segment);
            }
            return 1;
        }
        if (FNDJP > FNDCStart || !GuestWordsP(FNDJP) || Word(FNDJP) > FNDCStart)
            return 1;  // no script handler of this segment waits
        detail::RequireGuestBytes(frame, 8);
        Unwind(engine, frame, record, context);
        Search search;
        search.code = code;
        search.address = Word(record + kRecordAddress);
        search.frame = frame;
        if (code == MvlCppExceptionCode) {
            Thrown* thrown = OfferedThrown(Word(record + kRecordParameters + 4));
            FNDAcum = MvlTranslateCPPException(record);
            if (thrown != nullptr) {
                search.exception = thrown->exception;
                thrown->exception = nullptr;  // the thrown object is done with
            }
        } else {
            FNDAcum = SystemExceptionNode("System Exception: %s", MvlSystemExceptionName(code));
        }
        t_Search = search;
        // MvlThrowCPPExceptions(frame), entered as if called; if it returns, the trap goes on
        // searching.
        static const std::uint32_t trap =
            MvlNativeEntry("MvlContinueSearchTrap", &MvlContinueSearchTrap);
        const std::uint32_t esp = Word(context + Esp) - 8;
        detail::RequireGuestBytes(esp, 8);
        Word(esp) = trap;
        Word(esp + 4) = frame;
        Word(context + Esp) = esp;
        Word(context + Eip) = ValueOf("MvlThrowCPPExceptions");
        return 0;
    }

    // A fault of compiled code itself: its registers are the machine's.
    FNDHP = Word(context + Esi);
    FNDAcum = Word(context + Eax);
    FNDClo = Word(context + Edx);
    FNDAP = Word(context + Ebx);
    KvMessageFBox("eax= %x esi= %x (%x,%x), esp= %x, ebp= %x, ebx= %x (%x,%x), eip= %x",
                  Word(context + Eax), Word(context + Esi), FNDHBase, FNDHEnd, Word(context + Esp),
                  Word(context + Ebp), Word(context + Ebx), FNDASBase, FNDASEnd,
                  Word(context + Eip));
    const char* name = MvlSystemExceptionName(code);
    KvMessageBox(name, 0);
    FNDAcum = SystemExceptionNode("%s", name);
    const std::uint32_t esp = Word(context + Esp) - 4;
    detail::RequireGuestBytes(esp, 4);
    Word(esp) = Word(context + Eip);
    Word(context + Esp) = esp;
    Word(context + Eax) = FNDAcum;
    Word(context + Esi) = FNDHP;
    Word(context + Edx) = FNDClo;
    Word(context + Ebx) = FNDAP;
    Word(context + Eip) = ValueOf("MvlThrowMvlExceptions");
    return 0;
}

int MvlCtrlBreak() {
    if (MvlWaitingToStop != 0) {
        KvMessageBox("CTRL-Break Waiting to stop Morvel execution", 0);
        return 1;
    }
    MvlWaitingToStop = 1;
    MvlEngine* engine = MvlInterpreterThread.load();
    if (engine == nullptr) {
        KvMessageBox("CTRLBreak no puede suspender el thread", 0);
        return 0;
    }
    engine->RequestBreak();
    return 1;
}

void detail::SetInterpreterEngine(MvlEngine* engine) {
    if (engine != nullptr) InstallExceptionDispatch(*engine);
    MvlInterpreterThread.store(engine);
}

void detail::InstallExceptionDispatch(MvlEngine& engine) {
    if (engine.nativeExceptionRouter) return;
    engine.nativeExceptionRouter = &RouteNativeException;
    engine.faultRouter = &RouteFault;
    engine.breakHandler = &TakeBreak;
}
