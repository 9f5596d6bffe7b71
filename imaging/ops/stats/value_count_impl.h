// The pixel value counts, compiled per bin type by value_count_inst_*.cpp. Nothing else includes
// this file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "imaging/core/convert.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/stats/extrema.h"
#include "imaging/ops/stats/value_count.h"
#include "services/kernel/exception.h"

namespace detail {

// A pixel value widened to a 32-bit signed integer. Bool pixels are read as their bytes, any
// nonzero byte counting as 1.
template <class T>
inline std::int32_t WidenedValue(const T* p) {
    if constexpr (std::is_same_v<T, QelBool>)
        return *reinterpret_cast<const unsigned char*>(p) != 0;
    else
        return static_cast<std::int32_t>(*p);
}

// The axes of a count image: channel a of the counted image spans [lo[a], hi[a]].
struct ValueCountAxes {
    int channels = 0;
    std::int32_t lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
};

// The ranges of the one to three channels of an image, each by QelMinMax.
template <class T>
ValueCountAxes ValueRanges(const QelImage<T>& image) {
    ValueCountAxes axes;
    axes.channels = image.GetCSz();
    if (axes.channels < 1 || axes.channels > 3)
        throw KvException("QelPixelValueCnt: number of channels not allowed");
    for (int a = 0; a < axes.channels; ++a) {
        T lo{}, hi{};
        QelMinMax(axes.channels == 1 ? image : image.Channel(a), lo, hi);
        axes.lo[a] = WidenedValue(&lo), axes.hi[a] = WidenedValue(&hi);
    }
    return axes;
}

// The count image of the axes, every cell 0. A box the image model cannot hold is refused before
// anything is allocated.
template <class R>
QelImage<R> CountImage(const ValueCountAxes& axes) {
    std::int64_t cells = 1;
    bool fits = true;
    for (int a = 0; a < axes.channels; ++a) {
        const std::int64_t extent = std::int64_t(axes.hi[a]) - axes.lo[a] + 1;
        fits = fits && extent <= QelSimpleRaster::MaxElements;
        cells *= extent;  // at most (2^31 - 1)^3 while every axis fits
        fits = fits && cells <= QelSimpleRaster::MaxElements;
    }
    if (!fits) {
        std::string ranges;
        for (int a = 0; a < axes.channels; ++a)
            ranges += (a ? " x [" : "[") + std::to_string(axes.lo[a]) + ", " +
                      std::to_string(axes.hi[a]) + "]";
        throw KvException("QelPixelValueCnt: Count image too big for the value ranges %s",
                          ranges.c_str());
    }
    return QelImage<R>(
        QelRect{axes.lo[0], axes.lo[1], axes.lo[2], 0, axes.hi[0], axes.hi[1], axes.hi[2], 0}, 1,
        R{0});
}

// Adds, over the region, to the cell named by each bin pixel's channels the value image's
// channel-0 pixel there, or 1 when values is null. The sweep runs over the bins' channel 0; the
// other bin channels lie one channel plane further each.
template <int K, class T, class W, class R>
void CountValues(const QelRoDRef& region, const QelImage<T>& bins, const QelImage<W>* values,
                 const ValueCountAxes& axes, const QelImage<R>& counts) {
    const QelRaster bins0(bins.GetRaster(), 0, 1);
    const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(bins.GetRaster().GetChannelSz());
    const QelRaster& cells = counts.GetRaster();
    const std::ptrdiff_t line = static_cast<std::ptrdiff_t>(cells.GetLineSz());
    const std::ptrdiff_t depth = static_cast<std::ptrdiff_t>(cells.GetPlaneSz());
    R* origin = &counts(axes.lo[0], axes.lo[1], axes.lo[2], 0, 0);
    const auto cell = [&](const T* p) {
        std::ptrdiff_t i = std::ptrdiff_t(WidenedValue(p)) - axes.lo[0];
        if constexpr (K >= 2) i += (std::ptrdiff_t(WidenedValue(p + plane)) - axes.lo[1]) * line;
        if constexpr (K >= 3)
            i += (std::ptrdiff_t(WidenedValue(p + 2 * plane)) - axes.lo[2]) * depth;
        return origin + i;
    };
    if (!values) {
        for (QelGenericSweep1 s(region, bins0); s.GetStart1(); s.Next()) {
            const T* p = static_cast<const T*>(s.GetStart1());
            const std::ptrdiff_t n = QelRunPixels<T>(p, s.GetEnd1());
            for (std::ptrdiff_t k = 0; k < n; ++k) {
                R* c = cell(p + k);
                *c = static_cast<R>(static_cast<std::uint32_t>(*c) + 1u);
            }
        }
    } else {
        for (QelGenericSweep2 s(region, bins0, values->GetRaster()); s.GetStart1(); s.Next()) {
            const T* p = static_cast<const T*>(s.GetStart1());
            const W* w = static_cast<const W*>(s.GetStart2());
            const std::ptrdiff_t n = QelRunPixels<T>(p, s.GetEnd1());
            for (std::ptrdiff_t k = 0; k < n; ++k) {
                R* c = cell(p + k);
                if constexpr (std::is_floating_point_v<R>)
                    *c += w[k];
                else
                    *c = static_cast<R>(static_cast<std::uint32_t>(*c) +
                                        static_cast<std::uint32_t>(WidenedValue(w + k)));
            }
        }
    }
}

template <class T, class W, class R>
void CountValues(const QelRoDRef& region, const QelImage<T>& bins, const QelImage<W>* values,
                 const ValueCountAxes& axes, const QelImage<R>& counts) {
    switch (axes.channels) {
        case 1:
            return CountValues<1>(region, bins, values, axes, counts);
        case 2:
            return CountValues<2>(region, bins, values, axes, counts);
        default:
            return CountValues<3>(region, bins, values, axes, counts);
    }
}

// Bool, byte and short pixels of one channel are counted into a table of every value their type
// holds, a table per part of the region, and the axis is read from the tables afterwards: one
// pass over the pixels instead of the ranges' pass and the counting pass, on the pool. Counts
// add modulo 2^32 as in the cells, so the parts' order changes nothing.
template <class T>
inline constexpr bool CountedByTable = sizeof(QelStoredPixel<T>) <= 2;

template <class T>
struct ValueTable {
    using S = QelStoredPixel<T>;
    using Index = std::conditional_t<sizeof(S) == 1, std::uint8_t, std::uint16_t>;
    static constexpr std::ptrdiff_t Size = std::ptrdiff_t{1} << (8 * sizeof(S));
    // Interleaved tables per part: runs of equal pixels do not wait on one cell (byte tables
    // only; four short tables would not stay in the cache).
    static constexpr int Ways = sizeof(S) == 1 ? 4 : 1;
};

// Counts its part of a one-channel image into its own Ways tables.
template <class T>
class CTaskValueTable : public QelTask {
public:
    // Counts add exactly (modulo 2^32), whatever the cut.
    static constexpr bool CutIndependent = true;
    const QelRaster* raster = nullptr;
    std::uint32_t* table = nullptr;  // Ways x Size cells, zero

    void Execute() override {
        using V = ValueTable<T>;
        using Index = typename V::Index;
        std::uint32_t* __restrict t = table;
        for (QelGenericSweep1 s(GetPart(), *raster); s.GetStart1(); s.Next()) {
            const auto* p = static_cast<const typename V::S*>(s.GetStart1());
            const std::ptrdiff_t n = QelRunPixels<T>(p, s.GetEnd1());
            std::ptrdiff_t k = 0;
            if constexpr (V::Ways == 4)
                for (; k + 4 <= n; k += 4) {
                    ++t[Index(p[k])];
                    ++t[V::Size + Index(p[k + 1])];
                    ++t[2 * V::Size + Index(p[k + 2])];
                    ++t[3 * V::Size + Index(p[k + 3])];
                }
            for (; k < n; ++k) ++t[Index(p[k])];
        }
    }
};

// The counts of a non-empty one-channel bool, byte or short image, by tables.
template <class T>
QelImage<QelLong> CountByTable(const QelImage<T>& image) {
    using V = ValueTable<T>;
    using Index = typename V::Index;
    const QelRoDRef& region = image.GetRoD();
    // A short table is cleared and summed once per part: a part of at least four tables' cells.
    const std::int64_t pixels = region.NPixels();
    const int parts =
        static_cast<int>(std::clamp<std::int64_t>(pixels / (4 * V::Size), 1, KvTask::GetNParts()));
    const std::ptrdiff_t cells = V::Ways * V::Size;
    std::vector<std::uint32_t> tables(static_cast<std::size_t>(parts * cells), 0);
    QelTaskArray<CTaskValueTable<T>> tasks(parts);
    const int ran = tasks.Run(region, [&](CTaskValueTable<T>& task, int i) {
        task.raster = &image.GetRaster(), task.table = tables.data() + i * cells;
    });
    // total[v]: the count of value v, v in the type's order (bool: any nonzero byte is 1).
    constexpr std::int32_t First = std::is_signed_v<typename V::S> ? -(V::Size / 2) : 0;
    const auto index = [](std::int32_t v) { return std::ptrdiff_t(Index(v)); };
    std::vector<std::uint64_t> total(V::Size, 0);
    for (std::ptrdiff_t w = 0; w < ran * V::Ways; ++w)
        for (std::ptrdiff_t v = 0; v < V::Size; ++v) total[v] += tables[w * V::Size + v];
    if constexpr (std::is_same_v<T, QelBool>) {
        for (std::ptrdiff_t v = 2; v < V::Size; ++v) total[1] += total[v];
        std::fill(total.begin() + 2, total.end(), 0);
    }
    ValueCountAxes axes;
    axes.channels = 1;
    std::int32_t lo = First, hi = First + std::int32_t(V::Size) - 1;
    while (total[index(lo)] == 0) ++lo;  // the region is not empty
    while (total[index(hi)] == 0) --hi;
    axes.lo[0] = lo, axes.hi[0] = hi;
    QelImage<QelLong> counts = CountImage<QelLong>(axes);
    QelLong* cell = &counts(lo, 0, 0, 0, 0);
    for (std::int32_t v = lo; v <= hi; ++v)
        cell[v - lo] = static_cast<QelLong>(static_cast<std::uint32_t>(total[index(v)]));
    return counts;
}

}  // namespace detail

template <QelPixelOf<QelValueCountPixels> T>
QelImage<QelLong> QelPixelValueCnt(const QelImage<T>& image) {
    if constexpr (detail::CountedByTable<T>)
        if (image.GetCSz() == 1 && !image.GetRoD().EmptyP()) return detail::CountByTable(image);
    const detail::ValueCountAxes axes = detail::ValueRanges(image);
    QelImage<QelLong> counts = detail::CountImage<QelLong>(axes);
    detail::CountValues<T, T, QelLong>(image.GetRoD(), image, nullptr, axes, counts);
    return counts;
}

template <class R, class T1, class T2>
requires QelValueCountPair<R, T1, T2> QelImage<R> QelPixelValueCnt(const QelImage<T1>& bins,
                                                                   const QelImage<T2>& values) {
    if (bins.GetCSz() != values.GetCSz())
        throw KvException(
            "QelPixelValueCnt: Binds and value image don't have the same number of channels");
    const QelRoDRef overlap = QelRoDIntersection(bins.GetRoD(), values.GetRoD());
    const QelImage<T1> cut = bins.Cut(overlap);
    const detail::ValueCountAxes axes = detail::ValueRanges(cut);
    QelImage<R> counts = detail::CountImage<R>(axes);
    detail::CountValues(overlap, cut, &values, axes, counts);
    return counts;
}

#define QEL_VALUE_COUNT_INSTANTIATE_PAIR(T1, T2)                                                  \
    template QelImage<QelValueCountResult<T2>> QelPixelValueCnt<QelValueCountResult<T2>, T1, T2>( \
        const QelImage<T1>&, const QelImage<T2>&)

// Every member whose bins (or counted image) have pixel type T.
#define QEL_VALUE_COUNT_INSTANTIATE(T)                                  \
    template QelImage<QelLong> QelPixelValueCnt<T>(const QelImage<T>&); \
    QEL_VALUE_COUNT_INSTANTIATE_PAIR(T, QelBool);                       \
    QEL_VALUE_COUNT_INSTANTIATE_PAIR(T, QelByte);                       \
    QEL_VALUE_COUNT_INSTANTIATE_PAIR(T, QelShort);                      \
    QEL_VALUE_COUNT_INSTANTIATE_PAIR(T, QelLong);                       \
    QEL_VALUE_COUNT_INSTANTIATE_PAIR(T, QelReal)
