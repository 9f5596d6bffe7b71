// Processor facilities that the portable language lacks: non-temporal stores, the spin-wait
// pause, and the choice between the baseline build of a hot loop and one for wider vectors. On
// other processors they fall back to plain stores, a yield and the baseline build.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace detail {

// Non-temporal stores exist: StoreNonTemporal bypasses the caches.
#if defined(__x86_64__)
inline constexpr bool HasNonTemporalStores = true;
#else
inline constexpr bool HasNonTemporalStores = false;
#endif

// Writes eight bytes to an 8-aligned address past the caches. Such stores are weakly ordered:
// the writer calls NonTemporalFence before anyone reads what they wrote.
inline void StoreNonTemporal(void* p, std::uint64_t word) {
#if defined(__x86_64__)
    _mm_stream_si64(static_cast<long long*>(p), static_cast<long long>(word));
#else
    *static_cast<std::uint64_t*>(p) = word;
#endif
}

// Orders the non-temporal stores before it ahead of every later store.
inline void NonTemporalFence() {
#if defined(__x86_64__)
    _mm_sfence();
#endif
}

// One step of a spin wait: tells the processor that the thread is waiting for another.
inline void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

#if defined(__x86_64__)
inline bool HasAvx2() {
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2;
}

// The x86-64-v3 generation (AVX2, BMI1/2, FMA, ...). Clang before 16 knows no level names
// (the fuzz build uses Debian's clang 14): there the level's vector and bit features stand for
// it, as every processor that has them has the rest of the level too.
inline bool CpuLevel3P() {
    __builtin_cpu_init();
#if defined(__clang__)
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma");
#else
    return __builtin_cpu_supports("x86-64-v3") != 0;
#endif
}

// The x86-64-v4 generation (AVX-512 F, BW, CD, DQ, VL): 64-byte vectors.
inline bool HasAvx512() {
    static const bool v4 = [] {
        __builtin_cpu_init();
#if defined(__clang__)
        return CpuLevel3P() && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512cd") &&
               __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
#else
        return __builtin_cpu_supports("x86-64-v4") != 0;
#endif
    }();
    return v4;
}

// AVX-512 with byte permutes across a whole register (VBMI), as 64-byte table look-ups need.
inline bool HasAvx512Vbmi() {
    static const bool vbmi = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vbmi") != 0;
    }();
    return vbmi;
}
#endif

// Wider vectors. The library is built for the baseline x86-64 processor (16-byte vectors);
// processors of the AVX2 generation (x86-64-v3) run hot loops twice as wide. RunVectorLoop(body)
// runs body compiled for that generation when the processor has it, else the baseline build.
// Write body as a lambda marked KV_VECTOR_BODY, so that it is compiled into each build (the
// functions it calls inline take the build's instructions too); plain loops over runs that the
// compiler vectorises, the same source for both builds. Results are the same bit for bit: the
// compiler vectorises only what keeps each operation's result (no reassociation), and the wider
// build has no fused multiply-add, which g++ 12 puts into vectorised complex products even with
// contraction turned off.
#define KV_VECTOR_BODY __attribute__((always_inline))

// True when RunVectorLoop takes the wider build: decided once from the processor.
bool WideVectorsP();
// Tests: false makes RunVectorLoop take the baseline build; true gives the choice back to the
// processor.
void UseWideVectors(bool use);

#if defined(__x86_64__)
template <class Body>
[[gnu::target("arch=x86-64-v3,no-fma")]] [[gnu::noinline]] void RunWideVectorLoop(
    const Body& body) {
    body();
}
#endif

template <class Body>
inline void RunVectorLoop(const Body& body) {
#if defined(__x86_64__)
    if (WideVectorsP()) return RunWideVectorLoop(body);
#endif
    body();
}

}  // namespace detail
