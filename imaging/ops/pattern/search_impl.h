// The pattern searches, compiled by search_inst.cpp.
#pragma once

#include <cstdint>
#include <mutex>

#include "imaging/core/globals.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/pattern/placement_costs.h"
#include "imaging/ops/pattern/search.h"
#include "services/kernel/exception.h"

namespace detail {

// Sweeps a part of the placement region over the image's channel 0 seen by placement,
// searching each row run.
template <class M, class Shared>
void SearchPart(const QelRoDRef& part, const QelRaster& view, const typename M::Entry* first,
                const typename M::Entry* end, const M& m, const Shared& shared) {
    using P = typename M::Pixel;
    // The lanes are created once per part, outside the vector body, and reused by each row run's
    // SearchRun call.
    BlockLanes<M> lanes;
    RunVectorLoop([&]() KV_VECTOR_BODY {
        // Each step yields one row run of this part; a null GetStart1 ends the sweep.
        for (QelGenericSweep1 s(part, view); s.GetStart1(); s.Next()) {
            const P* base = static_cast<const P*>(s.GetStart1());
            // Each run is searched over the pattern entries [first, end), with the shared bound
            // and winner that every task updates.
            SearchRun(m, base, QelRunPixels<P>(base, s.GetEnd1()), first, end, lanes, shared);
        }
    });
}

// What the searches' tasks share: the bound, the winner (the anchor pixel of the best
// placement, none at first) and the lock that guards them together.
template <class B>
struct SearchShares {
    // The bound points to one value shared by all tasks; in QelSearchPatternL1 it is the caller's
    // bound, so the caller sees the final value.
    B* bound = nullptr;
    // The winner points to one pixel pointer held by the caller; it stays null until a task
    // records a placement.
    const void** winner = nullptr;
    // The lock is shared by every task and must be held whenever bound and winner are updated
    // together.
    std::mutex* lock = nullptr;
    template <class Total>
    SharedBest<B, Total> Best() const {
        // Each task gets copies of the same three pointers, so all tasks read and write one bound
        // and one winner.
        return {bound, winner, lock};
    }
};

// The GD search's cell of a placement not yet costed, and its frame.
template <class R>
inline constexpr R Uncosted = R(-1);
// Frame cells, and costs too large for the cell, hold Beyond; as this differs from Uncosted,
// descend never costs or walks into such a cell.
template <class R>
inline constexpr R Beyond = R(2147483647);

}  // namespace detail

// Defines one task per part of the placement region; its fields are set by QelSearchPatternL1
// before it runs.
template <class R, class T>
class CTaskSearchPatternL1 : public QelTask {
public:
    const QelImage<T>* image = nullptr;  // channel 0, seen by placement
    // Holds the pattern's entries, built once by PatternList and only read by every task.
    const QelDisplacementValueArray<T>* list = nullptr;
    detail::SearchShares<R> shares;
    // Searches this task's part with the sum-of-absolute-differences measure; the measure object
    // is value-initialised for each call.
    void Execute() override {
        using M = detail::SearchSumAbsMeasure<T>;
        detail::SearchPart(GetPart(), image->GetRaster(), list->GetStart(), list->GetEnd(), M{},
                           shares.template Best<typename M::Total>());
    }
};

// Checks channel counts, builds the placements and the pattern list, then searches the region in
// parallel tasks; bound is read and tightened in place, and the winner pixel is turned into
// coordinates.
template <class R, QelPatternPixel<R> T>
QelBasePoint<int> QelSearchPatternL1(const QelImage<T>& image, const QelImage<T>& pattern,
                                     R& bound) {
    // A channel mismatch throws before any image or list is built.
    if (image.GetCSz() != pattern.GetCSz())
        throw KvException("QelSearchPatternL1: Diferent number of channels are not allowed");
    const detail::Placement placement(image, pattern.GetRoD());
    QelDisplacementValueArray<T> list;
    detail::PatternList(list, placement, pattern);
    // The tasks read this channel-0 view of the placement region, not the full image.
    const QelImage<T> channel0(placement.Region(), placement.ChannelView());
    // Stays null until a task records a placement.
    const void* winner = nullptr;
    std::mutex lock;
    using Task = CTaskSearchPatternL1<R, T>;
    // Each task is given the same list, image and shared pointers; the comma operator only chains
    // the assignments.
    QelRunTasks<Task>(placement.Region(), [&](Task& task) {
        task.image = &channel0, task.list = &list;
        task.shares = {&bound, &winner, &lock};
    });
    return detail::WinnerCoord(placement, winner, {0, 0, 0, 0});
}

// Runs single-threaded, with no bound argument: it costs placements lazily in a grid and walks
// greedily downhill from each still-uncosted cell.
template <class R, QelPatternPixel<R> T>
QelBasePoint<int> QelSearchPatternL1GD(const QelImage<T>& image, const QelImage<T>& pattern) {
    using M = detail::SearchSumAbsMeasure<T>;
    using P = typename M::Pixel;
    using Total = typename M::Total;
    if (image.GetCSz() != pattern.GetCSz())
        throw KvException("QelSearchPatternL1GD: Diferent number of channels are not allowed");
    const detail::Placement placement(image, pattern.GetRoD());
    // One cell per placement, framed along x and y so that the nine around any placement exist.
    const QelRect frame{1, 1, 0, 0, 1, 1, 0, 0};
    QelImage<R> costs(placement.Region(), frame, 1, QelUndefinedPixels<R>());
    // Every placement cell starts as Uncosted; only the frame ring is then overwritten with
    // Beyond.
    costs.SetPixels(detail::Uncosted<R>);
    placement.Region().RoD().DrawOutFrame(costs, frame, detail::Beyond<R>);
    QelDisplacementValueArray<T> list;
    detail::PatternList(list, placement, pattern);
    // Both arrays come from the same eight-neighbourhood in the same order, so index j names the
    // same neighbour in the cost grid and in the image, even though their strides differ.
    QelDisplacementArray aroundCost, aroundImage;
    aroundCost.FromPixels(costs.GetRaster(), QelCon8);
    aroundImage.FromPixels(placement.View(), QelCon8);

    const M m{};
    const auto* first = list.GetStart();
    const auto* end = list.GetEnd();
    // Best starts at 2147483647, so only a complete cost below that can set the winner.
    Total best = Total(2147483647);
    const P* winner = nullptr;
    // Descend costs each uncosted neighbour of cell, then moves to the last neighbour that lowered
    // best (also the lowest, because best tightens on each improvement); it stops when no
    // neighbour improves.
    const auto descend = [&](R* cell, const P* pixel) {
        for (;;) {
            R* nextCell = nullptr;
            const P* next = nullptr;
            for (unsigned j = 0; j < aroundCost.GetLength(); ++j) {
                R* c = cell + aroundCost[j];
                if (!(*c == detail::Uncosted<R>)) continue;
                const P* p = pixel + aroundImage[j];
                Total cost;
                // The current best is passed as a cut-off; complete is false when the cost stopped
                // early, so the cost may be only partial.
                const bool complete = detail::PlacementCost(m, p, first, end, best, false, cost);
                // Costs are never negative; a cut-short one may pass the cell's range.
                *c = cost < Total(2147483647) ? static_cast<R>(cost) : detail::Beyond<R>;
                // Only a complete cost strictly below best moves the winner and picks the next
                // step; ties keep the earlier placement.
                if (complete && cost < best) best = cost, winner = p, nextCell = c, next = p;
            }
            // Costed cells keep their value, so a later descent or the outer sweep never recosts
            // them.
            if (!next) return;
            cell = nextCell, pixel = next;
        }
    };
    // The sweep pairs each row of cost cells with the matching image row; GetEnd1 is the last
    // cell, hence the inclusive test below.
    for (QelGenericSweep2 s(placement.Region(), costs.GetRaster(), placement.View()); s.GetStart1();
         s.Next()) {
        R* cell = static_cast<R*>(s.GetStart1());
        const P* pixel = static_cast<const P*>(s.GetStart2());
        for (const R* last = static_cast<const R*>(s.GetEnd1()); cell <= last; ++cell, ++pixel)
            if (*cell == detail::Uncosted<R>) descend(cell, pixel);
    }
    return detail::WinnerCoord(placement, winner, {134217727, 134217727, 134217727, 134217727});
}
