// The loops of the folded Gaussian passes (folded_passes.h), compiled once for every pixel type:
// the passes read rows of doubles whatever the input's type.
#include "imaging/ops/gaussian/folded_passes.h"

#include <cstdint>
#include <cstring>

namespace detail {
namespace {

// Few pairs (the common radii): each pixel's whole sum in one expression, so that nothing but
// the inputs and the result goes through memory. The terms and their order are the block form's.
template <int Sign, int Pairs, bool Centre>
KV_VECTOR_BODY inline void FixedRun(double* __restrict out, const FoldedRows& rows,
                                    const FoldedTaps& taps, std::ptrdiff_t n) {
    const double* const c = rows.centre;
    const double* b[Pairs > 0 ? Pairs : 1];
    const double* a[Pairs > 0 ? Pairs : 1];
    double w[Pairs > 0 ? Pairs : 1];
    for (int k = 0; k < Pairs; ++k)
        b[k] = rows.before[k], a[k] = rows.after[k], w[k] = taps.weight[k];
    const double wc = taps.centre;
    const auto pair = [&](int k, std::ptrdiff_t i) {
        return w[k] * (Sign > 0 ? b[k][i] + a[k][i] : b[k][i] - a[k][i]);
    };
    const auto sum = [&](std::ptrdiff_t i) {
        double s = Centre ? wc * c[i] : pair(0, i);
#pragma GCC unroll 8
        for (int k = Centre ? 0 : 1; k < Pairs; ++k) s += pair(k, i);
        return s;
    };
    for (std::ptrdiff_t i = 0; i < n; ++i) out[i] = sum(i);
}

// Any number of pairs, the m < Capacity pixels at the end of a row: sums kept while the pairs go
// by; the last pair's sums go straight to out.
template <int Sign, std::ptrdiff_t Capacity>
KV_VECTOR_BODY inline void FoldedBlock(double* __restrict out, const FoldedRows& rows,
                                       const FoldedTaps& taps, std::ptrdiff_t at,
                                       std::ptrdiff_t m) {
    const auto pair = [&](std::size_t k, std::ptrdiff_t i) {
        const double a = rows.before[k][at + i], b = rows.after[k][at + i];
        return taps.weight[k] * (Sign > 0 ? a + b : a - b);
    };
    const std::size_t pairs = taps.weight.size();
    double acc[Capacity];
    std::size_t k = 0;
    if (taps.centre != 0) {
        for (std::ptrdiff_t i = 0; i < m; ++i) acc[i] = taps.centre * rows.centre[at + i];
    } else {
        for (std::ptrdiff_t i = 0; i < m; ++i) acc[i] = pair(0, i);
        k = 1;
    }
    for (; k + 1 < pairs; ++k)
        for (std::ptrdiff_t i = 0; i < m; ++i) acc[i] += pair(k, i);
    for (std::ptrdiff_t i = 0; i < m; ++i) out[i] = acc[i] + pair(k, i);
}

// A whole block in explicit four-lane vectors, so that the compiler keeps the lanes across
// pixels (left to itself it may vectorise across the pairs instead, loading lane by lane).
// Each lane does its pixel's operations of FoldedBlock, in the same order.
using Lanes = double __attribute__((vector_size(32)));
// Lanes only travel between inlined helpers, never across a call boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

template <int Sign, std::ptrdiff_t Block>
KV_VECTOR_BODY inline void WholeBlock(double* __restrict out, const FoldedRows& rows,
                                      const FoldedTaps& taps, std::ptrdiff_t at) {
    constexpr int kVectors = static_cast<int>(Block / 4);
    // Inlined even without optimisation: a call would pass the lanes by the baseline's
    // convention to code that expects them in wide registers.
    const auto load = [&](const double* p, int j) KV_VECTOR_BODY {
        Lanes v;
        std::memcpy(&v, p + at + 4 * j, sizeof v);
        return v;
    };
    const auto pair = [&](std::size_t k, int j) KV_VECTOR_BODY {
        const Lanes a = load(rows.before[k], j), b = load(rows.after[k], j);
        return taps.weight[k] * (Sign > 0 ? a + b : a - b);
    };
    const std::size_t pairs = taps.weight.size();
    Lanes acc[kVectors];
    std::size_t k = 0;
    if (taps.centre != 0) {
        for (int j = 0; j < kVectors; ++j) acc[j] = taps.centre * load(rows.centre, j);
    } else {
        for (int j = 0; j < kVectors; ++j) acc[j] = pair(0, j);
        k = 1;
    }
    for (; k + 1 < pairs; ++k)
        for (int j = 0; j < kVectors; ++j) acc[j] += pair(k, j);
    for (int j = 0; j < kVectors; ++j) {
        const Lanes v = acc[j] + pair(k, j);
        std::memcpy(out + 4 * j, &v, sizeof v);
    }
}

template <int Sign, std::ptrdiff_t Block>
KV_VECTOR_BODY inline void BlockRun(double* out, const FoldedRows& rows, const FoldedTaps& taps,
                                    std::ptrdiff_t n) {
    std::ptrdiff_t at = 0;
    for (; at + Block <= n; at += Block) WholeBlock<Sign, Block>(out + at, rows, taps, at);
    if (at < n) FoldedBlock<Sign, Block>(out + at, rows, taps, at, n - at);
}

template <int Sign, std::ptrdiff_t Block>
KV_VECTOR_BODY inline void SignedRun(double* out, const FoldedRows& rows, const FoldedTaps& taps,
                                     std::ptrdiff_t n) {
    const bool centre = taps.centre != 0;
    switch (taps.weight.size()) {
        case 0:
            if (centre) return FixedRun<Sign, 0, true>(out, rows, taps, n);
            break;
        case 1:
            return centre ? FixedRun<Sign, 1, true>(out, rows, taps, n)
                          : FixedRun<Sign, 1, false>(out, rows, taps, n);
        case 2:
            return centre ? FixedRun<Sign, 2, true>(out, rows, taps, n)
                          : FixedRun<Sign, 2, false>(out, rows, taps, n);
        case 3:
            return centre ? FixedRun<Sign, 3, true>(out, rows, taps, n)
                          : FixedRun<Sign, 3, false>(out, rows, taps, n);
        case 4:
            return centre ? FixedRun<Sign, 4, true>(out, rows, taps, n)
                          : FixedRun<Sign, 4, false>(out, rows, taps, n);
    }
    BlockRun<Sign, Block>(out, rows, taps, n);
}

template <std::ptrdiff_t Block>
KV_VECTOR_BODY inline void AnyRun(double* out, const FoldedRows& rows, const FoldedTaps& taps,
                                  std::ptrdiff_t n) {
    if (taps.sign > 0)
        SignedRun<1, Block>(out, rows, taps, n);
    else
        SignedRun<-1, Block>(out, rows, taps, n);
}

}  // namespace

void FoldedPass(double* out, const FoldedRows& rows, const FoldedTaps& taps, std::ptrdiff_t n) {
#if defined(__x86_64__)
    if (VectorBuildP(VectorBuild::Wide))
        return RunWideVectorLoop([&]() KV_VECTOR_BODY { AnyRun<32>(out, rows, taps, n); });
#endif
    AnyRun<8>(out, rows, taps, n);
}

}  // namespace detail
