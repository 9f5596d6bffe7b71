#include "imaging/ops/watershed/wsh_dynamics.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/watershed/flood.h"
#include "imaging/ops/watershed/flood_entries.h"

namespace {

constexpr QelLong Frame = -1;

// Keys and levels: 32-bit integers for the integer pixel types, doubles for double.
template <class T>
using LevelKey = std::conditional_t<std::is_same_v<T, QelReal>, double, QelLong>;

// A marker pixel's first key, value + dynamic: both widened to 64 bits and the sum held to the
// 32-bit range for the integer types (only a long sum can leave it).
template <class T>
LevelKey<T> StartKey(T value, T dynamic) {
    if constexpr (std::is_same_v<T, QelReal>) {
        return value + dynamic;
    } else {
        const std::int64_t sum = std::int64_t{value} + std::int64_t{dynamic};
        return static_cast<QelLong>(std::clamp<std::int64_t>(
            sum, std::numeric_limits<QelLong>::min(), std::numeric_limits<QelLong>::max()));
    }
}

template <class T>
QelImage<QelLong> WshRegionsDynamics(const QelImage<T>& image, T dynamic,
                                     const QelImage<QelLong>& markers,
                                     const QelImage<QelBool>& connectivity) {
    using K = LevelKey<T>;
    detail::flood::CheckInputs("QelWshRegionMinDynamics", image, markers, connectivity);
    const QelRect margins = detail::flood::Margins(connectivity);
    QelImage<QelLong> result = detail::flood::SeededLabels(image, markers, connectivity, Frame);
    const QelImage<T> values = detail::flood::LaidOutAs(result, margins, image);
    // The key each pixel was last queued with; its frame is never read (the result's is).
    const QelImage<K> levels(result.GetRoD(), margins, result.GetCSz(), QelUndefinedPixels<K>());
    const detail::flood::Offsets<1> offsets(connectivity, result.GetRaster());
    const std::int64_t* const off = offsets[0];
    const int n = offsets.Count();
    detail::flood::IndexKeyHeap<K> heap;
    heap.Init();
    QelWorkGuard guard(heap);

    QelLong* const label = static_cast<QelLong*>(result.GetData());
    K* const level = static_cast<K*>(levels.GetData());
    const T* const f = static_cast<const T*>(values.GetData());
    // Marker pixels wait at value + dynamic and hold 0 until served; barriers stay.
    detail::flood::SweepIndices(result, [&](std::uint32_t i) {
        const QelLong m = label[i];
        if (m > 0) {
            level[i] = StartKey(f[i], dynamic);
            heap.Push(heap, {level[i], i, m});
            label[i] = 0;
        } else {
            level[i] = std::numeric_limits<K>::max();
        }
    });
    // An entry whose pixel is served already is stale. A neighbour is queued when unserved and
    // strictly below its level: once for a pixel that is not a marker's, at most twice for one
    // that is.
    while (!heap.EmptyP()) {
        const detail::flood::KeyEntry<K> e = heap.Top();
        heap.Pop(heap);
        if (label[e.index] != 0) continue;
        label[e.index] = e.label;
        for (int k = 0; k < n; ++k) {
            const auto q = static_cast<std::uint32_t>(e.index + off[k]);
            if (label[q] != 0) continue;
            const K v = f[q];
            if (v < level[q]) {
                level[q] = v;
                heap.Push(heap, {v, q, e.label});
            }
        }
    }
    return result;
}

}  // namespace

template <QelPixelOf<QelWshPixels> T>
QelImage<QelLong> QelWshRegionsDynamics(const QelImage<T>& image, T dynamic,
                                        const QelImage<QelLong>& markers,
                                        const QelImage<QelBool>& connectivity) {
    return WshRegionsDynamics(image, dynamic, markers, connectivity);
}

#define QEL_INSTANTIATE_WSH_DYNAMICS(T)               \
    template QelImage<QelLong> QelWshRegionsDynamics( \
        const QelImage<T>&, T, const QelImage<QelLong>&, const QelImage<QelBool>&);
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_WSH_DYNAMICS, QEL_WSH_PIXELS)
