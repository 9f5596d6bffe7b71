// Shared by three families (the convolutions here, the Gaussian filters and the windowed
// statistics): the weighted-sum rows and tasks that every linear filter of the library runs.
// The portable rows are defined here; their wide forms are the kernel units
// shared_conv_rows_avx2.cpp and shared_conv_rows_avx512.cpp (shared_conv_rows_simd.h), chosen by
// ChosenVectorBuild.
//
// The tasks: `CTaskConv<O,I>` writes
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
    KV_VECTOR_BODY static Acc Term(O w, S v) {
        if constexpr (std::is_same_v<O, QelSReal> && std::is_same_v<S, QelReal>)
            return static_cast<QelSReal>(static_cast<QelReal>(w) * v);
        else
            return static_cast<O>(v) * w;
    }
    KV_VECTOR_BODY static Acc Load(O v) { return v; }
    KV_VECTOR_BODY static O Store(Acc a) { return a; }
};

template <class S>
struct ConvArith<QelLong, S> {
    // Long sums wrap: carried in unsigned 32 bits.
    using Acc = std::uint32_t;
    KV_VECTOR_BODY static Acc Term(QelLong w, S v) {
        if constexpr (std::is_floating_point_v<S>)
            return static_cast<Acc>(TruncateToLong(static_cast<double>(static_cast<S>(w) * v)));
        else
            return static_cast<Acc>(static_cast<std::int32_t>(v)) * static_cast<Acc>(w);
    }
    KV_VECTOR_BODY static Acc Load(QelLong v) { return static_cast<Acc>(v); }
    KV_VECTOR_BODY static QelLong Store(Acc a) { return static_cast<QelLong>(a); }
};

// Pixels per block of a run's tail.
inline constexpr std::ptrdiff_t ConvBlock = 256;

// The sums of a block of m pixels, the list outside and the pixels inside. Blocks of a fixed
// size (m a std::integral_constant of 64 bytes of accumulators) keep their accumulators in
// registers while the list goes by; the tail of a run, up to Capacity pixels, in memory.
template <class O, class S, bool Accumulate, std::ptrdiff_t Capacity, class Size>
KV_VECTOR_BODY inline void ConvPixels(O* __restrict out, const S* in, Size m,
                                      const QelDisplacementValue<O>* __restrict entries,
                                      std::ptrdiff_t count) {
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
KV_VECTOR_BODY inline void ConvRun(O* out, const S* in, std::ptrdiff_t n,
                                   const QelDisplacementValue<O>* entries, std::ptrdiff_t count) {
    if (count == 0) {
        if constexpr (!Accumulate)
            for (std::ptrdiff_t i = 0; i < n; ++i) out[i] = O{};
        return;
    }
    constexpr std::ptrdiff_t W = BlockBytes / sizeof(typename ConvArith<O, S>::Acc);
    std::ptrdiff_t k = 0;
    for (; k + W <= n; k += W)
        ConvPixels<O, S, Accumulate, W>(
            out + k, in + k, std::integral_constant<std::ptrdiff_t, W>{}, entries, count);
    for (; k < n; k += ConvBlock)
        ConvPixels<O, S, Accumulate, ConvBlock>(
            out + k, in + k, n - k < ConvBlock ? n - k : ConvBlock, entries, count);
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

// Runs summed together by the rows kernels.
inline constexpr int ConvRowRuns = 4;

// The pairs whose grid lists take ConvRowRuns runs at once: integer and float inputs of double,
// float and long sums, and double inputs of double sums (a float sum of a double input rounds
// each term, a long sum of a floating input truncates each: they stay run by run).
template <class O, class S>
inline constexpr bool ConvGridPair = std::is_same_v<O, QelReal> ||
                                     (std::is_same_v<O, QelSReal> && !std::is_same_v<S, QelReal>) ||
                                     (std::is_same_v<O, QelLong> && !std::is_floating_point_v<S>);

// The wide kernels (shared_conv_rows_simd.h), one set per build: ConvRunKernel is ConvRun's
// values for one run, ConvRowsKernel those of ConvRowRuns runs one input line apart with a grid
// list (ConvGridPair pairs).
#define KV_DECLARE_CONV_KERNELS                                                            \
    template <class O, class S, bool Accumulate>                                           \
    void ConvRunKernel(O* out, const S* in, std::ptrdiff_t n,                              \
                       const QelDisplacementValue<O>* entries, std::ptrdiff_t count);      \
    template <class O, class S, bool Accumulate>                                           \
    void ConvRowsKernel(O* const* out, const S* in, std::ptrdiff_t line, std::ptrdiff_t n, \
                        const QelDisplacementValue<O>* entries, std::ptrdiff_t count,      \
                        const ConvGrid& g);
namespace avx2 {
KV_DECLARE_CONV_KERNELS
}
namespace avx512 {
KV_DECLARE_CONV_KERNELS
}
#undef KV_DECLARE_CONV_KERNELS

// ConvRun's values in the chosen wide build (at least VectorBuild::Wide).
template <class O, class S, bool Accumulate>
KV_VECTOR_BODY inline void ConvRunWide(O* out, const S* in, std::ptrdiff_t n,
                                       const QelDisplacementValue<O>* entries,
                                       std::ptrdiff_t count) {
    if (VectorBuildP(VectorBuild::Widest))
        avx512::ConvRunKernel<O, S, Accumulate>(out, in, n, entries, count);
    else
        avx2::ConvRunKernel<O, S, Accumulate>(out, in, n, entries, count);
}

// ConvRowRuns runs with a grid list, in the chosen wide build.
template <class O, class S, bool Accumulate>
inline void ConvRowsWide(O* const* out, const S* in, std::ptrdiff_t line, std::ptrdiff_t n,
                         const QelDisplacementValueArray<O>& array, const ConvGrid& g) {
    if (VectorBuildP(VectorBuild::Widest))
        avx512::ConvRowsKernel<O, S, Accumulate>(out, in, line, n, array.GetStart(),
                                                 array.GetLength(), g);
    else
        avx2::ConvRowsKernel<O, S, Accumulate>(out, in, line, n, array.GetStart(),
                                               array.GetLength(), g);
}

// One run through the wide or the baseline form (wide: at least the x86-64-v3 build, read once per
// part).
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
// in + r·line, writes to out[r]): ConvRowRuns of them at once where the list is a grid, the pair
// a ConvGridPair and the wide build runs, else run by run. The values are ConvRunOf's.
template <class O, class S>
void ConvRowsOf(O* const* out, const S* in, std::ptrdiff_t line, int rows, std::ptrdiff_t n,
                const QelDisplacementValueArray<O>& array, const ConvGrid& grid, bool accumulate,
                bool wide) {
    if constexpr (ConvGridPair<O, S>) {
        if (wide && rows == ConvRowRuns && grid.rows > 0) {
            if (accumulate)
                ConvRowsWide<O, S, true>(out, in, line, n, array, grid);
            else
                ConvRowsWide<O, S, false>(out, in, line, n, array, grid);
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

// The body both tasks share: every run of the part through ConvRun; grid lists of ConvGridPair
// pairs four runs at a time where the runs follow one another.
template <class O, class I>
void ConvPart(const QelRoDRef& part, const QelImage<O>& result, const QelImage<I>& image,
              const QelDisplacementValueArray<O>& array, bool accumulate) {
    using S = QelStoredPixel<I>;
    const bool wide = VectorBuildP(VectorBuild::Wide);
    QelGenericSweep2 s(part, result.GetRaster(), image.GetRaster());
    if constexpr (ConvGridPair<O, S>) {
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
// unsigned char, short, long, float or double (bool read as its byte). Each pixel's terms and
// their order come from the list alone, so the cut does not change a bit.
template <class O, class I>
class CTaskConv : public QelTask {
public:
    static constexpr bool CutIndependent = true;
    const QelImage<I>* image = nullptr;
    QelImage<O>* result = nullptr;
    const QelDisplacementValueArray<O>* array = nullptr;

    void Execute() override { detail::ConvPart(GetPart(), *result, *image, *array, false); }
};

// Adds the weighted sum to every pixel of its part: result = result + t0 + t1 + ... in list
// order. O: long or double. Independent of the cut, as CTaskConv.
template <class O, class I>
class CTaskAcumProduct : public QelTask {
public:
    static constexpr bool CutIndependent = true;
    const QelImage<I>* image = nullptr;
    QelImage<O>* result = nullptr;
    const QelDisplacementValueArray<O>* array = nullptr;

    void Execute() override { detail::ConvPart(GetPart(), *result, *image, *array, true); }
};
