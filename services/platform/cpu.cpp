#include "services/platform/cpu.h"

#include <atomic>

namespace detail {
namespace {

#if defined(__x86_64__)
// Clang before 16 knows no level names (the fuzz build uses Debian's clang 14): there the
// level's vector and bit features stand for it, as every processor that has them has the rest
// of the level too.
bool HasLevel3() {
    __builtin_cpu_init();
#if defined(__clang__)
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma");
#else
    return __builtin_cpu_supports("x86-64-v3") != 0;
#endif
}

bool HasLevel4() {
    __builtin_cpu_init();
#if defined(__clang__)
    return HasLevel3() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl");
#else
    return __builtin_cpu_supports("x86-64-v4") != 0;
#endif
}
#endif

VectorBuild DetectVectorBuild() {
#if defined(__x86_64__)
    if (HasLevel4()) return VectorBuild::Widest;
    if (HasLevel3()) return VectorBuild::Wide;
#endif
    return VectorBuild::Baseline;
}

std::atomic<int> cap{static_cast<int>(VectorBuild::Widest)};

}  // namespace

VectorBuild ProcessorVectorBuild() {
    static const VectorBuild build = DetectVectorBuild();
    return build;
}

VectorBuild ChosenVectorBuild() {
    return static_cast<VectorBuild>(
        std::min(static_cast<int>(ProcessorVectorBuild()), cap.load(std::memory_order_relaxed)));
}

void CapVectorBuild(VectorBuild build) {
    cap.store(static_cast<int>(build), std::memory_order_relaxed);
}

VectorBuild VectorBuildCap() {
    return static_cast<VectorBuild>(cap.load(std::memory_order_relaxed));
}

bool HasAvx512Vbmi() {
#if defined(__x86_64__)
    static const bool vbmi = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vbmi") != 0;
    }();
    return vbmi;
#else
    return false;
#endif
}

}  // namespace detail
