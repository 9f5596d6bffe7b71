#include "imaging/ops/geometry/warp_wide.h"

#include <atomic>

#include "services/platform/cpu.h"

namespace detail {
namespace {

std::atomic<bool> avx512Refused{false};

}  // namespace

bool WarpAvx512P() {
#if defined(__x86_64__)
    return HasAvx512() && WideVectorsP() && !avx512Refused.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

void UseWarpAvx512(bool use) {
    avx512Refused.store(!use, std::memory_order_relaxed);
}

}  // namespace detail
