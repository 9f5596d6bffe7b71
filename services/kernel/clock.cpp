#include "services/kernel/clock.h"

#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <ctime>

#include "services/kernel/exception.h"

namespace detail {
namespace {

// A linear congruential generator giving 15-bit values, shared by every caller in the
// process; the state advances atomically, so threads never repeat each other's values.
std::atomic<std::uint32_t> randomState{1};

int NextRandom() {
    std::uint32_t state = randomState.load(std::memory_order_relaxed);
    std::uint32_t next;
    do {
        next = state * 214013u + 2531011u;
    } while (!randomState.compare_exchange_weak(state, next, std::memory_order_relaxed));
    return static_cast<int>((next >> 16) & 0x7FFF);
}

}  // namespace
}  // namespace detail

double KvClock() {
    timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) == 0) {
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    }
    return static_cast<double>(std::clock() * 1000 / CLOCKS_PER_SEC) / 1000.0;
}

void KvSRand(double seed) {
    // Out-of-range seeds wrap to their low 32 bits instead of being undefined.
    const double scaled = std::trunc(seed * 32767.0);
    std::int64_t whole = 0;
    if (std::isfinite(scaled)) {
        whole = std::fabs(scaled) < 9.2e18
                    ? static_cast<std::int64_t>(scaled)
                    : static_cast<std::int64_t>(std::fmod(scaled, 4294967296.0));
    }
    KvSRandInt(static_cast<int>(static_cast<std::uint32_t>(whole)));
}

double KvRand() {
    return detail::NextRandom() / 32767.0;
}

void KvSRandInt(int seed) {
    detail::randomState.store(static_cast<std::uint32_t>(seed), std::memory_order_relaxed);
}

int KvRandInt(int n) {
    if (n < 0) {
        KvVerifyFun("n >= 0", __FILE__, __LINE__, "KvRandInt: negative range");
        return 0;
    }
    return static_cast<int>(detail::NextRandom() % (static_cast<std::int64_t>(n) + 1));
}
