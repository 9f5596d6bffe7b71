/*
 * Sends each wide binning row to the AVX-512 or AVX2 kernel of the vector build that
 * ChosenVectorBuild reports, and keeps the size from which results are streamed past the caches.
 * Each entry returns the kernel's count of results written. Outside x86-64, or in any other build,
 * it returns 0 so that the caller's plain loop writes the whole run.
 */
#include "imaging/ops/geometry/binning_wide.h"

#include <atomic>
#include <cstdint>

#include "services/platform/cpu.h"

namespace detail {
namespace {

// 16 << 20 is 16,777,216 bytes, the 16 MiB default. It is atomic so that reads and writes from
// different threads do not race.
std::atomic<std::int64_t> streamBytes{std::int64_t{16} << 20};

}  // namespace

std::int64_t BinningStreamBytes() {
    // Relaxed: the value is read on its own and orders no other memory.
    return streamBytes.load(std::memory_order_relaxed);
}

void SetBinningStreamBytes(std::int64_t bytes) {
    streamBytes.store(bytes, std::memory_order_relaxed);
}

template <class T>
std::ptrdiff_t BinRowNxMWide(const T* p, std::ptrdiff_t line, T* q, std::ptrdiff_t count, int n,
                             int m, double r) {
#if defined(__x86_64__)
    switch (ChosenVectorBuild()) {
        case VectorBuild::Widest:
            return avx512::BinRowNxM(p, line, q, count, n, m, r);
        case VectorBuild::Wide:
            return avx2::BinRowNxM(p, line, q, count, n, m, r);
        default:
            break;
    }
#endif
    // Zero results written, so the caller's loop covers every result.
    return 0;
}

// Only float and double, the types the kernels are built for.
template std::ptrdiff_t BinRowNxMWide(const float*, std::ptrdiff_t, float*, std::ptrdiff_t, int,
                                      int, double);
template std::ptrdiff_t BinRowNxMWide(const double*, std::ptrdiff_t, double*, std::ptrdiff_t, int,
                                      int, double);

std::ptrdiff_t BinRowFloat2x2Wide(const float* p, std::ptrdiff_t line, float* q,
                                  std::ptrdiff_t count, bool stream) {
#if defined(__x86_64__)
    switch (ChosenVectorBuild()) {
        case VectorBuild::Widest:
            return avx512::BinRowFloat2x2(p, line, q, count, stream);
        case VectorBuild::Wide:
            return avx2::BinRowFloat2x2(p, line, q, count, stream);
        default:
            break;
    }
#endif
    return 0;
}

std::ptrdiff_t BinRowByte2x2Wide(const std::uint8_t* p, std::ptrdiff_t line, std::uint8_t* q,
                                 std::ptrdiff_t count) {
#if defined(__x86_64__)
    switch (ChosenVectorBuild()) {
        case VectorBuild::Widest:
            return avx512::BinRowByte2x2(p, line, q, count);
        case VectorBuild::Wide:
            return avx2::BinRowByte2x2(p, line, q, count);
        default:
            break;
    }
#endif
    return 0;
}

}  // namespace detail
