// Exception dispatch to the guest's handler chain, the script exceptions of native exceptions
// and faults, CTRL-Break, and closures run from native code (MvlRunClosure, MvlFun, Test).
//
// The script system is hand-assembled here, as a dump would define it: an entry routine that
// registers MvlExceptionHandler in a frame record, keeps its stack pointer and calls the
// closure's code (word 2 of the block in EAX), and throw routines and a break handler that
// note which of them ran and go back to that stack pointer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sstream>
#include <thread>

#include "runtime/engine.h"
#include "runtime/exceptions.h"
#include "runtime/heap.h"
#include "runtime/interpreter.h"
#include "runtime/library.h"
#include "runtime/native.h"
#include "runtime/natives.h"
#include "runtime/node_types.h"
#include "runtime/scanner.h"
#include "runtime/stream.h"
#include "runtime/symbols.h"
#include "runtime/tests/guest_code.h"
#include "runtime/tests/script_system.h"
#include "services/kernel/value.h"
#include "services/platform/box.h"

namespace {

std::uint32_t AddressOf(const void* p) {
    return FNDAddress(p);
}

// Words of the low arena the guest code and the tests share.
struct Shared {
    std::uint32_t frame = 0;      // the entry routine's stack pointer
    std::uint32_t ran = 0;        // 1 MvlThrowCPPExceptions, 2 MvlThrowMvlExceptions, 3 break
    std::uint32_t node = 0;       // EAX as a throw routine found it
    std::uint32_t stop = 0;       // ends a host-run loop
    std::uint32_t block[3] = {};  // a closure: word 2 is the code
    std::uint32_t argument = 0;
    FNDCell answer = 0;  // the C interface closure's answer
};

Shared& Words() {
    static auto* words = new (KvLowMAlloc(sizeof(Shared))) Shared{};
    return *words;
}

// The routines of the script system, defined once per process (names are defined once).
struct ScriptRoutines {
    GuestCode code{1024};
    std::uint32_t entry = 0;

    ScriptRoutines() {
        Shared& w = Words();
        const std::uint32_t handler = detail::ValueAddress("MvlExceptionHandler");
        entry = code.Here();
        code.Push(handler);
        code.Bytes({0x64, 0xFF, 0x35}).Word(0);              // push fs:[0]
        code.Bytes({0x64, 0x89, 0x25}).Word(0);              // mov fs:[0], esp
        code.Bytes({0x89, 0x25}).Word(AddressOf(&w.frame));  // mov [frame], esp
        code.Bytes({0xFF, 0x50, 0x08});                      // call [eax+8]
        code.Bytes({0x64, 0x8F, 0x05}).Word(0);              // pop fs:[0]
        code.AddEsp(4).Bytes({0x31, 0xC0}).Ret();            // status 0
        Define("FNDCFNDAMCall", entry);
        Define("MvlThrowCPPExceptions", Leave(1));
        Define("MvlThrowMvlExceptions", Leave(2));
        Define("FNDCTRLBreak", Leave(3));
        code.Done();
    }
    // Notes which routine ran and what EAX held, and makes the entry routine answer 1.
    std::uint32_t Leave(std::uint32_t which) {
        Shared& w = Words();
        const std::uint32_t at = code.Here();
        code.Bytes({0xC7, 0x05}).Word(AddressOf(&w.ran)).Word(which);  // mov [ran], n
        code.Bytes({0xA3}).Word(AddressOf(&w.node));                   // mov [node], eax
        code.Bytes({0x8B, 0x25}).Word(AddressOf(&w.frame));            // mov esp, [frame]
        code.Bytes({0x64, 0x8F, 0x05}).Word(0).AddEsp(4);              // pop fs:[0]
        code.MovEax(1).Ret();
        return at;
    }
    static void Define(const char* name, std::uint32_t address) {
        new KvValue(name, reinterpret_cast<void*>(std::uintptr_t(address)));
    }
};

ScriptRoutines& Routines() {
    static ScriptRoutines* routines = new ScriptRoutines;
    return *routines;
}

// Runs body as the closure's code through the entry routine, on the runtime's engine; answers
// the entry routine's status.
std::uint32_t RunScript(std::uint32_t body) {
    Shared& w = Words();
    w.ran = 0;
    w.node = 0;
    w.block[2] = body;
    MvlEngine& engine = MvlTheEngine();
    detail::InstallExceptionDispatch(engine);
    return engine.CallScript(Routines().entry, AddressOf(w.block));
}

// Code that marks itself as running a native of compiled code (a context-stack segment
// [0, 0] at FNDCStart, FNDCSP set) with a script handler waiting (FNDJP at the segment).
void EnterNativeState(GuestCode& code) {
    code.Bytes({0x6A, 0x00, 0x6A, 0x00});  // push 0; push 0
    for (std::uint32_t* reg : {&FNDCStart, &FNDCSP, &FNDJP})
        code.Bytes({0x89, 0x25}).Word(AddressOf(reg));  // mov [reg], esp
}

// Loads the machine registers as compiled code keeps them.
void LoadMachineRegisters(GuestCode& code) {
    code.Bytes({0x8B, 0x35}).Word(AddressOf(&FNDHP));   // mov esi, [FNDHP]
    code.Bytes({0x8B, 0x1D}).Word(AddressOf(&FNDAP));   // mov ebx, [FNDAP]
    code.Bytes({0x8B, 0x15}).Word(AddressOf(&FNDClo));  // mov edx, [FNDClo]
    code.Bytes({0xA1}).Word(AddressOf(&FNDAcum));       // mov eax, [FNDAcum]
}

void ResetNativeState() {
    FNDCSP = 0;
    FNDCStart = 0;
    FNDJP = 0xFFFFFFFFu;
}

void ThrowFileNotFound(std::int32_t n) {
    throw KvExcepFileNotFound("No file %d", n);
}
void ThrowScanError(std::int32_t) {
    throw MvlScanError("Salto de linea en string");
}
void ThrowStandard(std::int32_t) {
    throw std::out_of_range("out of range");
}

// The exception object of a script exception node, and its type.
const KvException* ObjectOf(FNDCell node) {
    return reinterpret_cast<const KvException*>(std::uintptr_t(FNDWord(node)[1]));
}

void RegisterExceptionType(const char* name) {
    FNDInsertND(name, 0, 1, 0, FNDUnboundCell, 0, "ExtData:FNDDelString", "FNDNULL", "FNDNULL",
                "Node:FNDStdPrint");
}

TEST(Exceptions, NativeExceptionsReachTheScriptHandlerAsScriptExceptions) {
    TestScriptSystem system;
    Routines();
    KvRecordingBoxHandler boxes;
    std::ostringstream out;
    MvlStdOutput.rdbuf(out.rdbuf());
    RegisterExceptionType("System$CPPKvExcepFileNotFound");
    RegisterExceptionType("System$CPPKvException");
    RegisterExceptionType("System$CPPException");

    const auto throwing = [](GuestCode& code, std::uint32_t native) {
        EnterNativeState(code);
        code.Push(25);
        code.Call(native);
        code.AddEsp(12).Ret();
    };
    struct Case {
        std::uint32_t native;
        const char* type;
        const char* message;
        const std::type_info& copied;
        const char* printed;  // what Find reports
    } cases[] = {
        {MvlNativeEntry("ThrowFileNotFound", &ThrowFileNotFound), "System$CPPKvExcepFileNotFound",
         "No file 25", typeid(KvExcepFileNotFound), ""},
        // The dump lacks the type of KvExcepSyntaxError: the next base class with a type.
        {MvlNativeEntry("ThrowScanError", &ThrowScanError), "System$CPPKvException",
         "Salto de linea en string", typeid(KvException),
         "MvlCPPToMvlExceptionTranslation::Find no ha encontrado el descriptor "
         "System$CPPKvExcepSyntaxError\n"},
        {MvlNativeEntry("ThrowStandard", &ThrowStandard), "System$CPPException", "",
         typeid(std::exception), ""},
    };
    for (const Case& c : cases) {
        GuestCode code;
        const std::uint32_t body = code.Here();
        throwing(code, c.native);
        code.Done();
        out.str("");
        EXPECT_EQ(RunScript(body), 1u) << c.type;
        ResetNativeState();
        EXPECT_EQ(Words().ran, 1u) << c.type;
        const FNDCell node = FNDAcum;
        ASSERT_TRUE(FNDSafeRefP(node)) << c.type;
        EXPECT_EQ(FNDWord(node)[0], FNDGetDescriptor(c.type)->Tag()) << c.type;
        const auto* object = reinterpret_cast<const std::exception*>(ObjectOf(node));
        EXPECT_EQ(typeid(*object), c.copied) << c.type;
        if (*c.message != 0) {
            char* what = CPPKvExceptionWhat(ObjectOf(node));
            EXPECT_STREQ(what, c.message);
            KvFree(what);
        }
        EXPECT_EQ(out.str(), c.printed) << c.type;
    }
    // Once the dump has the type, KvExcepSyntaxError is translated as itself.
    RegisterExceptionType("System$CPPKvExcepSyntaxError");
    GuestCode code;
    const std::uint32_t body = code.Here();
    throwing(code, cases[1].native);
    code.Done();
    RunScript(body);
    ResetNativeState();
    EXPECT_EQ(FNDWord(FNDAcum)[0], FNDGetDescriptor("System$CPPKvExcepSyntaxError")->Tag());
    EXPECT_TRUE(boxes.Boxes().empty());
    MvlStdOutput.rdbuf(nullptr);
}

TEST(Exceptions, DivisionByZeroInCompiledCodeAndUnderANative) {
    TestScriptSystem system;
    Routines();
    RegisterExceptionType("System$CPPKvException");
    KvRecordingBoxHandler boxes;

    // In compiled code itself: the register box, the name's box, MvlThrowMvlExceptions with
    // the node in EAX, whose message is the bare name.
    GuestCode code;
    const std::uint32_t plain = code.Here();
    LoadMachineRegisters(code);
    code.Bytes({0x31, 0xC9, 0xF7, 0xF1}).Ret();  // xor ecx, ecx; div ecx
    const std::uint32_t underNative = code.Here();
    EnterNativeState(code);
    code.Bytes({0x31, 0xC9, 0xF7, 0xF1}).AddEsp(8).Ret();
    code.Done();

    EXPECT_EQ(RunScript(plain), 1u);
    EXPECT_EQ(Words().ran, 2u);
    EXPECT_EQ(Words().node, FNDAcum);
    EXPECT_STREQ(ObjectOf(FNDAcum)->what(), "EXCEPTION_INT_DIVIDE_BY_ZERO");
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text.rfind("eax= ", 0), 0u) << shown[0].text;
    EXPECT_NE(shown[0].text.find(" eip= "), std::string::npos);
    EXPECT_EQ(shown[1].text, "EXCEPTION_INT_DIVIDE_BY_ZERO");

    // With FNDCSP set: a system exception through MvlThrowCPPExceptions, no box.
    boxes.Clear();
    EXPECT_EQ(RunScript(underNative), 1u);
    ResetNativeState();
    EXPECT_EQ(Words().ran, 1u);
    EXPECT_STREQ(ObjectOf(FNDAcum)->what(), "System Exception: EXCEPTION_INT_DIVIDE_BY_ZERO");
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(Exceptions, WithoutAWaitingScriptHandlerTheExceptionLeavesTheRun) {
    TestScriptSystem system;
    Routines();
    GuestCode code;
    const std::uint32_t body = code.Here();
    code.Bytes({0x89, 0x25}).Word(AddressOf(&FNDCSP));  // FNDCSP set, FNDJP as FNDInit left it
    code.Push(3).Call(MvlNativeEntry("ThrowFileNotFound", &ThrowFileNotFound));
    code.AddEsp(4).Ret();
    code.Done();
    try {
        RunScript(body);
        ADD_FAILURE() << "no exception";
    } catch (const KvExcepFileNotFound& e) {
        EXPECT_STREQ(e.what(), "No file 3");
    }
    ResetNativeState();
    EXPECT_EQ(Words().ran, 0u);
}

// A native that runs script code again: the inner run has no handler of its own.
std::uint32_t g_InnerBody = 0;
void RunInner(std::int32_t) {
    MvlTheEngine().Call(g_InnerBody);
}

TEST(Exceptions, AHandlerOfAnOuterRunIsReachedThroughTheHostFrames) {
    TestScriptSystem system;
    Routines();
    GuestCode code;
    g_InnerBody = code.Here();
    code.Push(7).Call(MvlNativeEntry("ThrowFileNotFound", &ThrowFileNotFound));
    code.AddEsp(4).Ret();
    const std::uint32_t outer = code.Here();
    EnterNativeState(code);
    code.Push(0).Call(MvlNativeEntry("RunInner", &RunInner));
    code.AddEsp(12).Ret();
    code.Done();
    RegisterExceptionType("System$CPPKvExcepFileNotFound");
    EXPECT_EQ(RunScript(outer), 1u);
    ResetNativeState();
    EXPECT_EQ(Words().ran, 1u);
    EXPECT_STREQ(ObjectOf(FNDAcum)->what(), "No file 7");
    EXPECT_EQ(MvlTheEngine().Depth(), 0);
}

TEST(Exceptions, CtrlBreakStopsScriptCodeOnly) {
    TestScriptSystem system;
    Routines();
    KvRecordingBoxHandler boxes;
    MvlWaitingToStop = 0;
    // No interpreter with a console: nothing to stop.
    EXPECT_EQ(MvlCtrlBreak(), 0);
    EXPECT_EQ(boxes.Boxes().back().text, "CTRLBreak no puede suspender el thread");
    MvlWaitingToStop = 0;
    boxes.Clear();

    MvlEngine& engine = MvlTheEngine();
    detail::SetInterpreterEngine(&engine);
    GuestCode code;
    const std::uint32_t returning = code.Here();
    code.Ret();
    const std::uint32_t forever = code.Here();
    code.Bytes({0xEB, 0xFE});  // jmp $
    const std::uint32_t untilStopped = code.Here();
    code.Bytes({0x83, 0x3D}).Word(AddressOf(&Words().stop)).Bytes({0x00});  // cmp [stop], 0
    code.Bytes({0x74, 0xF7});                                               // je back
    code.MovEax(5).Ret();
    code.Done();

    EXPECT_EQ(RunScript(returning), 0u);  // the frame is known

    // A routine the host runs (a type function, say) is not redirected: the request waits.
    Words().stop = 0;
    Words().ran = 0;
    std::thread host([&] {
        EXPECT_EQ(MvlCtrlBreak(), 1);
        __atomic_store_n(&Words().stop, 1, __ATOMIC_RELEASE);
    });
    EXPECT_EQ(engine.Call(untilStopped), 5u);
    host.join();
    EXPECT_EQ(Words().ran, 0u);

    // Script code takes it, here at the entry routine's first instruction: FNDCTRLBreak goes
    // back to the frame of the last run at that depth.
    EXPECT_EQ(RunScript(returning), 1u);
    EXPECT_EQ(Words().ran, 3u);
    EXPECT_EQ(MvlWaitingToStop, 1u);  // this break handler leaves it set

    // A second request before the script cleared the flag.
    std::thread again([&] { EXPECT_EQ(MvlCtrlBreak(), 1); });
    again.join();
    EXPECT_EQ(boxes.Boxes().back().text, "CTRL-Break Waiting to stop Morvel execution");

    // From another thread while the loop runs.
    MvlWaitingToStop = 0;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(MvlCtrlBreak(), 1);
    });
    EXPECT_EQ(RunScript(forever), 1u);
    stopper.join();
    EXPECT_EQ(Words().ran, 3u);
    MvlWaitingToStop = 0;
    detail::SetInterpreterEngine(nullptr);
}

TEST(Exceptions, ClosuresRunFromNativeCode) {
    TestScriptSystem system;
    Routines();
    KvRecordingBoxHandler boxes;
    // The C interface closure answers a node whose word 2 is a function built for the name.
    GuestCode code;
    const std::uint32_t function = code.Here();
    code.Bytes({0x8B, 0x44, 0x24, 0x04});                         // mov eax, [esp+4]
    code.Bytes({0xA3}).Word(AddressOf(&Words().argument)).Ret();  // mov [argument], eax
    FNDCell& answer = Words().answer;
    FNDAlloc(&answer, 3);
    FNDWord(answer)[0] = FNDTags.Vector;
    FNDWord(answer)[1] = FNDFixnum(1);
    FNDWord(answer)[2] = function;
    FNDHeapProtect(&answer);
    const std::uint32_t closureCode = code.Here();
    code.Bytes({0xA1}).Word(AddressOf(&answer));         // mov eax, [answer]
    code.Bytes({0xA3}).Word(AddressOf(&FNDAcum)).Ret();  // mov [FNDAcum], eax
    code.Done();
    Shared& w = Words();
    w.block[2] = closureCode;
    MvlCInterfaceClosure = AddressOf(w.block);
    detail::InstallExceptionDispatch(MvlTheEngine());

    const std::uint32_t stack = FNDAP;
    EXPECT_EQ(MvlFun("Pru", "int", "long"), reinterpret_cast<void*>(std::uintptr_t(function)));
    EXPECT_EQ(FNDNArgs, FNDFixnum(3));
    EXPECT_EQ(FNDAP, stack + 8);
    EXPECT_STREQ(reinterpret_cast<const char*>(std::uintptr_t(FNDWord(FNDWord(stack + 4)[0])[1])),
                 "long");
    EXPECT_STREQ(reinterpret_cast<const char*>(std::uintptr_t(FNDWord(FNDWord(stack + 8)[0])[1])),
                 "int");
    FNDAP = stack;

    ::Test();
    EXPECT_EQ(w.argument, 25u);
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "Obtener interfaz");
    char address[32];
    std::snprintf(address, sizeof address, "Dirección: %x", function);
    EXPECT_EQ(shown[1].text, address);
    EXPECT_EQ(shown[2].text, "Ok");
    FNDAP = stack;

    // A script exception that escapes the closure: the box, and the accumulator answered.
    boxes.Clear();
    GuestCode throwing;
    const std::uint32_t body = throwing.Here();
    EnterNativeState(throwing);
    throwing.Push(1).Call(MvlNativeEntry("ThrowFileNotFound", &ThrowFileNotFound));
    throwing.Ret();
    throwing.Done();
    w.block[2] = body;
    RegisterExceptionType("System$CPPKvExcepFileNotFound");
    const FNDCell result = MvlRunClosure(AddressOf(w.block));
    ResetNativeState();
    EXPECT_EQ(result, FNDAcum);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Salida de Morvel por excepción Morvel");
    FNDHeapDeprotect(&answer);
    MvlCInterfaceClosure = 0;
}

}  // namespace
