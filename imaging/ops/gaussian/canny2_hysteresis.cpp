// The Canny detectors' hysteresis on the task pool (see canny2_hysteresis.h).
#include "imaging/ops/gaussian/canny2_hysteresis.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "imaging/core/globals.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/reconstruction/reconstruction.h"
#include "imaging/ops/regions/work_stack.h"
#include "services/kernel/exception.h"

namespace {

// A pixel: its index in the candidates' and the edges' rasters, which share one layout.
using Index = std::ptrdiff_t;

// The eight neighbours' offsets in a raster whose lines are `line` pixels long.
struct Neighbours {
    Index d[8];
    explicit Neighbours(Index line)
        : d{-line - 1, -line, -line + 1, -1, 1, line - 1, line, line + 1} {}
};

// Marks every candidate neighbour of i not yet marked, and stacks it. Candidates and marks are
// 0 or 1; without branches, which the scattered edges would mispredict: every neighbour is
// written above the stack's top, and the top moves over it only when it was marked. The stack
// has room for eight more entries.
inline void Spread(const unsigned char* __restrict c, unsigned char* __restrict e, Index i,
                   const Neighbours& n, QelWorkStack<Index>& stack) {
    Index* top = stack.top;
    for (const Index d : n.d) {
        const Index j = i + d;
        const unsigned char m = c[j] & (e[j] ^ 1);
        e[j] |= m;
        top[1] = j;
        top += m;
    }
    stack.top = top;
}

// Floods from the stacked pixels.
inline void Drain(const unsigned char* c, unsigned char* e, const Neighbours& n,
                  QelWorkStack<Index>& stack) {
    while (!stack.EmptyP()) {
        const Index p = stack.Pop();
        stack.Reserve(8);
        Spread(c, e, p, n, stack);
    }
}

// Calls f(i) for every i in [from, to) where the byte bit(i) (0 or 1, a plain expression of the
// rasters that the compiler vectorises) is 1. The bits of 64 pixels are formed before f runs on
// any of them, so f must check again whatever it relies on.
template <class Bit, class F>
void ForEachSet(Index from, Index to, const Bit& bit, const F& f) {
    constexpr int W = 64;
    Index i = from;
    for (; i + W <= to; i += W) {
        unsigned char b[W];
        for (int k = 0; k < W; ++k) b[k] = bit(i + k);
        for (int q = 0; q < W; q += 8) {
            std::uint64_t w;
            std::memcpy(&w, b + q, 8);
            for (; w; w &= w - 1) f(i + q + (__builtin_ctzll(w) >> 3));
        }
    }
    for (; i < to; ++i)
        if (bit(i)) f(i);
}

// A work stack that releases its block with its owner.
struct OwnedStack {
    QelWorkStack<Index> stack{256};
    OwnedStack() = default;
    OwnedStack(const OwnedStack&) = delete;
    OwnedStack& operator=(const OwnedStack&) = delete;
    ~OwnedStack() { QelFreeWorkStack(&stack); }
};

// One band of the rasters' lines (the part's rows stand for the lines), its edges already
// holding its seeds: marks the band's candidates joined to them inside the band, then keeps the
// marked pixels of its first and last lines that have a candidate across the band's edge, for
// the final flood. Reads the candidates across the edge, which no task writes; reads and writes
// the edges only inside the band.
class CTaskCannyBand : public QelTask {
public:
    // The bands' floods and the final one mark exactly the candidates joined to a seed, however
    // the lines are cut into bands: one band on the calling thread leaves nothing to the final
    // flood.
    static constexpr bool RowBandsIndependent = true;
    const unsigned char* candidates = nullptr;
    unsigned char* edges = nullptr;
    Index line = 0;
    Index lines = 0;
    OwnedStack kept;

    void Execute() override {
        const QelRoDRef& part = GetPart();
        if (part.EmptyP()) return;
        const Index first = part.BeginY(), last = part.EndY();
        const Index ln = line;
        const Index lo = first * ln, hi = (last + 1) * ln;
        const unsigned char* const c = candidates;
        unsigned char* const e = edges;
        const Neighbours n(ln);
        const Index inner = lo + ln, outer = hi - ln;  // the band's inner lines: [inner, outer)
        QelWorkStack<Index> stack(1000);
        QelWorkGuard guard(stack);
        // Most candidates that join a seed are seeds themselves, so the flood starts only from
        // the unmarked candidates next to a marked pixel.
        const auto mark = [&](Index i) {
            if (e[i]) return;
            e[i] = 1;
            stack.Push(i);
            while (!stack.EmptyP()) {
                const Index p = stack.Pop();
                if (p >= inner && p < outer) {
                    stack.Reserve(8);
                    Spread(c, e, p, n, stack);
                    continue;
                }
                for (const Index d : n.d) {
                    const Index j = p + d;
                    if (j >= lo && j < hi && c[j] > e[j]) {
                        e[j] = 1;
                        stack.Push(j);
                    }
                }
            }
        };
        const auto scan = [&](Index y, auto up, auto down) {
            const auto bit = [&](Index i) -> unsigned char {
                unsigned char near = e[i - 1] | e[i + 1];
                if constexpr (decltype(up)::value)
                    near |= e[i - ln - 1] | e[i - ln] | e[i - ln + 1];
                if constexpr (decltype(down)::value)
                    near |= e[i + ln - 1] | e[i + ln] | e[i + ln + 1];
                return c[i] & (e[i] ^ 1) & near;
            };
            ForEachSet(y * ln + 1, y * ln + ln - 1, bit, mark);
        };
        // The frame lines (the raster's first and last among them) hold no candidate; the
        // frame columns neither, so each line is read from its second pixel to its last but one.
        // The lines next to a line are read only inside the band.
        for (Index y = std::max<Index>(first, 1); y <= std::min<Index>(last, lines - 2); ++y) {
            const bool up = y > first, down = y < last;
            if (up && down)
                scan(y, std::true_type{}, std::true_type{});
            else if (up)
                scan(y, std::true_type{}, std::false_type{});
            else if (down)
                scan(y, std::false_type{}, std::true_type{});
            else
                scan(y, std::false_type{}, std::false_type{});
        }
        // The marked pixels with a candidate across the band's first or last line.
        const auto keep = [&](Index i) { kept.stack.Push(i); };
        if (first >= 1 && first <= lines - 2) {
            const Index from = first * ln + 1;
            ForEachSet(
                from, from + ln - 2,
                [&](Index i) -> unsigned char {
                    return e[i] & (c[i - ln - 1] | c[i - ln] | c[i - ln + 1]);
                },
                keep);
        }
        if (last >= 1 && last <= lines - 2) {
            const Index from = last * ln + 1;
            ForEachSet(
                from, from + ln - 2,
                [&](Index i) -> unsigned char {
                    return e[i] & (c[i + ln - 1] | c[i + ln] | c[i + ln + 1]);
                },
                keep);
        }
    }
};

}  // namespace

namespace detail {

QelImage<QelBool> CannyHysteresisFramed(QelImage<QelBool> seeds,
                                        const QelImage<QelBool>& candidates) {
    const QelRoDRef& region = candidates.GetRoD();
    if (region.EmptyP()) return QelImage<QelBool>(region, 1, QelUndefinedPixels<QelBool>());
    const QelRaster& r = seeds.GetRaster();
    const QelRaster& cr = candidates.GetRaster();
    KvVerify(seeds.GetCSz() == 1 && candidates.GetCSz() == 1 &&
             cr.GetChannelSz() == r.GetChannelSz() && cr.GetLineSz() == r.GetLineSz());
    const Index line = r.GetLineSz();
    const int lines = static_cast<int>(r.GetChannelSz() / line);
    const auto* c = static_cast<const unsigned char*>(cr.GetData());
    auto* e = static_cast<unsigned char*>(r.GetData());

    QelTaskArray<CTaskCannyBand> tasks;
    const int ran = tasks.Run(
        QelRoDRef(QelRect{0, 0, 0, 0, 0, lines - 1, 0, 0}),
        [&](CTaskCannyBand& task) {
            task.candidates = c, task.edges = e, task.line = line, task.lines = lines;
        },
        QelPartCut::Horizontal);

    // The paths that cross from band to band, on this thread.
    const Neighbours n(line);
    QelWorkStack<Index> stack(1000);
    QelWorkGuard guard(stack);
    for (int t = 0; t < ran; ++t) {
        const QelWorkStack<Index>& kept = tasks[t].kept.stack;
        for (const Index* k = kept.base; k <= kept.top; ++k) {
            stack.Reserve(8);
            Spread(c, e, *k, n, stack);
            Drain(c, e, n, stack);
        }
    }
    return seeds;
}

QelImage<QelBool> CannyHysteresis(const QelImage<QelBool>& seeds,
                                  const QelImage<QelBool>& candidates) {
    const QelRoDRef region = QelRoDIntersection(seeds.GetRoD(), candidates.GetRoD());
    if (seeds.GetCSz() != 1 || candidates.GetCSz() != 1 || region.EmptyP())
        return QelRecons(seeds, candidates, QelCon8);
    QelImage<QelBool> s(region, CannyFrame, 1, QelUndefinedPixels<QelBool>());
    const QelImage<QelBool> c(region, CannyFrame, 1, QelUndefinedPixels<QelBool>());
    // Bool pixels read as 0 or 1; a seed counts only on a candidate. Pixel by pixel.
    QelRunCutIndependentParts(region, [&](const QelRoDRef& part) {
        for (QelGenericSweep4 w(part, s.GetRaster(), c.GetRaster(), seeds.GetRaster(),
                                candidates.GetRaster());
             w.GetStart1(); w.Next()) {
            auto* so = static_cast<unsigned char*>(w.GetStart1());
            auto* co = static_cast<unsigned char*>(w.GetStart2());
            const auto* si = static_cast<const unsigned char*>(w.GetStart3());
            const auto* ci = static_cast<const unsigned char*>(w.GetStart4());
            const std::ptrdiff_t k = QelRunPixels<QelBool>(so, w.GetEnd1());
            for (std::ptrdiff_t x = 0; x < k; ++x) {
                const unsigned char cx = ci[x] != 0;
                co[x] = cx;
                so[x] = cx & (si[x] != 0);
            }
        }
    });
    region.RoD().DrawOutFrame(s, CannyFrame, false);
    region.RoD().DrawOutFrame(c, CannyFrame, false);
    return CannyHysteresisFramed(std::move(s), c);
}

}  // namespace detail
