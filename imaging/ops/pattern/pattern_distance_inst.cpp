// The pattern distances, one instantiation per map type.
#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "imaging/core/sweep.h"
#include "imaging/ops/pattern/pattern_distance.h"
#include "imaging/ops/pattern/placement.h"
#include "imaging/ops/pointwise/logical.h"
#include "services/kernel/exception.h"
#include "services/platform/cpu.h"

namespace detail {

// What a placement's sum is formed in: 32 bits wrapping for long maps, double for double.
template <class T>
using DistanceSum = std::conditional_t<std::is_integral_v<T>, std::uint32_t, T>;

// Placements summed together, one lane each: the lanes stay in the first-level cache while
// every offset adds its row of map values to them.
inline constexpr std::ptrdiff_t DistanceBlock = 512;

// Adds to the n lanes the map values at the offsets [o, end) from the pixels from base, each
// lane taking the offsets in order.
template <class S, class T>
KV_VECTOR_BODY inline void AddDistances(S* __restrict lane, const T* base, std::ptrdiff_t n,
                                        const std::int64_t* o, const std::int64_t* end) {
    // Offsets are taken four at a time to cut the passes over the lanes. Each sum is still formed
    // left to right, one offset after another, so a double lane ends with the same value as with
    // single offsets.
    for (; end - o >= 4; o += 4) {
        const T* __restrict p0 = base + o[0];
        const T* __restrict p1 = base + o[1];
        const T* __restrict p2 = base + o[2];
        const T* __restrict p3 = base + o[3];
        // p0[k] is the value for the k-th placement of the block, since placements along a run sit
        // next to each other in the map view.
        for (std::ptrdiff_t k = 0; k < n; ++k)
            lane[k] = lane[k] + S(p0[k]) + S(p1[k]) + S(p2[k]) + S(p3[k]);
    }
    // The 0 to 3 offsets left over.
    for (; o != end; ++o) {
        const T* __restrict p = base + *o;
        for (std::ptrdiff_t k = 0; k < n; ++k) lane[k] = lane[k] + S(p[k]);
    }
}

// The refusals both forms share, before anything is built.
template <class T>
void CheckDistanceArguments(const QelImage<T>& d1, const QelImage<T>& d2,
                            const QelImage<QelBool>& pattern) {
    // The multichannel tests come first, so their messages win when a pattern has several channels
    // and a map has none.
    if (pattern.GetCSz() > 1)
        throw KvException("QelPatternDistance: Multichannel patterns are not allowed");
    for (const QelImage<T>* map : {&d1, &d2})
        if (map->GetCSz() > 1)
            throw KvException("QelPatternDistance: Multichannel distance maps are not allowed");
    // Without a channel there would be nothing to read at the offsets.
    if (pattern.GetCSz() < 1)
        throw KvException("QelPatternDistance: patterns without a channel are not allowed");
    if (d1.GetCSz() < 1 || d2.GetCSz() < 1)
        throw KvException("QelPatternDistance: distance maps without a channel are not allowed");
}

// The maps seen by placement, and the placements: those of the pattern over the maps' common
// box.
template <class T>
struct DistancePlacements {
    // Each map is seen through a Placement over the pattern's box. region is the maps' common box
    // with each side pulled in by the pattern's reach: maps over x 0..99 and a pattern over x
    // -2..3 give placements over x 2..96.
    DistancePlacements(const QelImage<T>& d1, const QelImage<T>& d2,
                       const QelImage<QelBool>& pattern)
        : first(d1, pattern.GetRoD()), second(d2, pattern.GetRoD()) {
        const QelRoDRef& p = pattern.GetRoD();
        region = QelRoDDisplaceSides(QelRoDIntersection(d1.GetRoD(), d2.GetRoD()), -p.BeginX(),
                                     -p.BeginY(), -p.BeginZ(), -p.BeginT(), -p.EndX(), -p.EndY(),
                                     -p.EndZ(), -p.EndT());
    }
    // The maps seen over region, so sweeping them with the result keeps a placement's anchor at
    // the same position in all three.
    QelImage<T> FirstView() const { return QelImage<T>(region, first.View()); }
    QelImage<T> SecondView() const { return QelImage<T>(region, second.View()); }

    Placement first, second;
    QelRoDRef region;
};

}  // namespace detail

template <class T>
void CTaskPatternDistance<T>::Execute() {
    using S = detail::DistanceSum<T>;
    using detail::DistanceBlock;
    const std::int64_t *t0 = trueOffsets->GetStart(), *t1 = trueOffsets->GetEnd();
    const std::int64_t *f0 = falseOffsets->GetStart(), *f1 = falseOffsets->GetEnd();
    detail::RunVectorLoop([&]() KV_VECTOR_BODY {
        S lane[DistanceBlock];
        for (QelGenericSweep3 s(GetPart(), result->GetRaster(), d1->GetRaster(), d2->GetRaster());
             s.GetStart1(); s.Next()) {
            T* out = static_cast<T*>(s.GetStart1());
            const T* a = static_cast<const T*>(s.GetStart2());
            const T* b = static_cast<const T*>(s.GetStart3());
            const std::ptrdiff_t n = QelRunPixels<T>(out, s.GetEnd1());
            // A run is cut into blocks of at most 512: a run of 1100 placements gives 512, 512 and
            // 76.
            for (std::ptrdiff_t k0 = 0; k0 < n; k0 += DistanceBlock) {
                const std::ptrdiff_t w = std::min(DistanceBlock, n - k0);
                std::fill_n(lane, w, S{});
                // True offsets are added first, from the first map, then the false ones from the
                // second, the order the plain sum promises.
                detail::AddDistances(lane, a + k0, w, t0, t1);
                detail::AddDistances(lane, b + k0, w, f0, f1);
                // For long maps the 32-bit unsigned sum is cast back, so an overflow wraps.
                for (std::ptrdiff_t k = 0; k < w; ++k) out[k0 + k] = static_cast<T>(lane[k]);
            }
        }
    });
}

template <class T>
void CTaskPatternDistanceThr<T>::Execute() {
    using S = detail::DistanceSum<T>;
    const QelPatternDistanceEntry* first = entries->GetStart();
    const QelPatternDistanceEntry* end = entries->GetEnd();
    const T limit = threshold;
    for (QelGenericSweep3 s(GetPart(), result->GetRaster(), d1->GetRaster(), d2->GetRaster());
         s.GetStart1(); s.Next()) {
        T* out = static_cast<T*>(s.GetStart1());
        const T* maps[2] = {static_cast<const T*>(s.GetStart2()),
                            static_cast<const T*>(s.GetStart3())};
        const std::ptrdiff_t n = QelRunPixels<T>(out, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k, ++maps[0], ++maps[1]) {
            // Each placement restarts from the first entry, so its sum and its early stop depend
            // on that placement alone.
            S sum{};
            const QelPatternDistanceEntry* e = first;
            for (; e != end; ++e) {
                // second is 0 or 1 and picks the map. Both pointers advance with k, so the offset
                // counts from this placement's anchor in either map.
                const T v = maps[e->second][e->offset];
                if (v > limit) break;
                sum = sum + S(v);
            }
            // After a break, e stops short of end, and that selects the reject value.
            out[k] = e == end ? static_cast<T>(sum) : static_cast<T>(QelPatternDistanceReject);
        }
    }
}

template <QelPixelOf<QelPatternDistancePixels> T>
QelImage<T> QelPatternDistance(const QelImage<T>& d1, const QelImage<T>& d2,
                               const QelImage<QelBool>& pattern) {
    detail::CheckDistanceArguments(d1, d2, pattern);
    const detail::DistancePlacements<T> at(d1, d2, pattern);
    QelImage<T> result(at.region, 1, QelUndefinedPixels<T>());
    QelDisplacementArray trueOffsets, falseOffsets;
    // Offsets of the true pixels in d1's raster, and of the false ones (from !pattern) in d2's,
    // each rebased to the placement anchor. An empty list is refused here.
    trueOffsets.FromNonZeroPixels(d1.GetRaster(), pattern);
    at.first.Rebase(trueOffsets);
    falseOffsets.FromNonZeroPixels(d2.GetRaster(), !pattern);
    at.second.Rebase(falseOffsets);
    const QelImage<T> first = at.FirstView(), second = at.SecondView();
    // The pool splits region into parts, and each task writes only the placements of its own part.
    QelRunTasks<CTaskPatternDistance<T>>(at.region, [&](CTaskPatternDistance<T>& task) {
        task.result = &result, task.d1 = &first, task.d2 = &second;
        task.trueOffsets = &trueOffsets, task.falseOffsets = &falseOffsets;
    });
    return result;
}

template <QelPixelOf<QelPatternDistancePixels> T>
QelImage<T> QelPatternDistanceThr(const QelImage<T>& d1, const QelImage<T>& d2,
                                  const QelImage<QelBool>& pattern, T threshold) {
    detail::CheckDistanceArguments(d1, d2, pattern);
    const detail::DistancePlacements<T> at(d1, d2, pattern);
    QelImage<T> result(at.region, 1, QelUndefinedPixels<T>());
    QelArray<QelPatternDistanceEntry> entries;
    // Every pixel of the pattern's box becomes an entry, true or false, in the box's sweep order.
    // So unlike the plain form, no true or false pixel is required.
    const QelRoDRef& box = pattern.GetRoD();
    if (!box.EmptyP()) {
        // The reserve matches the one entry the sweep puts for each box pixel.
        entries.Reserve(static_cast<unsigned int>(box.NPixels()));
        for (QelGenericSweepCoords1 s(box, pattern.GetRaster()); s.GetStart1(); s.Next()) {
            const auto* q = static_cast<const unsigned char*>(s.GetStart1());
            const std::ptrdiff_t n = QelRunPixels<unsigned char>(q, s.GetEnd1());
            for (std::ptrdiff_t k = 0; k < n; ++k) {
                const int x = s.GetX() + static_cast<int>(k);
                // A zero byte is a false pixel; it is read from the second map, at its offset
                // there.
                const bool second = q[k] == 0;
                const detail::Placement& map = second ? at.second : at.first;
                entries.UnsafePut({map.Offset(x, s.GetY(), s.GetZ(), s.GetT(), 0), second});
            }
        }
    }
    if (entries.GetLength() == 0) {
        // Nothing to read: every placement sums nothing.
        result.SetPixels(T{});
        return result;
    }
    const QelImage<T> first = at.FirstView(), second = at.SecondView();
    // Always 128 parts whatever the pool size; no placement's sum depends on the split.
    constexpr int parts = 128;
    QelTaskArray<CTaskPatternDistanceThr<T>, parts> tasks(parts);
    tasks.Run(at.region, [&](CTaskPatternDistanceThr<T>& task) {
        task.result = &result, task.d1 = &first, task.d2 = &second;
        task.entries = &entries, task.threshold = threshold;
    });
    return result;
}

// Instantiates both tasks and both forms for one map type.
#define QEL_PATTERN_DISTANCE_INSTANTIATE(T)                                               \
    template class CTaskPatternDistance<T>;                                               \
    template class CTaskPatternDistanceThr<T>;                                            \
    template QelImage<T> QelPatternDistance<T>(const QelImage<T>&, const QelImage<T>&,    \
                                               const QelImage<QelBool>&);                 \
    template QelImage<T> QelPatternDistanceThr<T>(const QelImage<T>&, const QelImage<T>&, \
                                                  const QelImage<QelBool>&, T)
QEL_FOR_EACH_PIXEL(QEL_PATTERN_DISTANCE_INSTANTIATE, QEL_PATTERN_DISTANCE_PIXELS)
