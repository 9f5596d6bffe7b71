// The table-driven pattern maps and searches, compiled by lut_search_inst.cpp.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>

#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/pattern/compare_impl.h"
#include "imaging/ops/pattern/lut_search.h"
#include "imaging/ops/pattern/search_impl.h"
#include "services/kernel/exception.h"

namespace detail {

// A kind of table, and the texts of one operation.
struct TableKind {
    // The exact extent the table's region must have on every axis; CheckTable compares each begin
    // and end against it.
    QelRect box;
    // The joint table's rows are pattern grey levels; the difference table's one row is
    // indexed by the difference.
    bool joint;
};
// One row, x from -255 to 255, so any difference of two grey levels has an entry.
inline constexpr TableKind DifferenceTable{{-255, 0, 0, 0, 255, 0, 0, 0}, false};
// A 256 by 256 square indexed by the first and second grey level.
inline constexpr TableKind JointTable{{0, 0, 0, 0, 255, 255, 0, 0}, true};

// The messages an operation throws: a channel count mismatch, a table of the wrong shape, and a
// pattern with no pixels.
struct TableTexts {
    const char* channels;
    const char* table;
    const char* empty;
};

template <class R>
void CheckTable(const QelImage<QelByte>& a, const QelImage<QelByte>& b, const QelImage<R>& lut,
                const TableKind& kind, const TableTexts& texts) {
    // Checked first, so a channel mismatch is reported even when the table is also wrong.
    if (a.GetCSz() != b.GetCSz()) throw KvException("%s", texts.channels);
    const QelRect& w = kind.box;
    const QelRoDRef& r = lut.GetRoD();
    // Every bound and a single channel must match; any mismatch throws the same table message.
    const bool fits = r.BeginX() == w.BeginX && r.EndX() == w.EndX && r.BeginY() == w.BeginY &&
                      r.EndY() == w.EndY && r.BeginZ() == w.BeginZ && r.EndZ() == w.EndZ &&
                      r.BeginT() == w.BeginT && r.EndT() == w.EndT && lut.GetCSz() == 1;
    if (!fits) throw KvException("%s", texts.table);
}

// The table's costs of grey level 0 to 255 seen against pattern grey level v: the difference
// table from x = -v, the joint table's row y = v.
template <class R>
const R* TableRow(const QelImage<R>& lut, const TableKind& kind, int v) {
    // A difference table row starts at x = -v, so indexing it by image grey g lands on x = g - v;
    // for v = 10 and g = 3 that is x = -7. A joint table row starts at (0, v), so index g gives
    // (g, v).
    return static_cast<const R*>(kind.joint ? lut.GetRaster().PixelAddress(0, v, 0, 0, 0)
                                            : lut.GetRaster().PixelAddress(-v, 0, 0, 0, 0));
}

// The table list of a pattern: per pattern pixel and channel in sweep order, the offset from
// the anchor pixel and the table row of the pattern's grey level there.
template <class R>
void TableList(QelDisplacementAddressArray<R>& list, const Placement& placement,
               const QelImage<QelByte>& pattern, const QelImage<R>& lut, const TableKind& kind,
               const char* empty) {
    // The list is rebuilt from nothing, so a reused array holds no stale entries.
    list.Clear();
    if (!pattern.GetRoD().EmptyP())
        list.Reserve(static_cast<unsigned>(pattern.GetRoD().NPixels()) *
                     static_cast<unsigned>(pattern.GetCSz()));
    // Each sweep step is a run of contiguous pattern pixels in one channel; the k-th pixel of the
    // run gets the run's anchor offset plus k.
    for (QelGenericSweepCoords1 s(pattern.GetRoD(), pattern.GetRaster()); s.GetStart1(); s.Next()) {
        const auto* v = static_cast<const QelByte*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<QelByte>(v, s.GetEnd1());
        const std::int64_t offset =
            placement.Offset(s.GetX(), s.GetY(), s.GetZ(), s.GetT(), s.GetC());
        for (std::ptrdiff_t k = 0; k < n; ++k)
            list.UnsafePut({offset + k, TableRow(lut, kind, v[k])});
    }
    // Thrown only after the sweep, so a pattern whose region is empty fails here rather than at
    // Reserve.
    if (list.GetLength() == 0) throw KvException("%s", empty);
}

// A table search's costs: exact, in 64 bits or double.
template <class R>
using TableSearchMeasure =
    TableMeasure<R, std::conditional_t<std::is_integral_v<R>, std::int64_t, double>>;

// A table has a negative cost: partial costs may then fall again, and placements are walked
// one at a time, each given up where its partial cost reaches the best.
template <class R>
bool NegativeCostP(const QelImage<R>& lut) {
    // Scans every table value and stops at the first negative one; a table of only zero and
    // positive costs returns false.
    for (QelGenericSweep1 s(lut.GetRoD(), lut.GetRaster()); s.GetStart1(); s.Next()) {
        const R* p = static_cast<const R*>(s.GetStart1());
        if (std::any_of(p, p + QelRunPixels<R>(p, s.GetEnd1()), [](R v) { return v < 0; }))
            return true;
    }
    return false;
}

template <class R>
QelImage<R> TableDiff(const QelImage<QelByte>& first, const QelImage<QelByte>& second,
                      const QelImage<R>& lut, const TableKind& kind, const TableTexts& texts) {
    CheckTable(first, second, lut, kind, texts);
    QelImage<R> result(QelRoDIntersection(first.GetRoD(), second.GetRoD()), 1,
                       QelUndefinedPixels<R>());
    // The base entry for grey level 0: x = 0 for the difference table, (0, 0) for the joint table.
    const R* zero = TableRow(lut, kind, 0);
    // The joint table's rows lie one storage line apart.
    const std::ptrdiff_t row = kind.joint ? lut.GetRaster().GetLineSz() : -1;
    for (QelGenericSweep3 s(result.GetRoD(), result.GetRaster(), first.GetRaster(),
                            second.GetRaster());
         s.GetStart1(); s.Next()) {
        R* out = static_cast<R*>(s.GetStart1());
        const auto* a = static_cast<const QelByte*>(s.GetStart2());
        const auto* b = static_cast<const QelByte*>(s.GetStart3());
        // Only channel 0 is written, since the result has one channel.
        const std::ptrdiff_t n = QelRunPixels<R>(out, s.GetEnd1());
        // With row = -1 this reads zero[a - b], the difference a - b; for a = 5 and b = 9 that is
        // x = -4. With the joint row stride it reads column a of row b.
        for (std::ptrdiff_t k = 0; k < n; ++k) out[k] = zero[a[k] + row * b[k]];
    }
    return result;
}

template <class R>
QelImage<R> TableMap(const QelImage<QelByte>& image, const QelImage<QelByte>& pattern,
                     const QelImage<R>& lut, const TableKind& kind, const TableTexts& texts) {
    CheckTable(image, pattern, lut, kind, texts);
    // The placement fixes the region of anchor positions the result covers and the offsets the
    // table list uses.
    const Placement placement(image, pattern.GetRoD());
    QelImage<R> result(placement.Region(), 1, QelUndefinedPixels<R>());
    QelDisplacementAddressArray<R> list;
    TableList(list, placement, pattern, lut, kind, texts.empty);
    // Sums the table costs of every list entry at each placement, starting from R{}.
    MapPart(placement.Region(), result.GetRaster(), placement.View(), list.GetStart(),
            list.GetEnd(), TableMeasure<R>{}, R{});
    return result;
}

// The placements of a part walked one at a time, for tables with negative costs.
template <class M, class Shared>
void SearchPartOneByOne(const QelRoDRef& part, const QelRaster& view,
                        const typename M::Entry* first, const typename M::Entry* end, const M& m,
                        const Shared& shared) {
    using P = typename M::Pixel;
    for (QelGenericSweep1 s(part, view); s.GetStart1(); s.Next()) {
        const P* last = static_cast<const P*>(s.GetEnd1());
        for (const P* p = static_cast<const P*>(s.GetStart1()); p <= last; ++p) {
            typename M::Total cost;
            // The best is read again after the cost is found, since another task may have lowered
            // it meanwhile; a placement whose partial cost reached the limit is given up and
            // offered nothing.
            if (PlacementCost(m, p, first, end, shared.Get(), true, cost) && cost < shared.Get())
                shared.Offer(cost, p);
        }
    }
}

}  // namespace detail

template <class R>
class CTaskSearchPatternLUT : public QelTask {
public:
    using Total = typename detail::TableSearchMeasure<R>::Total;
    // Points to TableSearch's channel-0 view of the placement region, whose raster the part
    // sweeps.
    const QelImage<QelByte>* image = nullptr;  // channel 0, seen by placement
    const QelDisplacementAddressArray<R>* list = nullptr;
    // Pointers to TableSearch's best cost, winning address and mutex, shared by every task of one
    // search.
    detail::SearchShares<Total> shares;  // the search's own best
    // Set when the table has a negative cost; selects the one-at-a-time walk over SearchPart.
    bool oneByOne = false;
    void Execute() override {
        const detail::TableSearchMeasure<R> m;
        const auto best = shares.template Best<Total>();
        if (oneByOne)
            detail::SearchPartOneByOne(GetPart(), image->GetRaster(), list->GetStart(),
                                       list->GetEnd(), m, best);
        else
            detail::SearchPart(GetPart(), image->GetRaster(), list->GetStart(), list->GetEnd(), m,
                               best);
    }
};

namespace detail {

template <class R>
QelBasePoint<int> TableSearch(const QelImage<QelByte>& image, const QelImage<QelByte>& pattern,
                              const QelImage<R>& lut, R& bound, const TableKind& kind,
                              const TableTexts& texts) {
    using Task = CTaskSearchPatternLUT<R>;
    using Total = typename Task::Total;
    CheckTable(image, pattern, lut, kind, texts);
    const Placement placement(image, pattern.GetRoD());
    QelDisplacementAddressArray<R> list;
    TableList(list, placement, pattern, lut, kind, texts.empty);
    // The tasks sweep anchors through channel 0; the list's offsets reach the other channels from
    // there.
    const QelImage<QelByte> channel0(placement.Region(), placement.ChannelView());
    const bool oneByOne = NegativeCostP(lut);
    // Starting from bound means only placements strictly cheaper than the caller's bound can win.
    Total best = bound;
    const void* winner = nullptr;
    std::mutex lock;
    // Each task is pointed at the same locals, so the best found by one prunes the others.
    QelRunTasks<Task>(placement.Region(), [&](Task& task) {
        task.image = &channel0, task.list = &list, task.oneByOne = oneByOne;
        task.shares = {&best, &winner, &lock};
    });
    // No placement beat bound: bound is left as given and the origin point is returned.
    if (!winner) return {0, 0, 0, 0};
    if constexpr (std::is_integral_v<R>)
        bound = static_cast<R>(std::max<Total>(best, std::numeric_limits<R>::min()));
    else
        bound = best;
    // The winner is an address in the channel-0 view; the placement turns it back into image
    // coordinates.
    return placement.Coord(winner);
}

// Shared by QelPatternDiffLUT, QelPatternCmpLUT, and, for its channel text, QelSearchPatternLUT.
inline constexpr TableTexts CmpLUTTexts{
    "QelPatternCmpLUT: Diferent number of channels are not allowed",
    "QelPatternCmpLUT: Incorrect LUT dimensions",
    "QelPatternCmpLUT::El patrón ha de tener como mínimo un pixel"};
inline constexpr TableTexts CmpLUT2DTexts{
    "QelPatternCmpLUT2D: Diferent number of channels are not allowed",
    "QelPatternCmpLUT2D: Incorrect LUT dimensions",
    "QelPatternCmpLUT2D: El patrón ha de tener como mínimo un pixel"};

}  // namespace detail

template <QelPatternTableCost R>
QelImage<R> QelPatternDiffLUT(const QelImage<QelByte>& first, const QelImage<QelByte>& second,
                              const QelImage<R>& lut) {
    return detail::TableDiff(first, second, lut, detail::DifferenceTable, detail::CmpLUTTexts);
}

template <QelPatternTableCost R>
QelImage<R> QelPatternDiffLUT2D(const QelImage<QelByte>& first, const QelImage<QelByte>& second,
                                const QelImage<R>& lut) {
    // The difference maps never read the empty-pattern text, so it is left empty here.
    return detail::TableDiff(first, second, lut, detail::JointTable,
                             {"QelPatternDiffLUT2D: Diferent number of channels are not allowed",
                              "QelPatternDiffLUT2D: Incorrect LUT dimensions", ""});
}

template <QelPatternTableCost R>
QelImage<R> QelPatternCmpLUT(const QelImage<QelByte>& image, const QelImage<QelByte>& pattern,
                             const QelImage<R>& lut) {
    return detail::TableMap(image, pattern, lut, detail::DifferenceTable, detail::CmpLUTTexts);
}

template <QelPatternTableCost R>
QelImage<R> QelPatternCmpLUT2D(const QelImage<QelByte>& image, const QelImage<QelByte>& pattern,
                               const QelImage<R>& lut) {
    return detail::TableMap(image, pattern, lut, detail::JointTable, detail::CmpLUT2DTexts);
}

template <QelPatternTableCost R>
QelBasePoint<int> QelSearchPatternLUT(const QelImage<QelByte>& image,
                                      const QelImage<QelByte>& pattern, const QelImage<R>& lut,
                                      R& bound) {
    // Takes the map's channel message but its own table and empty-pattern messages.
    return detail::TableSearch(
        image, pattern, lut, bound, detail::DifferenceTable,
        {detail::CmpLUTTexts.channels, "QelSearchPatternLUT: Incorrect LUT dimensions",
         "QelSearchPatternLUT::El patrón ha de tener como mínimo un pixel"});
}

template <QelPatternTableCost R>
QelBasePoint<int> QelSearchPatternLUT2D(const QelImage<QelByte>& image,
                                        const QelImage<QelByte>& pattern, const QelImage<R>& lut,
                                        R& bound) {
    // Uses the joint table, with the 2D map's channel message and its own table and empty-pattern
    // messages.
    return detail::TableSearch(
        image, pattern, lut, bound, detail::JointTable,
        {detail::CmpLUT2DTexts.channels, "QelSearchPatternLUT2D: Incorrect LUT dimensions",
         "QelSearchPatternLUT2D: El patrón ha de tener como mínimo un pixel"});
}
