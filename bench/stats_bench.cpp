// Statistics on 4096 x 4096 images beside OpenCV: histograms (one channel of bytes in 256 levels
// over [0, 255] beside cv::calcHist with 256 bins, two channels in 16 levels beside a 16 x 16
// cv::calcHist), QelStdDeviation<unsigned char> beside cv::meanStdDev, QelMean<double> beside
// cv::mean and QelSearchMax<unsigned char> beside cv::minMaxLoc. Argument: the thread count,
// given to both libraries (KvTask::SetNThreads, cv::setNumThreads).
//
// Regional maxima (QelLocalMax<unsigned char> under QelCon8, on random and on smooth pixels) have
// no OpenCV peer: beside them run a plain reference (each plateau walked breadth first, every
// neighbour tested) and, for scale only, cv::dilate 3 x 3 followed by cv::compare (not the same
// result: it marks pixels equal to their neighbourhood's maximum).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/pattern/extreme_search.h"
#include "imaging/ops/stats/histogram.h"
#include "imaging/ops/stats/local_extrema.h"
#include "imaging/ops/stats/moments.h"
#include "imaging/testing/regional_extrema_reference.h"
#include "services/kernel/task.h"

#if KV_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int Side = 4096;
// 16,777,216 pixels per plane.
constexpr std::size_t Plane = std::size_t{Side} * Side;

// Two planes of random bytes, one after the other.
const std::vector<QelByte>& RandomBytes() {
    // A function-local static is built once, on first use.
    static const std::vector<QelByte> pixels = [] {
        std::vector<QelByte> v(2 * Plane);
        std::mt19937 rng(1);
        // The top 8 bits of mt19937's 32-bit output give 0..255.
        for (QelByte& p : v) p = static_cast<QelByte>(rng() >> 24);
        return v;
    }();
    return pixels;
}

// Slow waves quantised to bytes: wide slopes and plateaus.
const std::vector<QelByte>& SmoothBytes() {
    // 127.5 ± 60 ± 60 stays within 7.5..247.5, so the cast never wraps. For example, x = y = 0
    // gives 127.5 + 0 + 60 = 187.5 -> 187.
    static const std::vector<QelByte> pixels = [] {
        std::vector<QelByte> v(Plane);
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x)
                v[std::size_t(y) * Side + x] = static_cast<QelByte>(
                    127.5 + 60 * std::sin(x * 0.011) + 60 * std::cos(y * 0.007 + x * 0.003));
        return v;
    }();
    return pixels;
}

// Seed 2, uniform in [-1000, 1000).
const std::vector<double>& RandomDoubles() {
    static const std::vector<double> pixels = [] {
        std::vector<double> v(Plane);
        std::mt19937 rng(2);
        std::uniform_real_distribution<double> d(-1000, 1000);
        for (double& p : v) p = d(rng);
        return v;
    }();
    return pixels;
}

constexpr QelRect Square{0, 0, 0, 0, Side - 1, Side - 1, 0, 0};

// One channel views the first plane; any other count views both planes in turn, which
// RandomBytes's 2 * Plane values cover.
const QelImage<QelByte>& Bytes(int channels) {
    static const QelImage<QelByte> one(Square, 1, RandomBytes().data());
    static const QelImage<QelByte> two(Square, 2, RandomBytes().data());
    return channels == 1 ? one : two;
}

const QelImage<QelByte>& Smooth() {
    static const QelImage<QelByte> image(Square, 1, SmoothBytes().data());
    return image;
}

const QelImage<QelReal>& Doubles() {
    static const QelImage<QelReal> image(Square, 1, RandomDoubles().data());
    return image;
}

// Counts pixels, not samples, so the two-channel histogram is reported at the same pixel rate.
void Count(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * std::int64_t{Side} * Side);
}

// Runs the body with the pool at the benchmark's thread count.
template <class Body>
void WithThreads(benchmark::State& state, Body body) {
    // Nothing runs before the loop here; the pool is set back to 0 afterwards so the next
    // benchmark starts from the same setting.
    KvTask::SetNThreads(static_cast<int>(state.range(0)));
    for (auto _ : state) body();
    Count(state);
    KvTask::SetNThreads(0);
}

void BM_QelHistogram1(benchmark::State& state) {
    WithThreads(state, [] {
        // 256 levels over 0..255 put each byte value in its own level.
        benchmark::DoNotOptimize(QelHistogram(Bytes(1), 256, QelByte{0}, QelByte{255}));
    });
}
void BM_QelHistogram2(benchmark::State& state) {
    WithThreads(state, [] {
        // 16 levels per channel make a 16 x 16 table, as in BM_CvCalcHist2.
        benchmark::DoNotOptimize(QelHistogram(Bytes(2), 16, QelByte{0}, QelByte{255}));
    });
}
void BM_QelStdDeviation(benchmark::State& state) {
    WithThreads(state, [] { benchmark::DoNotOptimize(QelStdDeviation(Bytes(1))); });
}
void BM_QelMean(benchmark::State& state) {
    WithThreads(state, [] { benchmark::DoNotOptimize(QelMean(Doubles())); });
}
void BM_QelSearchMax(benchmark::State& state) {
    WithThreads(state, [] { benchmark::DoNotOptimize(QelSearchMax(Bytes(1))); });
}
void BM_QelLocalMaxRandom(benchmark::State& state) {
    WithThreads(state, [] { benchmark::DoNotOptimize(QelLocalMax(Bytes(1), QelCon8)); });
}
void BM_QelLocalMaxSmooth(benchmark::State& state) {
    WithThreads(state, [] { benchmark::DoNotOptimize(QelLocalMax(Smooth(), QelCon8)); });
}

// The eight (dx, dy) neighbour offsets given to the reference.
const std::vector<std::pair<int, int>> Con8 = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                               {1, 0},   {-1, 1}, {0, 1},  {1, 1}};

// The reference runs on one thread with no argument, so it is registered without Arg.
void BM_ReferenceLocalMaxRandom(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(qel_test::RegionalExtremaReference<QelByte, true>(
            RandomBytes().data(), Side, Side, Con8));
    Count(state);
}
void BM_ReferenceLocalMaxSmooth(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(qel_test::RegionalExtremaReference<QelByte, true>(
            SmoothBytes().data(), Side, Side, Con8));
    Count(state);
}

// Arg(1) and Arg(8) become range(0), the thread count read by WithThreads and WithCvThreads.
#define QEL_STATS_BENCH(name) \
    BENCHMARK(name)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond)
QEL_STATS_BENCH(BM_QelHistogram1);
QEL_STATS_BENCH(BM_QelHistogram2);
QEL_STATS_BENCH(BM_QelStdDeviation);
QEL_STATS_BENCH(BM_QelMean);
QEL_STATS_BENCH(BM_QelSearchMax);
QEL_STATS_BENCH(BM_QelLocalMaxRandom);
QEL_STATS_BENCH(BM_QelLocalMaxSmooth);
BENCHMARK(BM_ReferenceLocalMaxRandom)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferenceLocalMaxSmooth)->UseRealTime()->Unit(benchmark::kMicrosecond);

#if KV_BENCH_OPENCV

// Wraps plane 0 or 1 without copying; plane 1 starts Plane bytes in.
cv::Mat CvPlane(const std::vector<QelByte>& pixels, std::size_t plane) {
    return cv::Mat(Side, Side, CV_8UC1, const_cast<QelByte*>(pixels.data() + plane * Plane));
}

// Runs the body with OpenCV's pool at the benchmark's thread count.
template <class Body>
void WithCvThreads(benchmark::State& state, Body body) {
    // Saves OpenCV's thread count and restores it after the run.
    const int threads = cv::getNumThreads();
    cv::setNumThreads(static_cast<int>(state.range(0)));
    for (auto _ : state) body();
    Count(state);
    cv::setNumThreads(threads);
}

// hist is made inside the body, so each iteration allocates its result, as ours does.
void BM_CvCalcHist1(benchmark::State& state) {
    const cv::Mat image = CvPlane(RandomBytes(), 0);
    const int channels[] = {0}, bins[] = {256};
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    WithCvThreads(state, [&] {
        cv::Mat hist;
        cv::calcHist(&image, 1, channels, cv::Mat(), hist, 1, bins, ranges);
        benchmark::DoNotOptimize(hist.data);
    });
}
void BM_CvCalcHist2(benchmark::State& state) {
    // The two planes as two images, channel 0 of each: the same planar pixels ours reads.
    const cv::Mat planes[] = {CvPlane(RandomBytes(), 0), CvPlane(RandomBytes(), 1)};
    // Channel indices run across both images: 0 is channel 0 of planes[0], and 1 is channel 0 of
    // planes[1]. 16 bins over [0, 256) give 16 values per bin.
    const int channels[] = {0, 1}, bins[] = {16, 16};
    const float range[] = {0, 256};
    const float* ranges[] = {range, range};
    WithCvThreads(state, [&] {
        cv::Mat hist;
        cv::calcHist(planes, 2, channels, cv::Mat(), hist, 2, bins, ranges);
        benchmark::DoNotOptimize(hist.data);
    });
}
void BM_CvMeanStdDev(benchmark::State& state) {
    const cv::Mat image = CvPlane(RandomBytes(), 0);
    WithCvThreads(state, [&] {
        cv::Scalar mean, deviation;
        cv::meanStdDev(image, mean, deviation);
        benchmark::DoNotOptimize(deviation[0]);
    });
}
void BM_CvMean(benchmark::State& state) {
    const cv::Mat image(Side, Side, CV_64FC1, const_cast<double*>(RandomDoubles().data()));
    WithCvThreads(state, [&] { benchmark::DoNotOptimize(cv::mean(image)[0]); });
}
// Only the location of the maximum is requested; lo and hi are filled but not kept.
void BM_CvMinMaxLoc(benchmark::State& state) {
    const cv::Mat image = CvPlane(RandomBytes(), 0);
    WithCvThreads(state, [&] {
        double lo = 0, hi = 0;
        cv::Point at;
        cv::minMaxLoc(image, &lo, &hi, nullptr, &at);
        benchmark::DoNotOptimize(at);
    });
}
void CvDilateCompare(benchmark::State& state, const cv::Mat& image) {
    // A 3 x 3 element of ones covers the pixel and its eight neighbours, as QelCon8 does.
    const cv::Mat element = cv::Mat::ones(3, 3, CV_8UC1);
    WithCvThreads(state, [&] {
        cv::Mat dilated, marks;
        cv::dilate(image, dilated, element);
        // Marks are 255 wherever a pixel equals its neighbourhood maximum, plateau slopes
        // included.
        cv::compare(image, dilated, marks, cv::CMP_EQ);
        benchmark::DoNotOptimize(marks.data);
    });
}
void BM_CvDilateCompareRandom(benchmark::State& state) {
    CvDilateCompare(state, CvPlane(RandomBytes(), 0));
}
void BM_CvDilateCompareSmooth(benchmark::State& state) {
    CvDilateCompare(state, CvPlane(SmoothBytes(), 0));
}

QEL_STATS_BENCH(BM_CvCalcHist1);
QEL_STATS_BENCH(BM_CvCalcHist2);
QEL_STATS_BENCH(BM_CvMeanStdDev);
QEL_STATS_BENCH(BM_CvMean);
QEL_STATS_BENCH(BM_CvMinMaxLoc);
QEL_STATS_BENCH(BM_CvDilateCompareRandom);
QEL_STATS_BENCH(BM_CvDilateCompareSmooth);

#endif

}  // namespace
