// The hot loops of dilation and erosion: extremes of windows along one axis, for whole rows of
// pixels at a time. Only the morphology family's _impl.h files include this file.
//
// Every operation here is an ordered fold: the values of a window come in a list order (the
// order in which the operation is defined to scan its shifts), the first one starts and a
// later value takes the place of the held one only when it is strictly better. For integer
// pixels that is the plain maximum or minimum, whatever the order of evaluation. For doubles
// the order decides which of two equal values is kept (-0 or +0) and what a NaN does, so every
// combination below names which operand comes first in list order, and the folds are
// associative over consecutive stretches of the list: a window may be cut into pieces, overlapping
// ones included, evaluated in any grouping and still give the scan's bits.
//
// - `Keep(a, b)`, a before b: b when it is strictly better, else a. A NaN b never wins; a NaN a
//   stays (the scan's rule when a is the first value).
// - `KeepN(a, b)`: the same, but a NaN a gives way to b. Folded over a stretch it gives the first
//   best non-NaN value of the stretch, or its last value when all are NaN: NaN pixels are passed
//   over. Operations whose scan lets a NaN at the first position stand take that value back
//   afterwards.
//
// Windows along x use a log-step table: level k holds the extreme of 2^k adjacent pixels, built
// from level k-1 in one vector pass, and a window of any length L is the fold of two reads of
// level floor(log2 L). Windows along y, z and t (strided rows, computed for whole rows of x at a
// time, which vectorises across x) use van Herk/Gil-Werman blocks: about three combinations per
// pixel whatever the window's length. Short windows are folded directly.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "services/platform/cpu.h"

namespace detail {

enum class Extreme { Max, Min };

// Which end of an axis comes first in a window's list order.
enum class ListOrder { Ascending, Descending };

// The combinations for stored pixels S (bool as its byte), extreme E; NanAware selects KeepN for
// the window folds of doubles.
template <class S, Extreme E>
struct Pick {
    static constexpr bool IsReal = std::is_floating_point_v<S>;
    static constexpr bool NanAware = IsReal;

    // b strictly better than a.
    KV_VECTOR_BODY static bool Better(S b, S a) {
        if constexpr (E == Extreme::Max)
            return b > a;
        else
            return b < a;
    }
    KV_VECTOR_BODY static S Keep(S a, S b) { return Better(b, a) ? b : a; }
    KV_VECTOR_BODY static S KeepN(S a, S b) {
        if constexpr (NanAware)
            return (Better(b, a) || a != a) ? b : a;
        else
            return Better(b, a) ? b : a;
    }
    // The value no pixel improves on: what a position outside the image contributes.
    static constexpr S Identity() {
        if constexpr (IsReal)
            return E == Extreme::Max ? -std::numeric_limits<S>::infinity()
                                     : std::numeric_limits<S>::infinity();
        else
            return E == Extreme::Max ? std::numeric_limits<S>::lowest()
                                     : std::numeric_limits<S>::max();
    }
};

template <class S>
KV_VECTOR_BODY inline bool IsNan(S v) {
    if constexpr (std::is_floating_point_v<S>)
        return v != v;
    else
        return false;
}

// floor(log2 n), n >= 1.
inline int FloorLog2(std::int64_t n) {
    return std::bit_width(static_cast<std::uint64_t>(n)) - 1;
}

// o[i] = KeepN of a[i] and b[i], where a holds the lower positions: a comes first in ascending
// list order, b in descending.
template <class P, ListOrder O, class S>
KV_VECTOR_BODY inline void KeepLowHigh(S* __restrict o, const S* __restrict low,
                                       const S* __restrict high, std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i < n; ++i)
        o[i] = O == ListOrder::Ascending ? P::KeepN(low[i], high[i]) : P::KeepN(high[i], low[i]);
}

// o[i] = KeepN(o[i], KeepN of low[i] and high[i] in list order): one more piece of a window,
// later in list order than what o holds.
template <class P, ListOrder O, class S>
KV_VECTOR_BODY inline void FoldLowHigh(S* __restrict o, const S* __restrict low,
                                       const S* __restrict high, std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const S w =
            O == ListOrder::Ascending ? P::KeepN(low[i], high[i]) : P::KeepN(high[i], low[i]);
        o[i] = P::KeepN(o[i], w);
    }
}

// o[i] = KeepN(o[i], a[i]): a comes after what o holds.
template <class P, class S>
KV_VECTOR_BODY inline void FoldAfter(S* __restrict o, const S* __restrict a, std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i < n; ++i) o[i] = P::KeepN(o[i], a[i]);
}

// o[i] = KeepN(a[i], o[i]): a comes before what o holds.
template <class P, class S>
KV_VECTOR_BODY inline void FoldBefore(S* __restrict o, const S* __restrict a, std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i < n; ++i) o[i] = P::KeepN(a[i], o[i]);
}

// The fold of up to four rows at once, in list order: o[i] = KeepN of rows[0][i], ...,
// rows[k - 1][i], after what o holds when `after` (then o comes first). The rows may overlap
// one another but not o.
constexpr int DirectMax = 4;

template <class P, int K, bool After, class S>
KV_VECTOR_BODY inline void FoldRowsN(S* __restrict o, const S* __restrict r0,
                                     const S* __restrict r1, const S* __restrict r2,
                                     const S* __restrict r3, std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        S v = After ? P::KeepN(o[i], r0[i]) : r0[i];
        if constexpr (K > 1) v = P::KeepN(v, r1[i]);
        if constexpr (K > 2) v = P::KeepN(v, r2[i]);
        if constexpr (K > 3) v = P::KeepN(v, r3[i]);
        o[i] = v;
    }
}

template <class P, class S>
KV_VECTOR_BODY inline void FoldRows(S* o, const S* const* rows, int k, bool after,
                                    std::ptrdiff_t n) {
    const S* r[DirectMax] = {rows[0], k > 1 ? rows[1] : rows[0], k > 2 ? rows[2] : rows[0],
                             k > 3 ? rows[3] : rows[0]};
    switch (k * 2 + (after ? 1 : 0)) {
        case 2:
            return FoldRowsN<P, 1, false>(o, r[0], r[1], r[2], r[3], n);
        case 3:
            return FoldRowsN<P, 1, true>(o, r[0], r[1], r[2], r[3], n);
        case 4:
            return FoldRowsN<P, 2, false>(o, r[0], r[1], r[2], r[3], n);
        case 5:
            return FoldRowsN<P, 2, true>(o, r[0], r[1], r[2], r[3], n);
        case 6:
            return FoldRowsN<P, 3, false>(o, r[0], r[1], r[2], r[3], n);
        case 7:
            return FoldRowsN<P, 3, true>(o, r[0], r[1], r[2], r[3], n);
        case 8:
            return FoldRowsN<P, 4, false>(o, r[0], r[1], r[2], r[3], n);
        default:
            return FoldRowsN<P, 4, true>(o, r[0], r[1], r[2], r[3], n);
    }
}

// The fold of `count` consecutive rows a, a + step, ... in list order (lowest first when
// ascending), four at a time.
template <class P, ListOrder O, class S, class RowAt>
KV_VECTOR_BODY inline void FoldRun(S* o, const RowAt& row, std::int64_t a, std::int64_t count,
                                   bool after, std::ptrdiff_t n) {
    const S* r[DirectMax];
    for (std::int64_t done = 0; done < count;) {
        const int k = static_cast<int>(std::min<std::int64_t>(DirectMax, count - done));
        for (int j = 0; j < k; ++j)
            r[j] = row(O == ListOrder::Ascending ? a + done + j : a + count - 1 - done - j);
        FoldRows<P>(o, r, k, after || done > 0, n);
        done += k;
    }
}

// The start of a region-keeping fold: o[i] = Keep(start, o[i]), the start first; a start that
// is NaN stays.
template <class P, class S>
KV_VECTOR_BODY inline void KeepStartRow(S* __restrict o, const S* __restrict start,
                                        std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i < n; ++i) o[i] = P::Keep(start[i], o[i]);
}
template <class P, class S>
KV_VECTOR_BODY inline void KeepStartValue(S* __restrict o, S start, std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i < n; ++i) o[i] = P::Keep(start, o[i]);
}

// Where first[i] is NaN, o[i] takes it: the scan's first value standing against every other.
template <class S>
KV_VECTOR_BODY inline void TakeNanFirst(S* __restrict o, const S* __restrict first,
                                        std::ptrdiff_t n) {
    if constexpr (std::is_floating_point_v<S>)
        for (std::ptrdiff_t i = 0; i < n; ++i) o[i] = first[i] != first[i] ? first[i] : o[i];
}

template <class S>
KV_VECTOR_BODY inline bool AnyNan(const S* p, std::ptrdiff_t n) {
    if constexpr (std::is_floating_point_v<S>) {
        bool any = false;
        for (std::ptrdiff_t i = 0; i < n; ++i) any |= p[i] != p[i];
        return any;
    } else {
        return false;
    }
}

template <class S>
KV_VECTOR_BODY inline void CopyRow(S* __restrict o, const S* __restrict a, std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i < n; ++i) o[i] = a[i];
}
template <class S>
KV_VECTOR_BODY inline void FillRow(S* o, S v, std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i < n; ++i) o[i] = v;
}

// Bool results of the counting forms: 1 where the stored byte is not 0.
KV_VECTOR_BODY inline void NormaliseBytes(unsigned char* o, std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i < n; ++i) o[i] = o[i] != 0;
}

// A copy of source positions [from, from + n) of a row whose valid positions are [s0, s1],
// with the identity wherever the row has no pixel.
template <class P, class S>
KV_VECTOR_BODY inline void PaddedCopy(S* o, const S* row, std::int64_t rowBegin, std::int64_t s0,
                                      std::int64_t s1, std::int64_t from, std::int64_t n) {
    const std::int64_t lo = std::clamp(s0 - from, std::int64_t{0}, n);
    const std::int64_t hi = std::clamp(s1 + 1 - from, lo, n);
    FillRow(o, P::Identity(), lo);
    CopyRow(o + lo, row + (from + lo - rowBegin), hi - lo);
    FillRow(o + hi, P::Identity(), n - hi);
}

// The distance, in elements, between scratch rows of n elements: rounded up to 64 bytes and
// kept off multiples of 2 KiB, so that a row being stored and the rows being read beside it do
// not share their offsets within 4 KiB pages (the processor then takes the loads as depending
// on the stores).
template <class S>
std::int64_t ScratchStride(std::int64_t n) {
    std::int64_t bytes = (n * std::int64_t{sizeof(S)} + 63) / 64 * 64;
    while (bytes % 2048 < 256 || bytes % 2048 > 1792) bytes += 64;
    return bytes / std::int64_t{sizeof(S)};
}

// Asks the processor to bring n elements from p into the cache: the row a walk down the rows
// will read next, while it works on this one.
template <class S>
KV_VECTOR_BODY inline void PrefetchRow(const S* p, std::int64_t n) {
    const char* b = reinterpret_cast<const char*>(p);
    const std::int64_t bytes = n * std::int64_t{sizeof(S)};
    for (std::int64_t i = 0; i < bytes; i += 64) __builtin_prefetch(b + i);
}

// The log-step table of one row: levels 1..K over a level 0 of `span` positions, level k
// stored at store + (k - 1) * stride and valid on [0, span - 2^k].
template <class P, ListOrder O, class S>
KV_VECTOR_BODY inline void BuildLevels(const S* level0, std::int64_t span, int K, S* store,
                                       std::int64_t stride) {
    const S* prev = level0;
    for (int k = 1; k <= K; ++k) {
        const std::int64_t h = std::int64_t{1} << (k - 1);
        S* cur = store + (k - 1) * stride;
        KeepLowHigh<P, O>(cur, prev, prev + h, span - 2 * h + 1);
        prev = cur;
    }
}
template <class S>
KV_VECTOR_BODY inline const S* Level(const S* level0, const S* store, std::int64_t stride, int k) {
    return k == 0 ? level0 : store + (k - 1) * stride;
}

// out[i] = the window [i + a, i + a + L - 1] of a row's level 0, for i in [0, n): short windows
// folded directly from level 0, longer ones with two reads of level floor(log2 L) of its
// log-step table; with fold, folded after what out holds.
template <class P, ListOrder O, class S>
KV_VECTOR_BODY inline void ReadWindow(S* out, const S* level0, const S* store, std::int64_t stride,
                                      std::int64_t a, std::int64_t L, std::int64_t n, bool fold) {
    if (L <= DirectMax) {
        FoldRun<P, O, S>(
            out, [&](std::int64_t j) { return level0 + j; }, a, L, fold, n);
        return;
    }
    const int k = FloorLog2(L);
    const S* t = Level(level0, store, stride, k);
    const S* low = t + a;
    const S* high = t + a + L - (std::int64_t{1} << k);
    if (fold)
        FoldLowHigh<P, O>(out, low, high, n);
    else
        KeepLowHigh<P, O>(out, low, high, n);
}

// The table level a window of L positions reads (0: none, folded directly when L is at most
// `direct`).
inline int TableLevel(std::int64_t L, std::int64_t direct = DirectMax) {
    return L <= direct ? 0 : FloorLog2(L);
}

// The windows of one row: out[i] = the window [i + a, i + a + L - 1] of level0, i in [0, n).
template <class P, ListOrder O, class S>
KV_VECTOR_BODY inline void RowWindows(S* out, const S* level0, std::int64_t a, std::int64_t L,
                                      std::int64_t n, std::vector<S>& scratch) {
    const int K = TableLevel(L);
    const std::int64_t span = n + L - 1, stride = ScratchStride<S>(span);
    if (K > 0 && scratch.size() < static_cast<std::size_t>(K * stride)) scratch.resize(K * stride);
    BuildLevels<P, O>(level0 + a, span, K, scratch.data(), stride);
    ReadWindow<P, O>(out, level0 + a, scratch.data(), stride, 0, L, n, false);
}

// Windows along a strided axis, for `width` adjacent columns at a time. Output position i
// (o0 <= i <= o1) gets the window of source positions [i + f, i + l]; source position j lies at
// row(j) (width elements), which gives null for positions without pixels (they contribute the
// identity); output i is written to out(i). Blocks of L = l - f + 1 positions (van Herk/Gil-
// Werman): the suffix extremes of one block and a running prefix of the next give every window
// in about three combinations per position.
template <class P, ListOrder O, class S, class RowAt, class OutAt>
KV_VECTOR_BODY inline void ColumnWindows(const RowAt& row, const OutAt& out, std::int64_t o0,
                                         std::int64_t o1, std::int64_t f, std::int64_t l,
                                         std::int64_t width, std::vector<S>& scratch) {
    const std::int64_t L = l - f + 1;
    const std::int64_t ws = ScratchStride<S>(width);
    if (scratch.size() < static_cast<std::size_t>((L + 2) * ws)) scratch.resize((L + 2) * ws);
    S* identity = scratch.data() + (L + 1) * ws;
    FillRow(identity, P::Identity(), width);
    auto rowOrIdentity = [&](std::int64_t j) KV_VECTOR_BODY -> const S* {
        const S* r = row(j);
        return r ? r : identity;
    };
    // x before y in list order.
    auto keep = [&](S* o, const S* x, const S* y)
                    KV_VECTOR_BODY { KeepLowHigh<P, ListOrder::Ascending>(o, x, y, width); };
    if (L <= DirectMax) {
        for (std::int64_t i = o0; i <= o1; ++i)
            FoldRun<P, O, S>(out(i), rowOrIdentity, i + f, L, false, width);
        return;
    }
    S* suffix = scratch.data();           // L rows: block position r -> extreme of [r, L - 1]
    S* prefix = scratch.data() + L * ws;  // the next block's extreme of [0, r - 1]
    for (std::int64_t m0 = o0; m0 <= o1; m0 += L) {
        const std::int64_t base = m0 + f;  // first source position of the block
        // Suffix extremes of the block, from its end.
        CopyRow(suffix + (L - 1) * ws, rowOrIdentity(base + L - 1), width);
        for (std::int64_t r = L - 2; r >= 0; --r) {
            S* s = suffix + r * ws;
            const S* lowRow = rowOrIdentity(base + r);
            const S* highPart = s + ws;
            if (O == ListOrder::Ascending)
                keep(s, lowRow, highPart);
            else
                keep(s, highPart, lowRow);
        }
        CopyRow(out(m0), suffix, width);
        const std::int64_t last = std::min(o1, m0 + L - 1);
        if (last == m0) continue;
        CopyRow(prefix, rowOrIdentity(base + L), width);
        for (std::int64_t i = m0 + 1;; ++i) {
            const S* s = suffix + (i - m0) * ws;
            S* o = out(i);
            // The window is [i + f, block end] then [next block start, i + l].
            if (O == ListOrder::Ascending)
                keep(o, s, prefix);
            else
                keep(o, prefix, s);
            if (i == last) break;
            const S* next = rowOrIdentity(i + l + 1);
            if (O == ListOrder::Ascending)
                FoldAfter<P>(prefix, next, width);
            else
                FoldBefore<P>(prefix, next, width);
        }
    }
}

}  // namespace detail
