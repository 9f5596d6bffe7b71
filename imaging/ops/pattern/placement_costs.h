// How the pattern maps and searches cost their placements: a block of adjacent placements of
// a row at a time, entry by entry of the pattern list, each placement in a lane of its own.
// Every lane still takes the entries in list order, from the first, so each cost is the one a
// walk of the list from that placement forms (to the last bit for doubles); the loop over the
// lanes reads adjacent pixels and vectorises.
//
// A measure says what an entry costs at an image pixel and how costs add up:
//  - Entry, Pixel: the list's entry and the image's stored pixel type;
//  - Lane: what a lane combines its terms in; Total: the cost. A narrow lane (Lane apart from
//    Total) holds at most Span entries (0: any number) and is then folded into the total and
//    restarted from zero (bytes summed in 16-bit lanes, widened every 257 entries); otherwise
//    the lane is the total;
//  - Term(entry, pixel), Combine(lane, term), Fold(total, lane); a narrow lane's terms are
//    never negative, so restarting it from zero changes no cost;
//  - Rejects, and Reject(entry, pixel) when it does: a lane rejected by any entry is marked.
//
// The searches and the rejecting maps look at the block every few entries and stop it once no
// lane can matter any more (stop(costs, rejected, n)); the costs of a stopped block are left
// unfinished, which only the lanes that cannot matter would have needed.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>

#include "imaging/core/convert.h"
#include "imaging/core/displacement.h"
#include "services/platform/cpu.h"

namespace detail {

// Placements costed together: their lanes stay in the first-level cache. A measure may ask
// for more with a `Block` of its own (the table costs, whose rows are read a block at a time).
inline constexpr std::ptrdiff_t PlacementBlock = 512;
template <class M>
constexpr std::ptrdiff_t BlockOf() {
    if constexpr (requires { M::Block; })
        return M::Block;
    else
        return PlacementBlock;
}

template <class M>
struct BlockLanes {
    using Lane = typename M::Lane;
    using Total = typename M::Total;
    static constexpr bool Narrow = !std::is_same_v<Lane, Total>;

    static constexpr std::ptrdiff_t Size = BlockOf<M>();
    Lane lane[Size];
    Total total[Narrow ? Size : 1];
    unsigned char rejected[M::Rejects ? Size : 1];

    const Total* Costs() const {
        if constexpr (Narrow)
            return total;
        else
            return lane;
    }
};

// Sets (Assign) or combines into the n lanes the entry's terms at the pixels from p.
template <bool Assign, class M>
KV_VECTOR_BODY inline void EntryTerms(const M& m, typename M::Lane* __restrict lane,
                                      const typename M::Pixel* __restrict p,
                                      const typename M::Entry& entry, std::ptrdiff_t n) {
    if constexpr (Assign)
        for (std::ptrdiff_t k = 0; k < n; ++k) lane[k] = m.Term(entry, p[k]);
    else
        for (std::ptrdiff_t k = 0; k < n; ++k) lane[k] = M::Combine(lane[k], m.Term(entry, p[k]));
}

// Costs the n (at most BlockLanes<M>::Size) placements whose pointers start at base over the
// entries [e, end), which must not be empty. After `every` entries (0: never), then after twice
// as many each time, the block is offered to stop; returns false when it stopped, true when
// every lane is complete.
template <class M, class Stop>
KV_VECTOR_BODY inline bool CostBlock(const M& m, const typename M::Pixel* base, std::ptrdiff_t n,
                                     const typename M::Entry* e, const typename M::Entry* end,
                                     BlockLanes<M>& b, std::int64_t every, const Stop& stop) {
    using Lane = typename M::Lane;
    using Total = typename M::Total;
    using P = typename M::Pixel;
    constexpr bool narrow = BlockLanes<M>::Narrow;
    // A copy the lanes cannot alias: its fields stay in registers.
    const M local = m;
    Lane* __restrict lane = b.lane;
    Total* __restrict total = b.total;
    unsigned char* __restrict rejected = b.rejected;
    {
        const auto entry = *e;
        const P* __restrict p = base + entry.offset;
        EntryTerms<true>(local, lane, p, entry, n);
        if constexpr (M::Rejects)
            for (std::ptrdiff_t k = 0; k < n; ++k) rejected[k] = local.Reject(entry, p[k]);
    }
    bool folded = false;
    const auto fold = [&]() KV_VECTOR_BODY {
        if (folded)
            for (std::ptrdiff_t k = 0; k < n; ++k) total[k] = M::Fold(total[k], lane[k]);
        else
            for (std::ptrdiff_t k = 0; k < n; ++k) total[k] = M::Fold(Total{}, lane[k]);
        std::fill_n(lane, n, Lane{});
        folded = true;
    };
    std::int64_t held = 1, since = 1;
    for (++e; e != end;) {
        const bool look = since == every;
        if constexpr (narrow) {
            if (held == M::Span || look) fold(), held = 0;
        }
        if (look) {
            since = 0;
            if (stop(b.Costs(), rejected, n)) return false;
            // Blocks that will stop mostly stop at the first looks; the others are looked at
            // ever more rarely.
            every *= 2;
        }
        // Four entries a pass while no fold or look falls among them: each lane still takes
        // them one after the other, and is loaded and stored once.
        std::int64_t room = end - e;
        if (every) room = std::min(room, every - since);
        if constexpr (narrow && M::Span > 0) room = std::min(room, M::Span - held);
        if (room >= 4) {
            const auto e0 = e[0], e1 = e[1], e2 = e[2], e3 = e[3];
            const P* __restrict p0 = base + e0.offset;
            const P* __restrict p1 = base + e1.offset;
            const P* __restrict p2 = base + e2.offset;
            const P* __restrict p3 = base + e3.offset;
            for (std::ptrdiff_t k = 0; k < n; ++k) {
                Lane v = M::Combine(lane[k], local.Term(e0, p0[k]));
                v = M::Combine(v, local.Term(e1, p1[k]));
                v = M::Combine(v, local.Term(e2, p2[k]));
                lane[k] = M::Combine(v, local.Term(e3, p3[k]));
            }
            if constexpr (M::Rejects)
                for (std::ptrdiff_t k = 0; k < n; ++k)
                    rejected[k] |= local.Reject(e0, p0[k]) | local.Reject(e1, p1[k]) |
                                   local.Reject(e2, p2[k]) | local.Reject(e3, p3[k]);
            e += 4, held += 4, since += 4;
            continue;
        }
        const auto entry = *e;
        const P* __restrict p = base + entry.offset;
        EntryTerms<false>(local, lane, p, entry, n);
        if constexpr (M::Rejects)
            for (std::ptrdiff_t k = 0; k < n; ++k) rejected[k] |= local.Reject(entry, p[k]);
        ++e, ++held, ++since;
    }
    if constexpr (narrow) fold();
    return true;
}

// Whether every lane of a block was rejected.
inline bool AllRejected(const unsigned char* rejected, std::ptrdiff_t n) {
    unsigned char all = 1;
    for (std::ptrdiff_t k = 0; k < n; ++k) all &= rejected[k];
    return all != 0;
}

// A map's row run: the cost of the n placements from base into out, rejected ones as reject.
template <class M, class R>
KV_VECTOR_BODY inline void MapRun(const M& m, const typename M::Pixel* base, R* out,
                                  std::ptrdiff_t n, const typename M::Entry* first,
                                  const typename M::Entry* end, BlockLanes<M>& b, R reject = R{}) {
    constexpr std::ptrdiff_t size = BlockLanes<M>::Size;
    for (std::ptrdiff_t k0 = 0; k0 < n; k0 += size) {
        const std::ptrdiff_t w = std::min(size, n - k0);
        if constexpr (M::Rejects) {
            const bool complete = CostBlock(m, base + k0, w, first, end, b, 8,
                                            [](const auto*, const unsigned char* r,
                                               std::ptrdiff_t w) { return AllRejected(r, w); });
            const auto* costs = b.Costs();
            for (std::ptrdiff_t k = 0; k < w; ++k)
                out[k0 + k] = !complete || b.rejected[k] ? reject : static_cast<R>(costs[k]);
        } else {
            CostBlock(m, base + k0, w, first, end, b, 0,
                      [](const auto*, const unsigned char*, std::ptrdiff_t) { return false; });
            const auto* costs = b.Costs();
            for (std::ptrdiff_t k = 0; k < w; ++k) out[k0 + k] = static_cast<R>(costs[k]);
        }
    }
}

// Differences of pixels read as stored (bool as the bytes 0 and 1).

// |a - b| as the long-cost maps form it: in 32-bit two's complement, so that a difference of two
// long pixels may wrap (and |INT_MIN| is INT_MIN).
template <class S>
KV_VECTOR_BODY inline std::uint32_t WrappedAbsDiff(S a, S b) {
    if constexpr (sizeof(S) == 1) {
        // The larger less the smaller: bytewise, as vectors do it.
        return static_cast<unsigned char>(std::max(a, b) - std::min(a, b));
    } else if constexpr (sizeof(S) < 4) {
        const int d = int(a) - int(b);
        return static_cast<std::uint32_t>(d < 0 ? -d : d);
    } else {
        const std::uint32_t d = static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b);
        return static_cast<std::int32_t>(d) < 0 ? 0u - d : d;
    }
}

// |a - b| exactly: in int (bytes, shorts) or 64 bits (longs).
template <class S>
KV_VECTOR_BODY inline auto ExactAbsDiff(S a, S b) {
    if constexpr (sizeof(S) == 1) {
        return static_cast<std::uint32_t>(
            static_cast<unsigned char>(std::max(a, b) - std::min(a, b)));
    } else if constexpr (sizeof(S) < 4) {
        const int d = int(a) - int(b);
        return static_cast<std::uint32_t>(d < 0 ? -d : d);
    } else {
        const std::int64_t d = std::int64_t(a) - std::int64_t(b);
        return d < 0 ? -d : d;
    }
}

// The lanes of sums of byte terms (at most 255 each): 16 bits, 257 terms to a fold.
template <class S, class Wide>
using SumLane = std::conditional_t<sizeof(S) == 1, std::uint16_t, Wide>;
template <class S>
inline constexpr std::int64_t ByteSpan = sizeof(S) == 1 ? 257 : 0;

// The value-list measures of the maps (costs of type R, long sums wrapping in 32 bits). Their
// terms read the entry's value, so they serve any entry that has one.
template <class T>
struct ValueMeasure {
    using Entry = QelDisplacementValue<T>;
    using Pixel = QelStoredPixel<T>;
    static constexpr bool Rejects = false;
    template <class E>
    static Pixel Value(const E& e) {
        return static_cast<Pixel>(e.value);
    }
};

// The sum of absolute differences.
template <class T>
struct SumAbsMeasure : ValueMeasure<T> {
    using typename ValueMeasure<T>::Entry;
    using typename ValueMeasure<T>::Pixel;
    static constexpr bool Integral = std::is_integral_v<Pixel>;
    using Total = std::conditional_t<Integral, std::uint32_t, double>;
    using Lane = SumLane<Pixel, Total>;
    static constexpr std::int64_t Span = ByteSpan<Pixel>;
    template <class E>
    KV_VECTOR_BODY Lane Term(const E& e, Pixel v) const {
        if constexpr (Integral)
            return static_cast<Lane>(WrappedAbsDiff(v, this->Value(e)));
        else
            return std::fabs(v - e.value);
    }
    KV_VECTOR_BODY static Lane Combine(Lane a, Lane t) { return static_cast<Lane>(a + t); }
    KV_VECTOR_BODY static Total Fold(Total a, Lane l) { return a + l; }
};

// The sum of squared differences.
template <class T>
struct SumSquaresMeasure : ValueMeasure<T> {
    using typename ValueMeasure<T>::Entry;
    using typename ValueMeasure<T>::Pixel;
    static constexpr bool Integral = std::is_integral_v<Pixel>;
    using Total = std::conditional_t<Integral, std::uint32_t, double>;
    using Lane = Total;
    static constexpr std::int64_t Span = 0;
    template <class E>
    KV_VECTOR_BODY Lane Term(const E& e, Pixel v) const {
        if constexpr (sizeof(Pixel) < 2) {
            // At most 255^2: the low 16 bits of a 16-bit product hold it, which vectorises as
            // one multiply.
            const auto d = static_cast<std::int16_t>(int(v) - int(this->Value(e)));
            return static_cast<std::uint16_t>(d * d);
        } else if constexpr (Integral) {
            const std::uint32_t d =
                static_cast<std::uint32_t>(v) - static_cast<std::uint32_t>(this->Value(e));
            return d * d;
        } else {
            const double d = v - e.value;
            return d * d;
        }
    }
    KV_VECTOR_BODY static Lane Combine(Lane a, Lane t) { return a + t; }
    KV_VECTOR_BODY static Total Fold(Total a, Lane l) { return a + l; }
};

// The largest absolute difference, compared as the cost type (signed 32 bits for longs).
template <class T>
struct LargestMeasure : ValueMeasure<T> {
    using typename ValueMeasure<T>::Entry;
    using typename ValueMeasure<T>::Pixel;
    static constexpr bool Integral = std::is_integral_v<Pixel>;
    using Total = std::conditional_t<Integral, std::int32_t, double>;
    // Byte differences fit a byte.
    using Lane = std::conditional_t<sizeof(Pixel) == 1, std::uint8_t, Total>;
    static constexpr std::int64_t Span = 0;
    template <class E>
    KV_VECTOR_BODY Lane Term(const E& e, Pixel v) const {
        if constexpr (Integral)
            return static_cast<Lane>(static_cast<std::int32_t>(WrappedAbsDiff(v, this->Value(e))));
        else
            return std::fabs(v - e.value);
    }
    KV_VECTOR_BODY static Lane Combine(Lane a, Lane t) { return t > a ? t : a; }
    KV_VECTOR_BODY static Total Fold(Total a, Lane l) { return Total(l) > a ? Total(l) : a; }
};

// The exact sum of absolute differences of the searches: 64 bits, or double, so that no sum
// wraps below the bound it is measured against.
template <class T>
struct SearchSumAbsMeasure : ValueMeasure<T> {
    using typename ValueMeasure<T>::Entry;
    using typename ValueMeasure<T>::Pixel;
    static constexpr bool Integral = std::is_integral_v<Pixel>;
    using Total = std::conditional_t<Integral, std::int64_t, double>;
    // Bytes in 16 bits (257 terms), shorts in 32 (65537 terms of at most 65535), longs at once.
    using Lane = std::conditional_t<sizeof(Pixel) == 1, std::uint16_t,
                                    std::conditional_t<sizeof(Pixel) == 2, std::uint32_t, Total>>;
    static constexpr std::int64_t Span =
        sizeof(Pixel) == 1 ? 257 : (sizeof(Pixel) == 2 ? 65537 : 0);
    template <class E>
    KV_VECTOR_BODY Lane Term(const E& e, Pixel v) const {
        if constexpr (Integral)
            return static_cast<Lane>(ExactAbsDiff(v, this->Value(e)));
        else
            return std::fabs(v - e.value);
    }
    KV_VECTOR_BODY static Lane Combine(Lane a, Lane t) { return static_cast<Lane>(a + t); }
    KV_VECTOR_BODY static Total Fold(Total a, Lane l) { return a + static_cast<Total>(l); }
};

// The searches.

// How many entries a search adds before its first look at the bound (the next looks come after
// twice as many each time).
inline constexpr std::int64_t SearchLook = 16;

// The best cost that a search's tasks share: read without the lock (an atomic read, as other
// tasks may be writing it), written together with the winner under the lock once the cost is
// found still below it. B is what is shared (the caller's bound itself, or the search's own
// best), Total the type the search adds in.
template <class B, class Total>
struct SharedBest {
    B* best;
    const void** winner;
    std::mutex* lock;

    Total Get() const {
        return static_cast<Total>(std::atomic_ref<B>(*best).load(std::memory_order_relaxed));
    }
    void Offer(Total cost, const void* at) const {
        const std::lock_guard<std::mutex> hold(*lock);
        if (Get() > cost) {
            std::atomic_ref<B>(*best).store(static_cast<B>(cost), std::memory_order_relaxed);
            *winner = at;
        }
    }
};

// A search's row run: the n placements from base, costed a block at a time; a block stops
// once no lane is left below the shared best, and a complete block offers its first least
// cost (rejected lanes left out). Terms are never negative, so a partial cost that reaches the
// best can only end at or above it: the result is that of placements walked one by one.
template <class M, class Shared>
KV_VECTOR_BODY inline void SearchRun(const M& m, const typename M::Pixel* base, std::ptrdiff_t n,
                                     const typename M::Entry* first, const typename M::Entry* end,
                                     BlockLanes<M>& b, const Shared& shared) {
    using Total = typename M::Total;
    const auto stop = [&shared](const Total* costs, const unsigned char* rejected, std::ptrdiff_t w)
                          KV_VECTOR_BODY {
                              const Total bound = shared.Get();
                              unsigned char any = 0;
                              for (std::ptrdiff_t k = 0; k < w; ++k) {
                                  if constexpr (M::Rejects)
                                      any |= (rejected[k] == 0) & (costs[k] < bound);
                                  else
                                      any |= costs[k] < bound;
                              }
                              return any == 0;
                          };
    constexpr std::ptrdiff_t size = BlockLanes<M>::Size;
    for (std::ptrdiff_t k0 = 0; k0 < n; k0 += size) {
        const std::ptrdiff_t w = std::min(size, n - k0);
        if (!CostBlock(m, base + k0, w, first, end, b, SearchLook, stop)) continue;
        const Total* costs = b.Costs();
        const Total bound = shared.Get();
        std::ptrdiff_t best = -1;
        for (std::ptrdiff_t k = 0; k < w; ++k) {
            if constexpr (M::Rejects)
                if (b.rejected[k]) continue;
            // Strictly below: ties keep the first, and a NaN cost never wins.
            if (costs[k] < (best < 0 ? bound : costs[best])) best = k;
        }
        if (best >= 0) shared.Offer(costs[best], base + k0 + best);
    }
}

// The cost of one placement, the entries walked in list order: false as soon as the cost
// reaches bound (from the second entry on, or from the first with testFirst); cost then holds
// the partial cost.
template <class M>
inline bool PlacementCost(const M& m, const typename M::Pixel* base, const typename M::Entry* e,
                          const typename M::Entry* end, typename M::Total bound, bool testFirst,
                          typename M::Total& cost) {
    static_assert(!M::Rejects);
    cost = static_cast<typename M::Total>(m.Term(*e, base[e->offset]));
    if (testFirst && cost >= bound) return false;
    for (++e; e != end; ++e) {
        cost = M::Fold(cost, m.Term(*e, base[e->offset]));
        if (cost >= bound) return false;
    }
    return true;
}

}  // namespace detail
