// The window sums' inner loops, shared by the neighbourhood sums and their masked forms:
// direct sums over lists of offsets, and sliding sums along a run. Included by the _impl.h
// files of the family only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "imaging/core/convert.h"
#include "imaging/core/displacement.h"
#include "imaging/core/task_pattern.h"
#include "services/platform/cpu.h"

namespace detail {

// The image's region shrunk by the element's region box.
inline QelRoDRef ShrunkByElement(const QelRoDRef& region, const QelImage<QelBool>& element) {
    const QelRect m = element.GetRoD().Rect();
    const auto neg = [](int v) { return static_cast<int>(0u - static_cast<std::uint32_t>(v)); };
    return QelRoDDisplaceSides(region, neg(m.BeginX), neg(m.BeginY), neg(m.BeginZ), neg(m.BeginT),
                               neg(m.EndX), neg(m.EndY), neg(m.EndZ), neg(m.EndT));
}

// Long sums are carried in unsigned 32 bits, where wrapping is defined.
template <class R>
using WindowAcc = std::conditional_t<std::is_same_v<R, QelLong>, std::uint32_t, R>;

// One pixel (read as stored) as a term: integers widened by their own signedness. Squares: the
// pixel's square instead, formed as the point-wise square into double forms it (floating sums
// only), so a sum of squares needs no image of squares.
template <class R, bool Squares = false, class S>
WindowAcc<R> WindowTerm(S v) {
    static_assert(!Squares || std::is_floating_point_v<R>);
    if constexpr (Squares)
        return static_cast<R>(v) * static_cast<R>(v);
    else if constexpr (std::is_same_v<R, QelLong>)
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    else
        return v;
}

// Running sums of long pixels are exact whatever their length; floating ones are summed
// directly again every so many pixels (rows), keeping a direct sum's accuracy.
template <class R>
inline constexpr std::ptrdiff_t WindowRestart = std::is_same_v<R, QelLong>
                                                    ? std::numeric_limits<std::ptrdiff_t>::max()
                                                    : 32;

// Pixels per block of the accumulator row.
inline constexpr std::ptrdiff_t WindowBlock = 256;

// Offsets of one window, counted in elements of the input's raster: those added and those
// subtracted.
struct WindowOffsets {
    const std::int64_t* plus = nullptr;
    std::ptrdiff_t nplus = 0;
    const std::int64_t* minus = nullptr;
    std::ptrdiff_t nminus = 0;

    std::ptrdiff_t Size() const { return nplus + nminus; }
};

// The three lists of one mask channel against the input's raster: every true pixel, those
// entering a window moved one pixel right (from the new position) and those leaving it (from
// the old one).
struct MaskLists {
    QelDisplacementArray full, enter, leave;

    void Build(const QelRaster& target, const QelImage<QelBool>& channel) {
        full.FromNonZeroPixels(target, channel);
        enter.FromNonZeroPixelsL2RIn(target, channel);
        leave.FromNonZeroPixelsL2ROut(target, channel);
    }
    // Sliding pays when the window is more than twice as long as what enters it.
    bool SlideP() const { return full.GetLength() > 2 * enter.GetLength(); }
};

inline WindowOffsets Offsets(const QelDisplacementArray& plus) {
    return {plus.GetStart(), static_cast<std::ptrdiff_t>(plus.GetLength())};
}
inline WindowOffsets Offsets(const QelDisplacementArray& plus, const QelDisplacementArray& minus) {
    return {plus.GetStart(), static_cast<std::ptrdiff_t>(plus.GetLength()), minus.GetStart(),
            static_cast<std::ptrdiff_t>(minus.GetLength())};
}

// The window's sum at one pixel: from zero, the added offsets in order, then the subtracted.
template <class R, class S>
WindowAcc<R> WindowSumAt(const S* p, const WindowOffsets& w) {
    WindowAcc<R> s{};
    for (std::ptrdiff_t j = 0; j < w.nplus; ++j) s += WindowTerm<R>(p[w.plus[j]]);
    for (std::ptrdiff_t j = 0; j < w.nminus; ++j) s -= WindowTerm<R>(p[w.minus[j]]);
    return s;
}

// acc[i] (+|-)= the term at base + offset + i, for every offset of a list: the list outside,
// the run inside, so the loop over i vectorises.
template <class R, bool Squares = false, class S>
KV_VECTOR_BODY inline void AddOffsets(WindowAcc<R>* __restrict acc, const S* base, std::ptrdiff_t m,
                                      const std::int64_t* offsets, std::ptrdiff_t count,
                                      bool subtract) {
    for (std::ptrdiff_t j = 0; j < count; ++j) {
        const S* __restrict p = base + offsets[j];
        if (subtract)
            for (std::ptrdiff_t i = 0; i < m; ++i) acc[i] -= WindowTerm<R, Squares>(p[i]);
        else
            for (std::ptrdiff_t i = 0; i < m; ++i) acc[i] += WindowTerm<R, Squares>(p[i]);
    }
}

// Double moves with the accumulators in registers: blocks of Q vectors V of pixels, each lane
// its pixel's move from zero (terms entering added, subtracted parts subtracted, in list order,
// then those leaving with the opposite signs), as AddOffsets forms them; p is the input pixel
// at the first pixel. Returns the pixels done (whole blocks).
template <class V, int Q, bool Squares, bool Subtract>
KV_VECTOR_BODY inline void AddMoveTerms(V* a, const double* base, const std::int64_t* offsets,
                                        std::ptrdiff_t count) {
    constexpr int L = sizeof(V) / sizeof(double);
    for (std::ptrdiff_t j = 0; j < count; ++j) {
        const double* s = base + offsets[j];
        for (int q = 0; q < Q; ++q) {
            V v;
            __builtin_memcpy(&v, s + q * L, sizeof v);
            if constexpr (Squares) v = v * v;
            if constexpr (Subtract)
                a[q] -= v;
            else
                a[q] += v;
        }
    }
}
template <class V, int Q, bool Squares>
KV_VECTOR_BODY inline std::ptrdiff_t DoubleMoveBlocks(double* __restrict d, const double* p,
                                                      std::ptrdiff_t m, const WindowOffsets& enter,
                                                      const WindowOffsets& leave) {
    constexpr int L = sizeof(V) / sizeof(double);
    std::ptrdiff_t i = 0;
    for (; i + Q * L <= m; i += Q * L) {
        V a[Q];
        for (int q = 0; q < Q; ++q) a[q] = V{};
        AddMoveTerms<V, Q, Squares, false>(a, p + i, enter.plus, enter.nplus);
        AddMoveTerms<V, Q, Squares, true>(a, p + i, enter.minus, enter.nminus);
        AddMoveTerms<V, Q, Squares, true>(a, p + i - 1, leave.plus, leave.nplus);
        AddMoveTerms<V, Q, Squares, false>(a, p + i - 1, leave.minus, leave.nminus);
        for (int q = 0; q < Q; ++q) __builtin_memcpy(d + i + q * L, &a[q], sizeof(V));
    }
    return i;
}
using DoubleVector2 = double __attribute__((vector_size(16)));
using DoubleVector4 = double __attribute__((vector_size(32)));
using DoubleVector8 = double __attribute__((vector_size(64)));
// With AVX-512: 128 pixels in sixteen registers.
template <bool Squares>
[[gnu::target("arch=x86-64-v4,no-fma"), gnu::noinline]] std::ptrdiff_t DoubleMoveBlocks128(
    double* __restrict d, const double* p, std::ptrdiff_t m, const WindowOffsets& enter,
    const WindowOffsets& leave) {
    return DoubleMoveBlocks<DoubleVector8, 16, Squares>(d, p, m, enter, leave);
}
// The direct sums at eight pixels Stride apart from p, with AVX-512: a lane each, its terms
// gathered in list order (added, then the subtracted part), as the scalar sums form them.
template <bool Squares, std::ptrdiff_t Stride>
[[gnu::target("arch=x86-64-v4,no-fma"), gnu::noinline]] void DoubleDirectSums8(
    double* sums, const double* p, const WindowOffsets& full) {
    const __m512i at = _mm512_setr_epi64(0, Stride, 2 * Stride, 3 * Stride, 4 * Stride, 5 * Stride,
                                         6 * Stride, 7 * Stride);
    __m512d a = _mm512_setzero_pd();
    for (std::ptrdiff_t j = 0; j < full.nplus; ++j) {
        __m512d v = _mm512_mask_i64gather_pd(_mm512_setzero_pd(), 0xFF, at, p + full.plus[j], 8);
        if constexpr (Squares) v = _mm512_mul_pd(v, v);
        a = _mm512_add_pd(a, v);
    }
    for (std::ptrdiff_t j = 0; j < full.nminus; ++j) {
        __m512d v = _mm512_mask_i64gather_pd(_mm512_setzero_pd(), 0xFF, at, p + full.minus[j], 8);
        if constexpr (Squares) v = _mm512_mul_pd(v, v);
        a = _mm512_sub_pd(a, v);
    }
    _mm512_storeu_pd(sums, a);
}

// The widest form the processor and the build in use have (wide: the AVX2 build).
template <bool Squares>
KV_VECTOR_BODY inline std::ptrdiff_t DoubleMoves(double* __restrict d, const double* p,
                                                 std::ptrdiff_t m, const WindowOffsets& enter,
                                                 const WindowOffsets& leave) {
    if (!WideVectorsP()) return DoubleMoveBlocks<DoubleVector2, 8, Squares>(d, p, m, enter, leave);
    if (HasAvx512()) return DoubleMoveBlocks128<Squares>(d, p, m, enter, leave);
    return DoubleMoveBlocks<DoubleVector4, 8, Squares>(d, p, m, enter, leave);
}

// Direct sums at the n pixels of a run; in is the input pixel at the run's first pixel.
template <class R, bool Squares = false, class S>
void DirectWindowRun(R* __restrict out, const S* in, std::ptrdiff_t n, const WindowOffsets& w) {
    RunVectorLoop([&]() KV_VECTOR_BODY {
        WindowAcc<R> acc[WindowBlock];
        for (std::ptrdiff_t k0 = 0; k0 < n; k0 += WindowBlock) {
            const std::ptrdiff_t m = std::min(WindowBlock, n - k0);
            std::fill(acc, acc + m, WindowAcc<R>{});
            AddOffsets<R, Squares>(acc, in + k0, m, w.plus, w.nplus, false);
            AddOffsets<R, Squares>(acc, in + k0, m, w.minus, w.nminus, true);
            for (std::ptrdiff_t i = 0; i < m; ++i) out[k0 + i] = static_cast<R>(acc[i]);
        }
    });
}

// Sliding sums along a run: a direct sum at the run's first pixel, then each pixel's sum is the
// previous one plus what enters (offsets from the new pixel) minus what leaves (offsets from the
// previous pixel); the added and subtracted parts of the window enter and leave with opposite
// signs. Floating sums start again from a direct sum every WindowRestart pixels, counted from
// the region's first pixel: phase says how far the run's first pixel lies from the region's
// first, and a run that starts between restarts slides from the restart before it (pixels that
// are computed and not stored), so a pixel's value does not depend on where a part begins.
//
// Blocks of pixels: first every pixel's move (what enters minus what leaves) and the direct sums
// of the block's restart pixels, each with the list outside and the pixels inside (vectors, and
// independent sums for the restarts), then the running sum through the block. Each pixel's terms
// and their order are those of one pixel at a time.
template <class R, bool Squares = false, class S>
void SlidingWindowRun(R* __restrict out, const S* in, std::ptrdiff_t n, const WindowOffsets& full,
                      const WindowOffsets& enter, const WindowOffsets& leave,
                      std::ptrdiff_t phase) {
    using Acc = WindowAcc<R>;
    constexpr std::ptrdiff_t Restart = WindowRestart<R>;
    constexpr std::ptrdiff_t MaxRestarts = WindowBlock / std::min(Restart, WindowBlock) + 1;
    const std::ptrdiff_t first =
        Restart == std::numeric_limits<std::ptrdiff_t>::max() ? 0 : -(phase % Restart);
    RunVectorLoop([&]() KV_VECTOR_BODY {
        Acc d[WindowBlock];
        Acc starts[MaxRestarts];
        std::ptrdiff_t at[MaxRestarts];
        Acc s{};
        for (std::ptrdiff_t b = first; b < n; b += WindowBlock) {
            const std::ptrdiff_t m = std::min(WindowBlock, n - b);
            // The restart pixels of the block, and their direct sums.
            std::ptrdiff_t restarts = 0;
            const std::ptrdiff_t since = (b - first) % Restart;
            for (std::ptrdiff_t i = since == 0 ? 0 : Restart - since; i < m; i += Restart) {
                at[restarts++] = i;
                if (m - i <= Restart) break;
            }
            // Those summed one lane each (eight double sums at once with AVX-512) and the rest.
            std::ptrdiff_t scalar = restarts;
            if constexpr (std::is_same_v<R, QelReal> && std::is_same_v<S, QelReal> &&
                          MaxRestarts > 8) {
                if (restarts == 8 && since == 0 && WideVectorsP() && HasAvx512()) {
                    DoubleDirectSums8<Squares, Restart>(starts, in + b, full);
                    scalar = 0;
                }
            }
            std::fill(starts, starts + scalar, Acc{});
            for (std::ptrdiff_t j = 0; j < full.nplus; ++j)
                for (std::ptrdiff_t k = 0; k < scalar; ++k)
                    starts[k] += WindowTerm<R, Squares>(in[b + at[k] + full.plus[j]]);
            for (std::ptrdiff_t j = 0; j < full.nminus; ++j)
                for (std::ptrdiff_t k = 0; k < scalar; ++k)
                    starts[k] -= WindowTerm<R, Squares>(in[b + at[k] + full.minus[j]]);
            // The moves, but at the run's first pixel, whose previous pixel is not read.
            const std::ptrdiff_t lo = b == first ? 1 : 0;
            if (m > lo) {
                std::ptrdiff_t done = lo;
                if constexpr (std::is_same_v<R, QelReal> && std::is_same_v<S, QelReal>)
                    done += DoubleMoves<Squares>(d + lo, in + b + lo, m - lo, enter, leave);
                Acc* dd = d + done;
                const S* p = in + b + done;
                std::fill(dd, d + m, Acc{});
                AddOffsets<R, Squares>(dd, p, m - done, enter.plus, enter.nplus, false);
                AddOffsets<R, Squares>(dd, p, m - done, enter.minus, enter.nminus, true);
                AddOffsets<R, Squares>(dd, p - 1, m - done, leave.plus, leave.nplus, true);
                AddOffsets<R, Squares>(dd, p - 1, m - done, leave.minus, leave.nminus, false);
            }
            // The running sums: each restart's stretch from its direct sum, plus the moves
            // after it. Where restarts divide blocks, every block starts on one, and its
            // stretches, independent of each other, run side by side.
            if constexpr (WindowBlock % Restart == 0) {
                constexpr std::ptrdiff_t K = WindowBlock / Restart;
                Acc t[K];
                for (std::ptrdiff_t k = 0; k < restarts; ++k) {
                    t[k] = starts[k];
                    if (b + at[k] >= 0) out[b + at[k]] = static_cast<R>(t[k]);
                }
                if (m == WindowBlock && b >= 0) {
                    for (std::ptrdiff_t q = 1; q < Restart; ++q)
                        for (std::ptrdiff_t k = 0; k < K; ++k) {
                            t[k] += d[k * Restart + q];
                            out[b + k * Restart + q] = static_cast<R>(t[k]);
                        }
                } else {
                    for (std::ptrdiff_t q = 1; q < Restart; ++q)
                        for (std::ptrdiff_t k = 0; k < restarts; ++k) {
                            const std::ptrdiff_t i = k * Restart + q;
                            if (i >= m) continue;
                            t[k] += d[i];
                            if (b + i >= 0) out[b + i] = static_cast<R>(t[k]);
                        }
                }
                continue;
            }
            std::ptrdiff_t i = 0;
            for (std::ptrdiff_t k = 0; k <= restarts; ++k) {
                for (const std::ptrdiff_t stop = k < restarts ? at[k] : m; i < stop; ++i) {
                    s += d[i];
                    if (b + i >= 0) out[b + i] = static_cast<R>(s);
                }
                if (k < restarts) {
                    s = starts[k];
                    if (b + i >= 0) out[b + i] = static_cast<R>(s);
                    ++i;
                }
            }
        }
    });
}

}  // namespace detail
