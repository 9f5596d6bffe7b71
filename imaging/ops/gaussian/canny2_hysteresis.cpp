// The Canny detectors' hysteresis on the task pool (see canny2_hysteresis.h).
#include "imaging/ops/gaussian/canny2_hysteresis.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imaging/core/globals.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/reconstruction/reconstruction.h"
#include "imaging/ops/regions/work_stack.h"
#include "services/kernel/exception.h"

namespace {

// A pixel: its index in the rasters of the seeds, the candidates and the edges, which share one
// layout.
using Index = std::ptrdiff_t;

// The eight neighbours' offsets in a raster whose lines are `line` pixels long.
struct Neighbours {
    Index d[8];
    explicit Neighbours(Index line)
        : d{-line - 1, -line, -line + 1, -1, 1, line - 1, line, line + 1} {}
};

// Marks every candidate neighbour of i not yet marked, and stacks it. Candidates and marks are
// 0 or 1, so "a candidate not yet marked" is one comparison.
inline void Spread(const unsigned char* c, unsigned char* e, Index i, const Neighbours& n,
                   QelWorkStack<Index>& stack) {
    for (const Index d : n.d) {
        const Index j = i + d;
        if (c[j] > e[j]) {
            e[j] = 1;
            stack.Push(j);
        }
    }
}

// A work stack that releases its block with its owner.
struct OwnedStack {
    QelWorkStack<Index> stack{256};
    OwnedStack() = default;
    OwnedStack(const OwnedStack&) = delete;
    OwnedStack& operator=(const OwnedStack&) = delete;
    ~OwnedStack() { QelFreeWorkStack(&stack); }
};

// One band of the rasters' lines (the part's rows stand for the lines): clears the band's edges,
// floods the band's seeds inside the band, and keeps the marked pixels that have a candidate
// across the band's edge for the final flood. Reads candidates across the edge, which no task
// writes; writes only inside the band.
class CTaskCannyBand : public QelTask {
public:
    const unsigned char* seeds = nullptr;
    const unsigned char* candidates = nullptr;
    unsigned char* edges = nullptr;
    Index line = 0;
    OwnedStack kept;

    void Execute() override {
        const QelRoDRef& part = GetPart();
        if (part.EmptyP()) return;
        const Index lo = Index(part.BeginY()) * line, hi = (Index(part.EndY()) + 1) * line;
        const unsigned char* const s = seeds;
        const unsigned char* const c = candidates;
        unsigned char* const e = edges;
        std::memset(e + lo, 0, static_cast<std::size_t>(hi - lo));
        const Neighbours n(line);
        const Index inner = lo + line, outer = hi - line;  // the band's inner lines: [inner, outer)
        QelWorkStack<Index> stack(1000);
        QelWorkGuard guard(stack);
        const auto flood = [&] {
            while (!stack.EmptyP()) {
                const Index i = stack.Pop();
                if (i >= inner && i < outer) {
                    Spread(c, e, i, n, stack);
                    continue;
                }
                bool across = false;
                for (const Index d : n.d) {
                    const Index j = i + d;
                    if (j < lo || j >= hi) {
                        across |= c[j] != 0;
                    } else if (c[j] > e[j]) {
                        e[j] = 1;
                        stack.Push(j);
                    }
                }
                if (across) kept.stack.Push(i);
            }
        };
        const auto seed = [&](Index i) {
            if (e[i]) return;
            e[i] = 1;
            stack.Push(i);
            flood();
        };
        // Seeds are few: eight pixels at a time, one bit per seed (bytes of 0 or 1).
        Index i = lo;
        for (; i + 8 <= hi; i += 8) {
            std::uint64_t a, b;
            std::memcpy(&a, s + i, 8);
            std::memcpy(&b, c + i, 8);
            for (std::uint64_t w = a & b; w; w &= w - 1) seed(i + (__builtin_ctzll(w) >> 3));
        }
        for (; i < hi; ++i)
            if (s[i] & c[i]) seed(i);
    }
};

}  // namespace

namespace detail {

QelImage<QelBool> CannyHysteresisFramed(const QelImage<QelBool>& seeds,
                                        const QelImage<QelBool>& candidates) {
    const QelRoDRef& region = candidates.GetRoD();
    if (region.EmptyP()) return QelImage<QelBool>(region, 1, QelUndefinedPixels<QelBool>());
    QelImage<QelBool> edges(region, CannyFrame, 1, QelUndefinedPixels<QelBool>());
    const QelRaster& r = edges.GetRaster();
    const QelRaster& sr = seeds.GetRaster();
    const QelRaster& cr = candidates.GetRaster();
    KvVerify(seeds.GetCSz() == 1 && candidates.GetCSz() == 1 &&
             sr.GetChannelSz() == r.GetChannelSz() && cr.GetChannelSz() == r.GetChannelSz() &&
             sr.GetLineSz() == r.GetLineSz() && cr.GetLineSz() == r.GetLineSz());
    const Index line = r.GetLineSz();
    const int lines = static_cast<int>(r.GetChannelSz() / line);
    const auto* s = static_cast<const unsigned char*>(sr.GetData());
    const auto* c = static_cast<const unsigned char*>(cr.GetData());
    auto* e = static_cast<unsigned char*>(r.GetData());

    QelTaskArray<CTaskCannyBand> tasks;
    tasks.Run(
        QelRoDRef(QelRect{0, 0, 0, 0, 0, lines - 1, 0, 0}),
        [&](CTaskCannyBand& task) {
            task.seeds = s, task.candidates = c, task.edges = e, task.line = line;
        },
        QelPartCut::Horizontal);

    // The paths that cross from band to band, on this thread.
    const Neighbours n(line);
    QelWorkStack<Index> stack(1000);
    QelWorkGuard guard(stack);
    for (int t = 0; t < tasks.GetN(); ++t) {
        const QelWorkStack<Index>& kept = tasks[t].kept.stack;
        for (const Index* k = kept.base; k <= kept.top; ++k) {
            Spread(c, e, *k, n, stack);
            while (!stack.EmptyP()) Spread(c, e, stack.Pop(), n, stack);
        }
    }
    return edges;
}

QelImage<QelBool> CannyHysteresis(const QelImage<QelBool>& seeds,
                                  const QelImage<QelBool>& candidates) {
    const QelRoDRef region = QelRoDIntersection(seeds.GetRoD(), candidates.GetRoD());
    if (seeds.GetCSz() != 1 || candidates.GetCSz() != 1 || region.EmptyP())
        return QelRecons(seeds, candidates, QelCon8);
    const QelImage<QelBool> s(region, CannyFrame, 1, QelUndefinedPixels<QelBool>());
    const QelImage<QelBool> c(region, CannyFrame, 1, QelUndefinedPixels<QelBool>());
    // Bool pixels read as 0 or 1; a seed counts only on a candidate.
    QelRunParts(region, [&](const QelRoDRef& part) {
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
    return CannyHysteresisFramed(s, c);
}

}  // namespace detail
