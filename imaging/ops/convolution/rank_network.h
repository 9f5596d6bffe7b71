// Rank selection over full 3 x 3 and 5 x 5 windows by min/max networks, 32 bytes of adjacent
// pixels at a time (two 16-byte vectors on the baseline build, one on the wider one: the lanes,
// and so the results, are the same on both). Included by rank_order_impl.h only.
//
// Each window column is sorted once and shared by the windows that hold it. Rows of the
// column-sorted window are then sorted too, after which the window is ordered along both axes and
// the pixel at column c, row r has at least (c + 1)(r + 1) - 1 values below it and
// (C - c)(R - r) - 1 above: the pixels that cannot hold rank k are dropped (those surely below
// shift k down), and the rest are sorted by a merge-exchange network. Comparators whose order is
// already known are skipped, and only those that feed the selected position are kept; what
// remains is built at compile time for every k. The output is always one of the window's pixels
// and the selection is exact (a comparator network: true for every input when true for every
// 0-1 input), so it equals any other exact selection.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "imaging/core/displacement.h"
#include "imaging/core/image.h"
#include "imaging/core/sweep.h"
#include "services/platform/cpu.h"

namespace detail {

// A window that is a whole C x R box in one plane: the pixel at column c, row r lies at
// first + c + r * line from the output pixel's input position. cols == 0 when it is not.
struct FullBox {
    int cols = 0, rows = 0;
    std::int64_t first = 0, line = 0;
};

// The element's window as a full box, when every pixel of its rectangular box is set and the
// box lies in one plane of one frame.
inline FullBox FullBoxOf(const QelImage<QelBool>& element, const QelDisplacementArray& window) {
    if (dynamic_cast<const QelRoDRect*>(&element.GetRoD().RoD()) == nullptr) return {};
    const QelRect b = element.GetRoD().Rect();
    if (b.BeginZ != b.EndZ || b.BeginT != b.EndT) return {};
    const std::int64_t cols = std::int64_t{b.EndX} - b.BeginX + 1,
                       rows = std::int64_t{b.EndY} - b.BeginY + 1;
    if (cols * rows != window.GetLength()) return {};
    const std::int64_t* o = window.GetStart();
    const std::int64_t line = rows > 1 ? o[cols] - o[0] : 0;
    for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t c = 0; c < cols; ++c)
            if (o[r * cols + c] != o[0] + c + r * line) return {};
    return {static_cast<int>(cols), static_cast<int>(rows), o[0], line};
}

// One comparator: wire a gets the lower value (keep & 1), wire b the higher (keep & 2).
struct RankCompare {
    std::uint8_t a = 0, b = 0, keep = 0;
};

inline constexpr int RankNetworkCapacity = 192;

struct RankNetwork {
    std::array<RankCompare, RankNetworkCapacity> ops{};
    int count = 0;
    int target = 0;

    constexpr void Add(int a, int b) {
        ops[count++] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), 3};
    }
    // Knuth's merge exchange: sorts the n wires w[0 .. n - 1] ascending, for any n.
    constexpr void AddSort(const int* w, int n) {
        if (n < 2) return;
        int t = 0;
        while ((1 << t) < n) ++t;
        for (int p = 1 << (t - 1); p > 0; p >>= 1) {
            int q = 1 << (t - 1), r = 0, d = p;
            for (;;) {
                for (int i = 0; i < n - d; ++i)
                    if ((i & p) == r) Add(w[i], w[i + d]);
                if (q == p) break;
                d = q - p, q >>= 1, r = p;
            }
        }
    }
};

// The column sort: R wires.
template <int R>
constexpr RankNetwork ColumnNetwork() {
    RankNetwork net;
    int w[R] = {};
    for (int r = 0; r < R; ++r) w[r] = r;
    net.AddSort(w, R);
    return net;
}

// Rank k of a C x R window whose columns are sorted; wire c * R + r is column c, row r.
template <int C, int R>
constexpr RankNetwork SelectNetwork(int k) {
    constexpr int N = C * R;
    static_assert(N <= 32);
    const auto wire = [](int c, int r) { return c * R + r; };
    RankNetwork all;
    for (int r = 0; r < R; ++r) {
        int w[C] = {};
        for (int c = 0; c < C; ++c) w[c] = wire(c, r);
        all.AddSort(w, C);
    }
    int candidates[N] = {}, m = 0, below = 0;
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) {
            const int under = (c + 1) * (r + 1) - 1, over = (C - c) * (R - r) - 1;
            if (N - 1 - over < k)
                ++below;
            else if (under <= k)
                candidates[m++] = wire(c, r);
        }
    all.AddSort(candidates, m);
    const int target = candidates[k - below];

    // Forward: skip comparators whose order is known. le[i] holds bit j when wire i <= wire j.
    std::uint32_t le[N] = {};
    for (int i = 0; i < N; ++i) le[i] = std::uint32_t{1} << i;
    for (int c = 0; c < C; ++c)
        for (int r = 0; r < R; ++r)
            for (int r2 = r; r2 < R; ++r2) le[wire(c, r)] |= std::uint32_t{1} << wire(c, r2);
    RankNetwork kept;
    for (int i = 0; i < all.count; ++i) {
        const int a = all.ops[i].a, b = all.ops[i].b;
        const std::uint32_t A = std::uint32_t{1} << a, B = std::uint32_t{1} << b;
        if (le[a] & B) continue;
        // After the comparator a holds the lower value, b the higher.
        std::uint32_t aUp = 0, bUp = 0;  // what lies above the new a, the new b
        for (int j = 0; j < N; ++j) {
            if (j == a || j == b) continue;
            const std::uint32_t J = std::uint32_t{1} << j;
            if ((le[a] & J) || (le[b] & J)) aUp |= J;
            if ((le[a] & J) && (le[b] & J)) bUp |= J;
        }
        for (int j = 0; j < N; ++j) {
            if (j == a || j == b) continue;
            const bool underA = (le[j] & A) && (le[j] & B), underB = (le[j] & A) || (le[j] & B);
            le[j] = (le[j] & ~(A | B)) | (underA ? A : 0) | (underB ? B : 0);
        }
        le[a] = aUp | A | B;
        le[b] = bUp | B;
        for (int via = 0; via < N; ++via)
            for (int j = 0; j < N; ++j)
                if (le[j] & (std::uint32_t{1} << via)) le[j] |= le[via];
        kept.ops[kept.count++] = all.ops[i];
    }

    // Backward: keep what feeds the target, and of each comparator only the outputs needed.
    RankNetwork net;
    std::uint32_t need = std::uint32_t{1} << target;
    int n = 0;
    RankCompare reversed[RankNetworkCapacity] = {};
    for (int i = kept.count - 1; i >= 0; --i) {
        RankCompare op = kept.ops[i];
        const int keep = ((need >> op.a) & 1) | (((need >> op.b) & 1) << 1);
        if (keep == 0) continue;
        op.keep = static_cast<std::uint8_t>(keep);
        need |= (std::uint32_t{1} << op.a) | (std::uint32_t{1} << op.b);
        reversed[n++] = op;
    }
    for (int i = 0; i < n; ++i) net.ops[i] = reversed[n - 1 - i];
    net.count = n;
    net.target = target;
    return net;
}

// Where a comparator of the rank rule's order swaps x and y (y before x: NaN after every number,
// +0.0 and -0.0 equal), as a mask. Halves: by comparisons of 16 bytes, for the baseline build,
// which would take a 32-byte comparison of doubles apart into single elements.
template <bool Halves, class M, class V>
KV_VECTOR_BODY inline void DoubleSwap(M& swap, const V& x, const V& y) {
    if constexpr (Halves && sizeof(V) == 32) {
        using E = std::remove_cvref_t<decltype(swap[0])>;
        typedef E Half __attribute__((vector_size(16)));
        Half lo, hi;
        DoubleSwap<false>(lo, __builtin_shufflevector(x, x, 0, 1),
                          __builtin_shufflevector(y, y, 0, 1));
        DoubleSwap<false>(hi, __builtin_shufflevector(x, x, 2, 3),
                          __builtin_shufflevector(y, y, 2, 3));
        swap = __builtin_shufflevector(lo, hi, 0, 1, 2, 3);
    } else {
        swap = (y < x) | ((x != x) & (y == y));
    }
}

template <const RankNetwork& Net, bool Halves, class V, std::size_t... I>
KV_VECTOR_BODY inline void ApplyNetwork(V* v, std::index_sequence<I...>) {
    (
        [&] {
            constexpr RankCompare op = Net.ops[I];
            const V x = v[op.a], y = v[op.b];
            // The rank rule's order: y before x. NaN after every number, +0.0 and -0.0 equal.
            if constexpr (std::is_floating_point_v<std::remove_reference_t<decltype(x[0])>>) {
                // The choice made on the bits (a mask of all ones where they swap): plain
                // vector operations on every build.
                using M = decltype(y < x);
                M swap;
                DoubleSwap<Halves>(swap, x, y);
                const M xb = __builtin_bit_cast(M, x), yb = __builtin_bit_cast(M, y);
                if constexpr ((op.keep & 1) != 0) {
                    const M lo = (yb & swap) | (xb & ~swap);
                    v[op.a] = __builtin_bit_cast(V, lo);
                }
                if constexpr ((op.keep & 2) != 0) {
                    const M hi = (xb & swap) | (yb & ~swap);
                    v[op.b] = __builtin_bit_cast(V, hi);
                }
            } else {
                if constexpr ((op.keep & 1) != 0) v[op.a] = y < x ? y : x;
                if constexpr ((op.keep & 2) != 0) v[op.b] = y < x ? x : y;
            }
        }(),
        ...);
}

template <int C, int R>
inline constexpr RankNetwork ColumnNet = ColumnNetwork<R>();
template <int C, int R, int K>
inline constexpr RankNetwork SelectNet = SelectNetwork<C, R>(K);

// Rank K of the C x R window at the n pixels of a run; in is the input at the run's first pixel.
// The run goes in chunks: the chunk's columns are sorted into cols (R rows of ColumnsLength<S, C>
// pixels, the caller's), then every output reads its C sorted columns from there. Every load and
// store is a whole vector: the last vector of a pass is moved back to end at the pass's end
// (recomputing a few pixels), so a run needs at least Lanes<S> pixels; shorter ones go through a
// padded copy.
template <class S>
inline constexpr std::ptrdiff_t Lanes = 32 / sizeof(S);
inline constexpr std::ptrdiff_t NetworkChunk = 512;
template <class S, int C>
inline constexpr std::ptrdiff_t ColumnsLength = NetworkChunk + Lanes<S> + C - 1;

template <class S, int C, int R, int K, bool Halves>
KV_VECTOR_BODY inline void NetworkSelectWide(S* out, const S* in, std::ptrdiff_t n,
                                             const FullBox& box, S* cols, S flip) {
    using V [[gnu::vector_size(32)]] = S;
    // The same vector at any address, read and written over plain pixels: whole-vector loads
    // and stores, not copies in pieces.
    typedef S Unaligned __attribute__((vector_size(32), aligned(1), may_alias));
    constexpr std::ptrdiff_t W = Lanes<S>, L = ColumnsLength<S, C>;
    for (std::ptrdiff_t i0 = 0, m = 0; i0 < n; i0 += m) {
        m = n - i0 <= NetworkChunk + W ? n - i0 : NetworkChunk;
        const std::ptrdiff_t span = m + C - 1;
        const S* base = in + i0 + box.first;
        for (std::ptrdiff_t j = 0;; j += W) {
            if (j > span - W) j = span - W;
            V v[R];
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r) {
                v[r] = *reinterpret_cast<const Unaligned*>(base + r * box.line + j);
                if constexpr (!std::is_floating_point_v<S>) v[r] ^= flip;
            }
            ApplyNetwork<ColumnNet<C, R>, Halves>(
                v, std::make_index_sequence<ColumnNet<C, R>.count>{});
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r) *reinterpret_cast<Unaligned*>(cols + r * L + j) = v[r];
            if (j == span - W) break;
        }
        for (std::ptrdiff_t j = 0;; j += W) {
            if (j > m - W) j = m - W;
            V v[C * R];
#pragma GCC unroll 8
            for (int c = 0; c < C; ++c)
#pragma GCC unroll 8
                for (int r = 0; r < R; ++r)
                    v[c * R + r] = *reinterpret_cast<const Unaligned*>(cols + r * L + j + c);
            ApplyNetwork<SelectNet<C, R, K>, Halves>(
                v, std::make_index_sequence<SelectNet<C, R, K>.count>{});
            V o = v[SelectNet<C, R, K>.target];
            if constexpr (!std::is_floating_point_v<S>) o ^= flip;
            *reinterpret_cast<Unaligned*>(out + i0 + j) = o;
            if (j == m - W) break;
        }
    }
}

template <class S, int C, int R, int K, bool Halves>
KV_VECTOR_BODY inline void NetworkSelectRun(S* out, const S* in, std::ptrdiff_t n,
                                            const FullBox& box, S* cols, S flip) {
    constexpr std::ptrdiff_t W = Lanes<S>;
    if (n >= W) return NetworkSelectWide<S, C, R, K, Halves>(out, in, n, box, cols, flip);
    S rows[R][W + C - 1] = {}, o[W];
    for (int r = 0; r < R; ++r)
        std::memcpy(rows[r], in + box.first + r * box.line, (n + C - 1) * sizeof(S));
    NetworkSelectWide<S, C, R, K, Halves>(o, rows[0], W, FullBox{C, R, 0, W + C - 1}, cols, flip);
    std::memcpy(out, o, n * sizeof(S));
}

template <class S, int C, int R, int K, bool Halves>
KV_VECTOR_BODY inline void NetworkSelectRuns(const QelRoDRef& part, const QelRaster& result,
                                             const QelRaster& input, const FullBox& box, S* cols,
                                             S flip) {
    for (QelGenericSweep2 s(part, result, input); s.GetStart1(); s.Next()) {
        S* o = static_cast<S*>(s.GetStart1());
        NetworkSelectRun<S, C, R, K, Halves>(o, static_cast<const S*>(s.GetStart2()),
                                             QelRunPixels<S>(o, s.GetEnd1()), box, cols, flip);
    }
}

// Rank K over one part, every run. Integers select rank N - 1 - K as rank K of their bitwise
// complements (which reverse the order) when flip is all ones, so the upper ranks share the
// lower ranks' networks. Doubles compare by halves on the baseline build (the same choices).
template <class S, int C, int R, int K>
void NetworkSelectPart(const QelRoDRef& part, const QelRaster& result, const QelRaster& input,
                       const FullBox& box, S flip) {
    S cols[R * ColumnsLength<S, C>] = {};
#if defined(__x86_64__)
    if constexpr (std::is_floating_point_v<S>) {
        if (VectorBuildP(VectorBuild::Wide))
            return RunWideVectorLoop([&]() KV_VECTOR_BODY {
                NetworkSelectRuns<S, C, R, K, false>(part, result, input, box, cols, flip);
            });
        return NetworkSelectRuns<S, C, R, K, true>(part, result, input, box, cols, flip);
    }
#endif
    RunVectorLoop([&]() KV_VECTOR_BODY {
        NetworkSelectRuns<S, C, R, K, false>(part, result, input, box, cols, flip);
    });
}

template <class S>
using NetworkPartOf = void (*)(const QelRoDRef&, const QelRaster&, const QelRaster&, const FullBox&,
                               S);

template <class S, int C, int From, std::size_t... K>
constexpr std::array<NetworkPartOf<S>, sizeof...(K)> NetworkParts(std::index_sequence<K...>) {
    return {&NetworkSelectPart<S, C, C, From + static_cast<int>(K)>...};
}

// The selections of ranks From .. To - 1 of a C x C box. Not inline: a file can declare a range
// extern and leave it to another file to compile (the double networks are shared out that way).
template <class S, int C, int From, int To>
std::array<NetworkPartOf<S>, To - From> NetworkRange() {
    return NetworkParts<S, C, From>(std::make_index_sequence<To - From>{});
}

// The ranks with networks of their own (integers mirror the upper ranks onto the lower), and
// where the 5 x 5 ones are cut in two halves of about the same size.
template <class S, int C>
inline constexpr int NetworkRanks = std::is_floating_point_v<S> ? C* C : (C* C + 1) / 2;
template <class S>
inline constexpr int FiveSplit = NetworkRanks<S, 5> / 2 + 1;

// The network selection of rank k for a 3 x 3 or 5 x 5 box, or nothing for any other window.
template <class S>
struct Network {
    NetworkPartOf<S> part = nullptr;
    S flip{};

    Network(const FullBox& box, std::ptrdiff_t k) {
        static const auto three = NetworkRange<S, 3, 0, NetworkRanks<S, 3>>();
        static const auto fiveLow = NetworkRange<S, 5, 0, FiveSplit<S>>();
        static const auto fiveHigh = NetworkRange<S, 5, FiveSplit<S>, NetworkRanks<S, 5>>();
        const std::ptrdiff_t n = std::ptrdiff_t{box.cols} * box.rows;
        if constexpr (!std::is_floating_point_v<S>)
            if (k > (n - 1) / 2) k = n - 1 - k, flip = static_cast<S>(~S{});
        if (box.cols == 3 && box.rows == 3) part = three[k];
        if (box.cols == 5 && box.rows == 5)
            part = k < FiveSplit<S> ? fiveLow[k] : fiveHigh[k - FiveSplit<S>];
    }
    explicit operator bool() const { return part != nullptr; }
    void operator()(const QelRoDRef& p, const QelRaster& result, const QelRaster& input,
                    const FullBox& box) const {
        part(p, result, input, box, flip);
    }
};

}  // namespace detail
