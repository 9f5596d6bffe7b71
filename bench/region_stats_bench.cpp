// Region statistics of a 4096 x 4096 byte image of uniform noise, with the pool (and OpenCV's
// threads) at the benchmark's last argument, 1 or 8:
//  - under a random mask (half the pixels true), beside OpenCV with the same mask:
//    QelRegionMean beside cv::mean, QelRegionStdDeviation beside cv::meanStdDev, QelRegionMin
//    followed by QelRegionMax beside cv::minMaxLoc;
//  - the masked QelRegionMedian beside a plain reference (Ref, one thread): the selected values
//    gathered (without a branch per pixel, as ours) and std::nth_element;
//  - per label, over 4000 random discs (kvbench::RandomDiscs) labelled under QelCon8:
//    QelRegionMean and QelRegionMedian beside plain per-label loops (Ref): the largest label,
//    then per pixel a sum and a count per label, or a vector of values per label and
//    std::nth_element in each.
// Every pair is checked once to agree before timing (the deviation to 1e-12 of its size: the
// two formulas round differently).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <vector>

#include "bench/peer_pair.h"
#include "bench/smooth_pictures.h"
#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/ops/regions/region_stats.h"

#if KV_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

// The image is square; Side = 4096 gives Pixels = 16,777,216, so one mask byte per pixel and a
// 32-bit count per label cannot overflow.
constexpr int Side = 4096;
constexpr std::size_t Pixels = std::size_t(Side) * Side;
const QelRect Box{0, 0, 0, 0, Side - 1, Side - 1, 0, 0};
using Bytes = std::vector<QelByte>;
using Longs = std::vector<QelLong>;

// Built on the first call only (a function-local static), from a fixed seed, so every run and
// every benchmark sees the same noise; each pixel takes one 32-bit draw converted to QelByte.
const Bytes& ValueBytes() {
    static const Bytes v = [] {
        Bytes b(Pixels);
        std::mt19937 rng(31);
        for (QelByte& p : b) p = QelByte(rng());
        return b;
    }();
    return v;
}
// A different seed from the values keeps the mask independent of them; rng() & 1 gives 0 or 1,
// about half the pixels set.
const Bytes& MaskBytes() {
    static const Bytes v = [] {
        Bytes b(Pixels);
        std::mt19937 rng(32);
        for (QelByte& p : b) p = rng() & 1;
        return b;
    }();
    return v;
}

// The random discs, labelled under the 8 neighbours, as one packed block.
const Longs& LabelValues() {
    // The labels are copied row by row through labels(0, y, ...) into one contiguous block, so the
    // references can index pixel i = y * Side + x directly.
    static const Longs v = [] {
        const Bytes& discs = kvbench::RandomDiscs(Side);
        const QelImage<QelLong> labels = QelRegionLabel(
            QelImage<QelBool>(Box, 1, reinterpret_cast<const QelBool*>(discs.data())), QelCon8);
        Longs out(Pixels);
        for (int y = 0; y < Side; ++y)
            std::copy_n(&labels(0, y, 0, 0, 0), Side, out.begin() + std::ptrdiff_t(y) * Side);
        return out;
    }();
    return v;
}

// The three images below are built once, over the static blocks above, which live for the whole
// process.
const QelImage<QelByte>& Values() {
    static const QelImage<QelByte> image(Box, 1, ValueBytes().data());
    return image;
}
const QelImage<QelBool>& Mask() {
    static const QelImage<QelBool> image(Box, 1,
                                         reinterpret_cast<const QelBool*>(MaskBytes().data()));
    return image;
}
const QelImage<QelLong>& Labels() {
    static const QelImage<QelLong> image(Box, 1, LabelValues().data());
    return image;
}

// Items are iterations times pixels, so the report reads as pixels per second for every benchmark
// in this file.
void Count(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * std::int64_t(Pixels));
}

// Aborts rather than skipping, so any disagreement stops the whole run before a misleading time is
// reported.
void Fail(const char* what) {
    std::cerr << "region_stats_bench: " << what << "\n";
    std::abort();
}

// The references.

QelByte RefMaskedMedian() {
    // The gather writes every value at g[n] but advances n only under the mask, so an unselected
    // value is overwritten by the next one. Example: values 5, 7, 9 under mask 1, 0, 1 give g[0] =
    // 5, then g[1] = 7 with n still 1, then g[1] = 9, n = 2. Since n never exceeds i, g of size
    // Pixels is never overrun.
    const QelByte* v = ValueBytes().data();
    const QelByte* m = MaskBytes().data();
    Bytes g(Pixels);
    std::size_t n = 0;
    for (std::size_t i = 0; i < Pixels; ++i) {
        g[n] = v[i];
        n += m[i] != 0;
    }
    // Index (n - 1) / 2 picks the lower median: for n = 4 it is the second smallest value.
    const auto k = g.begin() + std::ptrdiff_t((n - 1) / 2);
    std::nth_element(g.begin(), k, g.begin() + std::ptrdiff_t(n));
    return *k;
}

// Label 0 is skipped as background; the result holds label k at index k - 1, and a label with no
// pixel keeps a mean of 0.
std::vector<double> RefLabelMean() {
    const QelLong* l = LabelValues().data();
    const QelByte* v = ValueBytes().data();
    const QelLong hi = *std::max_element(l, l + Pixels);
    std::vector<double> sum(std::size_t(hi) + 1, 0.0);
    std::vector<std::uint32_t> count(std::size_t(hi) + 1, 0);
    for (std::size_t i = 0; i < Pixels; ++i)
        if (l[i] > 0) {
            sum[std::size_t(l[i])] += v[i];
            ++count[std::size_t(l[i])];
        }
    std::vector<double> mean(std::size_t(hi), 0.0);
    for (QelLong k = 1; k <= hi; ++k)
        if (count[std::size_t(k)])
            mean[std::size_t(k) - 1] = sum[std::size_t(k)] / count[std::size_t(k)];
    return mean;
}

Bytes RefLabelMedian() {
    const QelLong* l = LabelValues().data();
    const QelByte* v = ValueBytes().data();
    const QelLong hi = *std::max_element(l, l + Pixels);
    std::vector<Bytes> buckets(std::size_t(hi) + 1);
    for (std::size_t i = 0; i < Pixels; ++i)
        if (l[i] > 0) buckets[std::size_t(l[i])].push_back(v[i]);
    // Same lower-median rule as the masked reference, applied to each label's bucket; entry k - 1
    // stays 0 for an empty label.
    Bytes median(std::size_t(hi), 0);
    for (QelLong k = 1; k <= hi; ++k) {
        Bytes& b = buckets[std::size_t(k)];
        if (b.empty()) continue;
        const auto mid = b.begin() + std::ptrdiff_t((b.size() - 1) / 2);
        std::nth_element(b.begin(), mid, b.end());
        median[std::size_t(k) - 1] = *mid;
    }
    return median;
}

// Takes the addresses of the first and last entries of the result's first row and copies the span
// between them, so the entries must lie contiguously along x; EndX is inclusive, hence the + 1.
template <class T>
std::vector<T> Entries(const QelImage<T>& image) {
    const QelRoDRef& r = image.GetRoD();
    return std::vector<T>(&image(r.BeginX(), 0, 0, 0, 0), &image(r.EndX(), 0, 0, 0, 0) + 1);
}

// The function-local static runs the comparisons once per process, on the first benchmark that
// calls it. Means are compared with exact equality here, unlike the OpenCV deviation.
void CheckReferences() {
    static const bool checked = [] {
        if (QelRegionMedian(Mask(), Values()) != RefMaskedMedian()) Fail("masked medians differ");
        if (Entries(QelRegionMean(Labels(), Values())) != RefLabelMean())
            Fail("per-label means differ");
        if (Entries(QelRegionMedian(Labels(), Values())) != RefLabelMedian())
            Fail("per-label medians differ");
        return true;
    }();
    // Only reads the flag to keep the compiler from warning that it is unused.
    static_cast<void>(checked);
}

#if KV_BENCH_OPENCV
// The cv::Mat wraps the static bytes without copying them; the const_cast only satisfies the
// constructor, since nothing here writes through it.
cv::Mat CvValues() {
    return cv::Mat(Side, Side, CV_8UC1, const_cast<QelByte*>(ValueBytes().data()));
}
cv::Mat CvMask() {
    return cv::Mat(Side, Side, CV_8UC1, const_cast<QelByte*>(MaskBytes().data()));
}

void CheckOpenCV() {
    static const bool checked = [] {
        if (QelRegionMean(Mask(), Values()) != cv::mean(CvValues(), CvMask())[0])
            Fail("means differ");
        cv::Scalar mean, deviation;
        cv::meanStdDev(CvValues(), mean, deviation, CvMask());
        const double ours = QelRegionStdDeviation(Mask(), Values());
        // The tolerance is relative, so it scales with the deviation itself rather than being a
        // fixed absolute bound.
        if (std::fabs(ours - deviation[0]) > 1e-12 * deviation[0]) Fail("deviations differ");
        double mn = 0, mx = 0;
        cv::minMaxLoc(CvValues(), &mn, &mx, nullptr, nullptr, CvMask());
        if (QelRegionMin(Mask(), Values()) != mn || QelRegionMax(Mask(), Values()) != mx)
            Fail("extremes differ");
        return true;
    }();
    static_cast<void>(checked);
}
#else
void CheckOpenCV() {}
#endif

// The one-time check sits outside the timed loop, so its cost never shows in the reported time.
void BM_QelRegionMean(benchmark::State& state) {
    CheckOpenCV();
    kvbench::Threads threads(state);
    for (auto _ : state) benchmark::DoNotOptimize(QelRegionMean(Mask(), Values()));
    Count(state);
}
void BM_QelRegionStdDeviation(benchmark::State& state) {
    CheckOpenCV();
    kvbench::Threads threads(state);
    for (auto _ : state) benchmark::DoNotOptimize(QelRegionStdDeviation(Mask(), Values()));
    Count(state);
}
void BM_QelRegionMinMax(benchmark::State& state) {
    CheckOpenCV();
    kvbench::Threads threads(state);
    // Min and max are timed together in one iteration to match the single cv::minMaxLoc call on
    // the OpenCV side.
    for (auto _ : state) {
        benchmark::DoNotOptimize(QelRegionMin(Mask(), Values()));
        benchmark::DoNotOptimize(QelRegionMax(Mask(), Values()));
    }
    Count(state);
}

#if KV_BENCH_OPENCV
void BM_CvRegionMean(benchmark::State& state) {
    CheckOpenCV();
    // The Mats are built before the loop, so only the statistic itself is timed.
    const cv::Mat values = CvValues(), mask = CvMask();
    kvbench::Threads threads(state);
    for (auto _ : state) benchmark::DoNotOptimize(cv::mean(values, mask));
    Count(state);
}
void BM_CvRegionStdDeviation(benchmark::State& state) {
    CheckOpenCV();
    const cv::Mat values = CvValues(), mask = CvMask();
    kvbench::Threads threads(state);
    cv::Scalar mean, deviation;
    for (auto _ : state) {
        cv::meanStdDev(values, mean, deviation, mask);
        benchmark::DoNotOptimize(deviation);
    }
    Count(state);
}
void BM_CvRegionMinMax(benchmark::State& state) {
    CheckOpenCV();
    const cv::Mat values = CvValues(), mask = CvMask();
    kvbench::Threads threads(state);
    double mn = 0, mx = 0;
    for (auto _ : state) {
        cv::minMaxLoc(values, &mn, &mx, nullptr, nullptr, mask);
        benchmark::DoNotOptimize(mn);
        benchmark::DoNotOptimize(mx);
    }
    Count(state);
}
#endif

void BM_QelRegionMedianMasked(benchmark::State& state) {
    CheckReferences();
    kvbench::Threads threads(state);
    for (auto _ : state) benchmark::DoNotOptimize(QelRegionMedian(Mask(), Values()));
    Count(state);
}
// The reference side makes no Threads object and runs single-threaded.
void BM_RefRegionMedianMasked(benchmark::State& state) {
    CheckReferences();
    for (auto _ : state) benchmark::DoNotOptimize(RefMaskedMedian());
    Count(state);
}

void BM_QelRegionMeanLabels(benchmark::State& state) {
    CheckReferences();
    kvbench::Threads threads(state);
    for (auto _ : state) benchmark::DoNotOptimize(QelRegionMean(Labels(), Values()));
    Count(state);
}
void BM_RefRegionMeanLabels(benchmark::State& state) {
    CheckReferences();
    for (auto _ : state) benchmark::DoNotOptimize(RefLabelMean());
    Count(state);
}

void BM_QelRegionMedianLabels(benchmark::State& state) {
    CheckReferences();
    kvbench::Threads threads(state);
    for (auto _ : state) benchmark::DoNotOptimize(QelRegionMedian(Labels(), Values()));
    Count(state);
}
void BM_RefRegionMedianLabels(benchmark::State& state) {
    CheckReferences();
    for (auto _ : state) benchmark::DoNotOptimize(RefLabelMedian());
    Count(state);
}

// Runs during static initialisation, so every pair is registered before the benchmark library's
// main reads the list.
const bool registered = [] {
    kvbench::Pair("RegionMean", BM_QelRegionMean, KV_PEER(BM_CvRegionMean), {0});
    kvbench::Pair("RegionStdDeviation", BM_QelRegionStdDeviation, KV_PEER(BM_CvRegionStdDeviation),
                  {0});
    kvbench::Pair("RegionMinMax", BM_QelRegionMinMax, KV_PEER(BM_CvRegionMinMax), {0});
    kvbench::Beside("RegionMedianMasked", BM_QelRegionMedianMasked, BM_RefRegionMedianMasked, 0);
    kvbench::Beside("RegionMeanLabels", BM_QelRegionMeanLabels, BM_RefRegionMeanLabels, 0);
    kvbench::Beside("RegionMedianLabels", BM_QelRegionMedianLabels, BM_RefRegionMedianLabels, 0);
    return true;
}();

}  // namespace
