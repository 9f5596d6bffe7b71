#include "imaging/ops/watershed/wsh_diff.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "imaging/ops/regions/region_stats.h"
#include "imaging/ops/watershed/flood.h"
#include "imaging/ops/watershed/flood_entries.h"

namespace {

// A line, and the frame: the complement marks of waiting pixels all lie below it.
constexpr QelLong Line = -1;

// Keys: 32-bit integers for the integer pixel types, doubles for double.
template <class T>
using DiffKey = std::conditional_t<std::is_same_v<T, QelReal>, double, QelLong>;

// The markers' means over the image, measured once: truncated toward zero for the integer
// types, indexed by label.
template <class T>
class Means {
public:
    Means(const QelImage<T>& image, const QelImage<QelLong>& markers) {
        const QelImage<QelReal> means = QelRegionMean<T>(markers, image);
        if (means.GetRoD().NPixels() == 0) return;  // no positive label
        m_Table = means;
        m_Means = static_cast<const Mean*>(m_Table.GetData());
        m_First = means.GetRoD().BeginX();
    }
    // |mean(label) - value|; a long difference is taken in 64 bits and held at the largest key.
    DiffKey<T> Key(QelLong label, T value) const {
        const Mean m = m_Means[label - m_First];
        if constexpr (std::is_same_v<T, QelReal>) {
            return std::fabs(m - value);
        } else {
            const std::int64_t d = std::int64_t{m} - std::int64_t{value};
            const std::int64_t a = d < 0 ? -d : d;
            return static_cast<QelLong>(std::min<std::int64_t>(a, QelLong{2147483647}));
        }
    }

private:
    using Mean = DiffKey<T>;
    QelImage<Mean> m_Table;
    const Mean* m_Means = nullptr;
    QelLong m_First = 0;  // the smallest positive label, at m_Means[0]
};

template <class T, bool Lines>
QelImage<QelLong> WshDiff(const QelImage<T>& image, const QelImage<QelLong>& markers,
                          const QelImage<QelBool>& connectivity) {
    detail::flood::CheckInputs("QelWshDiff", image, markers, connectivity);
    const QelRect margins = detail::flood::Margins(connectivity);
    QelImage<QelLong> labels = detail::flood::SeededLabels(image, markers, connectivity, Line);
    const QelImage<T> values = detail::flood::LaidOutAs(labels, margins, image);
    const detail::flood::Offsets<1> offsets(connectivity, labels.GetRaster());
    const std::int64_t* const off = offsets[0];
    const int n = offsets.Count();
    const Means<T> means(image, markers);
    detail::flood::IndexHeap<DiffKey<T>> heap(1);

    QelLong* const label = static_cast<QelLong*>(labels.GetData());
    const T* const f = static_cast<const T*>(values.GetData());
    // A marker pixel waits only when it has a 0-neighbour; a waiting pixel holds its label's
    // complement, so that no other region claims it.
    detail::flood::SweepSeeds(labels, values, [&](QelLong* p, const T* v) {
        for (int k = 0; k < n; ++k)
            if (p[off[k]] == 0) {
                heap.Push(static_cast<std::uint32_t>(p - label), means.Key(*p, *v));
                *p = ~*p;
                break;
            }
    });
    while (!heap.EmptyP()) {
        const std::uint32_t i = heap.TopIndex();
        heap.Pop();
        const QelLong l = ~label[i];
        label[i] = l;
        if constexpr (Lines) {
            // Every neighbour is looked at before anything is queued: final labels count,
            // waiting pixels (negative) do not.
            bool line = false;
            for (int k = 0; k < n; ++k) {
                const QelLong v = label[i + off[k]];
                line |= v > 0 && v != l;
            }
            if (line) {
                label[i] = Line;
                continue;
            }
        }
        for (int k = 0; k < n; ++k) {
            const auto q = static_cast<std::uint32_t>(i + off[k]);
            if (label[q] == 0) {
                label[q] = ~l;
                heap.Push(q, means.Key(l, f[q]));
            }
        }
    }
    return labels;
}

}  // namespace

template <QelPixelOf<QelWshPixels> T>
QelImage<QelLong> QelWshDiff(const QelImage<T>& image, const QelImage<QelLong>& markers,
                             const QelImage<QelBool>& connectivity) {
    return WshDiff<T, true>(image, markers, connectivity);
}

template <QelPixelOf<QelWshPixels> T>
QelImage<QelLong> QelWshRegionsDiff(const QelImage<T>& image, const QelImage<QelLong>& markers,
                                    const QelImage<QelBool>& connectivity) {
    return WshDiff<T, false>(image, markers, connectivity);
}

#define QEL_INSTANTIATE_WSH_DIFF(T)                                                            \
    template QelImage<QelLong> QelWshDiff(const QelImage<T>&, const QelImage<QelLong>&,        \
                                          const QelImage<QelBool>&);                           \
    template QelImage<QelLong> QelWshRegionsDiff(const QelImage<T>&, const QelImage<QelLong>&, \
                                                 const QelImage<QelBool>&);
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_WSH_DIFF, QEL_WSH_PIXELS)
