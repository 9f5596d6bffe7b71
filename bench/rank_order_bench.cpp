// Median, rank-order and bilateral filters, each beside its peer in the same run (registered in
// pairs, ours first), at 1 and 8 threads (the second argument, given to both libraries):
//  - QelMedian on bytes with full n x n elements (n = 3, 5, 15) beside cv::medianBlur, and on
//    short (n = 3, 5) beside medianBlur on 16-bit signed data; 4096 x 4096. Before timing, each
//    pair is checked once on the interior (OpenCV's replicated border aside): they must be equal.
//  - QelRankOrder p = 25 on short, long and double, n = 3 and 5, beside a plain reference of the
//    same result: a copy of each window and std::nth_element, over the same parts on our pool.
//  - QelRankOrder p = 0 and 100 on bytes, 3 x 3, beside cv::erode and cv::dilate (report only).
//  - QelBilateralConv<double, unsigned char> with the space kernel QelGaussian2D(r, r) zeroed
//    outside the disk of radius r (OpenCV's taps) and the value kernel QelGaussianX(25, 255),
//    r = 3 and 7, 2048 x 2048, beside cv::bilateralFilter(d = 2r + 1, 25, r); and
//    QelBilateral<double> beside it on CV_32F data (report only: one exp per neighbour).
// Ours makes a new result each call; OpenCV writes into a result kept across calls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "bench/peer_pair.h"
#include "imaging/core/image.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/convolution/bilateral.h"
#include "imaging/ops/convolution/rank_order.h"
#include "imaging/ops/gaussian/kernels.h"
#include "services/kernel/task.h"

#if KV_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int Side = 4096;
constexpr int BilateralSide = 2048;

template <class T, int S = Side>
const std::vector<T>& Pixels() {
    static const std::vector<T> pixels = [] {
        std::vector<T> v(static_cast<std::size_t>(S) * S);
        std::mt19937 rng(1);
        for (T& p : v) {
            if constexpr (std::is_floating_point_v<T>)
                p = std::uniform_real_distribution<double>(0, 255)(rng);
            else
                p = static_cast<T>(rng() >> (32 - 8 * sizeof(T)));
        }
        return v;
    }();
    return pixels;
}

template <class T, int S = Side>
const QelImage<T>& Image() {
    static const QelImage<T> image(QelRect{0, 0, 0, 0, S - 1, S - 1, 0, 0}, 1,
                                   Pixels<T, S>().data());
    return image;
}

QelImage<QelBool> Box(int n) {
    const int r = n / 2;
    return QelImage<QelBool>(QelRect{-r, -r, 0, 0, r, r, 0, 0}, 1, true);
}

using kvbench::Threads;

void Count(benchmark::State& state, int side = Side) {
    state.SetItemsProcessed(state.iterations() * std::int64_t{side} * side);
}

template <class T>
void Median(benchmark::State& state) {
    const Threads threads(state);
    const QelImage<QelBool> element = Box(static_cast<int>(state.range(0)));
    Image<T>();
    for (auto _ : state) benchmark::DoNotOptimize(QelMedian(Image<T>(), element).GetData());
    Count(state);
}

template <class T>
void Rank(benchmark::State& state, double p) {
    const Threads threads(state);
    const QelImage<QelBool> element = Box(static_cast<int>(state.range(0)));
    Image<T>();
    for (auto _ : state) benchmark::DoNotOptimize(QelRankOrder(Image<T>(), element, p).GetData());
    Count(state);
}
template <class T>
void Rank25(benchmark::State& state) {
    Rank<T>(state, 25.0);
}
void Rank0(benchmark::State& state) {
    Rank<QelByte>(state, 0.0);
}
void Rank100(benchmark::State& state) {
    Rank<QelByte>(state, 100.0);
}

// The plain reference: the same result region and parts, a copy of each window and
// std::nth_element at k = trunc(n p / 100 - 1/2).
template <class T>
void RankReference(benchmark::State& state) {
    const Threads threads(state);
    const int n = static_cast<int>(state.range(0)), r = n / 2;
    const auto k = static_cast<std::ptrdiff_t>(n * n * 25.0 * 0.01 - 0.5);
    const QelImage<T>& image = Image<T>();
    const QelRoDRef region(r, r, 0, 0, Side - 1 - r, Side - 1 - r, 0, 0);
    for (auto _ : state) {
        QelImage<T> result(region, 1, QelUndefinedPixels<T>());
        QelRunParts(region, [&](const QelRoDRef& part) {
            std::vector<T> window(static_cast<std::size_t>(n) * n);
            const QelRect b = part.Rect();
            for (int y = b.BeginY; y <= b.EndY; ++y) {
                T* out = &result(b.BeginX, y, 0, 0, 0);
                for (int x = b.BeginX; x <= b.EndX; ++x) {
                    for (int dy = 0; dy < n; ++dy) {
                        const T* row = &image(x - r, y - r + dy, 0, 0, 0);
                        std::copy(row, row + n, window.begin() + dy * n);
                    }
                    std::nth_element(window.begin(), window.begin() + k, window.end());
                    out[x - b.BeginX] = window[k];
                }
            }
        });
        benchmark::DoNotOptimize(result.GetData());
    }
    Count(state);
}

// The space kernel: a Gaussian of sigma r zeroed outside the disk of radius r.
QelImage<QelReal> DiskGaussian(int r) {
    QelImage<QelReal> space = QelGaussian2D(r, r);
    for (int y = -r; y <= r; ++y)
        for (int x = -r; x <= r; ++x)
            if (x * x + y * y > r * r) space(x, y, 0, 0, 0) = 0;
    return space;
}
constexpr double ValueSigma = 25;

void Bilateral(benchmark::State& state) {
    const Threads threads(state);
    const int r = static_cast<int>(state.range(0));
    const QelImage<QelReal> space = DiskGaussian(r), value = QelGaussianX(ValueSigma, 255);
    const QelImage<QelByte>& image = Image<QelByte, BilateralSide>();
    for (auto _ : state)
        benchmark::DoNotOptimize(QelBilateralConv<QelReal, QelByte>(image, space, value).GetData());
    Count(state, BilateralSide);
}

void BilateralReal(benchmark::State& state) {
    const Threads threads(state);
    const int r = static_cast<int>(state.range(0));
    const QelImage<QelReal>& image = Image<QelReal, BilateralSide>();
    for (auto _ : state) benchmark::DoNotOptimize(QelBilateral(image, r, ValueSigma, r).GetData());
    Count(state, BilateralSide);
}

#if KV_BENCH_OPENCV

template <class T>
constexpr int CvType() {
    return std::is_same_v<T, QelByte> ? CV_8U : std::is_same_v<T, QelShort> ? CV_16S : CV_32F;
}

template <class T, int S = Side>
cv::Mat CvImage() {
    return cv::Mat(S, S, CvType<T>(), const_cast<T*>(Pixels<T, S>().data()));
}

// Runs body until the state ends, after checking the pair once.
void Timed(benchmark::State& state, bool agree, const std::function<void()>& body,
           int side = Side) {
    if (!agree) {
        state.SkipWithError("OpenCV disagrees on the interior");
        return;
    }
    for (auto _ : state) body();
    Count(state, side);
}

template <class T>
bool Equal(const QelImage<T>& ours, const cv::Mat& theirs) {
    const QelRect r = ours.GetRoD().Rect();
    for (int y = r.BeginY; y <= r.EndY; ++y)
        for (int x = r.BeginX; x <= r.EndX; ++x)
            if (ours(x, y, 0, 0, 0) != theirs.at<T>(y, x)) return false;
    return true;
}

template <class T>
void CvMedian(benchmark::State& state) {
    const Threads threads(state);
    const int n = static_cast<int>(state.range(0));
    const cv::Mat src = CvImage<T>();
    cv::Mat dst;
    cv::medianBlur(src, dst, n);
    const bool agree = Equal(QelMedian(Image<T>(), Box(n)), dst);
    Timed(state, agree, [&] {
        cv::medianBlur(src, dst, n);
        benchmark::DoNotOptimize(dst.data);
    });
}

template <bool Dilate>
void CvMorph(benchmark::State& state) {
    const Threads threads(state);
    const cv::Mat src = CvImage<QelByte>();
    const cv::Mat k = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    cv::Mat dst;
    if (Dilate)
        cv::dilate(src, dst, k);
    else
        cv::erode(src, dst, k);
    const bool agree = Equal(QelRankOrder(Image<QelByte>(), Box(3), Dilate ? 100.0 : 0.0), dst);
    Timed(state, agree, [&] {
        if (Dilate)
            cv::dilate(src, dst, k);
        else
            cv::erode(src, dst, k);
        benchmark::DoNotOptimize(dst.data);
    });
}

void CvBilateral(benchmark::State& state) {
    const Threads threads(state);
    const int r = static_cast<int>(state.range(0));
    const cv::Mat src = CvImage<QelByte, BilateralSide>();
    cv::Mat dst;
    Timed(
        state, true,
        [&] {
            cv::bilateralFilter(src, dst, 2 * r + 1, ValueSigma, r);
            benchmark::DoNotOptimize(dst.data);
        },
        BilateralSide);
}

void CvBilateralFloat(benchmark::State& state) {
    const Threads threads(state);
    const int r = static_cast<int>(state.range(0));
    cv::Mat src;
    cv::Mat(BilateralSide, BilateralSide, CV_64F,
            const_cast<double*>(Pixels<double, BilateralSide>().data()))
        .convertTo(src, CV_32F);
    cv::Mat dst;
    Timed(
        state, true,
        [&] {
            cv::bilateralFilter(src, dst, 2 * r + 1, ValueSigma, r);
            benchmark::DoNotOptimize(dst.data);
        },
        BilateralSide);
}

#endif

using kvbench::Pair;

// Ours and the plain reference, whether or not OpenCV is built in.
void WithReference(const std::string& name, kvbench::Bench ours, kvbench::Bench reference) {
    for (const int n : {3, 5})
        for (const int threads : {1, 8})
            for (const auto& [prefix, f] : {std::pair{"Qel", ours}, {"Ref", reference}})
                benchmark::RegisterBenchmark((prefix + name).c_str(), f)
                    ->Args({n, threads})
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
}

const bool registered = [] {
    Pair("MedianByte", Median<QelByte>, KV_PEER(CvMedian<QelByte>), {3, 5, 15});
    Pair("MedianShort", Median<QelShort>, KV_PEER(CvMedian<QelShort>), {3, 5});
    WithReference("Rank25Short", Rank25<QelShort>, RankReference<QelShort>);
    WithReference("Rank25Long", Rank25<QelLong>, RankReference<QelLong>);
    WithReference("Rank25Double", Rank25<QelReal>, RankReference<QelReal>);
    Pair("Rank0Byte", Rank0, KV_PEER(CvMorph<false>), {3});
    Pair("Rank100Byte", Rank100, KV_PEER(CvMorph<true>), {3});
    Pair("BilateralByte", Bilateral, KV_PEER(CvBilateral), {3, 7});
    Pair("BilateralDouble", BilateralReal, KV_PEER(CvBilateralFloat), {3, 7});
    return true;
}();

}  // namespace
