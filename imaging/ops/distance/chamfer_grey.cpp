// The grey-weighted shortest-path map: a smaller-first heap of pixels instead of two passes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/distance/chamfer.h"
#include "imaging/ops/distance/chamfer_passes.h"
#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/spots/pixel_heap.h"
#include "services/kernel/exception.h"

namespace {

// A queued pixel: its distance, which is its key, read afresh at every comparison (an entry whose
// pixel improved after it was queued moves with the new value), and the same position in the
// grey image.
struct GreyEntry {
    QelReal* distance;
    const QelReal* grey;
};
using GreyHeap = QelPixelHeap<QelReal, GreyEntry, QelKeyThrough<&GreyEntry::distance>>;

}  // namespace

QelImage<QelReal> QelDistMap(const QelImage<QelBool>& in, const QelImage<QelReal>& weights,
                             const QelImage<QelReal>& grey) {
    detail::CheckStepImage(weights, detail::WeightsMessage);
    if (grey.GetCSz() < in.GetCSz())
        throw KvException("QelDistMap: the grey image has fewer channels than the binary image");
    const QelRoDRef region = QelRoDIntersection(in.GetRoD(), grey.GetRoD());
    const QelRect frame = detail::ChamferFrame(weights.GetRoD());
    QelImage<QelReal> map(region, frame, in.GetCSz(), QelUndefinedPixels<QelReal>());
    // A frame of 0.0 never passes the test that lets a path in.
    region.RoD().DrawOutFrame(map, frame, 0.0);
    detail::ChamferSources<QelReal>(region, map.GetRaster(), in.GetRaster());

    // The steps (weights > 0.0) in the map's raster and the same displacements in the grey
    // image's, chosen by one rule so that the two lists stay in step (a NaN weight is taken by
    // both and never improves a pixel).
    QelDisplacementValueArray<QelReal> values;
    values.FromGreaterPixels(map.GetRaster(), weights, 0.0);
    QelImage<QelBool> taken(weights.GetRoD(), 1, false);
    for (QelGenericSweep2 s(weights.GetRoD(), taken.GetRaster(), weights.GetRaster());
         s.GetStart1(); s.Next()) {
        auto* t = static_cast<unsigned char*>(s.GetStart1());
        const auto* w = static_cast<const QelReal*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<unsigned char>(t, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n; ++i) t[i] = !(0.0 >= w[i]);
    }
    QelDisplacementArray greyOffsets;
    greyOffsets.FromNonZeroPixels(grey.GetRaster(), taken);
    struct Step {
        std::int64_t offset, greyOffset;
        QelReal weight;
    };
    std::vector<Step> steps;
    for (unsigned k = 0; k < values.GetLength(); ++k)
        steps.push_back({values[k].offset, greyOffsets[k], values[k].value});

    // Seeds: the sources next to a pixel still to reach, all with key 0.0.
    QelReal sentinelKey = 0.0;
    GreyHeap heap;
    heap.Init({&sentinelKey, nullptr});
    QelWorkGuard guard(heap);
    for (QelGenericSweep2 s(region, map.GetRaster(), grey.GetRaster()); s.GetStart1(); s.Next()) {
        auto* d = static_cast<QelReal*>(s.GetStart1());
        const auto* g = static_cast<const QelReal*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<QelReal>(d, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            if (d[i] != 0.0) continue;
            for (const Step& step : steps)
                if (d[i + step.offset] != 0.0) {
                    heap.PushMin({d + i, g + i});
                    break;
                }
        }
    }

    // An entry made stale by a later improvement is expanded again with its pixel's value.
    while (!heap.EmptyP()) {
        const GreyEntry p = heap.Top();
        heap.PopMin();
        const QelReal dp = *p.distance, gp = *p.grey;
        for (const Step& step : steps) {
            QelReal* q = p.distance + step.offset;
            if (!(*q > step.weight + dp)) continue;
            const QelReal* gq = p.grey + step.greyOffset;
            const QelReal candidate = step.weight + dp + std::fabs(*gq - gp);
            if (candidate < *q) {
                *q = candidate;
                heap.PushMin({q, gq});
            }
        }
    }
    return map;
}
