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

template <const RankNetwork& Net, class V, std::size_t... I>
KV_VECTOR_BODY inline void ApplyNetwork(V* v, std::index_sequence<I...>) {
    (
        [&] {
            constexpr RankCompare op = Net.ops[I];
            const V x = v[op.a], y = v[op.b];
            // The rank rule's order: y before x. NaN after every number, +0.0 and -0.0 equal.
            if constexpr (std::is_floating_point_v<std::remove_reference_t<decltype(x[0])>>) {
                const auto swap = (y < x) | ((x != x) & (y == y));
                if constexpr ((op.keep & 1) != 0) v[op.a] = swap ? y : x;
                if constexpr ((op.keep & 2) != 0) v[op.b] = swap ? x : y;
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
// cols is the caller's buffer of the sorted columns, R rows of ColumnsLength<S, C> pixels.
inline constexpr std::ptrdiff_t NetworkChunk = 256;
template <class S, int C>
inline constexpr std::ptrdiff_t ColumnsLength = NetworkChunk + C - 1 + 32 / sizeof(S);

template <class S, int C, int R, int K>
KV_VECTOR_BODY inline void NetworkSelectRun(S* out, const S* in, std::ptrdiff_t n,
                                            const FullBox& box, S* cols, S flip) {
    using V [[gnu::vector_size(32)]] = S;
    constexpr std::ptrdiff_t W = sizeof(V) / sizeof(S), L = ColumnsLength<S, C>;
    for (std::ptrdiff_t i0 = 0; i0 < n; i0 += NetworkChunk) {
        const std::ptrdiff_t m = n - i0 < NetworkChunk ? n - i0 : NetworkChunk, span = m + C - 1;
        const S* base = in + i0 + box.first;
        for (std::ptrdiff_t j = 0; j < span; j += W) {
            const std::ptrdiff_t count = span - j < W ? span - j : W;
            V v[R];
            for (int r = 0; r < R; ++r) {
                v[r] = V{};
                std::memcpy(&v[r], base + r * box.line + j, count * sizeof(S));
                if constexpr (!std::is_floating_point_v<S>) v[r] ^= flip;
            }
            ApplyNetwork<ColumnNet<C, R>>(v, std::make_index_sequence<ColumnNet<C, R>.count>{});
            for (int r = 0; r < R; ++r) std::memcpy(cols + r * L + j, &v[r], sizeof(V));
        }
        for (std::ptrdiff_t j = 0; j < m; j += W) {
            V v[C * R];
            for (int c = 0; c < C; ++c)
                for (int r = 0; r < R; ++r)
                    std::memcpy(&v[c * R + r], cols + r * L + j + c, sizeof(V));
            ApplyNetwork<SelectNet<C, R, K>>(v,
                                             std::make_index_sequence<SelectNet<C, R, K>.count>{});
            const std::ptrdiff_t count = m - j < W ? m - j : W;
            V o = v[SelectNet<C, R, K>.target];
            if constexpr (!std::is_floating_point_v<S>) o ^= flip;
            std::memcpy(out + i0 + j, &o, count * sizeof(S));
        }
    }
}

// Rank K over one part, every run. Integers select rank N - 1 - K as rank K of their bitwise
// complements (which reverse the order) when flip is all ones, so the upper ranks share the
// lower ranks' networks.
template <class S, int C, int R, int K>
void NetworkSelectPart(const QelRoDRef& part, const QelRaster& result, const QelRaster& input,
                       const FullBox& box, S flip) {
    S cols[R * ColumnsLength<S, C>] = {};
    RunVectorLoop([&]() KV_VECTOR_BODY {
        for (QelGenericSweep2 s(part, result, input); s.GetStart1(); s.Next()) {
            S* o = static_cast<S*>(s.GetStart1());
            NetworkSelectRun<S, C, R, K>(o, static_cast<const S*>(s.GetStart2()),
                                         QelRunPixels<S>(o, s.GetEnd1()), box, cols, flip);
        }
    });
}

template <class S>
using NetworkPartOf = void (*)(const QelRoDRef&, const QelRaster&, const QelRaster&, const FullBox&,
                               S);

template <class S, int C, int R, std::size_t... K>
constexpr std::array<NetworkPartOf<S>, sizeof...(K)> NetworkParts(std::index_sequence<K...>) {
    return {&NetworkSelectPart<S, C, R, static_cast<int>(K)>...};
}

// The network selection of rank k for a 3 x 3 or 5 x 5 box, or nothing for any other window.
template <class S>
struct Network {
    NetworkPartOf<S> part = nullptr;
    S flip{};

    Network(const FullBox& box, std::ptrdiff_t k) {
        constexpr bool mirror = !std::is_floating_point_v<S>;
        constexpr std::size_t threes = mirror ? 5 : 9, fives = mirror ? 13 : 25;
        static constexpr auto three = NetworkParts<S, 3, 3>(std::make_index_sequence<threes>{});
        static constexpr auto five = NetworkParts<S, 5, 5>(std::make_index_sequence<fives>{});
        const std::ptrdiff_t n = std::ptrdiff_t{box.cols} * box.rows;
        if constexpr (mirror)
            if (k > (n - 1) / 2) k = n - 1 - k, flip = static_cast<S>(~S{});
        if (box.cols == 3 && box.rows == 3) part = three[k];
        if (box.cols == 5 && box.rows == 5) part = five[k];
    }
    explicit operator bool() const { return part != nullptr; }
    void operator()(const QelRoDRef& p, const QelRaster& result, const QelRaster& input,
                    const FullBox& box) const {
        part(p, result, input, box, flip);
    }
};

}  // namespace detail
