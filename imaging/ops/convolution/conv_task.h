// The weighted-sum tasks that every linear filter of the library runs: `CTaskConv<O,I>` writes
// at each pixel of its part the sum of weight × input over a displacement-value list, and
// `CTaskAcumProduct<O,O>` adds such a sum to what the result already holds.
//
// A list (`QelDisplacementValueArray<O>`) holds (offset, weight) entries, the offsets counted in
// elements of the input's raster (channel stride included); the input is read at the pixel with
// the output pixel's coordinates plus each offset. The task sweeps its part over the output's
// raster (leading, all of its channels) and the input's (stepping to the same channel index), so
// one list serves every channel of a multichannel output. Build the list against the input's
// raster before the batch, then:
//
//     QelDisplacementValueArray<QelReal> list;
//     list.SymmetricFromNonZeroPixels(image.GetRaster(), kernelImage);   // convolution
//     QelImage<QelReal> result(region, image.GetCSz(), QelUndefinedPixels<QelReal>());
//     QelRunTasks<CTaskConv<QelReal, QelByte>>(region, [&](CTaskConv<QelReal, QelByte>& t) {
//         t.image = &image, t.result = &result, t.array = &list;
//     });
//
// The region must keep every read inside the input's region: a convolution's valid region is
// the input's region with its begins moved by the kernel box's ends and its ends by its begins.
//
// Each pixel's sum starts with the first entry's term and adds the others in list order, so
// floating results are the same bits whatever the cut into parts. Terms, by result type O:
//  - long: integer inputs widened to 32 bits (bool and unsigned char without sign) times the
//    weight, wrapping; float and double inputs multiplied in their own precision (the weight
//    converted) and each product truncated to 32 bits (convert.h) before it is added;
//  - double: the input converted to double, times the weight;
//  - float: integer and float inputs as floats times the weight; a double input times the weight
//    widened to double, the product rounded to float.
// An empty list writes 0 (`CTaskConv`) or leaves the result as it is (`CTaskAcumProduct`).
//
// Inner loop: runs are taken in blocks of pixels with the list outside and x inside, the
// block's accumulators held in registers, so each pixel keeps its order of terms and the loop
// over x vectorises.
#pragma once

#include <immintrin.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "imaging/core/convert.h"
#include "imaging/core/displacement.h"
#include "imaging/core/image.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "services/platform/cpu.h"

namespace detail {

inline int NegateBound(int v) {
    return static_cast<int>(0u - static_cast<std::uint32_t>(v));
}

// The positions where every read under the kernel's box lies inside the image's region.
inline QelRoDRef KernelImageRegion(const QelRoDRef& image, const QelRoDRef& kernel, bool mirror) {
    const QelRect k = kernel.Rect();
    if (mirror)
        return QelRoDDisplaceSides(image, k.EndX, k.EndY, k.EndZ, k.EndT, k.BeginX, k.BeginY,
                                   k.BeginZ, k.BeginT);
    return QelRoDDisplaceSides(image, NegateBound(k.BeginX), NegateBound(k.BeginY),
                               NegateBound(k.BeginZ), NegateBound(k.BeginT), NegateBound(k.EndX),
                               NegateBound(k.EndY), NegateBound(k.EndZ), NegateBound(k.EndT));
}

// The arithmetic of one term and of the sum, for result type O and input read as S.
template <class O, class S>
struct ConvArith {
    using Acc = O;
    static Acc Term(O w, S v) {
        if constexpr (std::is_same_v<O, QelSReal> && std::is_same_v<S, QelReal>)
            return static_cast<QelSReal>(static_cast<QelReal>(w) * v);
        else
            return static_cast<O>(v) * w;
    }
    static Acc Load(O v) { return v; }
    static O Store(Acc a) { return a; }
};

template <class S>
struct ConvArith<QelLong, S> {
    // Long sums wrap: carried in unsigned 32 bits.
    using Acc = std::uint32_t;
    static Acc Term(QelLong w, S v) {
        if constexpr (std::is_floating_point_v<S>)
            return static_cast<Acc>(TruncateToLong(static_cast<double>(static_cast<S>(w) * v)));
        else
            return static_cast<Acc>(static_cast<std::int32_t>(v)) * static_cast<Acc>(w);
    }
    static Acc Load(QelLong v) { return static_cast<Acc>(v); }
    static QelLong Store(Acc a) { return static_cast<QelLong>(a); }
};

// Pixels per block of a run's tail.
inline constexpr std::ptrdiff_t ConvBlock = 256;

// The sums of a block of m pixels, the list outside and the pixels inside. Blocks of a fixed
// size (m a std::integral_constant of 64 bytes of accumulators) keep their accumulators in
// registers while the list goes by; the tail of a run, up to Capacity pixels, in memory.
template <class O, class S, bool Accumulate, std::ptrdiff_t Capacity, class Size>
inline void ConvPixels(O* __restrict out, const S* in, Size m,
                       const QelDisplacementValue<O>* __restrict entries, std::ptrdiff_t count) {
    using A = ConvArith<O, S>;
    if (!Accumulate && count == 1) {
        const S* __restrict p = in + entries[0].offset;
        const O w = entries[0].value;
        for (std::ptrdiff_t i = 0; i < m; ++i) out[i] = A::Store(A::Term(w, p[i]));
        return;
    }
    typename A::Acc acc[Capacity];
    std::ptrdiff_t j = 0;
    if constexpr (Accumulate) {
        for (std::ptrdiff_t i = 0; i < m; ++i) acc[i] = A::Load(out[i]);
    } else {
        const S* __restrict p = in + entries[0].offset;
        const O w = entries[0].value;
        for (std::ptrdiff_t i = 0; i < m; ++i) acc[i] = A::Term(w, p[i]);
        j = 1;
    }
    for (; j + 1 < count; ++j) {
        const S* __restrict p = in + entries[j].offset;
        const O w = entries[j].value;
        for (std::ptrdiff_t i = 0; i < m; ++i) acc[i] += A::Term(w, p[i]);
    }
    // The last term's sums go straight to out (a copy loop would pass them through memory).
    const S* __restrict p = in + entries[j].offset;
    const O w = entries[j].value;
    for (std::ptrdiff_t i = 0; i < m; ++i) out[i] = A::Store(acc[i] + A::Term(w, p[i]));
}

// out[k] = (Accumulate ? out[k] : first term) + the further terms in list order, for the n
// pixels of a run; in is the input pixel at the run's first output pixel. BlockBytes: the
// accumulators held in registers (wider vectors hold more; the values do not depend on it).
template <class O, class S, bool Accumulate, std::ptrdiff_t BlockBytes = 64>
void ConvRun(O* out, const S* in, std::ptrdiff_t n, const QelDisplacementValue<O>* entries,
             std::ptrdiff_t count) {
    if (count == 0) {
        if constexpr (!Accumulate) std::fill(out, out + n, O{});
        return;
    }
    constexpr std::ptrdiff_t W = BlockBytes / sizeof(typename ConvArith<O, S>::Acc);
    std::ptrdiff_t k = 0;
    for (; k + W <= n; k += W)
        ConvPixels<O, S, Accumulate, W>(
            out + k, in + k, std::integral_constant<std::ptrdiff_t, W>{}, entries, count);
    for (; k < n; k += ConvBlock)
        ConvPixels<O, S, Accumulate, ConvBlock>(out + k, in + k, std::min(ConvBlock, n - k),
                                                entries, count);
}

// Double terms of double pixels: blocks of Q vectors V of pixels in registers, each lane its
// pixel's own sum in list order (first term, then the others), as ConvRun forms it. Returns how
// many pixels it wrote (whole blocks).
template <class V, int Q, bool Accumulate>
KV_VECTOR_BODY inline std::ptrdiff_t ConvDoubleBlocks(double* out, const double* in,
                                                      std::ptrdiff_t n,
                                                      const QelDisplacementValue<QelReal>* entries,
                                                      std::ptrdiff_t count) {
    constexpr int L = sizeof(V) / sizeof(double);
    std::ptrdiff_t k = 0;
    for (; k + Q * L <= n; k += Q * L) {
        V a[Q];
        std::ptrdiff_t j = 0;
        if constexpr (Accumulate) {
            for (int q = 0; q < Q; ++q) __builtin_memcpy(&a[q], out + k + L * q, sizeof(V));
        } else {
            const double* p = in + k + entries[0].offset;
            const double w = entries[0].value;
            for (int q = 0; q < Q; ++q) {
                __builtin_memcpy(&a[q], p + L * q, sizeof(V));
                a[q] = a[q] * w;
            }
            j = 1;
        }
        for (; j < count; ++j) {
            const double* p = in + k + entries[j].offset;
            const double w = entries[j].value;
            for (int q = 0; q < Q; ++q) {
                V v;
                __builtin_memcpy(&v, p + L * q, sizeof v);
                a[q] += v * w;
            }
        }
        for (int q = 0; q < Q; ++q) __builtin_memcpy(out + k + L * q, &a[q], sizeof(V));
    }
    return k;
}
using ConvDoubles4 = double __attribute__((vector_size(32)));
using ConvDoubles8 = double __attribute__((vector_size(64)));

// With AVX-512 (x86-64-v4 without fused multiply-adds): 128 pixels in sixteen registers.
template <bool Accumulate>
[[gnu::target("arch=x86-64-v4,no-fma"), gnu::noinline]] std::ptrdiff_t ConvDoubleBlocks128(
    double* out, const double* in, std::ptrdiff_t n, const QelDisplacementValue<QelReal>* entries,
    std::ptrdiff_t count) {
    return ConvDoubleBlocks<ConvDoubles8, 16, Accumulate>(out, in, n, entries, count);
}

// A list that is a whole box of weights: rows of taps entries, entry (a, b) at offset
// first + a·rowStep + b·tapStep, rowStep one input line up or down, tapStep one pixel left or
// right (convolutions and correlations by dense kernels). rows is 0 for any other list.
struct ConvGrid {
    std::ptrdiff_t rows = 0, taps = 0, first = 0, rowStep = 0, tapStep = 0;
};
template <class O>
ConvGrid ConvGridOf(const QelDisplacementValueArray<O>& array, std::int64_t line) {
    const QelDisplacementValue<O>* e = array.GetStart();
    const std::ptrdiff_t count = array.GetLength();
    if (count < 2 || line < 2) return {};
    ConvGrid g;
    g.first = e[0].offset;
    g.tapStep = e[1].offset - e[0].offset;
    if (g.tapStep != 1 && g.tapStep != -1) g.tapStep = 0;
    g.taps = 1;
    while (g.tapStep != 0 && g.taps < count && e[g.taps].offset == g.first + g.taps * g.tapStep)
        ++g.taps;
    if (count % g.taps != 0 || count == g.taps) return {};
    g.rowStep = e[g.taps].offset - g.first;
    if (g.rowStep != line && g.rowStep != -line) return {};
    for (std::ptrdiff_t i = 0; i < count; ++i)
        if (e[i].offset != g.first + (i / g.taps) * g.rowStep + (i % g.taps) * g.tapStep) return {};
    g.rows = count / g.taps;
    return g;
}

// Double terms of double pixels over R runs of n pixels that lie one input line apart, in
// blocks of Q vectors V per run: every input vector loaded once serves each run whose window
// row covers it. Each lane still forms its pixel's own sum in list order: the list's rows are
// taken in the order each run meets them, and within a row its taps in order. Sums start from
// -0.0, which leaves the first term as it is (-0.0 + x is x for every x, -0.0 and NaN
// included), or from out. Returns how many pixels of each run it wrote (whole blocks).
template <class V, int Q, int R, bool Accumulate>
KV_VECTOR_BODY inline std::ptrdiff_t ConvDoubleRows(double* const* out, const double* in,
                                                    std::ptrdiff_t line, std::ptrdiff_t n,
                                                    const QelDisplacementValue<QelReal>* entries,
                                                    const ConvGrid& g) {
    constexpr int L = sizeof(V) / sizeof(double);
    const bool down = g.rowStep < 0;
    const std::ptrdiff_t steps = g.rows + R - 1;
    std::ptrdiff_t k = 0;
    for (; k + Q * L <= n; k += Q * L) {
        V a[R][Q];
        for (int r = 0; r < R; ++r)
            for (int q = 0; q < Q; ++q) {
                if constexpr (Accumulate)
                    __builtin_memcpy(&a[r][q], out[r] + k + L * q, sizeof(V));
                else
                    a[r][q] = -V{};  // every lane -0.0
            }
        // At step s, run r adds the terms of the list's row s - c(r) (when it has one), all of
        // them from the same input row.
        for (std::ptrdiff_t s = 0; s < steps; ++s) {
            const double* row = in + k + g.first + (down ? R - 1 - s : s) * line;
            // The lines of this input row that the block three blocks on reads first.
            for (int q = 0; q < Q * L; q += 8) __builtin_prefetch(row + 3 * Q * L + q);
            const QelDisplacementValue<QelReal>* w[R];
            bool on[R];
            for (int r = 0; r < R; ++r) {
                const std::ptrdiff_t i = s - (down ? R - 1 - r : r);
                on[r] = i >= 0 && i < g.rows;
                w[r] = entries + (on[r] ? i : 0) * g.taps;
            }
            for (std::ptrdiff_t b = 0; b < g.taps; ++b) {
                const double* p = row + b * g.tapStep;
                V v[Q];
                for (int q = 0; q < Q; ++q) __builtin_memcpy(&v[q], p + L * q, sizeof(V));
                for (int r = 0; r < R; ++r)
                    if (on[r]) {
                        const double c = w[r][b].value;
                        for (int q = 0; q < Q; ++q) a[r][q] += v[q] * c;
                    }
            }
        }
        for (int r = 0; r < R; ++r)
            for (int q = 0; q < Q; ++q) __builtin_memcpy(out[r] + k + L * q, &a[r][q], sizeof(V));
    }
    return k;
}

// Runs summed together by ConvDoubleRows.
inline constexpr int ConvRowRuns = 4;

// With AVX-512: 4 runs of 32 pixels in sixteen registers.
template <bool Accumulate>
[[gnu::target("arch=x86-64-v4,no-fma"), gnu::noinline]] std::ptrdiff_t ConvDoubleRows512(
    double* const* out, const double* in, std::ptrdiff_t line, std::ptrdiff_t n,
    const QelDisplacementValue<QelReal>* entries, const ConvGrid& g) {
    return ConvDoubleRows<ConvDoubles8, 4, ConvRowRuns, Accumulate>(out, in, line, n, entries, g);
}

// ConvRun with AVX2 (x86-64-v3 without fused multiply-adds): 256 bytes of accumulators, the same
// values.
// Double terms of double pixels are written out: 32 pixels in eight registers (128 pixels at a
// time first where the processor has AVX-512).
template <class O, class S, bool Accumulate>
[[gnu::target("arch=x86-64-v3,no-fma"), gnu::flatten]] void ConvRunWide(
    O* out, const S* in, std::ptrdiff_t n, const QelDisplacementValue<O>* entries,
    std::ptrdiff_t count) {
    std::ptrdiff_t k = 0;
    if constexpr (std::is_same_v<O, QelReal> && std::is_same_v<S, QelReal>) {
        if (count > 0 && VectorBuildP(VectorBuild::Widest))
            k = ConvDoubleBlocks128<Accumulate>(out, in, n, entries, count);
        if (count > 0)
            k += ConvDoubleBlocks<ConvDoubles4, 8, Accumulate>(out + k, in + k, n - k, entries,
                                                               count);
    }
    ConvRun<O, S, Accumulate, 256>(out + k, in + k, n - k, entries, count);
}

// ConvRowRuns runs one input line apart with a grid list, AVX2 (and AVX-512 where the processor
// has it): the rows blocks, then each run's rest through ConvRunWide.
template <bool Accumulate>
[[gnu::target("arch=x86-64-v3,no-fma"), gnu::flatten]] void ConvRowsWide(
    double* const* out, const double* in, std::ptrdiff_t line, std::ptrdiff_t n,
    const QelDisplacementValueArray<QelReal>& array, const ConvGrid& g) {
    const QelDisplacementValue<QelReal>* entries = array.GetStart();
    std::ptrdiff_t k = 0;
    if (VectorBuildP(VectorBuild::Widest)) k = ConvDoubleRows512<Accumulate>(out, in, line, n, entries, g);
    double* rest[ConvRowRuns];
    for (int r = 0; r < ConvRowRuns; ++r) rest[r] = out[r] + k;
    k += ConvDoubleRows<ConvDoubles4, 2, ConvRowRuns, Accumulate>(rest, in + k, line, n - k,
                                                                  entries, g);
    for (int r = 0; r < ConvRowRuns; ++r)
        ConvRunWide<QelReal, QelReal, Accumulate>(out[r] + k, in + r * line + k, n - k, entries,
                                                  array.GetLength());
}

// One run through the wide or the baseline form (wide: at least the x86-64-v3 build, read once per part).
template <class O, class S>
inline void ConvRunOf(O* out, const S* in, std::ptrdiff_t n,
                      const QelDisplacementValueArray<O>& array, bool accumulate, bool wide) {
    const QelDisplacementValue<O>* entries = array.GetStart();
    const std::ptrdiff_t count = array.GetLength();
    if (wide && accumulate)
        ConvRunWide<O, S, true>(out, in, n, entries, count);
    else if (wide)
        ConvRunWide<O, S, false>(out, in, n, entries, count);
    else if (accumulate)
        ConvRun<O, S, true>(out, in, n, entries, count);
    else
        ConvRun<O, S, false>(out, in, n, entries, count);
}

// The sums of `rows` runs of n pixels whose inputs lie one input line apart (run r reads from
// in + r·line, writes to out[r]): ConvRowRuns of them at once where the list is a grid of double
// terms of double pixels and the wide build runs, else run by run. The values are ConvRunOf's.
template <class O, class S>
void ConvRowsOf(O* const* out, const S* in, std::ptrdiff_t line, int rows, std::ptrdiff_t n,
                const QelDisplacementValueArray<O>& array, const ConvGrid& grid, bool accumulate,
                bool wide) {
    if constexpr (std::is_same_v<O, QelReal> && std::is_same_v<S, QelReal>) {
        if (wide && rows == ConvRowRuns && grid.rows > 0) {
            if (accumulate)
                ConvRowsWide<true>(out, in, line, n, array, grid);
            else
                ConvRowsWide<false>(out, in, line, n, array, grid);
            return;
        }
    }
    for (int r = 0; r < rows; ++r) ConvRunOf(out[r], in + r * line, n, array, accumulate, wide);
}

// Hands a sweep's runs to f(starts, rows, n) in groups of up to ConvRowRuns runs that follow one
// another: the same number of pixels n, each run one line on in every one of the K rasters
// (lines in bytes) from the one before; starts[k][r] is run r's first pixel in raster k. get
// reads the current run's K starts and its pixel count from the sweep.
template <int K, class Sweep, class Get, class F>
void ForRunGroups(Sweep& sweep, const std::int64_t (&lineBytes)[K], const Get& get, const F& f) {
    char* starts[K][ConvRowRuns];
    int rows = 0;
    std::ptrdiff_t n = 0;
    for (; sweep.GetStart1(); sweep.Next()) {
        char* run[K];
        const std::ptrdiff_t m = get(sweep, run);
        bool joins = rows > 0 && m == n;
        for (int k = 0; joins && k < K; ++k) joins = run[k] == starts[k][rows - 1] + lineBytes[k];
        if (!joins && rows > 0) f(starts, rows, n), rows = 0;
        for (int k = 0; k < K; ++k) starts[k][rows] = run[k];
        n = m;
        if (++rows == ConvRowRuns) f(starts, rows, n), rows = 0;
    }
    if (rows > 0) f(starts, rows, n);
}

// The body both tasks share: every run of the part through ConvRun; double lists that are
// grids four runs at a time where the runs follow one another.
template <class O, class I>
void ConvPart(const QelRoDRef& part, const QelImage<O>& result, const QelImage<I>& image,
              const QelDisplacementValueArray<O>& array, bool accumulate) {
    using S = QelStoredPixel<I>;
    const bool wide = VectorBuildP(VectorBuild::Wide);
    QelGenericSweep2 s(part, result.GetRaster(), image.GetRaster());
    if constexpr (std::is_same_v<O, QelReal> && std::is_same_v<S, QelReal>) {
        const std::int64_t line = image.GetRaster().GetLineSz();
        const ConvGrid grid = ConvGridOf(array, line);
        if (wide && grid.rows > 0) {
            const std::int64_t lines[2] = {result.GetRaster().GetLineSz() * std::int64_t{sizeof(O)},
                                           line * std::int64_t{sizeof(S)}};
            ForRunGroups(
                s, lines,
                [](const QelGenericSweep2& s, char** run) {
                    run[0] = static_cast<char*>(s.GetStart1());
                    run[1] = static_cast<char*>(s.GetStart2());
                    return QelRunPixels<O>(static_cast<O*>(s.GetStart1()), s.GetEnd1());
                },
                [&](char* const(*starts)[ConvRowRuns], int rows, std::ptrdiff_t n) {
                    O* out[ConvRowRuns];
                    for (int r = 0; r < rows; ++r) out[r] = reinterpret_cast<O*>(starts[0][r]);
                    ConvRowsOf(out, reinterpret_cast<const S*>(starts[1][0]), line, rows, n, array,
                               grid, accumulate, wide);
                });
            return;
        }
    }
    for (; s.GetStart1(); s.Next()) {
        O* o = static_cast<O*>(s.GetStart1());
        ConvRunOf(o, static_cast<const S*>(s.GetStart2()), QelRunPixels<O>(o, s.GetEnd1()), array,
                  accumulate, wide);
    }
}

}  // namespace detail

// Writes the weighted sum at every pixel of its part. O: long, float or double; I: bool,
// unsigned char, short, long, float or double (bool read as its byte).
template <class O, class I>
class CTaskConv : public QelTask {
public:
    const QelImage<I>* image = nullptr;
    QelImage<O>* result = nullptr;
    const QelDisplacementValueArray<O>* array = nullptr;

    void Execute() override { detail::ConvPart(GetPart(), *result, *image, *array, false); }
};

// Adds the weighted sum to every pixel of its part: result = result + t0 + t1 + ... in list
// order. O: long or double.
template <class O, class I>
class CTaskAcumProduct : public QelTask {
public:
    const QelImage<I>* image = nullptr;
    QelImage<O>* result = nullptr;
    const QelDisplacementValueArray<O>* array = nullptr;

    void Execute() override { detail::ConvPart(GetPart(), *result, *image, *array, true); }
};
