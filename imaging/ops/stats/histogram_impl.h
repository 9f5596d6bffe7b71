// The histograms' counting, compiled for the four pixel types by histogram_inst.cpp. Nothing
// else includes this file.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "imaging/core/convert.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/stats/histogram.h"
#include "services/kernel/exception.h"

namespace detail {

// The level of a channel value: its cell on its axis counted from the axis' begin, or -1 when it
// lies outside the axis.
template <class T>
class HistogramLevels {
    static constexpr bool Real = std::is_floating_point_v<T>;

public:
    HistogramLevels(unsigned int levels, T low, T high)
        : m_Low(low),
          m_Offset(!Real && (levels == 0 ||
                             std::int64_t(levels) == std::int64_t(high) - std::int64_t(low) + 1)),
          m_Cells(m_Offset ? std::int64_t(high) - std::int64_t(low) + 1 : std::int64_t(levels)),
          // One division, once; unused by the offset mapping.
          m_Scale(static_cast<double>(levels - 1) / Difference(high, low)) {}

    // Cells on the axis.
    std::int64_t Cells() const { return m_Cells; }

    std::int64_t operator()(T v) const {
        if (!Real && m_Offset) {
            const std::int64_t i = std::int64_t(v) - std::int64_t(m_Low);
            return static_cast<std::uint64_t>(i) < static_cast<std::uint64_t>(m_Cells) ? i : -1;
        }
        // Truncation toward zero: (-1, levels) holds the levels; NaN fails both tests.
        const double d = Difference(v, m_Low) * m_Scale;
        return d > -1.0 && d < static_cast<double>(m_Cells) ? static_cast<std::int64_t>(d) : -1;
    }

private:
    // a - b as a double, formed in 64 bits for the integer types.
    static double Difference(T a, T b) {
        if constexpr (Real)
            return a - b;
        else
            return static_cast<double>(std::int64_t(a) - std::int64_t(b));
    }

    T m_Low;
    bool m_Offset;
    std::int64_t m_Cells;
    double m_Scale;
};

// The levels of every value of a byte or short type, looked up instead of computed.
template <class T>
class HistogramTable {
public:
    explicit HistogramTable(const HistogramLevels<T>& levels)
        : m_Table(std::size_t{1} << (8 * sizeof(T))) {
        for (std::size_t i = 0; i < m_Table.size(); ++i)
            m_Table[i] =
                static_cast<std::int32_t>(levels(static_cast<T>(Lowest + std::int64_t(i))));
    }
    std::int64_t operator()(T v) const { return m_Table[std::int64_t(v) - Lowest]; }

private:
    static constexpr std::int64_t Lowest = std::numeric_limits<T>::lowest();
    std::vector<std::int32_t> m_Table;
};

// Counts the pixels of a part of the region: the sweep runs over channel 0, channel c of the
// same pixel lies c planes further. stride[c] is the cell step of axis c.
template <int C, class T, class Level>
void CountPart(const QelRoDRef& part, const QelRaster& channel0, std::int64_t plane,
               const Level& level, const std::int64_t (&stride)[4], std::uint32_t* counts) {
    for (QelGenericSweep1 s(part, channel0); s.GetStart1(); s.Next()) {
        const T* p = static_cast<const T*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<T>(p, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            std::int64_t cell = level(p[k]);
            if (cell < 0) continue;
            for (int c = 1; c < C; ++c) {
                const std::int64_t l = level(p[k + c * plane]);
                if (l < 0) goto outside;
                cell += l * stride[c];
            }
            ++counts[cell];
        outside:;
        }
    }
}

// Counts the values of a part as they are, for bytes and shorts (one channel) and pairs of bytes
// (two channels, value of channel 0 + 256 x value of channel 1), from the type's lowest value.
// One-channel bytes go to four interleaved tables of 256 (Raw[v + 256 (k mod 4)]), so that
// repeated values do not wait on each other's increments.
template <int C, class T>
void CountRawPart(const QelRoDRef& part, const QelRaster& channel0, std::int64_t plane,
                  std::uint32_t* raw) {
    using U = std::make_unsigned_t<T>;
    constexpr U Bias = static_cast<U>(std::numeric_limits<T>::lowest());
    for (QelGenericSweep1 s(part, channel0); s.GetStart1(); s.Next()) {
        const T* p = static_cast<const T*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<T>(p, s.GetEnd1());
        if constexpr (C == 2) {
            const T* q = p + plane;
            for (std::ptrdiff_t k = 0; k < n; ++k) ++raw[p[k] | (unsigned(q[k]) << 8)];
        } else if constexpr (sizeof(T) == 1) {
            std::ptrdiff_t k = 0;
            for (; k + 4 <= n; k += 4) {
                ++raw[p[k]];
                ++raw[256 + p[k + 1]];
                ++raw[512 + p[k + 2]];
                ++raw[768 + p[k + 3]];
            }
            for (; k < n; ++k) ++raw[p[k]];
        } else {
            for (std::ptrdiff_t k = 0; k < n; ++k)
                ++raw[static_cast<U>(static_cast<U>(p[k]) - Bias)];
        }
    }
}

template <class Counter>
class CTaskHistogram : public QelTask {
public:
    // Counts add exactly (modulo 2^32), so the parts' counts add up to one sweep's.
    static constexpr bool CutIndependent = true;
    const Counter* counter = nullptr;
    std::uint32_t* counts = nullptr;
    void Execute() override { (*counter)(GetPart(), counts); }
};

// Counts the region's pixels into `size` counts with counter(part, counts): in parts on the pool
// when the image is large and the counts few, the parts' counts then added (the same counts as
// one sweep).
template <class Counter>
void CountInParts(const QelRoDRef& region, const Counter& counter, std::uint32_t* counts,
                  std::int64_t size) {
    using Task = CTaskHistogram<Counter>;
    constexpr std::int64_t LargeImage = 1 << 16, FewCounts = 1 << 16;
    if (region.NPixels() < LargeImage || size > FewCounts || KvTask::GetNParts() < 2) {
        counter(region, counts);
        return;
    }
    QelTaskArray<Task> tasks;
    // The first part counts into the counts themselves, the others into counts of their own.
    std::vector<std::uint32_t> parts(static_cast<std::size_t>((tasks.GetN() - 1) * size), 0);
    const int sent = tasks.Run(
        region,
        [&](Task& task, int i) {
            task.counter = &counter;
            task.counts = i == 0 ? counts : parts.data() + (i - 1) * size;
        },
        QelPartCut::Part, true);
    for (int i = 1; i < sent; ++i)
        for (std::int64_t j = 0; j < size; ++j) counts[j] += parts[(i - 1) * size + j];
}

// The histogram's counting, with the image's geometry.
template <class T>
class HistogramCounts {
public:
    HistogramCounts(const QelImage<T>& image, const std::int64_t (&stride)[4], std::uint32_t* cells)
        : m_Region(image.GetRoD()),
          m_Channel0(image.GetRaster(), 0, 1),
          m_Plane(image.GetRaster().GetChannelSz()),
          m_C(image.GetCSz()),
          m_Cells(cells) {
        for (int c = 0; c < 4; ++c) m_Stride[c] = stride[c];
    }

    // Each pixel's levels looked up or computed by level(v).
    template <class Level>
    void Levels(const Level& level, std::int64_t cellCount) const {
        const auto count = [&](const QelRoDRef& part, std::uint32_t* counts) {
            switch (m_C) {
                case 1:
                    return CountPart<1, T>(part, m_Channel0, m_Plane, level, m_Stride, counts);
                case 2:
                    return CountPart<2, T>(part, m_Channel0, m_Plane, level, m_Stride, counts);
                case 3:
                    return CountPart<3, T>(part, m_Channel0, m_Plane, level, m_Stride, counts);
                default:
                    return CountPart<4, T>(part, m_Channel0, m_Plane, level, m_Stride, counts);
            }
        };
        CountInParts(m_Region, count, m_Cells, cellCount);
    }

    // The values counted as they are, then each value's count added to its cell: one table
    // look-up per value instead of per pixel. For one-channel bytes and shorts and two-channel
    // bytes.
    template <class Level>
    void RawValues(const Level& level) const {
        constexpr std::int64_t Values = std::int64_t{1} << (8 * sizeof(T));
        constexpr std::int64_t Lowest = std::numeric_limits<T>::lowest();
        const bool pairs = m_C == 2;
        const std::int64_t size = pairs ? Values * Values : sizeof(T) == 1 ? 4 * Values : Values;
        std::vector<std::uint32_t> raw(static_cast<std::size_t>(size), 0);
        const auto count = [&](const QelRoDRef& part, std::uint32_t* counts) {
            if (pairs) {
                if constexpr (sizeof(T) == 1) CountRawPart<2, T>(part, m_Channel0, m_Plane, counts);
            } else {
                CountRawPart<1, T>(part, m_Channel0, m_Plane, counts);
            }
        };
        CountInParts(m_Region, count, raw.data(), size);
        if (pairs) {
            for (std::int64_t v1 = 0; v1 < Values; ++v1) {
                const std::int64_t l1 = level(static_cast<T>(Lowest + v1));
                if (l1 < 0) continue;
                for (std::int64_t v0 = 0; v0 < Values; ++v0) {
                    const std::uint32_t n = raw[v0 + Values * v1];
                    const std::int64_t l0 = n ? level(static_cast<T>(Lowest + v0)) : -1;
                    if (l0 >= 0) m_Cells[l0 + l1 * m_Stride[1]] += n;
                }
            }
        } else {
            for (std::int64_t v = 0; v < Values; ++v) {
                std::uint32_t n = raw[v];
                if constexpr (sizeof(T) == 1) n += raw[v + 256] + raw[v + 512] + raw[v + 768];
                const std::int64_t l = n ? level(static_cast<T>(Lowest + v)) : -1;
                if (l >= 0) m_Cells[l] += n;
            }
        }
    }

private:
    const QelRoDRef& m_Region;
    QelRaster m_Channel0;
    std::int64_t m_Plane;
    int m_C;
    std::uint32_t* m_Cells;
    std::int64_t m_Stride[4];
};

// The histogram of an image of type T; channelMessage is the member's text for more than four
// channels.
template <class T>
QelImage<QelLong> Histogram(const QelImage<T>& image, unsigned int levels, T low, T high,
                            const char* channelMessage) {
    constexpr bool Small = sizeof(T) <= 2 && std::is_integral_v<T>;
    const int channels = image.GetCSz();
    if (channels > 4) throw KvException("%s", channelMessage);
    if (channels < 1) {
        KvVerifyFun("0", "medidas", __LINE__, nullptr);
        return QelImage<QelLong>();
    }
    if (low > high) {
        if constexpr (!Small) throw KvException("QelHistogram: Histogram too big");
        low = std::numeric_limits<T>::lowest(), high = std::numeric_limits<T>::max();
    }
    if (std::is_floating_point_v<T> && levels == 0)
        throw KvException("QelHistogram: Histogram with 0 level is not allowed");

    const HistogramLevels<T> level(levels, low, high);
    // The axes of the channels: [low, high] for levels 0, else [0, levels - 1].
    int begin = 0, end = 0;
    if (levels == 0) {
        begin = static_cast<int>(low), end = static_cast<int>(high);
    } else {
        if (levels - 1 > static_cast<unsigned int>(INT_MAX))
            throw KvException("QelHistogram: Histogram too big");
        end = static_cast<int>(levels - 1);
    }
    int b[4] = {0, 0, 0, 0}, e[4] = {0, 0, 0, 0};
    for (int c = 0; c < channels; ++c) b[c] = begin, e[c] = end;
    QelImage<QelLong> histogram(QelRect{b[0], b[1], b[2], b[3], e[0], e[1], e[2], e[3]}, 1,
                                QelLong{0});

    const QelRaster& cells = histogram.GetRaster();
    const std::int64_t stride[4] = {1, cells.GetLineSz(), cells.GetPlaneSz(), cells.GetFrameSz()};
    const HistogramCounts<T> counts(image, stride, static_cast<std::uint32_t*>(cells.GetData()));
    const std::int64_t samples = std::int64_t(image.GetRoD().NPixels()) * channels;
    if constexpr (Small) {
        // Large images of bytes or shorts are counted by value first, others by table.
        const int bits = 8 * static_cast<int>(sizeof(T)) * channels;
        if (bits <= 16 && samples >= (std::int64_t{1} << bits)) {
            counts.RawValues(level);
        } else if (sizeof(T) == 1 || samples >= (1 << 16)) {
            counts.Levels(HistogramTable<T>(level), cells.GetChannelSz());
        } else {
            counts.Levels(level, cells.GetChannelSz());
        }
    } else {
        counts.Levels(level, cells.GetChannelSz());
    }
    return histogram;
}

}  // namespace detail
