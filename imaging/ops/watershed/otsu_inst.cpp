// The Otsu thresholds of images: the binned forms over the histogram criteria, and the Otsu of
// the sorted pixel values. Bytes and shorts are counted instead of sorted (the same sorted
// values, run by run); longs and doubles are sorted by their bits, least significant byte
// first.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "imaging/core/sweep.h"
#include "imaging/ops/stats/extrema.h"
#include "imaging/ops/stats/histogram.h"
#include "imaging/ops/watershed/histogram_thresholds.h"
#include "imaging/ops/watershed/thresholds.h"
#include "services/kernel/exception.h"

namespace {

template <class T>
constexpr bool Counted = std::is_same_v<T, QelByte> || std::is_same_v<T, QelShort>;

// The lower edge of bin t of nbins > 0 bins over [min, max], min <= max. One bin is min itself.
template <class T, bool Trimodal>
T BinValue(QelLong t, unsigned int nbins, T min, T max) {
    if (nbins == 1) return min;
    if constexpr (std::is_floating_point_v<T>) {
        const double last = static_cast<double>(nbins - 1);
        if constexpr (Trimodal)
            return static_cast<double>(t) * (max - min) * (1.0 / last) + min;
        else
            return (max - min) * static_cast<double>(t) / last + min;
    } else {
        // 64 bits: a 32-bit span times t wraps for wide ranges.
        const auto span = static_cast<std::uint64_t>(std::int64_t(max) - std::int64_t(min));
        const std::uint64_t step = span * static_cast<std::uint64_t>(t) / (nbins - 1);
        return static_cast<T>(std::int64_t(min) + static_cast<std::int64_t>(step));
    }
}

// Bytes and shorts asked for bins over min > max use the image's own range, so that the
// histogram bins over the range the bins map back to.
template <class T>
bool OwnRange(unsigned int nbins, T min, T max) {
    return Counted<T> && nbins > 0 && min > max;
}

template <class T, class Criterion>
T BinnedOtsu(const QelImage<T>& image, unsigned int nbins, T min, T max, Criterion criterion,
             const char* name) {
    detail::CheckOneChannel(image, name);
    if (OwnRange(nbins, min, max)) QelMinMax(image, min, max);
    const int t = criterion(QelHistogram(image, nbins, min, max));
    if (nbins == 0) return static_cast<T>(t);
    return BinValue<T, false>(t, nbins, min, max);
}

// The Otsu scan over n sorted values, value(i) the i-th: every split i (values 0 .. i - 1
// below it) with both classes non-empty, the sums in double; the value at the first best split.
template <class T, class Value>
T SortedOtsu(std::int64_t n, const Value& value) {
    double s = 0.0;
    for (std::int64_t i = 0; i < n; ++i) s += static_cast<double>(value(i));
    double best = 0.0, s0 = 0.0;
    T result = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        if (i != 0) {
            const double n0 = static_cast<double>(i), n1 = static_cast<double>(n - i);
            const double m0 = s0 / n0, m1 = (s - s0) / n1;
            const double j = n0 * n1 * ((m1 - m0) * (m1 - m0));
            if (j > best) best = j, result = value(i);
        }
        s0 += static_cast<double>(value(i));
    }
    return result;
}

// Bytes and shorts: the value counts, each value repeated as often as it occurs. Integer sums
// stay below 2^53, so they are exact whatever their order.
template <class T>
T CountedPixelOtsu(const QelImage<T>& image) {
    // Low above high: the whole range of the type, one bin per value.
    const QelImage<QelLong> histogram = QelHistogram(image, 0, T{1}, T{0});
    const detail::HistogramBins h(histogram);
    const auto count = [&](std::int64_t v) { return static_cast<std::uint32_t>(h[v]); };
    std::int64_t n = 0;
    double s = 0.0;
    for (std::int64_t v = h.begin; v <= h.end; ++v)
        n += count(v), s += static_cast<double>(v) * static_cast<double>(count(v));
    double best = 0.0, s0 = 0.0;
    T result = 0;
    std::int64_t i = 0;
    for (std::int64_t v = h.begin; v <= h.end; ++v) {
        const double value = static_cast<double>(v);
        for (std::int64_t k = count(v); k > 0; --k, ++i) {
            if (i != 0 && i != n) {
                const double n0 = static_cast<double>(i), n1 = static_cast<double>(n - i);
                const double m0 = s0 / n0, m1 = (s - s0) / n1;
                const double j = n0 * n1 * ((m1 - m0) * (m1 - m0));
                if (j > best) best = j, result = static_cast<T>(v);
            }
            s0 += value;
        }
    }
    return result;
}

// Sort keys: unsigned integers in the order of the values (-0.0 just below 0.0).
inline std::uint32_t Key(QelLong v) {
    return static_cast<std::uint32_t>(v) ^ 0x80000000u;
}
inline QelLong Value(std::uint32_t k) {
    return static_cast<QelLong>(k ^ 0x80000000u);
}
constexpr std::uint64_t Sign = std::uint64_t{1} << 63;
inline std::uint64_t Key(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b & Sign ? ~b : b | Sign;
}
inline double Value(std::uint64_t k) {
    const std::uint64_t b = k & Sign ? k ^ Sign : ~k;
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// Least-significant-digit radix sort of n keys by bytes, between keys and scratch; a byte that
// every key shares costs no pass. Returns the array holding the sorted keys.
template <class U>
U* RadixSort(U* keys, U* scratch, std::int64_t n) {
    constexpr int Digits = sizeof(U);
    std::int64_t counts[Digits][256] = {};
    for (std::int64_t i = 0; i < n; ++i)
        for (int d = 0; d < Digits; ++d) ++counts[d][(keys[i] >> (8 * d)) & 255];
    U* from = keys;
    U* to = scratch;
    for (int d = 0; d < Digits; ++d) {
        const int shift = 8 * d;
        if (counts[d][(keys[0] >> shift) & 255] == n) continue;
        std::int64_t next[256];
        std::int64_t sum = 0;
        for (int b = 0; b < 256; ++b) next[b] = sum, sum += counts[d][b];
        for (std::int64_t i = 0; i < n; ++i) {
            const U k = from[i];
            to[next[(k >> shift) & 255]++] = k;
        }
        std::swap(from, to);
    }
    return from;
}

// Longs and doubles: the pixels' keys sorted. Any NaN makes every criterion value NaN (the sum
// of all values is NaN), so no split wins and the result is 0.
template <class T>
T SortedPixelOtsu(const QelImage<T>& image) {
    using U = decltype(Key(T{}));
    const QelRoDRef& r = image.GetRoD();
    const std::int64_t n = r.EmptyP() ? 0
                                      : std::int64_t(std::uint32_t(r.RoDXSz())) *
                                            std::uint32_t(r.RoDYSz()) * std::uint32_t(r.RoDZSz()) *
                                            std::uint32_t(r.RoDTSz());
    if (n < 2) return 0;
    if (n > QelArray<U>::MaxElements)
        throw KvExcepOutOfMemory("QelPixelOtsu: %lld pixels exceed the sort buffer",
                                 static_cast<long long>(n));
    QelArray<U> keys(static_cast<unsigned int>(n)), scratch(static_cast<unsigned int>(n));
    U* k = keys.GetStart();
    for (QelGenericSweep1 s(r, image.GetRaster()); s.GetStart1(); s.Next()) {
        const T* p = static_cast<const T*>(s.GetStart1());
        const std::ptrdiff_t w = QelRunPixels<T>(p, s.GetEnd1());
        for (std::ptrdiff_t x = 0; x < w; ++x) {
            if constexpr (std::is_floating_point_v<T>)
                if (std::isnan(p[x])) return 0;
            *k++ = Key(p[x]);
        }
    }
    const U* sorted = RadixSort(keys.GetStart(), scratch.GetStart(), n);
    return SortedOtsu<T>(n, [sorted](std::int64_t i) { return Value(sorted[i]); });
}

}  // namespace

template <QelPixelOf<QelThresholdPixels> T>
T QelOtsu(const QelImage<T>& image, unsigned int nbins, T min, T max) {
    return BinnedOtsu(image, nbins, min, max, QelHistogramOtsu, "QelOtsu");
}

template <QelPixelOf<QelThresholdPixels> T>
T QelValleyOtsu(const QelImage<T>& image, unsigned int nbins, T min, T max) {
    return BinnedOtsu(image, nbins, min, max, QelHistogramValleyOtsu, "QelValleyOtsu");
}

template <QelPixelOf<QelThresholdPixels> T>
QelArray<T> QelTrimodalOtsu(const QelImage<T>& image, unsigned int nbins, T min, T max) {
    detail::CheckOneChannel(image, "QelTrimodalOtsu");
    if (OwnRange(nbins, min, max)) {
        min = QelMin(image);
        max = QelMax(image);
    }
    const QelArray<QelLong> bins = QelHistogramTrimodalOtsu(QelHistogram(image, nbins, min, max));
    QelArray<T> result(2u);
    for (int i = 0; i < 2; ++i)
        result[i] =
            nbins == 0 ? static_cast<T>(bins[i]) : BinValue<T, true>(bins[i], nbins, min, max);
    return result;
}

template <QelPixelOf<QelThresholdPixels> T>
T QelPixelOtsu(const QelImage<T>& image) {
    detail::CheckOneChannel(image, "QelPixelOtsu");
    if constexpr (Counted<T>)
        return CountedPixelOtsu(image);
    else
        return SortedPixelOtsu(image);
}

#define QEL_INSTANTIATE_OTSU(T)                                                   \
    template T QelOtsu(const QelImage<T>&, unsigned int, T, T);                   \
    template T QelValleyOtsu(const QelImage<T>&, unsigned int, T, T);             \
    template QelArray<T> QelTrimodalOtsu(const QelImage<T>&, unsigned int, T, T); \
    template T QelPixelOtsu(const QelImage<T>&);
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_OTSU, QEL_THRESHOLD_PIXELS)
