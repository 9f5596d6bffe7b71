// The script machine's engine: guest instructions per second in a tight loop, and the cost of
// a guest call into a native.
#include <benchmark/benchmark.h>

#include <cstring>

#include "runtime/engine.h"
#include "runtime/native.h"
#include "services/kernel/memory.h"

namespace {

struct Code {
    unsigned char* bytes = static_cast<unsigned char*>(KvCodeAlloc(64));
    ~Code() { KvCodeFree(bytes); }
    std::uint32_t Entry() const { return std::uint32_t(reinterpret_cast<std::uintptr_t>(bytes)); }
};

// mov ecx, n; l: dec ecx; jnz l; ret
void BM_GuestLoop(benchmark::State& state) {
    MvlEngine engine;
    Code code;
    const std::uint32_t n = 10000000;
    const unsigned char loop[] = {0xB9, 0, 0, 0, 0, 0x49, 0x75, 0xFD, 0xC3};
    std::memcpy(code.bytes, loop, sizeof loop);
    std::memcpy(code.bytes + 1, &n, 4);
    MvlCodeWritten(code.Entry(), sizeof loop);
    for (auto _ : state) benchmark::DoNotOptimize(engine.Call(code.Entry()));
    state.counters["guest_insn_per_s"] = benchmark::Counter(
        double(2 * n + 2) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GuestLoop)->Unit(benchmark::kMillisecond);

int Increment(int x) {
    return x + 1;
}

// mov ecx, n; l: push ecx; call Increment; add esp, 4; dec ecx; jnz l; ret
void BM_GuestCallsNative(benchmark::State& state) {
    MvlEngine engine;
    Code code;
    const std::uint32_t n = 100000;
    unsigned char body[] = {0xB9, 0, 0,    0,    0,    0x51, 0xE8, 0,    0,
                            0,    0, 0x83, 0xC4, 0x04, 0x49, 0x75, 0xF4, 0xC3};
    std::memcpy(body + 1, &n, 4);
    const std::uint32_t target = MvlNativeEntry("Increment", &Increment);
    const std::uint32_t displacement = target - (code.Entry() + 11);
    std::memcpy(body + 7, &displacement, 4);
    std::memcpy(code.bytes, body, sizeof body);
    MvlCodeWritten(code.Entry(), sizeof body);
    for (auto _ : state) benchmark::DoNotOptimize(engine.Call(code.Entry()));
    state.counters["native_calls_per_s"] =
        benchmark::Counter(double(n) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GuestCallsNative)->Unit(benchmark::kMillisecond);

}  // namespace
