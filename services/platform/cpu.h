// Processor hints that the portable language lacks: non-temporal stores and the spin-wait pause.
// On other processors they fall back to plain stores and a yield.
#pragma once

#include <cstdint>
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

}  // namespace detail
