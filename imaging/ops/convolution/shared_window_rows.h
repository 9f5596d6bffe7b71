// The window sums' definition and inner loops, shared by two families: the convolution family's
// neighbourhood sums (window_sum, their masked forms, accumulations, rank orders) and the
// statistics family's windowed statistics, which slide the same sums. Direct sums over lists of
// offsets and sliding sums along a run, in portable code; the AVX-512 form of the double sliding
// sums lives in the kernel units (shared_window_rows_simd.h, compiled into
// shared_window_rows_avx512.cpp and the statistics' windowed_avx512.cpp), chosen here through
// ChosenVectorBuild, with the lists it reads built here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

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
// The form of the build in use (wide: the AVX2 build).
template <bool Squares>
KV_VECTOR_BODY inline std::ptrdiff_t DoubleMoves(double* __restrict d, const double* p,
                                                 std::ptrdiff_t m, const WindowOffsets& enter,
                                                 const WindowOffsets& leave) {
    if (!VectorBuildP(VectorBuild::Wide))
        return DoubleMoveBlocks<DoubleVector2, 8, Squares>(d, p, m, enter, leave);
    return DoubleMoveBlocks<DoubleVector4, 8, Squares>(d, p, m, enter, leave);
}

// The AVX-512 form of the double sliding sums (SlidingDoubleSums below) reads the window's full
// list in stretches: the restarts' direct sums a lane each from transposed loads, the sums of the
// terms and of their squares from the same loads.

// A stretch of at most eight consecutive offsets of a window's list, added or subtracted.
struct OffsetGroup {
    std::int64_t offset;
    int count;
    bool subtract;
};

// The window's list cut into such stretches, in list order: the added part, then the
// subtracted one.
inline std::vector<OffsetGroup> OffsetGroups(const WindowOffsets& w) {
    std::vector<OffsetGroup> groups;
    const auto add = [&](const std::int64_t* o, std::ptrdiff_t n, bool subtract) {
        for (std::ptrdiff_t j = 0; j < n; ++j) {
            OffsetGroup* last = groups.empty() ? nullptr : &groups.back();
            if (last && last->subtract == subtract && last->count < 8 &&
                o[j] == last->offset + last->count)
                ++last->count;
            else
                groups.push_back({o[j], 1, subtract});
        }
    };
    add(w.plus, w.nplus, false);
    add(w.minus, w.nminus, true);
    return groups;
}

// Pixels per chunk: 32 restart stretches of 32 pixels (restart k of a chunk is its pixel 32 k).
inline constexpr std::ptrdiff_t DoubleChunk = 1024;
static_assert(WindowRestart<QelReal> == 32);

// Rows sharing their loads: the moves of K output rows, line elements apart, from one pass over
// the input. A term of the merged list is one input offset (from the first row's pixel) and the
// rows whose lists hold it; each row meets its own terms in its own list order, so its move is
// the one it forms alone, while a pixel under several rows' windows is loaded (and squared) once.
struct SharedTerm {
    std::int64_t offset;
    unsigned rows;  // bit k: a term of row k
};

// The list of K rows line apart merged by address: each row's terms in its order, equal offsets
// taken once. (Lists in sweep order rise, so their shifts share every common offset.)
inline std::vector<SharedTerm> SharedTerms(const WindowOffsets& w, std::int64_t line, int rows) {
    std::vector<SharedTerm> terms;
    std::vector<std::ptrdiff_t> next(static_cast<std::size_t>(rows), 0);
    for (;;) {
        std::int64_t lowest = std::numeric_limits<std::int64_t>::max();
        for (int k = 0; k < rows; ++k)
            if (next[k] < w.nplus) lowest = std::min(lowest, w.plus[next[k]] + k * line);
        if (lowest == std::numeric_limits<std::int64_t>::max()) return terms;
        SharedTerm t{lowest, 0};
        for (int k = 0; k < rows; ++k)
            if (next[k] < w.nplus && w.plus[next[k]] + k * line == lowest) {
                t.rows |= 1u << k;
                ++next[k];
            }
        terms.push_back(t);
    }
}

// The merged full list of K rows in stretches of at most eight consecutive offsets held by the
// same rows, in merged order.
struct SharedGroup {
    std::int64_t offset;
    int count;
    unsigned rows;
};
inline std::vector<SharedGroup> SharedGroups(const std::vector<SharedTerm>& terms) {
    std::vector<SharedGroup> groups;
    for (const SharedTerm& t : terms) {
        SharedGroup* last = groups.empty() ? nullptr : &groups.back();
        if (last && last->rows == t.rows && last->count < 8 &&
            t.offset == last->offset + last->count)
            ++last->count;
        else
            groups.push_back({t.offset, 1, t.rows});
    }
    return groups;
}

// A merged list in runs of consecutive terms held by the same rows: the offsets in merged order,
// and where each run ends.
struct SharedRuns {
    struct Run {
        std::size_t end;
        unsigned rows;
    };
    std::vector<std::int64_t> offsets;
    std::vector<Run> runs;
    // Four rows under a window of whole columns: the runs are one term each of rows {0},
    // {0,1}, {0,1,2}, any number of all four, then one each of {1,2,3}, {2,3}, {3}.
    bool band = false;
    SharedRuns() = default;
    explicit SharedRuns(const std::vector<SharedTerm>& terms) {
        for (const SharedTerm& t : terms) {
            if (runs.empty() || runs.back().rows != t.rows) runs.push_back({0, t.rows});
            offsets.push_back(t.offset);
            runs.back().end = offsets.size();
        }
        const unsigned bandRows[7] = {1, 3, 7, 15, 14, 12, 8};
        band = runs.size() == 7;
        for (std::size_t r = 0; band && r < 7; ++r)
            band = runs[r].rows == bandRows[r] &&
                   (r == 3 || runs[r].end - (r == 0 ? 0 : runs[r - 1].end) == 1);
    }
};

// The merged lists of K rows line apart (lists without subtracted parts): the full list in
// stretches for the restarts, the entering and leaving lists in runs for the moves.
struct SharedLists {
    std::vector<SharedGroup> full;
    SharedRuns enter, leave;
    // Seven doubles past every stretch of the full list lie in the buffer the lists read.
    bool padded = false;
    SharedLists() = default;
    SharedLists(const WindowOffsets& fullOne, const WindowOffsets& enterOne,
                const WindowOffsets& leaveOne, std::int64_t line, int rows)
        : full(SharedGroups(SharedTerms(fullOne, line, rows))),
          enter(SharedTerms(enterOne, line, rows)),
          leave(SharedTerms(leaveOne, line, rows)) {}
};

// The input lines under K rows' windows copied into a ring of slots, for DoubleSlidingSumsRows.
// Lines of 4096 doubles lie 32 KiB apart, so the lines under a window at one x all fall into one
// set of the first-level cache and evict each other; the slots lie an odd number of cache lines
// apart instead. Each line under the group of rows is copied once for the pixels the sums read
// of it, and the next group of rows, lines further down, finds the lines it shares already there.
class SharedLineRing {
public:
    // Takes the merged lists (offsets against lines `line` apart) for runs of at most n pixels;
    // false when an offset does not split into a line and an x within a quarter line, or when the
    // ring would exceed MaxBytes (then the lists are read in place).
    static constexpr std::int64_t MaxBytes = std::int64_t{4} << 20;
    bool Init(const SharedLists& lists, std::int64_t line, std::ptrdiff_t n) {
        line_ = line;
        lists_ = lists;
        lists_.padded = true;  // past a slot lies the next one, past the last eight doubles
        std::vector<std::int64_t*> all;
        for (SharedGroup& g : lists_.full) all.push_back(&g.offset);
        for (SharedRuns* r : {&lists_.enter, &lists_.leave})
            for (std::int64_t& o : r->offsets) all.push_back(&o);
        std::int64_t dyMin = std::numeric_limits<std::int64_t>::max(), dyMax = -dyMin;
        for (const std::int64_t* o : all) {
            std::int64_t dy = *o / line, dx = *o - dy * line;
            if (dx > line / 2) ++dy, dx -= line;
            if (dx < -line / 2) --dy, dx += line;
            if (4 * std::abs(dx) >= line) return false;
            where_.push_back({dy, dx});
            dyMin = std::min(dyMin, dy), dyMax = std::max(dyMax, dy);
        }
        for (std::size_t j = 0; j < all.size(); ++j) where_[j].dy -= dyMin;
        dyMin_ = dyMin;
        const auto count = static_cast<std::size_t>(dyMax - dyMin + 1);
        lines_.assign(count, Line{});
        for (std::size_t j = 0; j < lists_.full.size(); ++j) {
            Line& l = lines_[static_cast<std::size_t>(where_[j].dy)];
            l.minDx = std::min(l.minDx, where_[j].dx);
            l.maxDx = std::max(l.maxDx, where_[j].dx + lists_.full[j].count - 1);
        }
        slots_.assign(count, Slot{});
        std::int64_t spread = 0;
        for (const Line& l : lines_)
            if (l.minDx <= l.maxDx) spread = std::max(spread, l.maxDx - l.minDx);
        return static_cast<std::int64_t>(count) * (n + spread + 48) *
                   std::int64_t{sizeof(double)} <=
               MaxBytes;
    }

    // The lists against the ring for the K runs of n pixels from in, in + line, ... (phase as
    // DoubleSlidingSumsRows takes it), the lines not held yet copied in. Read from Base().
    const SharedLists& Load(const double* in, std::ptrdiff_t n, std::ptrdiff_t phase) {
        const std::ptrdiff_t b0 = -(phase % 32);
        std::ptrdiff_t widest = 0;
        for (const Line& l : lines_)
            if (l.minDx <= l.maxDx) widest = std::max(widest, n - b0 + l.maxDx - l.minDx);
        // Slots an odd number of cache lines long, so the lines at one x spread over the sets.
        const std::ptrdiff_t pitch = ((widest + 7) / 8 | 1) * 8;
        const auto count = static_cast<std::int64_t>(lines_.size());
        if (pitch != pitch_) {
            pitch_ = pitch;
            buffer_.assign(static_cast<std::size_t>(Margin + pitch * count + 8), 0.0);
            slots_.assign(slots_.size(), Slot{});
        }
        std::vector<std::int64_t> at(lines_.size());
        for (std::size_t y = 0; y < lines_.size(); ++y) {
            const Line& l = lines_[y];
            if (l.minDx > l.maxDx) continue;  // no term on this line
            const double* from = in + (dyMin_ + static_cast<std::int64_t>(y)) * line_;
            const std::ptrdiff_t lo = b0 + l.minDx, hi = n + l.maxDx;
            // Consecutive lines take consecutive slots.
            const auto index = static_cast<std::size_t>(
                static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(from) / sizeof(double) /
                                          static_cast<std::uint64_t>(line_)) %
                count);
            Slot& slot = slots_[index];
            double* to = buffer_.data() + Margin + static_cast<std::ptrdiff_t>(index) * pitch_;
            if (slot.from != from || slot.lo != lo || slot.hi != hi) {
                if (hi > lo) std::copy(from + lo, from + hi, to);
                slot = {from, lo, hi};
            }
            at[y] = (to - Base()) - lo;
        }
        std::size_t j = 0;
        const auto map = [&](std::int64_t& o) {
            o = at[static_cast<std::size_t>(where_[j].dy)] + where_[j].dx;
            ++j;
        };
        for (SharedGroup& g : lists_.full) map(g.offset);
        for (SharedRuns* r : {&lists_.enter, &lists_.leave})
            for (std::int64_t& o : r->offsets) map(o);
        return lists_;
    }

    // The first pixel the ring copies of each of the K lines that come new into it when the next
    // K rows follow these (from in), to be fetched ahead.
    void Ahead(const double* in, std::ptrdiff_t phase, int k, const double** ahead) const {
        const auto count = static_cast<std::int64_t>(lines_.size());
        for (int j = 0; j < k; ++j) {
            const std::int64_t y = count - k + j;
            const Line& l = lines_[static_cast<std::size_t>(y)];
            const std::int64_t dx = l.minDx <= l.maxDx ? l.minDx : 0;
            ahead[j] = in + (k + dyMin_ + y) * line_ - phase % 32 + dx;
        }
    }

    // Where the ring's lists are read from (as the runs' first input pixel).
    const double* Base() const { return buffer_.data() + Margin; }

private:
    static constexpr std::ptrdiff_t Margin = 64;
    struct Where {
        std::int64_t dy, dx;
    };
    struct Line {
        std::int64_t minDx = std::numeric_limits<std::int64_t>::max(),
                     maxDx = std::numeric_limits<std::int64_t>::min();
    };
    struct Slot {
        const double* from = nullptr;
        std::ptrdiff_t lo = 0, hi = 0;
    };
    std::int64_t line_ = 0, dyMin_ = 0;
    SharedLists lists_;
    std::vector<Where> where_;
    std::vector<Line> lines_;
    std::vector<Slot> slots_;
    std::vector<double> buffer_;
    std::ptrdiff_t pitch_ = 0;
};

// The merged lists as the kernels read them: plain pointers into the vectors of a SharedLists.
struct SharedRunsView {
    const std::int64_t* offsets;
    std::size_t count;
    const SharedRuns::Run* runs;
    std::size_t nruns;
    bool band;
};
struct SharedListsView {
    const SharedGroup* full;
    std::size_t nfull;
    SharedRunsView enter, leave;
    bool padded;
};
inline SharedListsView ViewOf(const SharedLists& lists) {
    const auto runs = [](const SharedRuns& r) {
        return SharedRunsView{r.offsets.data(), r.offsets.size(), r.runs.data(), r.runs.size(),
                              r.band};
    };
    return {lists.full.data(), lists.full.size(), runs(lists.enter), runs(lists.leave),
            lists.padded};
}

// Rows whose moves the AVX-512 form takes from one pass (DoubleSlidingSumsRows).
inline constexpr int SharedRowCount = 4;

namespace avx512 {
// The sliding sums of the n double pixels of a run from in, as SlidingWindowRun forms them
// (phase likewise), with AVX-512: the sums into s1 and the sums of the squares into s2, each
// skipped when null. groups: OffsetGroups of the full list.
void SlidingDoubleSums(double* s1, double* s2, const double* in, std::ptrdiff_t n,
                       std::ptrdiff_t phase, const OffsetGroup* groups, std::size_t ngroups,
                       const WindowOffsets& enter, const WindowOffsets& leave);
}  // namespace avx512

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
#if defined(__x86_64__)
    if constexpr (std::is_same_v<R, QelReal> && std::is_same_v<S, QelReal>) {
        if (VectorBuildP(VectorBuild::Widest)) {
            const std::vector<OffsetGroup> groups = OffsetGroups(full);
            avx512::SlidingDoubleSums(Squares ? nullptr : out, Squares ? out : nullptr, in, n,
                                      phase, groups.data(), groups.size(), enter, leave);
            return;
        }
    }
#endif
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
