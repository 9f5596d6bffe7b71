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
            std::fill(starts, starts + restarts, Acc{});
            for (std::ptrdiff_t j = 0; j < full.nplus; ++j)
                for (std::ptrdiff_t k = 0; k < restarts; ++k)
                    starts[k] += WindowTerm<R, Squares>(in[b + at[k] + full.plus[j]]);
            for (std::ptrdiff_t j = 0; j < full.nminus; ++j)
                for (std::ptrdiff_t k = 0; k < restarts; ++k)
                    starts[k] -= WindowTerm<R, Squares>(in[b + at[k] + full.minus[j]]);
            // The moves, but at the run's first pixel, whose previous pixel is not read.
            const std::ptrdiff_t lo = b == first ? 1 : 0;
            if (m > lo) {
                Acc* dd = d + lo;
                const S* p = in + b + lo;
                std::fill(dd, d + m, Acc{});
                AddOffsets<R, Squares>(dd, p, m - lo, enter.plus, enter.nplus, false);
                AddOffsets<R, Squares>(dd, p, m - lo, enter.minus, enter.nminus, true);
                AddOffsets<R, Squares>(dd, p - 1, m - lo, leave.plus, leave.nplus, true);
                AddOffsets<R, Squares>(dd, p - 1, m - lo, leave.minus, leave.nminus, false);
            }
            // The running sum: from each restart's direct sum, plus the moves after it.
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
