/*
 * Implements the header's histogram thresholds and the helpers that expose a long histogram's bins
 * and build a byte image's histogram. The two-class searches make one pass for totals and then
 * scan each candidate threshold with running sums of the bins below it, so a class's count and
 * moment come from a subtraction. The trimodal search uses the same scheme over normalised
 * probabilities, with a nested scan for the second threshold. The low-Gaussian search grows a
 * prefix and refits a normal density to it at every bin.
 */
#include "imaging/ops/watershed/histogram_thresholds.h"

#include <cmath>
#include <limits>

#include "imaging/ops/arith/divide.h"
#include "imaging/ops/stats/histogram.h"
#include "imaging/ops/stats/sums.h"
#include "services/kernel/exception.h"

namespace detail {

HistogramBins::HistogramBins(const QelImage<QelLong>& histogram) {
    const QelRoDRef& r = histogram.GetRoD();
    // With no region or no row at y = z = t = 0, h stays null and end stays -1, so every bin loop
    // runs zero times and the searches return their initial results.
    if (r.EmptyP() || !r.InP(r.BeginX(), 0, 0, 0)) return;
    h = &histogram(r.BeginX(), 0, 0, 0, 0);
    begin = r.BeginX(), end = r.EndX();
}

void CheckOneChannel(const QelGenericImage& image, const char* name) {
    if (image.GetCSz() > 1) throw KvException("%s does not allow multichannel images", name);
}

QelImage<QelLong> ByteHistogram(const QelImage<QelByte>& image, const char* name) {
    CheckOneChannel(image, name);
    // A lower bound above the upper one selects the whole byte range, and 0 levels one bin per
    // value.
    return QelHistogram(image, 0, QelByte{1}, QelByte{0});
}

}  // namespace detail

namespace {

using detail::HistogramBins;

constexpr double Largest = std::numeric_limits<double>::max();

// h·x, exact in 64 bits, as a double.
inline double Moment(std::int64_t h, std::int64_t x) {
    // The product is formed in 64 bits before conversion, so it is rounded at most once.
    return static_cast<double>(h * x);
}

// The two-class Otsu search, plain or weighted by the count outside the candidate bin.
template <bool Valley>
int Otsu(const QelImage<QelLong>& histogram) {
    const HistogramBins h(histogram);
    std::int64_t n = 0;
    double s = 0.0;
    for (std::int64_t x = h.begin; x <= h.end; ++x) n += h[x], s += Moment(h[x], x);
    double best = 0.0;
    int result = 0;
    std::int64_t n0 = 0;
    double s0 = 0.0;
    // The bins before t are added only after t is evaluated, so the lower class is [begin, t).
    // Example: counts 1, 0, 1 at bins 0..2: t = 0 has n0 = 0 and is skipped; t = 1 gives means 0
    // and 2 and j = 1·1·4 = 4, so the result is 1; t = 2 gives the same 4, not larger, so 1 stays.
    for (std::int64_t t = h.begin; t <= h.end; ++t) {
        const std::int64_t n1 = n - n0;
        if (n0 != 0 && n1 != 0) {
            const double m0 = s0 / static_cast<double>(n0);
            const double m1 = (s - s0) / static_cast<double>(n1);
            double j = static_cast<double>(n0) * static_cast<double>(n1) * ((m1 - m0) * (m1 - m0));
            // Weighting by the count outside bin t favours thresholds on sparse bins.
            if constexpr (Valley) j *= static_cast<double>(n - h[t]);
            if (j > best) best = j, result = static_cast<int>(t);
        }
        n0 += h[t], s0 += Moment(h[t], t);
    }
    return result;
}

}  // namespace

int QelHistogramOtsu(const QelImage<QelLong>& histogram) {
    return Otsu<false>(histogram);
}

int QelHistogramValleyOtsu(const QelImage<QelLong>& histogram) {
    return Otsu<true>(histogram);
}

QelArray<QelLong> QelHistogramTrimodalOtsu(const QelImage<QelLong>& histogram) {
    QelArray<QelLong> result(2u);
    result[0] = result[1] = 0;
    // Probabilities: the counts over the sum of every pixel of the histogram image (exact in
    // double, where a 32-bit sum could wrap).
    const QelImage<QelReal> counts = histogram;
    const QelImage<QelReal> probabilities = counts / QelSum<QelReal, QelReal>(counts);
    const HistogramBins bins(histogram);
    // No bins returns {0, 0}.
    if (bins.end < bins.begin) return result;
    const double* first = &probabilities(static_cast<int>(bins.begin), 0, 0, 0, 0);
    // Probabilities are read by absolute bin index, offset from the first bin's element.
    const auto p = [first, &bins](std::int64_t x) { return first[x - bins.begin]; };
    double w = 0.0, m = 0.0;
    for (std::int64_t x = bins.begin; x <= bins.end; ++x)
        w += p(x), m += static_cast<double>(x) * p(x);
    const double mean = m / w;
    double best = 0.0;
    double w0 = 0.0, m0 = 0.0;
    // Classes [begin, t1), [t1, t2), [t2, end]; at t2 = t1 the middle class is empty and skipped,
    // and the last bin is never a threshold.
    for (std::int64_t t1 = bins.begin; t1 < bins.end; ++t1) {
        double w1 = 0.0, m1 = 0.0;
        for (std::int64_t t2 = t1; t2 < bins.end; ++t2) {
            // The upper class is whatever the two lower ones leave of the totals.
            const double w2 = w - w0 - w1, m2 = m - m0 - m1;
            if (w0 > 0 && w1 > 0 && w2 > 0) {
                const double d0 = mean - m0 / w0, d1 = mean - m1 / w1, d2 = mean - m2 / w2;
                const double j = w1 * (d1 * d1) + w0 * (d0 * d0) + w2 * (d2 * d2);
                if (j > best) {
                    best = j;
                    result[0] = static_cast<QelLong>(t1), result[1] = static_cast<QelLong>(t2);
                }
            }
            w1 += p(t2), m1 += static_cast<double>(t2) * p(t2);
        }
        w0 += p(t1), m0 += static_cast<double>(t1) * p(t1);
    }
    return result;
}

int QelHistogramMinVarianceThr(const QelImage<QelLong>& histogram) {
    const HistogramBins h(histogram);
    // x² exact in 64 bits; the products and sums in double.
    const auto moment = [](std::int64_t x, QelLong count) {
        return static_cast<double>(x) * static_cast<double>(count);
    };
    const auto moment2 = [](std::int64_t x, QelLong count) {
        return static_cast<double>(x * x) * static_cast<double>(count);
    };
    std::int64_t n = 0;
    double s1 = 0.0, s2 = 0.0;
    for (std::int64_t x = h.begin; x <= h.end; ++x)
        n += h[x], s1 += moment(x, h[x]), s2 += moment2(x, h[x]);
    double best = Largest;
    int result = 0;
    std::int64_t n0 = 0;
    double s10 = 0.0, s20 = 0.0;
    // t stops before end, so the last bin is never a candidate.
    for (std::int64_t t = h.begin; t < h.end; ++t) {
        if (n0 != 0 && n0 != n) {
            const double a = static_cast<double>(n0), b = static_cast<double>(n - n0);
            // sqrt(n·Σx² − (Σx)²)/n is the class's population standard deviation.
            const double sigma0 = std::sqrt(a * s20 - s10 * s10) * (1.0 / a);
            const double sigma1 = std::sqrt(b * (s2 - s20) - (s1 - s10) * (s1 - s10)) * (1.0 / b);
            const double sum = sigma0 + sigma1;
            // Not "greater or equal": a sum that is not a number replaces the best too.
            if (!(sum >= best)) best = sum, result = static_cast<int>(t);
        }
        n0 += h[t], s10 += moment(t, h[t]), s20 += moment2(t, h[t]);
    }
    return result;
}

unsigned char QelMinVarianceThr(const QelImage<QelByte>& image) {
    return static_cast<unsigned char>(
        QelHistogramMinVarianceThr(detail::ByteHistogram(image, "QelMinVarianceThr")));
}

QelArray<double> QelHistogramLowGaussianThr(const QelImage<QelLong>& histogram) {
    const HistogramBins h(histogram);
    double best = Largest, mean = 0.0, sigma = 0.0, threshold = 0.0;
    double n = 0.0, s1 = 0.0, s2 = 0.0;
    // Each t extends the prefix begin..t; its mean and deviation are recomputed from the running
    // sums.
    for (std::int64_t t = h.begin; t <= h.end; ++t) {
        // h·x·x: h·x exact in 64 bits, the last factor in double.
        n += static_cast<double>(h[t]);
        s1 += Moment(h[t], t);
        s2 += Moment(h[t], t) * static_cast<double>(t);
        const double inv = 1.0 / n;
        const double m = inv * s1;
        const double variance = n * s2 - s1 * s1;
        // A negative variance from rounding is clamped to 0, which then fails the sd > 0 test.
        const double sd = std::sqrt(variance > 0.0 ? variance : 0.0) * inv;
        // 6 is an absolute bin index, not an offset from the first bin.
        if (!(n > 0.0 && t >= 6 && sd > 0.0)) continue;
        const double peak = 0.3989422804014327 / sd;  // 1/√(2π) over sd
        double err = 0.0;
        for (std::int64_t x = h.begin; x <= t; ++x) {
            const double d = static_cast<double>(x) - m;
            const double e =
                static_cast<double>(h[x]) * inv - peak * std::exp(d * d / (sd * -2.0 * sd));
            err += e * e;
        }
        // Same rule as the minimum-variance search: a not-a-number error replaces the best.
        if (!(err >= best)) best = err, threshold = static_cast<double>(t), sigma = sd, mean = m;
    }
    QelArray<double> result(3u);
    result[0] = mean, result[1] = sigma, result[2] = threshold;
    return result;
}
