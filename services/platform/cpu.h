// Processor facilities that the portable language lacks: non-temporal stores, the spin-wait
// pause, and the one choice between the baseline build of a hot loop and those for wider vectors.
// On other processors they fall back to plain stores, a yield and the baseline build.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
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

// The builds a hot loop can take, narrowest first: the baseline x86-64 processor (16-byte
// vectors), the x86-64-v3 generation (AVX2, BMI1/2, 32-byte vectors) and the x86-64-v4
// generation (AVX-512 F, BW, CD, DQ, VL: 64-byte vectors).
enum class VectorBuild { Baseline, Wide, Widest };

// The widest build this processor runs, whatever CapVectorBuild says: for tests that skip a
// build the processor lacks.
VectorBuild ProcessorVectorBuild();

// The one choice of every family's fast path: the widest build the processor runs, capped by
// CapVectorBuild. Decided once from the processor; cheap enough to ask per call.
VectorBuild ChosenVectorBuild();
inline bool VectorBuildP(VectorBuild build) {
    return static_cast<int>(ChosenVectorBuild()) >= static_cast<int>(build);
}

// Tests and benchmarks: no family takes a build wider than cap; VectorBuild::Widest gives the
// choice back to the processor. One setting for the whole process.
void CapVectorBuild(VectorBuild cap);
VectorBuild VectorBuildCap();

// AVX-512 with byte permutes across a whole register (VBMI), as 64-byte table look-ups need: a
// feature within the widest build, asked only where that build is chosen.
bool HasAvx512Vbmi();

// Wider vectors for plain loops. RunVectorLoop(body) runs body compiled for the x86-64-v3
// generation when the chosen build is at least VectorBuild::Wide, else the baseline build.
// Write body as a lambda marked KV_VECTOR_BODY, so that it is compiled into each build (the
// functions it calls inline take the build's instructions too); plain loops over runs that the
// compiler vectorises, the same source for both builds. Results are the same bit for bit: the
// compiler vectorises only what keeps each operation's result (no reassociation), and the wider
// build has no fused multiply-add, which g++ 12 puts into vectorised complex products even with
// contraction turned off. Kernels written with intrinsics live in their family's kernel units
// instead (compiled once per instruction set, see cmake/KvTargets.cmake).
#define KV_VECTOR_BODY __attribute__((always_inline))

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
    if (VectorBuildP(VectorBuild::Wide)) return RunWideVectorLoop(body);
#endif
    body();
}

// RunVectorLoop with a third build: body compiled for the x86-64-v4 generation (512-bit
// vectors, still no fused multiply-add) where the chosen build is VectorBuild::Widest. For
// loops that gain from the wider lanes enough to pay for a third copy of their code.
#if defined(__x86_64__)
template <class Body>
[[gnu::target("arch=x86-64-v4,no-fma,prefer-vector-width=512")]] [[gnu::noinline]] void
RunWidestVectorLoop(const Body& body) {
    body();
}
#endif

template <class Body>
inline void RunVectorLoopToWidest(const Body& body) {
#if defined(__x86_64__)
    if (VectorBuildP(VectorBuild::Widest)) return RunWidestVectorLoop(body);
#endif
    RunVectorLoop(body);
}

}  // namespace detail
