// The geodesic distance and the shortest paths of geodesic.h; only geodesic_inst.cpp includes
// this file.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/distance/chamfer_passes.h"
#include "imaging/ops/distance/geodesic.h"
#include "imaging/ops/geometry/frame.h"
#include "imaging/ops/regions/work_queue.h"
#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/spots/pixel_heap.h"
#include "services/kernel/exception.h"

namespace detail {

// a + b, modulo 2^32 for long.
template <class T>
T GeodesicSum(T a, T b) {
    if constexpr (std::is_same_v<T, QelLong>)
        return static_cast<QelLong>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
    else
        return a + b;
}

// Walks queued entries from the read position without removing them.
template <class E>
class QueueCursor {
public:
    explicit QueueCursor(const QelWorkQueue<E>& queue)
        : m_Block(queue.headBlock),
          m_At(queue.read),
          m_End(queue.headEnd),
          m_Slots(queue.blockSlots) {}
    E* At() const { return m_At; }
    void Next() {
        if (++m_At == m_End) {
            m_Block = QelWorkQueue<E>::Link(m_Block);
            m_At = QelWorkQueue<E>::Slots(m_Block);
            m_End = m_At + m_Slots;
        }
    }

private:
    void* m_Block;
    E* m_At;
    E* m_End;
    std::size_t m_Slots;
};

// An entry of the shortest-path heap: the distance the pixel was queued with (the key) and the
// pixel's element index, the same in the weights, the distances and the visited marks (three
// rasters of one geometry). Eight bytes for long: the heap's moves are most of the work.
template <class T>
struct PathEntry {
    T key;
    std::int32_t index;
};

}  // namespace detail

template <QelPixelOf<QelGeodesicPixels> T>
QelImage<T> QelGeodesicDistance(const QelImage<QelBool>& seeds, const QelImage<QelBool>& mask,
                                const QelImage<T>& weights) {
    detail::CheckStepImage(
        weights, "QelGeodesicDistMap: Dimensions of the pixel distance image are not allowed");
    if (seeds.GetCSz() != mask.GetCSz())
        throw KvException("QelGeodesicDistMap: Diferent number of channels %d!=%d", seeds.GetCSz(),
                          mask.GetCSz());
    const QelRoDRef region = QelRoDIntersection(seeds.GetRoD(), mask.GetRoD());
    const QelRect frame = detail::ChamferFrame(weights.GetRoD());
    QelImage<T> result(region, frame, seeds.GetCSz(), QelUndefinedPixels<T>());
    region.RoD().DrawOutFrame(result, frame, T{0});
    for (QelGenericSweep3 s(region, result.GetRaster(), seeds.GetRaster(), mask.GetRaster());
         s.GetStart1(); s.Next()) {
        T* r = static_cast<T*>(s.GetStart1());
        const auto* seed = static_cast<const unsigned char*>(s.GetStart2());
        const auto* inside = static_cast<const unsigned char*>(s.GetStart3());
        const std::ptrdiff_t n = QelRunPixels<T>(r, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n; ++i) r[i] = inside[i] && !seed[i] ? T(-1) : T(0);
    }

    QelDisplacementValueArray<T> values;
    values.FromGreaterPixels(result.GetRaster(), weights, T{0});
    std::vector<detail::ChamferStep<T>> steps;
    for (const QelDisplacementValue<T>* e = values.GetStart(); e != values.GetEnd(); ++e)
        steps.push_back({e->offset, e->value});
    // Ascending weight; a NaN weight (which the selection keeps) goes last, so the order stays
    // a strict one.
    std::stable_sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) {
        if constexpr (std::is_floating_point_v<T>)
            return !std::isnan(a.weight) && (std::isnan(b.weight) || a.weight < b.weight);
        else
            return a.weight < b.weight;
    });

    QelWorkQueue<T*> queue(1000);
    QelWorkGuard guard(queue);
    for (QelGenericSweep2 s(region, result.GetRaster(), seeds.GetRaster()); s.GetStart1();
         s.Next()) {
        T* r = static_cast<T*>(s.GetStart1());
        const auto* seed = static_cast<const unsigned char*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<T>(r, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            if (!seed[i]) continue;
            for (const auto& step : steps)
                if (r[i + step.offset] == T(-1)) {
                    queue.Append(r + i);
                    break;
                }
        }
    }

    // Each wave (the entries up to the next null, or to the end) is terminated by a null, then
    // reaches out with every step in ascending weight; a null marks where a heavier step's
    // pixels begin, so every wave holds pixels of one distance.
    while (!queue.EmptyP()) {
        if (*queue.read == nullptr) {
            queue.Remove();
            continue;
        }
        std::size_t length = 0;
        for (detail::QueueCursor<T*> c(queue); c.At() != queue.write && *c.At() != nullptr;
             c.Next())
            ++length;
        queue.Append(nullptr);
        T level = steps.front().weight;
        for (const auto& step : steps) {
            if (step.weight > level) {
                queue.Append(nullptr);
                level = step.weight;
            }
            detail::QueueCursor<T*> c(queue);
            for (std::size_t k = 0; k < length; ++k, c.Next()) {
                T* const p = *c.At();
                T* const q = p + step.offset;
                if (*q == T(-1)) {
                    *q = detail::GeodesicSum(*p, step.weight);
                    queue.Append(q);
                }
            }
        }
        for (std::size_t k = 0; k <= length; ++k) queue.Remove();
    }
    return result;
}

template <QelPixelOf<QelGeodesicPixels> T>
QelImage<T> QelDijkstra(const QelImage<QelBool>& origin, const QelImage<T>& weights, T limit,
                        const QelImage<QelBool>& conn) {
    detail::CheckStepImage(conn,
                           "QelDijkstra: Dimensions of the connectivity image are not allowed");
    if (origin.GetCSz() != 1)
        throw KvException("QelDijkstra: multichannel origin image is not allowed");
    if (weights.GetCSz() != 1)
        throw KvException("QelDijkstra: multichannel weights image is not allowed");
    const QelRoDRef region = QelRoDIntersection(origin.GetRoD(), weights.GetRoD());
    const QelRect frame = detail::ChamferFrame(conn.GetRoD());
    // Frame pixels cost the limit: no path through them is ever cheaper than the limit.
    const QelImage<T> cost(region, QelAddFrame(weights.Cut(region), frame, limit).GetRaster());
    QelImage<QelBool> visited(region, frame, 1, false);
    region.RoD().DrawOutFrame(visited, frame, true);
    QelImage<T> result(region, frame, 1, QelUndefinedPixels<T>());
    region.RoD().DrawOutFrame(result, frame, limit);

    // The three images share one raster geometry: one index and one list of moves serve all.
    QelDisplacementArray moves;
    moves.FromNonZeroPixels(result.GetRaster(), conn);
    const QelBasePoint<int> b = region.Begin();
    const T* const costAt = static_cast<const T*>(cost.GetRaster().PixelAddress(b, 0));
    T* const distanceAt = static_cast<T*>(result.GetRaster().PixelAddress(b, 0));
    QelBool* const visitedAt = static_cast<QelBool*>(visited.GetRaster().PixelAddress(b, 0));

    using Entry = detail::PathEntry<T>;
    QelPixelHeap<T, Entry, QelKeyIn<&Entry::key>> heap;
    heap.Init({T(-1), 0});
    QelWorkGuard guard(heap);
    for (QelGenericSweep2 s(region, result.GetRaster(), origin.GetRaster()); s.GetStart1();
         s.Next()) {
        T* r = static_cast<T*>(s.GetStart1());
        const auto* o = static_cast<const unsigned char*>(s.GetStart2());
        const std::ptrdiff_t first = r - distanceAt;
        const std::ptrdiff_t n = QelRunPixels<T>(r, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            if (o[i]) {
                const T w = costAt[first + i];
                r[i] = w;
                heap.PushMin({w, static_cast<std::int32_t>(first + i)});
            } else {
                r[i] = limit;
            }
        }
    }

    // A pixel queued again after an improvement is dropped the second time it comes out.
    const std::int64_t* const movesEnd = moves.GetEnd();
    while (!heap.EmptyP()) {
        const std::ptrdiff_t p = heap.Top().index;
        heap.PopMin();
        if (visitedAt[p]) continue;
        visitedAt[p] = true;
        const T here = distanceAt[p];
        for (const std::int64_t* m = moves.GetStart(); m != movesEnd; ++m) {
            const std::ptrdiff_t q = p + *m;
            const T candidate = detail::GeodesicSum(costAt[q], here);
            if (candidate < distanceAt[q]) {
                distanceAt[q] = candidate;
                heap.PushMin({candidate, static_cast<std::int32_t>(q)});
            }
        }
    }
    return result;
}
