/*
 * Holds the out-of-line parts of the task pattern: releasing a task's part, the region helpers
 * that give result regions and cut them into parts, and the batch-cost model. The process-wide
 * place set by QelSetBatchPlace is read by QelBatchRunsHere and QelPartsForWork on every batch.
 * QelLearnBatch updates a class's pixelCost after each batch, and the next batch's decisions read
 * it. Failed tasks are reported by class name.
 */
#include "imaging/core/task_pattern.h"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <span>

void QelTaskDestructor(QelTask& task) noexcept {
    task.m_Part = nullptr;
}

QelRoDRef QelRoDIntersection(const QelRoDRef& a, const QelRoDRef& b) {
    return QelRoDRef(a.RoD().Intersection(b.RoD()));
}

QelRoDRef QelRoDDisplaceSides(const QelRoDRef& r, int dbx, int dby, int dbz, int dbt, int dex,
                              int dey, int dez, int det) {
    return QelRoDRef(r.RoD().DisplaceSides(dbx, dby, dbz, dbt, dex, dey, dez, det));
}

// Part, and any value outside the three cases, falls through to RoDPart.
QelRegionOfDefinition* QelRoDCutPart(const QelRoDRef& region, int i, int n, QelPartCut cut) {
    switch (cut) {
        case QelPartCut::Horizontal:
            return region.RoDHorizontalPart(i, n);
        case QelPartCut::Vertical:
            return region.RoDVerticalPart(i, n);
        case QelPartCut::Part:
            break;
    }
    return region.RoDPart(i, n);
}

namespace {
// Relaxed order is enough: the place is a lone flag read once per batch, and no other data is
// published with it.
std::atomic<QelBatchPlace> g_BatchPlace{QelBatchPlace::Measured};
}

void QelSetBatchPlace(QelBatchPlace place) noexcept {
    g_BatchPlace.store(place, std::memory_order_relaxed);
}

namespace detail {

bool QelCutKeepsRows(const QelRoDRef& region, int n, QelPartCut cut) {
    if (!QelIsRoDRect(region.RoD())) return false;
    const QelRect box = region.Rect();
    // The inclusive extent is computed in 64 bits so that End - Begin + 1 cannot overflow int; for
    // example, begin 0 and end 3 give 4, enough for n = 4.
    const auto enough = [n](int begin, int end) { return std::int64_t(end) - begin + 1 >= n; };
    const bool rowsCut = enough(box.BeginY, box.EndY) || enough(box.BeginZ, box.EndZ) ||
                         enough(box.BeginT, box.EndT);
    switch (cut) {
        case QelPartCut::Horizontal:
            return true;
        case QelPartCut::Vertical:
            return !enough(box.BeginX, box.EndX);
        case QelPartCut::Part:
            break;
    }
    // Part cuts y, z or t first, which keeps whole rows. Failing those, it cuts x only if x is
    // long enough. Otherwise the region is not cut at all.
    return rowsCut || !enough(box.BeginX, box.EndX);
}

int QelPartsOfExtent(const QelRoDRef& region, int n, QelPartCut cut, int minExtent) {
    if (!QelIsRoDRect(region.RoD())) return n;
    const QelRect box = region.Rect();
    const std::int64_t extents[4] = {
        std::int64_t(box.EndX) - box.BeginX + 1, std::int64_t(box.EndY) - box.BeginY + 1,
        std::int64_t(box.EndZ) - box.BeginZ + 1, std::int64_t(box.EndT) - box.BeginT + 1};
    // The axes in the order the cut tries them (QelRoDCutPart): the first long enough for the
    // parts is cut. Fewer parts may move the cut to an earlier axis, so each count is tried.
    static constexpr int kPart[] = {1, 2, 3, 0}, kHorizontal[] = {1, 2, 3}, kVertical[] = {0, 2, 3};
    const std::span<const int> axes =
        cut == QelPartCut::Horizontal ? std::span<const int>(kHorizontal)
        : cut == QelPartCut::Vertical ? std::span<const int>(kVertical)
                                      : std::span<const int>(kPart);
    // For each count, the first axis at least n long is where the cut falls. If its share is too
    // short, the count drops. Example: y = 10, minExtent 4 gives 10/4 = 2 and 10/3 = 3, both too
    // short, then 10/2 = 5, so 2 parts.
    for (; n > 1; --n) {
        for (const int axis : axes) {
            if (extents[axis] < n) continue;
            if (extents[axis] / n >= minExtent) return n;
            break;
        }
    }
    return 1;
}

int QelPartsForWork(const QelBatchCosts& costs, double pixels, int n) {
    double work = 0;
    switch (g_BatchPlace.load(std::memory_order_relaxed)) {
        case QelBatchPlace::Pool:
            return n;
        case QelBatchPlace::PoolFewParts:
            break;
        case QelBatchPlace::Caller:
        case QelBatchPlace::Measured: {
            const float cost = costs.pixelCost.load(std::memory_order_relaxed);
            work = pixels * (cost < 0 ? QelDefaultPixelCost : cost);
            break;
        }
    }
    // parts is work / 6250 ns. For example, work 20000 with n = 8 gives 3.2, then 3. PoolFewParts
    // leaves work at 0, which gives 2 parts, or 1 when n is 1.
    const double parts = work / (QelTaskGrain / 8);
    return parts >= n ? n : std::clamp(static_cast<int>(parts), std::min(n, 2), n);
}

bool QelBatchRunsHere(QelBatchCosts& costs, double pixels) {
    switch (g_BatchPlace.load(std::memory_order_relaxed)) {
        case QelBatchPlace::Caller:
            return true;
        case QelBatchPlace::Pool:
        case QelBatchPlace::PoolFewParts:
            return false;
        case QelBatchPlace::Measured:
            break;
    }
    const float cost = costs.pixelCost.load(std::memory_order_relaxed);
    // The grain is halved after a pool batch. For example, 30000 pixels at cost 1 run here unless
    // the last batch went to the pool.
    const double grain =
        costs.onPool.load(std::memory_order_relaxed) ? QelTaskGrain / 2 : QelTaskGrain;
    const bool here = pixels * (cost < 0 ? QelDefaultPixelCost : cost) < grain;
    costs.onPool.store(!here, std::memory_order_relaxed);
    return here;
}

void QelLearnBatch(QelBatchCosts& costs, double pixels, std::int64_t hereTime,
                   std::int64_t poolTime) {
    const std::int64_t time = hereTime >= 0 ? hereTime : poolTime;
    const float cost = static_cast<float>(static_cast<double>(time) / pixels);
    const float last = costs.pixelCost.load(std::memory_order_relaxed);
    // A first measurement is taken as is. For example, last 2 and cost 10 give 3, under the cap of
    // 4; last 0.2 and cost 100 are capped at the default of 1.
    const float next = last < 0      ? cost
                       : cost < last ? last + (cost - last) / 2
                                     : std::min(last + (cost - last) / 8,
                                                std::max(2 * last, float(QelDefaultPixelCost)));
    costs.pixelCost.store(next, std::memory_order_relaxed);
}

void ReportTaskFailure(int i, const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, which free releases, or null on failure; the
    // mangled name is then printed instead.
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    std::cout << "Error en CTask " << i << " de tipo " << (name ? name.get() : type.name())
              << std::endl;
}

}  // namespace detail
