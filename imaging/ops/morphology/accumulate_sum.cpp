// The accumulating dilations QelDilateSum, QelDilateMedian and QelDilateSumEx.
//
// Each group is dilated by the structuring-element engine (element_impl.h), whose windows read
// the smallest value of the type outside the input, and its maxima are floored at 0 and added
// into the result. A task walks its part in bands of rows, so that a band's group maxima are
// still in the cache when they are added. Maxima are exact in any order of evaluation and a
// floored NaN is 0, so the values are those of the group-by-group scan.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include "imaging/ops/morphology/accumulate.h"
#include "imaging/ops/morphology/accumulate_groups.h"
#include "imaging/ops/morphology/element_impl.h"

// The engine's runs come from the element files (element_inst_*_max.cpp).
#define QEL_ACCUMULATE_RUN_EXTERN(R, T)                               \
    extern template bool detail::RunElement<T, detail::Extreme::Max>( \
        const detail::ElementPlan&, const QelImage<T>&, QelImage<T>&, \
        const detail::ElementFinish<QelStoredPixel<T>>&, const QelRoDRef&);
// Declared for every (R, T) pair of the same list that drives the instantiations at the end, so
// each RunElement<T, Max> called by AccumulateGroups is declared extern here.
QEL_ACCUMULATE_PAIRS(QEL_ACCUMULATE_RUN_EXTERN)
#undef QEL_ACCUMULATE_RUN_EXTERN

namespace detail {
namespace {

// QelReal results add in QelReal; every other result type adds in uint32, so its sums wrap modulo
// 2^32 before the cast back to R.
template <class R>
using Accumulated = std::conditional_t<std::is_same_v<R, QelReal>, QelReal, std::uint32_t>;

// o = w (first group) or o + w, w the group maximum floored at 0; 32-bit sums wrap.
template <class R, class S>
KV_VECTOR_BODY inline void AddFloored(R* __restrict o, const S* __restrict v, std::ptrdiff_t n,
                                      bool first) {
    using A = Accumulated<R>;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        // A NaN, or a value at or below 0, fails the compare and adds 0. Example over three
        // pixels: a first group v = {-3, 5, 2} gives o = {0, 5, 2}, and a second group v = {4, 0,
        // 1} makes o = {4, 5, 3}.
        const A w = v[i] > S(0) ? static_cast<A>(v[i]) : A(0);
        // With first set, o is overwritten, so the result's undefined starting pixels are never
        // read.
        o[i] = static_cast<R>(first ? w : static_cast<A>(o[i]) + w);
    }
}

// The groups' sums over a task's part.
template <class R, class T>
void AccumulateGroups(const std::vector<AccumulatedGroup>& groups, const QelImage<T>& source,
                      QelImage<R>& result, const QelRoDRef& part) {
    using S = QelStoredPixel<T>;
    if (part.EmptyP() || result.GetCSz() < 1) return;
    // An element with no positive value has no group, and the result's pixels in the part are set
    // to 0 directly.
    if (groups.empty()) {
        QelImage<R>(part, result.GetRaster()).SetPixels(R(0));
        return;
    }
    const QelRect p = part.Rect();
    const std::int64_t width = std::int64_t{p.EndX} - p.BeginX + 1;
    const std::int64_t bandBytes = width * std::int64_t{sizeof(S)} * result.GetCSz();
    // The band height aims at about 256 KiB of maxima, bounded by 8 rows and the part's height.
    // Example: a part 1000 pixels wide with 4-byte S and one channel gives 4000 bytes a row, so
    // 262144 / 4000 = 65 rows.
    const int rows = static_cast<int>(
        std::clamp<std::int64_t>((256 << 10) / bandBytes, 8, std::int64_t{p.EndY} - p.BeginY + 1));
    // Bands never cross a z or t plane: each covers rows y0..y1 of one plane and the part's whole
    // x range.
    for (int t = p.BeginT; t <= p.EndT; ++t)
        for (int z = p.BeginZ; z <= p.EndZ; ++z)
            for (std::int64_t y0 = p.BeginY; y0 <= p.EndY; y0 += rows) {
                // The last band takes what remains: rows 0..99 in bands of 65 give 0..64 and
                // 65..99.
                const int y1 = static_cast<int>(std::min<std::int64_t>(y0 + rows - 1, p.EndY));
                const QelRoDRef band(p.BeginX, int(y0), z, t, p.EndX, y1, z, t);
                // One band of maxima with the result's channel count, rewritten by each group's
                // run before that group's sum reads it.
                QelImage<T> maxima(band, result.GetCSz(), QelUndefinedPixels<T>());
                // Groups go in list order, which is ascending group number; g == 0 tells
                // AddFloored to overwrite instead of add.
                for (std::size_t g = 0; g < groups.size(); ++g) {
                    RunElement<T, Extreme::Max>(*groups[g].plan, source, maxima, ElementFinish<S>{},
                                                band);
                    RunVectorLoop([&]() KV_VECTOR_BODY {
                        for (QelGenericSweep2 s(band, result.GetRaster(), maxima.GetRaster());
                             s.GetStart1(); s.Next())
                            AddFloored(static_cast<R*>(s.GetStart1()),
                                       static_cast<const S*>(s.GetStart2()),
                                       QelRunPixels<R>(s.GetStart1(), s.GetEnd1()), g == 0);
                    });
                }
            }
}

// Each group's shifts as a bool element on the group's own box; full shifts, or (x, y, 0, 0)
// when flat.
struct GroupElements {
    // Owns each group's plan. Because list[g].plan points at plans[g], the struct must be used
    // where it was built; a copy's list would still point into the original's plans.
    std::vector<ElementPlan> plans;
    std::vector<AccumulatedGroup> list;
};

GroupElements PlanGroups(const QelImage<QelLong>& element, bool flat) {
    // Keyed by group number, so groups come out in ascending order; zero and negative values make
    // no group.
    std::map<QelLong, std::vector<QelBasePoint<int>>> points;
    const QelRoDRef& rod = element.GetRoD();
    if (!rod.EmptyP())
        for (QelGenericSweepCoords1 s(rod, element.GetRaster()); s.GetStart1(); s.Next()) {
            if (s.GetC() != 0) break;
            const auto* v = static_cast<const QelLong*>(s.GetStart1());
            const std::ptrdiff_t n = QelRunPixels<QelLong>(v, s.GetEnd1());
            for (std::ptrdiff_t i = 0; i < n; ++i)
                if (v[i] > 0)
                    points[v[i]].push_back(
                        {s.GetX() + int(i), s.GetY(), flat ? 0 : s.GetZ(), flat ? 0 : s.GetT()});
        }
    GroupElements out;
    out.plans.reserve(points.size());
    for (const auto& [number, list] : points) {
        // The box starts at the group's first shift, which exists because a map entry is made by
        // its first push, and then grows to cover every shift.
        QelRect box{list[0].x, list[0].y, list[0].z, list[0].t,
                    list[0].x, list[0].y, list[0].z, list[0].t};
        for (const auto& q : list) {
            box.BeginX = std::min(box.BeginX, q.x), box.EndX = std::max(box.EndX, q.x);
            box.BeginY = std::min(box.BeginY, q.y), box.EndY = std::max(box.EndY, q.y);
            box.BeginZ = std::min(box.BeginZ, q.z), box.EndZ = std::max(box.EndZ, q.z);
            box.BeginT = std::min(box.BeginT, q.t), box.EndT = std::max(box.EndT, q.t);
        }
        // False except at the group's shifts. Example: group 2 at (-1, 0) and (1, 0) gives a box x
        // -1..1, y 0..0 holding true, false, true.
        QelImage<QelBool> shifts(box, 1, false);
        for (const auto& q : list) shifts(q.x, q.y, q.z, q.t, 0) = true;
        out.plans.push_back(PlanElement(shifts, true));
        out.list.push_back({number, nullptr});
    }
    // The pointers are set only after every plan has been pushed, so they point at the plans'
    // final storage.
    for (std::size_t g = 0; g < out.list.size(); ++g) out.list[g].plan = &out.plans[g];
    return out;
}

// QelDilateSum and QelDilateMedian both come here and differ only in their messages.
template <class R, class T>
QelImage<R> PlainSum(const QelImage<T>& image, const QelImage<QelLong>& element,
                     const char* taskName, const char* name) {
    if (element.GetCSz() > 1)
        throw KvException("%s: Multichannel structuring elements are not allowed", taskName);
    if (ScanGroups(element).negative)
        throw KvException("%s: The structuring element has negative values", name);
    QelDisplacementValueArray<QelLong> offsets;
    offsets.SymmetricFromNonZeroPixels(image.GetRaster(), element);
    const QelLong groupCount = QelMax(element);
    const Bounds4 eb = BoundsOf(element.GetRoD());
    const std::int64_t db[4] = {eb.end[0], eb.end[1], eb.end[2], eb.end[3]};
    const std::int64_t de[4] = {eb.begin[0], eb.begin[1], eb.begin[2], eb.begin[3]};
    // The result covers the crossed-bound region that ShrunkRegion gives when reflected: on each
    // axis the begin side moves by the element's end bound and the end side by its begin bound.
    QelImage<R> result(MovedSides(image.GetRoD(), db, de), image.GetCSz(), QelUndefinedPixels<R>());
    const GroupElements groups = PlanGroups(element, false);
    QelRunTasks<CTaskDilateSum<R, T>>(result.GetRoD(), [&](CTaskDilateSum<R, T>& task) {
        task.result = &result, task.source = &image, task.offsets = &offsets;
        task.groupCount = groupCount, task.plans = &groups.list;
    });
    return result;
}

}  // namespace
}  // namespace detail

template <class R, class T>
void CTaskDilateSum<R, T>::Execute() {
    detail::AccumulateGroups(*plans, *source, *result, GetPart());
}

template <class R, class T>
void CTaskDilateSumEx<R, T>::Execute() {
    detail::AccumulateGroups(*groups, *source, *result, GetPart());
}

template <class R, class T>
QelImage<R> QelDilateSum(const QelImage<T>& image, const QelImage<QelLong>& element) {
    return detail::PlainSum<R>(image, element, "CTaskDilateAcum", "QelDilateSum");
}

template <class R, class T>
QelImage<R> QelDilateMedian(const QelImage<T>& image, const QelImage<QelLong>& element) {
    return detail::PlainSum<R>(image, element, "CTaskDilateMedian", "QelDilateMedian");
}

template <class R, class T>
QelImage<R> QelDilateSumEx(const QelImage<T>& image, const QelImage<QelLong>& element) {
    // Unlike PlainSum, this path does not refuse negative element values; PlanGroups skips them as
    // it skips zeros.
    if (element.GetCSz() > 1)
        throw KvException("CTaskDilateAcumEx: Multichannel structuring elements are not allowed");
    const QelLong groupCount = QelMax(element);
    // The result keeps the image's whole region, because the engine's reads outside the input take
    // the type's smallest value.
    QelImage<R> result(image.GetRoD(), image.GetCSz(), QelUndefinedPixels<R>());
    const detail::GroupElements groups = detail::PlanGroups(element, true);
    QelRunTasks<CTaskDilateSumEx<R, T>>(result.GetRoD(), [&](CTaskDilateSumEx<R, T>& task) {
        task.result = &result, task.source = &image, task.groups = &groups.list;
        task.groupCount = groupCount;
    });
    return result;
}

#define QEL_ACCUMULATE_INSTANTIATE(R, T)                                                      \
    template class CTaskDilateSum<R, T>;                                                      \
    template class CTaskDilateSumEx<R, T>;                                                    \
    template QelImage<R> QelDilateSum<R, T>(const QelImage<T>&, const QelImage<QelLong>&);    \
    template QelImage<R> QelDilateMedian<R, T>(const QelImage<T>&, const QelImage<QelLong>&); \
    template QelImage<R> QelDilateSumEx<R, T>(const QelImage<T>&, const QelImage<QelLong>&);
// Each (R, T) pair gets both task classes and the three entry points compiled here.
QEL_ACCUMULATE_PAIRS(QEL_ACCUMULATE_INSTANTIATE)
