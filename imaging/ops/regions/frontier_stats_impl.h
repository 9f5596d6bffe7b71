// The outer-frontier statistics, compiled once per pixel type by frontier_stats_inst.cpp.
// Nothing else includes this file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/core/displacement.h"
#include "imaging/ops/regions/frontier_stats.h"
#include "imaging/ops/regions/region_stats_impl.h"

namespace detail {

// The steps every frontier statistic shares. An empty image when there is no positive label;
// otherwise state = start(range) after the labels are framed, then credit(state, index of L, v)
// for every frontier pixel of label L with value v, in sweep order, and finish(state).
template <class R, class T, class Start, class Credit, class Finish>
QelImage<R> FrontierStatistic(const QelImage<QelLong>& labels, const QelImage<T>& values,
                              const QelImage<QelBool>& connectivity, const char* name, Start start,
                              Credit credit, Finish finish) {
    // The channel check comes before the connectivity check, which fixes the order of refusals.
    CheckStatChannels(labels, values, name);
    const QelRoDRef working = QelRoDIntersection(labels.GetRoD(), values.GetRoD());
    CheckConnectivity(connectivity, name);
    const LabelRange range(labels);
    // Returns before the connectivity's pixels become offsets, so a connectivity without a true
    // pixel is not refused when there is no positive label.
    if (range.EmptyP()) return QelImage<R>();
    // Framed with 0 by the connectivity's reach over the intersection. A neighbour outside it
    // reads as background, and every offset stays inside the copy.
    const QelImage<QelLong> framed = FramedOver<QelLong>(labels, working, connectivity, 0);
    QelDisplacementArray offsets;
    // The offsets come from the framed raster, and the sweep reads labels through that same
    // raster, so k + *d reaches the neighbour.
    offsets.FromNonZeroPixels(framed.GetRaster(), connectivity);
    const std::int64_t* const first = offsets.GetStart();
    const std::int64_t* const last = offsets.GetEnd();
    auto state = start(range);
    // The labels this pixel has credited: at most one per displacement.
    std::vector<QelLong> credited;
    // At most one label is credited per displacement for each pixel, and the vector is cleared per
    // pixel, so this reservation is never exceeded.
    credited.reserve(std::size_t(last - first));
    for (QelGenericSweep2 s(working, framed.GetRaster(), values.GetRaster()); s.GetStart1();
         s.Next()) {
        const auto* l = static_cast<const QelLong*>(s.GetStart1());
        const auto* v = static_cast<const StatStored<T>*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(l, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            const QelLong own = l[k];
            // Cleared for each pixel, so duplicates are suppressed only among one pixel's
            // neighbours.
            credited.clear();
            for (const std::int64_t* d = first; d != last; ++d) {
                const QelLong L = l[k + *d];
                // Worked: a pixel of label 2 whose neighbours carry 0, 2, 3, 3 and 5 credits label
                // 3 once and label 5 once.
                if (L < 1 || L == own ||
                    std::find(credited.begin(), credited.end(), L) != credited.end())
                    continue;
                credited.push_back(L);
                credit(state, range.Index(L), StatValue<T>(v[k]));
            }
        }
    }
    return finish(state);
}

// A frontier statistic kept in the result's own entries, each starting at `initial`.
template <class R, class T, class Credit>
QelImage<R> FrontierEntries(const QelImage<QelLong>& labels, const QelImage<T>& values,
                            const QelImage<QelBool>& connectivity, const char* name, R initial,
                            Credit credit) {
    // The credit step writes through at, indexed by label, and finish returns image.
    struct Entries {
        QelImage<R> image;
        R* at;
    };
    return FrontierStatistic<R>(
        labels, values, connectivity, name,
        [&](const LabelRange& range) {
            // Every entry of the label range starts at initial, which labels with an empty
            // frontier keep.
            QelImage<R> image = range.Result<R>(1, initial);
            R* const at = range.Entries(image, 0);
            return Entries{image, at};
        },
        [&](Entries& e, std::size_t i, T v) { credit(e.at[i], v); },
        [](Entries& e) { return e.image; });
}

}  // namespace detail

template <class R, QelSumPixel<R> T>
requires QelPixelOf<T, QelFrontierPixels> QelImage<R> QelRegionExtFrontierSum(
    const QelImage<QelLong>& labels, const QelImage<T>& values,
    const QelImage<QelBool>& connectivity) {
    return detail::FrontierEntries<R>(
        labels, values, connectivity, "QelRegionExtFrontierSum", R{}, [](R& e, T v) {
            // Long sums are added as unsigned 32-bit values and wrap, e.g. 2147483647 + 1 gives
            // -2147483648.
            if constexpr (std::is_same_v<R, QelLong>)
                e = detail::Wrapped(std::uint32_t(e) + std::uint32_t(QelLong(v)));
            else
                e += v;
        });
}

template <QelPixelOf<QelFrontierPixels> T>
QelImage<QelReal> QelRegionExtFrontierMean(const QelImage<QelLong>& labels,
                                           const QelImage<T>& values,
                                           const QelImage<QelBool>& connectivity) {
    struct Record {
        double sum;
        std::uint32_t count;
    };
    // From the counted allocator, as the result: a label range too wide for the memory left is
    // its out-of-memory exception.
    struct Accumulator {
        // Held by address for the finish step. It is the LabelRange that FrontierStatistic keeps
        // alive until finish returns.
        const detail::LabelRange* range;
        detail::CountedArray<Record> records;
    };
    return detail::FrontierStatistic<QelReal>(
        labels, values, connectivity, "QelRegionExtFrontierMean",
        [](const detail::LabelRange& range) {
            return Accumulator{&range, detail::CountedArray<Record>(range.Width(), Record{0.0, 0})};
        },
        [](Accumulator& a, std::size_t i, T v) {
            a.records[i].sum += static_cast<double>(v);
            ++a.records[i].count;
        },
        [](Accumulator& a) {
            const QelImage<QelReal> image = a.range->template Result<QelReal>(1, 0.0);
            QelReal* const out = a.range->Entries(image, 0);
            for (std::size_t i = 0; i < a.range->Width(); ++i) {
                // The unsigned count is read as signed 32 bits. Only a nonzero count divides, so a
                // label without frontier keeps 0.0. E.g. sum 9.0 over count 4 gives 2.25.
                const QelLong c = detail::Wrapped(a.records[i].count);
                if (c != 0) out[i] = a.records[i].sum / static_cast<double>(c);
            }
            return image;
        });
}

template <QelPixelOf<QelFrontierPixels> T>
QelImage<T> QelRegionExtFrontierMin(const QelImage<QelLong>& labels, const QelImage<T>& values,
                                    const QelImage<QelBool>& connectivity) {
    return detail::FrontierEntries<T>(labels, values, connectivity, "QelRegionExtFrontierMin",
                                      detail::LargestValue<T>(), [](T& e, T v) {
                                          if (v < e) e = v;
                                      });
}

template <QelPixelOf<QelFrontierPixels> T>
QelImage<T> QelRegionExtFrontierMax(const QelImage<QelLong>& labels, const QelImage<T>& values,
                                    const QelImage<QelBool>& connectivity) {
    return detail::FrontierEntries<T>(labels, values, connectivity, "QelRegionExtFrontierMax",
                                      detail::SmallestValue<T>(), [](T& e, T v) {
                                          if (v > e) e = v;
                                      });
}
