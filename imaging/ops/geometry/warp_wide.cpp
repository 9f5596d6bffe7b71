/*
 * Reports whether the AVX-512 nearest warps may run; only x86-64 builds ever can.
 */
#include "imaging/ops/geometry/warp_wide.h"

#include "services/platform/cpu.h"

namespace detail {

bool WarpAvx512P() {
#if defined(__x86_64__)
    return VectorBuildP(VectorBuild::Widest);
#else
    return false;
#endif
}

}  // namespace detail
