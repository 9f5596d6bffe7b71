// The valley rules. The two-sided sums of the depth and parametric rules come from running left
// sums and the totals (the right side always reaches E), and the right maxima from one backward
// pass: the same values as rescanning both sides for every candidate. Counts, maxima and depths
// are 64-bit integers; moments are doubles, exact while below 2^53.
#include "imaging/ops/watershed/valley_thresholds.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "imaging/core/array.h"
#include "imaging/ops/watershed/histogram_thresholds.h"

namespace {

using detail::HistogramBins;

constexpr double Largest = std::numeric_limits<double>::max();

inline double Moment(std::int64_t h, std::int64_t x) {
    return static_cast<double>(h * x);
}

// Totals over every bin.
struct Totals {
    std::int64_t n = 0, max = 0;
    double m = 0.0;
};
Totals TotalsOf(const HistogramBins& h) {
    Totals s;
    for (std::int64_t x = h.begin; x <= h.end; ++x)
        s.n += h[x], s.m += Moment(h[x], x), s.max = std::max<std::int64_t>(s.max, h[x]);
    return s;
}

// The two sides of the candidates walked upwards from B + 1, the right side from t itself to E:
// Next(t) before looking at candidate t.
class Sides {
public:
    // maxR of candidate t at t - begin.
    explicit Sides(const HistogramBins& h)
        : m_H(h),
          m_Totals(TotalsOf(h)),
          m_RightMax(static_cast<unsigned int>(std::max<std::int64_t>(h.end - h.begin + 1, 0))) {
        std::int64_t max = 0;
        for (std::int64_t x = h.end; x >= h.begin; --x)
            m_RightMax[x - h.begin] = static_cast<QelLong>(max = std::max<std::int64_t>(max, h[x]));
    }

    // Moves the left side's end to t - 1.
    void Next(std::int64_t t) {
        const QelLong v = m_H[t - 1];
        nL += v, mL += Moment(v, t - 1), maxL = std::max<std::int64_t>(maxL, v);
    }
    std::int64_t nR() const { return m_Totals.n - nL; }
    double mR() const { return m_Totals.m - mL; }
    std::int64_t maxR(std::int64_t t) const { return m_RightMax[t - m_H.begin]; }
    std::int64_t Depth(std::int64_t t) const { return std::min(maxL, maxR(t)) - m_H[t]; }
    const Totals& GetTotals() const { return m_Totals; }

    std::int64_t nL = 0, maxL = 0;
    double mL = 0.0;

private:
    const HistogramBins& m_H;
    Totals m_Totals;
    QelArray<QelLong> m_RightMax;
};

// Valley marks: a bin, or a whole plateau, entered by a strict descent and left by a strict
// ascent.
QelArray<bool> ValleyMarks(const HistogramBins& h) {
    const std::int64_t bins = h.end - h.begin + 1;
    QelArray<bool> marks(static_cast<unsigned int>(bins));
    const auto v = [&](std::int64_t x) -> bool& { return marks[x - h.begin]; };
    v(h.begin) = false;
    for (std::int64_t x = h.begin + 1; x < h.end; ++x)
        v(x) = h[x] > h[x - 1] ? false : h[x] == h[x - 1] ? v(x - 1) : true;
    v(h.end) = false;
    for (std::int64_t x = h.end - 1; x > h.begin; --x) {
        if (h[x] > h[x + 1])
            v(x) = false;
        else if (h[x] == h[x + 1])
            v(x) = v(x) && v(x + 1);
    }
    return marks;
}

}  // namespace

int QelHistogramValleyMinSumThr(const QelImage<QelLong>& histogram) {
    const HistogramBins h(histogram);
    double best = -Largest;
    int result = 0;
    for (std::int64_t t = h.begin + 1; t <= h.end; ++t) {
        const std::int64_t ht = h[t];
        std::int64_t left = 0, right = 0;
        for (std::int64_t x = h.begin; x < t; ++x) left += std::max<std::int64_t>(0, h[x] - ht);
        for (std::int64_t x = t + 1; x <= h.end; ++x) right += std::max<std::int64_t>(0, h[x] - ht);
        const double score = static_cast<double>(std::min(left, right));
        if (score > best) best = score, result = static_cast<int>(t);
    }
    return result;
}

unsigned char QelValleyMinSumThr(const QelImage<QelByte>& image) {
    return static_cast<unsigned char>(
        QelHistogramValleyMinSumThr(detail::ByteHistogram(image, "QelValleyMinSumThr")));
}

int QelHistogramValleyThr(const QelImage<QelLong>& histogram) {
    const HistogramBins h(histogram);
    Sides s(h);
    std::int64_t bestDepth = 0;
    double bestDist = -Largest;
    int result = 0;
    for (std::int64_t t = h.begin + 1; t < h.end; ++t) {
        s.Next(t);
        const std::int64_t depth = s.Depth(t);
        if (depth < bestDepth) continue;
        const double td = static_cast<double>(t);
        const double a = td - s.mL / static_cast<double>(s.nL);
        const double b = s.mR() / static_cast<double>(s.nR()) - td;
        // Not a number on the left (an empty left side) yields the right-hand term.
        const double dist = a < b ? a : b;
        if (depth > bestDepth) {
            bestDepth = depth, bestDist = dist, result = static_cast<int>(t);
        } else if (dist > bestDist) {
            bestDist = dist, result = static_cast<int>(t);
        }
    }
    return result;
}

unsigned char QelValleyThr(const QelImage<QelByte>& image) {
    return static_cast<unsigned char>(
        QelHistogramValleyThr(detail::ByteHistogram(image, "QelValleyThr")));
}

unsigned char QelValleyParametricThr(const QelImage<QelByte>& image, double a, double b, double c) {
    const QelImage<QelLong> histogram = detail::ByteHistogram(image, "QelValleyParametricThr");
    const HistogramBins h(histogram);
    if (h.end < h.begin) return 0;
    Sides s(h);
    const Totals& total = s.GetTotals();
    const double w1 = a * 0.00392156862745098;  // 1/255
    const double w2 = b / static_cast<double>(total.max);
    const double w3 = c * (2.0 / static_cast<double>(total.n));
    const double m = total.m;
    const QelArray<bool> marks = ValleyMarks(h);
    double best = -Largest;
    int result = 0;
    for (std::int64_t t = h.begin + 1; t <= h.end; ++t) {
        s.Next(t);
        if (!marks[t - h.begin]) continue;
        const double score = static_cast<double>(s.Depth(t)) * w2 + ((s.mR() - s.mL) * w1) / m +
                             static_cast<double>(std::min(s.nL, s.nR())) * w3;
        if (score > best) best = score, result = static_cast<int>(t);
    }
    return static_cast<unsigned char>(result);
}
