#include "imaging/ops/watershed/wsh_path.h"

#include <cstdint>
#include <limits>
#include <type_traits>

#include "imaging/ops/arith/additive.h"
#include "imaging/ops/arith/compare.h"
#include "imaging/ops/drawing/compose.h"
#include "imaging/ops/drawing/display.h"
#include "imaging/ops/morphology/box.h"
#include "imaging/ops/pointwise/bitwise.h"
#include "imaging/ops/pointwise/maxcon.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/stats/extrema.h"
#include "imaging/ops/watershed/flood.h"
#include "imaging/ops/watershed/flood_entries.h"

namespace {

constexpr QelLong Frame = -1;

// The labels (the markers copied in, to be read by the seed pass), the image laid out as they
// are, a working image of K laid out alike (its frame never read: the labels' frame stops the
// flood first) and the one offset list that reaches a neighbour in all three.
template <class T, class K>
struct PathFlood {
    QelRect margins;
    QelImage<QelLong> labels;
    QelImage<T> values;
    QelImage<K> work;
    detail::flood::Offsets<1> offsets;

    PathFlood(const QelImage<T>& image, const QelImage<QelLong>& markers,
              const QelImage<QelBool>& connectivity)
        : margins(detail::flood::Margins(connectivity)),
          labels(detail::flood::SeededLabels(image, markers, connectivity, Frame)),
          values(detail::flood::LaidOutAs(labels, margins, image)),
          work(labels.GetRoD(), margins, labels.GetCSz(), QelUndefinedPixels<K>()),
          offsets(connectivity, labels.GetRaster()) {}

    QelLong* Label() const { return static_cast<QelLong*>(labels.GetData()); }
    const T* Value() const { return static_cast<const T*>(values.GetData()); }
    K* Work() const { return static_cast<K*>(work.GetData()); }
};

using MeanHeap = QelKeyHeap<double, QelPathMeanEntry, QelKeyIn<&QelPathMeanEntry::key>>;

// The path-mean flood over a prepared call: seeds queued at their own value, every other pixel's
// best mean starting at its own value (OwnStart, the closer) or at the largest finite double;
// afterwards each pixel's best holds the lowest mean queued for it.
template <bool OwnStart, class T>
void FloodPathMeans(const PathFlood<T, double>& f) {
    QelLong* const label = f.Label();
    const T* const value = f.Value();
    double* const best = f.Work();
    const std::int64_t* const off = f.offsets[0];
    const int n = f.offsets.Count();
    MeanHeap heap;
    heap.Init();
    QelWorkGuard guard(heap);
    detail::flood::SweepIndices(f.labels, [&](std::uint32_t i) {
        const QelLong m = label[i];
        const double v = value[i];
        if (m > 0) {
            best[i] = v;
            MeanHeap::Push(heap, {i, m, 1, v, v});
        } else {
            best[i] = OwnStart ? v : std::numeric_limits<double>::max();
        }
        label[i] = 0;
    });
    // An entry whose pixel is labelled already is stale; only unlabelled neighbours whose best
    // mean the path improves are queued (a NaN mean improves nothing and is queued all the same:
    // it is served or dropped once like any other).
    while (!heap.EmptyP()) {
        const QelPathMeanEntry e = heap.Top();
        MeanHeap::Pop(heap);
        if (label[e.index] != 0) continue;
        label[e.index] = e.label;
        const QelLong length = e.length + 1;  // a path never holds a pixel twice: < 2^31
        for (int k = 0; k < n; ++k) {
            const auto q = static_cast<std::uint32_t>(e.index + off[k]);
            if (label[q] != 0) continue;
            const double sum = double(value[q]) + e.sum;
            const double key = sum / double(length);
            if (key >= best[q]) continue;
            best[q] = key;
            MeanHeap::Push(heap, {q, e.label, length, sum, key});
        }
    }
}

// Costs and keys of the least-cost flood: 32-bit integers for the integer types, which wrap.
template <class T>
using CostOf = std::conditional_t<std::is_same_v<T, QelReal>, double, QelLong>;

template <class K>
K AddCost(K a, K b) {
    if constexpr (std::is_same_v<K, double>)
        return a + b;
    else
        return static_cast<K>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

template <class T>
QelImage<QelLong> WshRegionsMean(const QelImage<T>& image, const QelImage<QelLong>& markers,
                                 const QelImage<QelBool>& connectivity) {
    detail::flood::CheckInputs("QelWshRegionsMean", image, markers, connectivity);
    const PathFlood<T, double> flood(image, markers, connectivity);
    FloodPathMeans<false>(flood);
    return flood.labels;
}

template <class T>
QelImage<QelLong> WshRegionsDijkstra(const QelImage<T>& image, const QelImage<QelLong>& markers,
                                     const QelImage<QelBool>& connectivity) {
    using K = CostOf<T>;
    using Entry = detail::flood::KeyEntry<K>;  // the cost entry: key, pixel index, label
    detail::flood::CheckInputs("WshRegionDijkstra", image, markers, connectivity);
    const PathFlood<T, K> flood(image, markers, connectivity);
    QelLong* const label = flood.Label();
    const T* const value = flood.Value();
    K* const cost = flood.Work();
    const std::int64_t* const off = flood.offsets[0];
    const int n = flood.offsets.Count();
    detail::flood::IndexKeyHeap<K> heap;
    heap.Init();
    QelWorkGuard guard(heap);
    detail::flood::SweepIndices(flood.labels, [&](std::uint32_t i) {
        const QelLong m = label[i];
        if (m > 0) {
            const K v = value[i];
            cost[i] = AddCost<K>(v, 15);
            heap.Push(heap, Entry{AddCost<K>(v, 10), i, m});
        } else {
            cost[i] = std::numeric_limits<K>::max();
        }
        label[i] = 0;
    });
    while (!heap.EmptyP()) {
        const Entry e = heap.Top();
        heap.Pop(heap);
        if (label[e.index] != 0) continue;
        label[e.index] = e.label;
        const K here = cost[e.index];  // not the popped key: a seed's cost is not its key
        for (int k = 0; k < n; ++k) {
            const auto q = static_cast<std::uint32_t>(e.index + off[k]);
            if (label[q] != 0) continue;
            const K c = AddCost<K>(here, value[q]);
            if (c >= cost[q]) continue;  // for doubles, a NaN cost passes
            cost[q] = c;
            heap.Push(heap, Entry{c, q, e.label});
        }
    }
    return flood.labels;
}

// The base of the boundary overlay: the byte image itself, any other type stretched.
inline QelImage<QelByte> OverlayBase(const QelImage<QelByte>& image) {
    return image;
}
template <class T>
QelImage<QelByte> OverlayBase(const QelImage<T>& image) {
    return QelMaxcon<T>(image);
}

template <class T>
QelImage<QelReal> MeanContourCloser(const QelImage<T>& image, const QelImage<QelLong>& markers,
                                    const QelImage<QelBool>& connectivity) {
    detail::flood::CheckInputs("QelWshRegionsMean", image, markers, connectivity);
    const T top = QelMax<T>(image);
    const PathFlood<T, double> flood(top - image, markers, connectivity);
    FloodPathMeans<true>(flood);

    // Where a 3 x 3 window holds more than one label value, 0 included, in green.
    constexpr QelRect box{-1, -1, 0, 0, 1, 1, 0, 0};
    QelImage<QelBool> boundary =
        (QelDilate<QelLong>(flood.labels, box) - QelErode<QelLong>(flood.labels, box)) > 0;
    // A colour image floods its channels apart, but the overlay paints one mask and the label
    // colours read one channel: show the boundaries of every channel and the labels of the
    // first. Other channel counts fail in the overlay.
    const bool colour = flood.labels.GetCSz() == 3;
    if (colour) boundary = boundary.Channel(0) | boundary.Channel(1) | boundary.Channel(2);
    const QelImage<QelByte> overlay = QelOverlay<QelByte>(OverlayBase(image), boundary, 0, 255, 0);
    const QelImage<QelByte> coloured =
        QelLabelColor(colour ? flood.labels.Channel(0) : flood.labels);
    const QelGenericImage* shown[] = {&coloured, &overlay, nullptr};
    QelDisplay("Etiquetas", shown);

    // The image is unchanged, so its maximum is still top.
    return static_cast<double>(top) - flood.work;
}

}  // namespace

template <QelPixelOf<QelWshPixels> T>
QelImage<QelLong> QelWshRegionsMean(const QelImage<T>& image, const QelImage<QelLong>& markers,
                                    const QelImage<QelBool>& connectivity) {
    return WshRegionsMean(image, markers, connectivity);
}

template <QelPixelOf<QelWshPixels> T>
QelImage<QelLong> QelWshRegionsDijkstra(const QelImage<T>& image, const QelImage<QelLong>& markers,
                                        const QelImage<QelBool>& connectivity) {
    return WshRegionsDijkstra(image, markers, connectivity);
}

template <QelPixelOf<QelWshPixels> T>
QelImage<QelReal> QelMeanContourCloser(const QelImage<T>& image, const QelImage<QelLong>& markers,
                                       const QelImage<QelBool>& connectivity) {
    return MeanContourCloser(image, markers, connectivity);
}

#define QEL_INSTANTIATE_WSH_PATH(T)                                                                \
    template QelImage<QelLong> QelWshRegionsMean(const QelImage<T>&, const QelImage<QelLong>&,     \
                                                 const QelImage<QelBool>&);                        \
    template QelImage<QelLong> QelWshRegionsDijkstra(const QelImage<T>&, const QelImage<QelLong>&, \
                                                     const QelImage<QelBool>&);                    \
    template QelImage<QelReal> QelMeanContourCloser(const QelImage<T>&, const QelImage<QelLong>&,  \
                                                    const QelImage<QelBool>&);
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_WSH_PATH, QEL_WSH_PIXELS)
