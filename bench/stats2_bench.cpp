// Windowed statistics and projections on 4096 x 4096 images beside OpenCV, in the same run (ours
// first); the second argument is the thread count, given to both libraries.
//  - WinMean<Byte|Double>/<w>, WinStdDev<Byte|Double>/<w>: QelMean and QelStdDeviation with a
//    w x w true mask (w = 3, 15), or with 15 x 15 double weights (w = 115), beside
//    cv::boxFilter to CV_64F, normalised (the mean), and cv::boxFilter with cv::sqrBoxFilter,
//    then sqrt(E[v²] - E[v]²) (the deviation; OpenCV also fills the border, ours shrinks).
//  - Project<X|Y><Sum|Max|Min><Byte|Double>/0: QelProjectX/Y (bytes summed into long) beside
//    cv::reduce along dims 1 and 0 (CV_32S sums from bytes).
// Report only: HistoLocalMin/<w> (w x w true window, 2048 x 2048, no peer), PixelValueCnt/0 beside
// cv::calcHist of 256 bins, FrontierDistance/<r> (1024 x 1024 random foreground, QelCon8, radius
// r, no peer).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench/peer_pair.h"
#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/stats/local_histogram.h"
#include "imaging/ops/stats/paths.h"
#include "imaging/ops/stats/projection.h"
#include "imaging/ops/stats/value_count.h"
#include "imaging/ops/stats/windowed.h"

#if KV_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Default side: 4096 x 4096 gives 16,777,216 pixels per image.
constexpr int Side = 4096;
using kvbench::Threads;

// Keeps one vector per side: slot 0 serves 4096, slot 1 serves 2048, and slot 2 serves every other
// side (1024 in FrontierDistance). Each slot is filled on its first call, so later calls and both
// libraries read the same pixels.
template <class T>
const std::vector<T>& Pixels(int side) {
    static std::vector<T> cache[3];
    std::vector<T>& v = cache[side == Side ? 0 : side == 2048 ? 1 : 2];
    if (v.empty()) {
        v.resize(std::size_t(side) * side);
        // The fixed seed 11 makes every run draw the same values.
        std::mt19937 rng(11);
        // Values are whole numbers 0..255 for either T, so the double images hold exactly the byte
        // images' values.
        for (T& p : v) p = static_cast<T>(std::uniform_int_distribution<int>(0, 255)(rng));
    }
    return v;
}

// Wraps the cached pixels as one channel over the square from (0, 0) to (side - 1, side - 1).
template <class T>
QelImage<T> Image(int side = Side) {
    return QelImage<T>(QelRect{0, 0, 0, 0, side - 1, side - 1, 0, 0}, 1, Pixels<T>(side).data());
}

// One call runs before the timed loop, so one-time work stays outside the timing. Items are pixels
// per iteration, e.g. 4096 * 4096 = 16,777,216; callers on other sizes must pass side.
template <class F>
void Ours(benchmark::State& state, const F& f, int side = Side) {
    const Threads threads(state);
    f();
    for (auto _ : state) benchmark::DoNotOptimize(f());
    state.SetItemsProcessed(state.iterations() * std::int64_t{side} * side);
}

// Argument 115 is not a width: it selects the 15 x 15 weights case and maps to 15, so 3 -> 3, 15
// -> 15, 115 -> 15.
int Width(const benchmark::State& state) {
    return state.range(0) == 115 ? 15 : static_cast<int>(state.range(0));
}
// Spans -(w / 2)..w / 2 on both axes, e.g. w = 15 gives -7..7, 15 wide; an even w would give w +
// 1.
QelRect Centred(int w) {
    return QelRect{-(w / 2), -(w / 2), 0, 0, w / 2, w / 2, 0, 0};
}

template <class T, bool Deviation>
void Win(benchmark::State& state) {
    const QelImage<T> image = Image<T>();
    const int w = Width(state);
    // Only the 115 case uses double weights, all 1.0, in place of the true mask.
    if (state.range(0) == 115) {
        const QelImage<QelReal> weights(Centred(w), 1, 1.0);
        Ours(state, [&] {
            // Returning GetData lets DoNotOptimize keep each result's pixels from being dropped as
            // unused.
            return (Deviation ? QelStdDeviation(image, weights) : QelMean(image, weights))
                .GetData();
        });
    } else {
        const QelImage<QelBool> mask(Centred(w), 1, true);
        Ours(state, [&] {
            return (Deviation ? QelStdDeviation(image, mask) : QelMean(image, mask)).GetData();
        });
    }
}

enum Fold { Sum, Max, Min };
// Axis 0 calls the X projection and 1 the Y one; sums go through QelSumResult<T>, while max and
// min take no result type.
template <class T, int Axis, Fold F>
void Project(benchmark::State& state) {
    const QelImage<T> image = Image<T>();
    using R = QelSumResult<T>;
    Ours(state, [&] {
        // if constexpr compiles only the branch for F, so the lambda has a single return type.
        if constexpr (F == Sum)
            return (Axis == 0 ? QelProjectX<R>(image) : QelProjectY<R>(image)).GetData();
        else if constexpr (F == Max)
            return (Axis == 0 ? QelProjectMaxX(image) : QelProjectMaxY(image)).GetData();
        else
            return (Axis == 0 ? QelProjectMinX(image) : QelProjectMinY(image)).GetData();
    });
}

void HistoLocalMin(benchmark::State& state) {
    // b is a copy of a, so the two operands are separate buffers with equal values.
    const QelImage<QelByte> a = Image<QelByte>(2048), b = QelCopy(a);
    const QelImage<QelBool> window(Centred(static_cast<int>(state.range(0))), 1, true);
    // Side 2048 is passed so items count 2048 * 2048 pixels.
    Ours(
        state, [&] { return QelHistoLocalMin(a, b, window).GetData(); }, 2048);
}

void PixelValueCnt(benchmark::State& state) {
    const QelImage<QelByte> image = Image<QelByte>();
    Ours(state, [&] { return QelPixelValueCnt(image).GetData(); });
}

void FrontierDistance(benchmark::State& state) {
    const int side = 1024;
    std::vector<QelByte> bits(std::size_t(side) * side);
    // 160 of the 256 byte values fall below 160, so about 62.5% of pixels are foreground.
    for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = Pixels<QelByte>(side)[i] < 160;
    const QelImage<QelBool> image(QelRect{0, 0, 0, 0, side - 1, side - 1, 0, 0}, 1,
                                  reinterpret_cast<const QelBool*>(bits.data()));
    Ours(
        state,
        [&] {
            return QelFrontierDistance(image, static_cast<double>(state.range(0)), QelCon8)
                .GetData();
        },
        side);
}

#if KV_BENCH_OPENCV
// Wraps the cached pixels without copying; the const_cast only satisfies the cv::Mat constructor,
// and the peers only read src.
template <class T>
cv::Mat Mat(int side = Side) {
    return cv::Mat(side, side, sizeof(T) == 1 ? CV_8U : CV_64F,
                   const_cast<T*>(Pixels<T>(side).data()));
}

// Like Ours but f returns nothing, and items are always Side * Side.
template <class F>
void Peer(benchmark::State& state, const F& f) {
    const Threads threads(state);
    f();
    for (auto _ : state) f();
    state.SetItemsProcessed(state.iterations() * std::int64_t{Side} * Side);
}

// mean, sq and out live outside the lambda, so OpenCV reuses their buffers after the first call.
// For 115 the box is plain 15 x 15, matching weights of 1.0.
template <class T, bool Deviation>
void CvWin(benchmark::State& state) {
    const cv::Mat src = Mat<T>();
    const int w = Width(state);
    cv::Mat mean, sq, out;
    Peer(state, [&] {
        // boxFilter normalises by default, so mean holds E[v]; sqrBoxFilter likewise gives E[v²].
        cv::boxFilter(src, mean, CV_64F, cv::Size(w, w));
        if (!Deviation) return;
        cv::sqrBoxFilter(src, sq, CV_64F, cv::Size(w, w));
        cv::multiply(mean, mean, out);
        cv::subtract(sq, out, out);
        cv::sqrt(out, out);
    });
}

// cv::reduce along dim 1 folds each row into a column, which matches ours along X, so Axis 0 maps
// to dim 1.
template <class T, int Axis, Fold F>
void CvProject(benchmark::State& state) {
    const cv::Mat src = Mat<T>();
    cv::Mat dst;
    const int op = F == Sum ? cv::REDUCE_SUM : F == Max ? cv::REDUCE_MAX : cv::REDUCE_MIN;
    // Sums of bytes go to CV_32S and sums of doubles to CV_64F; -1 keeps the source type for max
    // and min.
    const int type = F == Sum ? (sizeof(T) == 1 ? CV_32S : CV_64F) : -1;
    Peer(state, [&] { cv::reduce(src, dst, Axis == 0 ? 1 : 0, op, type); });
}

void CvPixelValueCnt(benchmark::State& state) {
    const cv::Mat src = Mat<QelByte>();
    cv::Mat hist;
    const int channels[] = {0}, bins[] = {256};
    // OpenCV's upper bound is exclusive, so [0, 256) gives each byte value its own bin.
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    Peer(state, [&] { cv::calcHist(&src, 1, channels, cv::noArray(), hist, 1, bins, ranges); });
}
#endif

// Runs once at static initialisation; the value itself is unused. The doubled parentheses keep
// template commas inside one macro argument.
const int registered = [] {
    using kvbench::Pair;
    Pair("WinMeanByte", Win<QelByte, false>, KV_PEER((CvWin<QelByte, false>)), {3, 15, 115});
    Pair("WinMeanDouble", Win<QelReal, false>, KV_PEER((CvWin<QelReal, false>)), {3, 15, 115});
    Pair("WinStdDevByte", Win<QelByte, true>, KV_PEER((CvWin<QelByte, true>)), {3, 15, 115});
    Pair("WinStdDevDouble", Win<QelReal, true>, KV_PEER((CvWin<QelReal, true>)), {3, 15, 115});
#define KV_PROJECT_PAIR(Name, T, A, F) \
    Pair(Name, Project<T, A, F>, KV_PEER((CvProject<T, A, F>)), {0})
    KV_PROJECT_PAIR("ProjectXSumByte", QelByte, 0, Sum);
    KV_PROJECT_PAIR("ProjectYSumByte", QelByte, 1, Sum);
    KV_PROJECT_PAIR("ProjectXSumDouble", QelReal, 0, Sum);
    KV_PROJECT_PAIR("ProjectYSumDouble", QelReal, 1, Sum);
    KV_PROJECT_PAIR("ProjectXMaxByte", QelByte, 0, Max);
    KV_PROJECT_PAIR("ProjectYMaxByte", QelByte, 1, Max);
    KV_PROJECT_PAIR("ProjectXMaxDouble", QelReal, 0, Max);
    KV_PROJECT_PAIR("ProjectYMaxDouble", QelReal, 1, Max);
    KV_PROJECT_PAIR("ProjectXMinDouble", QelReal, 0, Min);
    KV_PROJECT_PAIR("ProjectYMinDouble", QelReal, 1, Min);
#undef KV_PROJECT_PAIR
    Pair("PixelValueCnt", PixelValueCnt, KV_PEER(CvPixelValueCnt), {0});
    // Report-only cases take Args {w, threads}: range(0) is the window, range(1) the thread count.
    // Real time is used because the work runs on pool threads.
    for (const int w : {3, 15})
        for (const int threads : {1, 8})
            benchmark::RegisterBenchmark("QelHistoLocalMin", HistoLocalMin)
                ->Args({w, threads})
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
    // Radius 3, at 1 and 8 threads.
    for (const int threads : {1, 8})
        benchmark::RegisterBenchmark("QelFrontierDistance", FrontierDistance)
            ->Args({3, threads})
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    return 0;
}();

}  // namespace
