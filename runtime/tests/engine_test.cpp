/*
 * Tests MvlEngine running hand-assembled guest code. They cover natives reached through
 * MvlNativeEntry trampolines, results read from EAX, EDX:EAX or ST0 depending on the call used,
 * natives that re-enter guest code through MvlEngine::Current, and patched call displacements
 * taken after MvlCodeWritten. They also cover guest faults raised as MvlMachineFault, host
 * exceptions crossing nested runs, and breaks requested from another thread. Each test writes its
 * routines into a GuestCode block and calls Done before running them; several tests check that
 * Depth is 0 again afterwards.
 */
#include "runtime/engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "guest_code.h"
#include "runtime/native.h"
#include "services/kernel/memory.h"

namespace {

// Each argument lands in its own digits, so a swapped or lost word shows up in the result: Mix(-2,
// 3, 0.25) is -2000 + 3 + 0.25 = -1996.75.
double Mix(int a, unsigned b, double c) {
    return a * 1000.0 + b + c;
}
int ReturnSeven() {
    return 7;
}
int Eleven() {
    return 11;
}
long long Wide(long long x) {
    return x * 3;
}
bool Odd(int x) {
    return (x & 1) != 0;
}
void Fail(const char* text) {
    throw KvExcepNotFound("%s", text);
}
int* HostPointer() {
    static int onTheHostHeap;
    return &onTheHostHeap;
}

// Runs the guest routine at entry as a nested run on the engine already executing, with x as its
// only argument word, and doubles that run's EAX result.
int Twice(std::uint32_t entry, int x) {
    return int(MvlEngine::Current()->Call(entry, {std::uint32_t(x)})) * 2;
}

std::uint32_t Low(const void* p) {
    return GuestCode::Address(p);
}

TEST(Engine, GuestCallsNativeWithTwoWordsAndADouble) {
    MvlEngine engine;
    const std::uint32_t mix = MvlNativeEntry("Mix", &Mix);
    auto* out = static_cast<double*>(KvLowMAlloc(8));
    const double c = 0.25;
    std::uint32_t cw[2];
    // The double is split into two words and its high word is pushed first, so the low word ends
    // up at the lower stack address, ahead of it.
    std::memcpy(cw, &c, 8);

    GuestCode code;
    // Stores the native's ST0 result with FSTP and answers 7 in EAX.
    const std::uint32_t storing = code.Here();
    // Arguments are pushed right to left: the double's words, then b = 3, then a = -2; AddEsp(16)
    // pops all four words.
    code.Push(cw[1]).Push(cw[0]).Push(3).Push(std::uint32_t(-2));
    code.Call(mix);
    // 0xDD 0x1D followed by an absolute address is fstp qword [out], which pops ST0 into the
    // buffer; KvLowMAlloc gives an address that fits one word.
    code.AddEsp(16).Bytes({0xDD, 0x1D}).Word(Low(out)).MovEax(7).Ret();
    // Leaves the native's result in ST0 for its own caller.
    const std::uint32_t passing = code.Here();
    code.Push(cw[1]).Push(cw[0]).Push(5).Push(4);
    code.Call(mix);
    code.AddEsp(16).Ret();
    code.Done();

    EXPECT_EQ(engine.Call(storing), 7u);
    EXPECT_EQ(*out, -2000.0 + 3 + 0.25);
    // Ten rounds are more than the eight x87 registers, so a leftover ST0 entry from each run
    // would overflow the register stack.
    for (int round = 0; round < 10; ++round) {  // the x87 stack stays balanced
        EXPECT_EQ(engine.CallDouble(passing), 4005.25);
    }
    EXPECT_EQ(engine.Depth(), 0);
    KvFree(out);
}

TEST(Engine, ResultRegistersFollowTheSignature) {
    MvlEngine engine;
    // Wide(0x180000000) is 0x480000000, which needs EDX:EAX; the argument is given as low word
    // 0x80000000, then high word 1.
    EXPECT_EQ(engine.Call64(MvlNativeEntry("Wide", &Wide), {0x80000000u, 1}),
              std::uint64_t(0x180000000LL * 3));
    GuestCode code;
    const std::uint32_t odd = code.Here();
    // EAX starts as 0xFFFFFF00 and the test masks the answer with 0xFF, because only the low byte
    // of a bool result is checked.
    code.MovEax(0xFFFFFF00u).Push(3);
    code.Call(MvlNativeEntry("Odd", &Odd));
    code.AddEsp(4).Ret();
    code.Done();
    EXPECT_EQ(engine.Call(odd) & 0xFF, 1u);
    // A native's trampoline as entry runs the native without the emulator.
    EXPECT_EQ(engine.CallDouble(MvlNativeEntry("Mix", &Mix), {1, 2, 0, 0}), 1002.0);
}

TEST(Engine, NativeCallsBackIntoGuestCode) {
    MvlEngine engine;
    GuestCode code;
    // inner(x): clobbers ESI, answers x + 3.
    const std::uint32_t inner = code.Here();
    // These bytes are mov eax, [esp+4] and add eax, 3, which read x and add 3.
    code.MovEsi(5).Bytes({0x8B, 0x44, 0x24, 0x04, 0x83, 0xC0, 0x03}).Ret();
    // outer(): ESI := 100; EAX := Twice(inner, 20) + ESI.
    const std::uint32_t outer = code.Here();
    // Twice runs inner(20) nested. If inner's ESI = 5 leaked out, outer would answer 46 + 5 = 51
    // instead of 46 + 100 = 146.
    code.MovEsi(100).Push(20).Push(inner);
    code.Call(MvlNativeEntry("Twice", &Twice));
    code.AddEsp(8).Bytes({0x01, 0xF0}).Ret();  // add eax, esi
    code.Done();

    EXPECT_EQ(engine.Call(outer), (20u + 3) * 2 + 100);
    EXPECT_EQ(engine.Depth(), 0);
}

TEST(Engine, PatchedCallTargetIsTakenOnTheNextRun) {
    MvlEngine engine;
    GuestCode code;
    const std::uint32_t entry = code.Here();
    const std::uint32_t slot = code.Call(MvlNativeEntry("Seven", &ReturnSeven));
    code.Ret();
    code.Done();
    ASSERT_EQ(engine.Call(entry), 7u);

    const std::uint32_t eleven = MvlNativeEntry("Eleven", &Eleven);
    // A rel32 displacement counts from the end of its own 4 bytes, hence slot + 4, exactly as
    // GuestCode::Call computes it.
    const std::uint32_t displacement = eleven - (slot + 4);
    std::memcpy(reinterpret_cast<void*>(std::uintptr_t(slot)), &displacement, 4);
    // This makes the engine see the new displacement, so the next run reaches Eleven instead of
    // ReturnSeven.
    MvlCodeWritten(slot, 4);
    EXPECT_EQ(engine.Call(entry), 11u);
}

TEST(Engine, GuestFaultsBecomeMachineFaults) {
    MvlEngine engine;
    GuestCode code;
    const std::uint32_t divide = code.Here();
    // xor ecx, ecx zeroes the divisor before div ecx.
    code.Bytes({0x31, 0xC9}).MovEax(5);
    const std::uint32_t divideAt = code.Here();
    code.Bytes({0xF7, 0xF1}).Ret();  // div ecx
    const std::uint32_t read = code.Here();
    code.Bytes({0xA1}).Word(0x1000).Ret();  // mov eax, [0x1000]: below the arena
    const std::uint32_t invalid = code.Here();
    code.Bytes({0x0F, 0x0B});  // ud2
    code.Done();

    // The fault address is divideAt for the div and the routine's own first byte otherwise; the
    // data address is 0x1000 only for the read.
    struct Case {
        std::uint32_t entry, code, address, data;
    } cases[] = {
        {divide, 0xC0000094, divideAt, 0},
        {read, 0xC0000005, read, 0x1000},
        {invalid, 0xC000001D, invalid, 0},
    };
    for (const Case& c : cases) {
        try {
            engine.Call(c.entry);
            ADD_FAILURE() << "no fault at " << std::hex << c.entry;
        } catch (const MvlMachineFault& fault) {
            EXPECT_EQ(fault.Code(), c.code);
            EXPECT_EQ(fault.Address(), c.address);
            EXPECT_EQ(fault.DataAddress(), c.data);
        }
        EXPECT_EQ(engine.Depth(), 0);
    }
    // The same fault, caught as KvException, carries a message naming the exception and the
    // faulting address in eight hex digits.
    try {
        engine.Call(divide);
    } catch (const KvException& e) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "EXCEPTION_INT_DIVIDE_BY_ZERO at %08X", divideAt);
        EXPECT_STREQ(e.what(), expected);
    }
}

TEST(Engine, NativeExceptionStopsTheRunAndReachesTheHost) {
    MvlEngine engine;
    // The text is copied into low memory so that its address fits the one pushed word.
    static const char text[] = "nothing here";
    auto* message = static_cast<char*>(KvLowMAlloc(sizeof text));
    std::memcpy(message, text, sizeof text);
    GuestCode code;
    const std::uint32_t failing = code.Here();
    code.Push(Low(message));
    code.Call(MvlNativeEntry("Fail", &Fail));
    code.AddEsp(4).MovEax(1).Ret();
    // A nested run whose native throws: the exception crosses both runs.
    const std::uint32_t nesting = code.Here();
    // This calls Twice(failing, 0), so Fail throws inside a run nested within this one.
    code.Push(0).Push(failing);
    code.Call(MvlNativeEntry("Twice", &Twice));
    code.AddEsp(8).Ret();
    const std::uint32_t fine = code.Here();
    code.MovEax(42).Ret();
    code.Done();

    // After each throw, both runs must be unwound: Depth is 0, no engine is current, and a plain
    // routine still runs.
    for (std::uint32_t entry : {failing, nesting}) {
        try {
            engine.Call(entry);
            ADD_FAILURE() << "no exception";
        } catch (const KvExcepNotFound& e) {
            EXPECT_STREQ(e.what(), "nothing here");
        }
        EXPECT_EQ(engine.Depth(), 0);
        EXPECT_EQ(MvlEngine::Current(), nullptr);
        EXPECT_EQ(engine.Call(fine), 42u);  // the engine is usable again
    }
    KvFree(message);
}

TEST(Engine, NativeResultOutsideTheArenaIsRefused) {
    MvlEngine engine;
    GuestCode code;
    const std::uint32_t entry = code.Here();
    // HostPointer answers the address of a host static, which lies outside the guest arena, so the
    // engine refuses the result.
    code.Call(MvlNativeEntry("HostPointer", &HostPointer));
    code.Ret();
    code.Done();
    try {
        engine.Call(entry);
        ADD_FAILURE() << "no exception";
    } catch (const KvException& e) {
        EXPECT_STREQ(e.what(), "Native HostPointer returned an address outside the script machine");
    }
}

TEST(Engine, RunawayRecursionIsAStackOverflow) {
    // The guest stack is 64 KiB; each self-call pushes 4 bytes until it overflows, and the fault
    // is reported at the call itself.
    MvlEngine engine(64 * 1024);
    GuestCode code;
    const std::uint32_t entry = code.Here();
    code.Call(entry);
    code.Done();
    try {
        engine.Call(entry);
        ADD_FAILURE() << "no fault";
    } catch (const MvlMachineFault& fault) {
        EXPECT_EQ(fault.Code(), 0xC00000FDu);
        EXPECT_EQ(fault.Address(), entry);
    }
}

TEST(Engine, BreakFromAnotherThreadRedirectsTheGuest) {
    MvlEngine engine;
    GuestCode code;
    const std::uint32_t loop = code.Here();
    code.Bytes({0xEB, 0xFE});  // jmp $
    const std::uint32_t leave = code.Here();
    code.MovEax(99).Ret();
    code.Done();
    int breaks = 0;
    // The handler sees EIP still at the jmp $ and moves it to leave, which answers 99; the loop
    // never ends on its own.
    engine.breakHandler = [&](MvlEngine& e) {
        ++breaks;
        EXPECT_EQ(e.Reg(MvlReg::Eip), loop);
        e.SetReg(MvlReg::Eip, leave);
        return true;
    };
    std::thread stopper([&] { engine.RequestBreak(); });
    EXPECT_EQ(engine.Call(loop), 99u);
    stopper.join();
    EXPECT_EQ(breaks, 1);
}

TEST(Engine, SystemExceptionNames) {
    // Known codes map to their names; any other code gets the fixed text.
    EXPECT_STREQ(MvlSystemExceptionName(0xC0000005), "EXCEPTION_ACCESS_VIOLATION");
    EXPECT_STREQ(MvlSystemExceptionName(0xC00000FD), "EXCEPTION_STACK_OVERFLOW");
    EXPECT_STREQ(MvlSystemExceptionName(0x12345678), "UNKNOWN EXCEPTION");
}

}  // namespace
