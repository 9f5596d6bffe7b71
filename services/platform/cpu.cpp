#include "services/platform/cpu.h"

#include <atomic>

namespace detail {
namespace {

bool ProcessorHasWideVectors() {
#if defined(__x86_64__)
    static const bool wide = CpuLevel3P();
    return wide;
#else
    return false;
#endif
}

std::atomic<bool> baselineForced{false};

}  // namespace

bool WideVectorsP() {
    return ProcessorHasWideVectors() && !baselineForced.load(std::memory_order_relaxed);
}

void UseWideVectors(bool use) {
    baselineForced.store(!use, std::memory_order_relaxed);
}

}  // namespace detail
