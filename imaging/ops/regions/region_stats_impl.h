// The region statistics, compiled once per pixel type by region_stats_inst_*.cpp. Nothing else
// includes this file.
//
// The masked forms take each run of the mask and the values in step and fold it branch-free
// where they can (a random mask would mispredict every other pixel). The per-label forms split
// each run into runs of one label and fold each into its label's entry, starting from the
// entry's value, so that a double sum sees its values one by one in sweep order as if added
// pixel by pixel.
//
// Byte and short sums of values, and byte sums of squares, are formed in integers: every partial
// sum of the sequential double addition is an integer below 2^53, so the double sum is exact and
// the integer one has the same bits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "imaging/core/convert.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/regions/region_select.h"
#include "imaging/ops/regions/region_stats.h"
#include "imaging/ops/regions/region_sweep.h"
#include "imaging/ops/stats/extrema.h"

namespace detail {

// Refusals shared by the family (region_stats.cpp).
void CheckStatChannels(const QelGenericImage& a, const QelGenericImage& b, const char* name);
// In the family's own namespace: the rank filters of the convolutions refuse a percentile too,
// with their own message.
namespace regions {
void CheckPercentile(double percentile);
}

template <class T>
using StatStored = QelStoredPixel<T>;

// A stored value as the statistics see it: bool as 0 or 1.
template <class T>
T StatValue(StatStored<T> s) {
    if constexpr (std::is_same_v<T, QelBool>)
        return s != 0;
    else
        return s;
}

// The 32-bit product v v, wrapping.
template <class T>
QelLong Square32(T v) {
    const std::uint32_t u = static_cast<std::uint32_t>(static_cast<QelLong>(v));
    return Wrapped(u * u);
}

// Where the extremes start: the largest and the smallest value of T (the largest finite double).
template <class T>
constexpr T LargestValue() {
    if constexpr (std::is_same_v<T, QelBool>)
        return true;
    else
        return std::numeric_limits<T>::max();
}
template <class T>
constexpr T SmallestValue() {
    if constexpr (std::is_same_v<T, QelBool>)
        return false;
    else
        return std::numeric_limits<T>::lowest();
}

// f(keys, values, n) for every run of the intersection of the two images' regions, the key
// raster leading (its channels are visited).
template <class K, class T, class F>
void ForEachKeyedRun(const QelImage<K>& keys, const QelImage<T>& values, F&& f) {
    using KS = QelStoredPixel<K>;
    const QelRoDRef common = QelRoDIntersection(keys.GetRoD(), values.GetRoD());
    for (QelGenericSweep2 s(common, keys.GetRaster(), values.GetRaster()); s.GetStart1();
         s.Next()) {
        const auto* k = static_cast<const KS*>(s.GetStart1());
        f(k, static_cast<const StatStored<T>*>(s.GetStart2()), QelRunPixels<KS>(k, s.GetEnd1()));
    }
}

// f(label, values, n) for every run of one positive label along a row.
template <class T, class F>
void ForEachLabelRun(const QelImage<QelLong>& labels, const QelImage<T>& values, F&& f) {
    ForEachKeyedRun(labels, values,
                    [&](const QelLong* l, const StatStored<T>* v, std::ptrdiff_t n) {
                        ForEachEqualRun(l, n, [&](std::ptrdiff_t first, std::ptrdiff_t end) {
                            if (l[first] > 0) f(l[first], v + first, end - first);
                        });
                    });
}

// Selected by a mask byte: all ones or all zeros, for branch-free folds.
inline unsigned char SelectBits(unsigned char m) {
    return static_cast<unsigned char>(0u - (m != 0));
}

// Exact integer sums of values and of squares, with the count.
struct ExactSums {
    std::int64_t s1 = 0;
    std::uint64_t s2 = 0;
    std::uint64_t n = 0;
};

// Adds the selected bytes of a run (all of them without a mask), in 32-bit pieces that cannot
// overflow: 2^16 squares of 255 stay below 2^32.
template <bool Squares>
void AddBytes(const unsigned char* m, const unsigned char* v, std::ptrdiff_t n, ExactSums& e) {
    while (n > 0) {
        const std::ptrdiff_t c = std::min<std::ptrdiff_t>(n, std::ptrdiff_t{1} << 16);
        std::uint32_t s1 = 0, s2 = 0, k = 0;
        if (m) {
            for (std::ptrdiff_t i = 0; i < c; ++i) {
                const std::uint32_t x = v[i] & SelectBits(m[i]);
                s1 += x;
                if constexpr (Squares) s2 += x * x;
                k += m[i] != 0;
            }
        } else {
            for (std::ptrdiff_t i = 0; i < c; ++i) {
                const std::uint32_t x = v[i];
                s1 += x;
                if constexpr (Squares) s2 += x * x;
            }
            k = std::uint32_t(c);
        }
        e.s1 += s1, e.s2 += s2, e.n += k;
        if (m) m += c;
        v += c, n -= c;
    }
}

// The same for shorts, values only.
inline void AddShorts(const unsigned char* m, const QelShort* v, std::ptrdiff_t n, ExactSums& e) {
    std::int64_t s1 = 0;
    std::uint64_t k = 0;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const bool sel = !m || m[i] != 0;
        s1 += sel ? v[i] : 0;
        k += sel;
    }
    e.s1 += s1, e.n += k;
}

// Double sums in sweep order: S1, S2 (integer squares as 32-bit products) and the count.
struct DoubleSums {
    double s1 = 0, s2 = 0;
    std::uint64_t n = 0;
};
template <bool Squares, class T>
void AddDoubles(const unsigned char* m, const StatStored<T>* v, std::ptrdiff_t n, DoubleSums& d) {
    double s1 = d.s1, s2 = d.s2;
    std::uint64_t k = d.n;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        if (m && !m[i]) continue;
        const T x = v[i];
        s1 += static_cast<double>(x);
        if constexpr (Squares) {
            if constexpr (std::is_integral_v<T>)
                s2 += static_cast<double>(Square32(x));
            else
                s2 += x * x;
        }
        ++k;
    }
    d.s1 = s1, d.s2 = s2, d.n = k;
}

// Bytes keep everything in integers, shorts their sum of values; the rest is in double.
template <class T, bool Squares>
inline constexpr bool ExactP = std::is_same_v<T, QelByte> ||
                               (!Squares && std::is_same_v<T, QelShort>);

// The sums of a run, selected by m (every value when m is null), into whichever sums T keeps.
template <bool Squares, class T, class Sums>
void AddRun(const unsigned char* m, const StatStored<T>* v, std::ptrdiff_t n, Sums& sums) {
    if constexpr (std::is_same_v<T, QelByte>)
        AddBytes<Squares>(m, v, n, sums);
    else if constexpr (ExactP<T, Squares>)
        AddShorts(m, v, n, sums);
    else
        AddDoubles<Squares, T>(m, v, n, sums);
}
template <class T, bool Squares>
using RunSums = std::conditional_t<ExactP<T, Squares>, ExactSums, DoubleSums>;

// S1, S2 and N as the formulas take them.
struct Moments {
    double s1, s2, n;
};
inline Moments MomentsOf(const ExactSums& e) {
    return {static_cast<double>(e.s1), static_cast<double>(e.s2), static_cast<double>(e.n)};
}
inline Moments MomentsOf(const DoubleSums& d) {
    return {d.s1, d.s2, static_cast<double>(d.n)};
}

// sqrt(N S2 - S1^2) (1 / N); a difference that rounding leaves below 0 counts as 0 (NaN stays).
inline double Deviation(const Moments& m) {
    const double d = m.n * m.s2 - m.s1 * m.s1;
    return std::sqrt(d < 0 ? 0.0 : d) * (1.0 / m.n);
}
inline double Variance(const Moments& m) {
    return m.s2 - m.s1 * m.s1 / m.n;
}

template <class T, bool Squares>
RunSums<T, Squares> MaskedSums(const QelImage<QelBool>& mask, const QelImage<T>& values) {
    RunSums<T, Squares> sums;
    ForEachKeyedRun(mask, values,
                    [&](const unsigned char* m, const StatStored<T>* v, std::ptrdiff_t n) {
                        AddRun<Squares, T>(m, v, n, sums);
                    });
    return sums;
}

// The 32-bit wrapping sum of the selected values (Squares: of their squares).
template <bool Squares, class T>
QelLong WrappedSum(const unsigned char* m, const StatStored<T>* v, std::ptrdiff_t n,
                   QelLong start) {
    const auto term = [&](std::ptrdiff_t i) {
        return static_cast<std::uint32_t>(Squares ? Square32(v[i]) : QelLong(v[i]));
    };
    std::uint32_t s = static_cast<std::uint32_t>(start);
    if (m)
        for (std::ptrdiff_t i = 0; i < n; ++i) s += term(i) & (0u - (m[i] != 0));
    else
        for (std::ptrdiff_t i = 0; i < n; ++i) s += term(i);
    return Wrapped(s);
}

// The double sum of the selected values (Squares: of their squares), from start in sweep order.
template <bool Squares>
double DoubleSum(const unsigned char* m, const double* v, std::ptrdiff_t n, double start) {
    double s = start;
    for (std::ptrdiff_t i = 0; i < n; ++i)
        if (!m || m[i]) s += Squares ? v[i] * v[i] : v[i];
    return s;
}

template <bool Squares, class R, class T>
R RunSum(const unsigned char* m, const StatStored<T>* v, std::ptrdiff_t n, R start) {
    if constexpr (std::is_same_v<R, QelLong>)
        return WrappedSum<Squares, T>(m, v, n, start);
    else
        return DoubleSum<Squares>(m, v, n, start);
}

// The running minimum (Max: maximum) of the selected values, replaced only by a value strictly
// beyond it.
template <bool Max, class T>
T RunExtreme(const unsigned char* m, const StatStored<T>* v, std::ptrdiff_t n, T start) {
    T e = start;
    if constexpr (std::is_floating_point_v<T>) {
        for (std::ptrdiff_t i = 0; i < n; ++i)
            if ((!m || m[i]) && (Max ? v[i] > e : v[i] < e)) e = v[i];
    } else {
        // Integers: strictly beyond or not, the extreme is the same value. A value not
        // selected stands in as the start, which the extreme never lies beyond; it is chosen
        // by masking bits, as a branch would mispredict on a random mask.
        using S = StatStored<T>;
        using U = std::make_unsigned_t<S>;
        S x = static_cast<S>(e);
        const U other = static_cast<U>(static_cast<S>(start));
        const auto fold = [&](S y) { x = Max ? std::max(x, y) : std::min(x, y); };
        if (m) {
            for (std::ptrdiff_t i = 0; i < n; ++i) {
                const U s = static_cast<U>(U(0) - U(m[i] != 0));
                const U y = static_cast<U>(static_cast<S>(StatValue<T>(v[i])));
                fold(static_cast<S>((y & s) | (other & static_cast<U>(~s))));
            }
        } else {
            for (std::ptrdiff_t i = 0; i < n; ++i) fold(static_cast<S>(StatValue<T>(v[i])));
        }
        e = static_cast<T>(x);
    }
    return e;
}

// Room for every position of a region in every channel, counted in 64 bits (the region's own
// count is 32-bit).
inline std::size_t Positions(const QelRoDRef& region, int channels) {
    if (region.EmptyP()) return 0;
    std::size_t n = std::size_t(std::max(channels, 0));
    for (const int e : {region.RoDXSz(), region.RoDYSz(), region.RoDZSz(), region.RoDTSz()})
        n *= std::size_t(std::uint32_t(e));
    return n;
}

// Gathers the selected values into a buffer with room for every position of the mask's region,
// then selects among them; 0 of T when none is selected.
template <class T, class Select>
T MaskedSelect(const QelImage<QelBool>& mask, const QelImage<T>& values, Select select) {
    CountedArray<T> buffer(Positions(mask.GetRoD(), mask.GetCSz()));
    T* const a = buffer.get();
    std::size_t n = 0;
    ForEachKeyedRun(mask, values,
                    [&](const unsigned char* m, const StatStored<T>* v, std::ptrdiff_t len) {
                        // Every position writes, only a selected one advances: no branch. The
                        // count never passes the positions visited, which the room covers.
                        for (std::ptrdiff_t i = 0; i < len; ++i) {
                            a[n] = StatValue<T>(v[i]);
                            n += m[i] != 0;
                        }
                    });
    return n == 0 ? T{} : select(a, n);
}

// The per-label result with every entry at value, and the range it covers.
template <class R>
struct LabelResult {
    LabelRange range;
    QelImage<R> image;
    R* entries = nullptr;

    explicit LabelResult(const QelImage<QelLong>& labels) : range(labels) {}
    void Create(R value) {
        image = range.Result<R>(1, value);
        entries = range.Entries(image, 0);
    }
    R& operator[](QelLong label) const { return entries[range.Index(label)]; }
};

// A per-label statistic kept in the result's own entries: each starts at start() (asked only when
// a positive label exists) and takes each run of its label's values as entry = fold(values, n,
// entry).
template <class R, class T, class Start, class Fold>
QelImage<R> LabelEntries(const QelImage<QelLong>& labels, const QelImage<T>& values,
                         const char* name, Start start, Fold fold) {
    CheckStatChannels(labels, values, name);
    LabelResult<R> result(labels);
    if (result.range.EmptyP()) return QelImage<R>();
    result.Create(start());
    ForEachLabelRun(labels, values, [&](QelLong l, const StatStored<T>* v, std::ptrdiff_t n) {
        R& e = result[l];
        e = fold(v, n, e);
    });
    return result.image;
}

// Per-label moments: a side table of sums, written out at the end by out(moments) for a label
// with values and 0.0 for one without.
template <class T, bool Squares, class Out>
QelImage<QelReal> LabelMoments(const QelImage<QelLong>& labels, const QelImage<T>& values,
                               Out out) {
    LabelResult<QelReal> result(labels);
    if (result.range.EmptyP()) return QelImage<QelReal>();
    using Sums = RunSums<T, Squares>;
    CountedArray<Sums> table(result.range.Width(), Sums{});
    ForEachLabelRun(labels, values, [&](QelLong l, const StatStored<T>* v, std::ptrdiff_t n) {
        AddRun<Squares, T>(nullptr, v, n, table[result.range.Index(l)]);
    });
    result.Create(0.0);
    for (std::size_t i = 0; i < result.range.Width(); ++i) {
        // The count as a signed 32-bit number, as the table would hold it.
        const Moments m = MomentsOf(table[i]);
        const double c = static_cast<double>(Wrapped(static_cast<std::uint32_t>(table[i].n)));
        result.entries[i] = table[i].n == 0 ? 0.0 : out(Moments{m.s1, m.s2, c});
    }
    return result.image;
}

// Per-label medians and rank orders: counts, cursors and the value buffer, in that order.
template <class T, class Select>
QelImage<T> LabelSelect(const QelImage<QelLong>& labels, const QelImage<T>& values, Select select) {
    LabelResult<T> result(labels);
    const LabelRange& range = result.range;
    if (range.EmptyP()) return QelImage<T>();
    CountedArray<std::uint32_t> counts(range.Width(), 0u);
    CountedArray<T*> cursors(range.Width());
    CountedArray<T> buffer(Positions(values.GetRoD(), values.GetCSz()));

    const QelRoDRef common = QelRoDIntersection(labels.GetRoD(), values.GetRoD());
    for (QelGenericSweep1 s(common, labels.GetRaster()); s.GetStart1(); s.Next()) {
        const auto* l = static_cast<const QelLong*>(s.GetStart1());
        ForEachEqualRun(l, QelRunPixels<QelLong>(l, s.GetEnd1()),
                        [&](std::ptrdiff_t first, std::ptrdiff_t end) {
                            if (l[first] > 0)
                                counts[range.Index(l[first])] += std::uint32_t(end - first);
                        });
    }
    T* next = buffer.get();
    for (std::size_t i = 0; i < range.Width(); ++i) {
        cursors[i] = next;
        next += counts[i];
    }
    ForEachLabelRun(labels, values, [&](QelLong l, const StatStored<T>* v, std::ptrdiff_t n) {
        T*& c = cursors[range.Index(l)];
        if constexpr (std::is_same_v<T, QelBool>)
            for (std::ptrdiff_t i = 0; i < n; ++i) c[i] = v[i] != 0;
        else
            std::memcpy(c, v, std::size_t(n) * sizeof(T));
        c += n;
    });

    result.Create(T{});
    for (std::size_t i = 0; i < range.Width(); ++i) {
        const std::size_t n = counts[i];
        // The scatter left each cursor at the end of its bucket.
        T* const first = cursors[i] - n;
        if (n == 1)
            result.entries[i] = *first;
        else if (n > 1)
            result.entries[i] = select(first, n);
    }
    return result.image;
}

}  // namespace detail

// Masked forms.

template <QelPixelOf<QelRegionMomentPixels> T>
double QelRegionMean(const QelImage<QelBool>& mask, const QelImage<T>& values) {
    detail::CheckStatChannels(mask, values, "QelRegionMean");
    const auto sums = detail::MaskedSums<T, false>(mask, values);
    // The count is 32-bit and unsigned.
    const std::uint32_t n = static_cast<std::uint32_t>(sums.n);
    return n == 0 ? 0.0 : static_cast<double>(sums.s1) / static_cast<double>(n);
}

template <class R, QelRegionSumPixel<R> T>
R QelRegionSum(const QelImage<QelBool>& mask, const QelImage<T>& values) {
    detail::CheckStatChannels(mask, values, "QelRegionSum");
    R sum{};
    detail::ForEachKeyedRun(
        mask, values,
        [&](const unsigned char* m, const detail::StatStored<T>* v, std::ptrdiff_t n) {
            sum = detail::RunSum<false, R, T>(m, v, n, sum);
        });
    return sum;
}

template <class R, QelRegionSumPixel<R> T>
R QelRegionSqrSum(const QelImage<QelBool>& mask, const QelImage<T>& values) {
    detail::CheckStatChannels(mask, values, "QelRegionSum");
    R sum{};
    detail::ForEachKeyedRun(
        mask, values,
        [&](const unsigned char* m, const detail::StatStored<T>* v, std::ptrdiff_t n) {
            sum = detail::RunSum<true, R, T>(m, v, n, sum);
        });
    return sum;
}

template <QelPixelOf<QelRegionOrderPixels> T>
T QelRegionMin(const QelImage<QelBool>& mask, const QelImage<T>& values) {
    detail::CheckStatChannels(mask, values, "QelRegionMin");
    T e = detail::LargestValue<T>();
    detail::ForEachKeyedRun(
        mask, values,
        [&](const unsigned char* m, const detail::StatStored<T>* v, std::ptrdiff_t n) {
            e = detail::RunExtreme<false, T>(m, v, n, e);
        });
    return e;
}

template <QelPixelOf<QelRegionOrderPixels> T>
T QelRegionMax(const QelImage<QelBool>& mask, const QelImage<T>& values) {
    detail::CheckStatChannels(mask, values, "QelRegionMax");
    T e = detail::SmallestValue<T>();
    detail::ForEachKeyedRun(mask, values,
                            [&](const unsigned char* m, const detail::StatStored<T>* v,
                                std::ptrdiff_t n) { e = detail::RunExtreme<true, T>(m, v, n, e); });
    return e;
}

template <QelPixelOf<QelRegionOrderPixels> T>
T QelRegionMedian(const QelImage<QelBool>& mask, const QelImage<T>& values) {
    detail::CheckStatChannels(mask, values, "QelRegionMedian");
    return detail::MaskedSelect(mask, values, [](T* a, std::size_t n) {
        return detail::MedianSelect(a, n, detail::MedianPosition(n));
    });
}

template <QelPixelOf<QelRegionOrderPixels> T>
T QelRegionRankOrder(const QelImage<QelBool>& mask, const QelImage<T>& values, double percentile) {
    detail::regions::CheckPercentile(percentile);
    detail::CheckStatChannels(mask, values, "QelRegionRankOrder");
    return detail::MaskedSelect(mask, values, [&](T* a, std::size_t n) {
        return detail::HoareFind(a, n, detail::RankPosition(n, percentile));
    });
}

template <QelPixelOf<QelRegionMomentPixels> T>
double QelRegionStdDeviation(const QelImage<QelBool>& mask, const QelImage<T>& values) {
    detail::CheckStatChannels(mask, values, "QelRegionStdDeviation");
    return detail::Deviation(detail::MomentsOf(detail::MaskedSums<T, true>(mask, values)));
}

template <QelPixelOf<QelRegionMomentPixels> T>
double QelRegionVariance(const QelImage<QelBool>& mask, const QelImage<T>& values) {
    detail::CheckStatChannels(mask, values, "QelRegionVariance");
    return detail::Variance(detail::MomentsOf(detail::MaskedSums<T, true>(mask, values)));
}

// Per-label forms.

template <QelPixelOf<QelRegionMomentPixels> T>
QelImage<QelReal> QelRegionMean(const QelImage<QelLong>& labels, const QelImage<T>& values) {
    detail::CheckStatChannels(labels, values, "QelRegionMean");
    return detail::LabelMoments<T, false>(labels, values,
                                          [](const detail::Moments& m) { return m.s1 / m.n; });
}

template <class R, QelRegionSumPixel<R> T>
QelImage<R> QelRegionSum(const QelImage<QelLong>& labels, const QelImage<T>& values) {
    return detail::LabelEntries<R>(
        labels, values, "QelRegionSum", [] { return R{}; },
        [](const detail::StatStored<T>* v, std::ptrdiff_t n, R e) {
            return detail::RunSum<false, R, T>(nullptr, v, n, e);
        });
}

template <class R, QelRegionSumPixel<R> T>
QelImage<R> QelRegionSqrSum(const QelImage<QelLong>& labels, const QelImage<T>& values) {
    return detail::LabelEntries<R>(
        labels, values, "QelRegionSqrSum", [] { return R{}; },
        [](const detail::StatStored<T>* v, std::ptrdiff_t n, R e) {
            return detail::RunSum<true, R, T>(nullptr, v, n, e);
        });
}

// A label without pixels keeps the value image's maximum (minimum), taken once the range is
// known not to be empty.
template <QelPixelOf<QelRegionOrderPixels> T>
QelImage<T> QelRegionMin(const QelImage<QelLong>& labels, const QelImage<T>& values) {
    return detail::LabelEntries<T>(
        labels, values, "QelRegionMin", [&] { return QelMax(values); },
        [](const detail::StatStored<T>* v, std::ptrdiff_t n, T e) {
            return detail::RunExtreme<false, T>(nullptr, v, n, e);
        });
}

template <QelPixelOf<QelRegionOrderPixels> T>
QelImage<T> QelRegionMax(const QelImage<QelLong>& labels, const QelImage<T>& values) {
    return detail::LabelEntries<T>(
        labels, values, "QelRegionMax", [&] { return QelMin(values); },
        [](const detail::StatStored<T>* v, std::ptrdiff_t n, T e) {
            return detail::RunExtreme<true, T>(nullptr, v, n, e);
        });
}

template <QelPixelOf<QelRegionMomentPixels> T>
QelImage<QelReal> QelRegionStdDeviation(const QelImage<QelLong>& labels,
                                        const QelImage<T>& values) {
    detail::CheckStatChannels(labels, values, "QelRegionStdDeviation");
    return detail::LabelMoments<T, true>(labels, values, detail::Deviation);
}

template <QelPixelOf<QelRegionMomentPixels> T>
QelImage<QelReal> QelRegionVariance(const QelImage<QelLong>& labels, const QelImage<T>& values) {
    detail::CheckStatChannels(labels, values, "QelRegionVariance");
    return detail::LabelMoments<T, true>(labels, values, detail::Variance);
}

template <QelPixelOf<QelRegionOrderPixels> T>
QelImage<T> QelRegionMedian(const QelImage<QelLong>& labels, const QelImage<T>& values) {
    detail::CheckStatChannels(labels, values, "QelRegionMedian");
    return detail::LabelSelect(labels, values, [](T* a, std::size_t n) {
        return detail::MedianSelect(a, n, detail::MedianPosition(n));
    });
}

template <QelPixelOf<QelRegionOrderPixels> T>
QelImage<T> QelRegionRankOrder(const QelImage<QelLong>& labels, const QelImage<T>& values,
                               double percentile) {
    detail::regions::CheckPercentile(percentile);
    detail::CheckStatChannels(labels, values, "QelRegionRankOrder");
    return detail::LabelSelect(labels, values, [&](T* a, std::size_t n) {
        return detail::HoareFind(a, n, detail::RankPosition(n, percentile));
    });
}
