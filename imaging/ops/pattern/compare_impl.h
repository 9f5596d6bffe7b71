// The pattern comparison maps, compiled by compare_inst.cpp; the map task is shared with the
// masked maps (masked_impl.h).
#pragma once

#include <cstdint>

#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/pattern/compare.h"
#include "imaging/ops/pattern/placement_costs.h"
#include "services/kernel/exception.h"

namespace detail {

// Sweeps a part of the placement region over the map and the image seen by placement, costing
// each row run; rejected placements get reject.
template <class M, class R>
void MapPart(const QelRoDRef& part, const QelRaster& result, const QelRaster& view,
             const typename M::Entry* first, const typename M::Entry* end, const M& m, R reject) {
    using P = typename M::Pixel;
    BlockLanes<M> lanes;
    RunVectorLoop([&]() KV_VECTOR_BODY {
        for (QelGenericSweep2 s(part, result, view); s.GetStart1(); s.Next()) {
            R* out = static_cast<R*>(s.GetStart1());
            MapRun(m, static_cast<const P*>(s.GetStart2()), out, QelRunPixels<R>(out, s.GetEnd1()),
                   first, end, lanes, reject);
        }
    });
}

// A map's task: its part of the placement region, the map, the image seen by placement and the
// list (any entry kind of the measure).
template <class R, class T, class M, class List>
class PatternMapTask : public QelTask {
public:
    QelImage<R>* result = nullptr;
    const QelImage<T>* image = nullptr;
    const List* list = nullptr;
    M measure{};
    R reject{};
    void Execute() override {
        MapPart(GetPart(), result->GetRaster(), image->GetRaster(), list->GetStart(),
                list->GetEnd(), measure, reject);
    }
};

// The map of a value-list measure: channels checked, the map made over the placements, then the
// list (which refuses an empty pattern), then the tasks.
template <class Task, class R, class T>
QelImage<R> ValueMap(const QelImage<T>& image, const QelImage<T>& pattern, const char* channels) {
    if (image.GetCSz() != pattern.GetCSz()) throw KvException("%s", channels);
    const Placement placement(image, pattern.GetRoD());
    QelImage<R> result(placement.Region(), 1, QelUndefinedPixels<R>());
    QelDisplacementValueArray<T> list;
    PatternList(list, placement, pattern);
    const QelImage<T> byPlacement(placement.Region(), placement.View());
    QelRunTasks<Task>(placement.Region(), [&](Task& task) {
        task.result = &result, task.image = &byPlacement, task.list = &list;
    });
    return result;
}

// Costs read from a table per pattern pixel: the entry's address is its cost of grey level 0,
// grey level g lying g elements further. Maps add in R's 32 bits (wrapping) or double, searches
// in 64 bits or double.
template <class R, class Total_ = std::conditional_t<std::is_integral_v<R>, std::uint32_t, double>>
struct TableMeasure {
    using Entry = QelDisplacementAddress<R>;
    using Pixel = QelByte;
    static constexpr bool Rejects = false;
    // Every entry's row is read once for the whole block: wide blocks read the rows, which
    // may fill the second-level cache, less often.
    static constexpr std::ptrdiff_t Block = 1024;
    using Total = Total_;
    using Lane = Total;
    static constexpr std::int64_t Span = 0;
    KV_VECTOR_BODY Lane Term(const Entry& e, Pixel g) const {
        return static_cast<Lane>(e.address[g]);
    }
    KV_VECTOR_BODY static Lane Combine(Lane a, Lane t) { return a + t; }
    KV_VECTOR_BODY static Total Fold(Total a, Lane l) { return a + l; }
};

}  // namespace detail

template <class R, class T>
class CTaskPatternCmpL1
    : public detail::PatternMapTask<R, T, detail::SumAbsMeasure<T>, QelDisplacementValueArray<T>> {
};
template <class R, class T>
class CTaskPatternCmpL2 : public detail::PatternMapTask<R, T, detail::SumSquaresMeasure<T>,
                                                        QelDisplacementValueArray<T>> {};
template <class R, class T>
class CTaskPatternCmpMax
    : public detail::PatternMapTask<R, T, detail::LargestMeasure<T>, QelDisplacementValueArray<T>> {
};
template <class R>
class CTaskPatternLUTCmp : public detail::PatternMapTask<R, QelByte, detail::TableMeasure<R>,
                                                         QelDisplacementAddressArray<R>> {};

template <class R, QelPatternPixel<R> T>
QelImage<R> QelPatternCmpL1(const QelImage<T>& image, const QelImage<T>& pattern) {
    return detail::ValueMap<CTaskPatternCmpL1<R, T>, R>(
        image, pattern, "QelPatternCmpL1: Diferent number of channels are not allowed");
}

template <class R, QelPatternPixel<R> T>
QelImage<R> QelPatternCmpL2(const QelImage<T>& image, const QelImage<T>& pattern) {
    return detail::ValueMap<CTaskPatternCmpL2<R, T>, R>(
        image, pattern, "QelPatternCmpL2: Diferent number of channels are not allowed");
}

template <class R, QelPatternPixel<R> T>
QelImage<R> QelPatternCmpMax(const QelImage<T>& image, const QelImage<T>& pattern) {
    return detail::ValueMap<CTaskPatternCmpMax<R, T>, R>(
        image, pattern, "QelPatternCmpMax: Diferent number of channels are not allowed");
}

template <QelPatternTableCost R>
QelImage<R> QelPatternLUTCmp(const QelImage<QelByte>& image, const QelImage<R>& patLUT) {
    if (image.GetCSz() != patLUT.GetCSz())
        throw KvException("QelPatternLUTCmp: Diferent number of channels are not allowed");
    if (patLUT.GetRoD().BeginT() != 0 || patLUT.GetRoD().EndT() != 255)
        throw KvException(
            "QelPatternLUTCmp: The temporal coords of PatLUT are diferent of [0..255]");
    const detail::Placement placement(image, patLUT.GetRoD(), true);
    QelImage<R> result(placement.Region(), 1, QelUndefinedPixels<R>());
    QelDisplacementAddressArray<R> list;
    list.FromPixels(placement.View(), patLUT.Frame(0));
    placement.Rebase(list);
    // Each entry's 256 costs copied side by side: the table's own grey levels lie a whole t
    // slice apart, and a placement block reads every entry at up to 256 levels.
    const std::int64_t step = patLUT.GetRaster().GetFrameSz();
    QelArray<R> rows(list.GetLength() * 256u);
    R* row = rows.GetStart();
    for (auto* e = list.GetStart(); e != list.GetEnd(); ++e, row += 256) {
        for (int g = 0; g < 256; ++g) row[g] = e->address[g * step];
        e->address = row;
    }
    const QelImage<QelByte> byPlacement(placement.Region(), placement.View());
    QelRunTasks<CTaskPatternLUTCmp<R>>(placement.Region(), [&](CTaskPatternLUTCmp<R>& task) {
        task.result = &result, task.image = &byPlacement, task.list = &list;
    });
    return result;
}
