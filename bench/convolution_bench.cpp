// Convolution, neighbourhood sums and integral images on 4096 x 4096 images, each beside its
// OpenCV peer in the same run (registered in pairs, ours first):
//  - QelConv with dense n x n kernel images (float/float, double/double, double/byte) beside
//    cv::filter2D with the flipped kernel;
//  - QelConv with X and Y kernel images of n taps (double) beside cv::sepFilter2D (CV_64F);
//  - QelSum over the box (-r..r)^2, long from bytes beside cv::boxFilter (CV_32S, not
//    normalised) and double beside CV_64F, and the 3 x 3 all-true mask (r = 1) likewise;
//  - QelAccumImage, long from bytes and double, beside cv::integral;
//  - QelConvEx 3 x 3 beside cv::filter2D with a zero border (report only).
// The second argument is the thread count, given to both libraries (KvTask::SetNThreads,
// cv::setNumThreads). Ours makes a new result each call; OpenCV writes into a result kept
// across calls (its best case). Before timing, each pair is checked once on its common area:
// exactly for integer sums, within a relative 1e-5 (float) or 1e-12 (double) otherwise; a
// disagreement fails that benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/peer_pair.h"
#include "imaging/core/image.h"
#include "imaging/ops/convolution/convolution.h"
#include "services/kernel/task.h"

#if KV_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int Side = 4096;

template <class T>
const std::vector<T>& Pixels() {
    static const std::vector<T> pixels = [] {
        std::vector<T> v(static_cast<std::size_t>(Side) * Side);
        std::mt19937 rng(1);
        for (T& p : v) {
            if constexpr (std::is_same_v<T, QelByte>)
                p = static_cast<QelByte>(rng() >> 24);
            else
                p = static_cast<T>(std::uniform_real_distribution<double>(0, 255)(rng));
        }
        return v;
    }();
    return pixels;
}

template <class T>
const QelImage<T>& Image() {
    static const QelImage<T> image(QelRect{0, 0, 0, 0, Side - 1, Side - 1, 0, 0}, 1,
                                   Pixels<T>().data());
    return image;
}

// Weights of an n-tap line or an n x n square, centred, none zero.
template <class O>
std::vector<O> Weights(int count, unsigned seed) {
    std::vector<O> w(static_cast<std::size_t>(count));
    std::mt19937 rng(seed);
    for (O& v : w) v = static_cast<O>(std::uniform_real_distribution<double>(0.05, 1)(rng));
    return w;
}

template <class O>
QelImage<O> Square(int n) {
    const int r = n / 2;
    return QelImage<O>(QelRect{-r, -r, 0, 0, r, r, 0, 0}, 1, Weights<O>(n * n, n).data());
}
template <class O>
QelImage<O> Line(int n, bool vertical) {
    const int r = n / 2;
    const QelRect box =
        vertical ? QelRect{0, -r, 0, 0, 0, r, 0, 0} : QelRect{-r, 0, 0, 0, r, 0, 0, 0};
    return QelImage<O>(box, 1, Weights<O>(n, vertical ? 100 + n : 200 + n).data());
}
QelImage<QelBool> AllTrue(int n) {
    const int r = n / 2;
    return QelImage<QelBool>(QelRect{-r, -r, 0, 0, r, r, 0, 0}, 1, true);
}

using kvbench::Threads;

void Count(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * std::int64_t{Side} * Side);
}

template <class O, class I>
void ConvSquare(benchmark::State& state) {
    const Threads threads(state);
    const QelImage<O> kernel = Square<O>(static_cast<int>(state.range(0)));
    Image<I>();
    for (auto _ : state) benchmark::DoNotOptimize(QelConv(Image<I>(), kernel).GetData());
    Count(state);
}

void ConvSeparable(benchmark::State& state) {
    const Threads threads(state);
    const int n = static_cast<int>(state.range(0));
    const QelKernel<QelReal> kernel(Line<QelReal>(n, false), Line<QelReal>(n, true),
                                    QelImage<QelReal>(), QelImage<QelReal>());
    Image<QelReal>();
    for (auto _ : state) benchmark::DoNotOptimize(QelConv(Image<QelReal>(), kernel).GetData());
    Count(state);
}

template <class R, class T>
void SumBox(benchmark::State& state) {
    const Threads threads(state);
    const int r = static_cast<int>(state.range(0));
    Image<T>();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            QelSum<R>(Image<T>(), QelRect{-r, -r, 0, 0, r, r, 0, 0}).GetData());
    Count(state);
}

template <class R, class T>
void SumMask(benchmark::State& state) {
    const Threads threads(state);
    const QelImage<QelBool> mask = AllTrue(2 * static_cast<int>(state.range(0)) + 1);
    Image<T>();
    for (auto _ : state) benchmark::DoNotOptimize(QelSum<R>(Image<T>(), mask).GetData());
    Count(state);
}

template <class R, class T>
void Integral(benchmark::State& state) {
    const Threads threads(state);
    Image<T>();
    for (auto _ : state) benchmark::DoNotOptimize(QelAccumImage<R>(Image<T>()).GetData());
    Count(state);
}

void ConvEx(benchmark::State& state) {
    const Threads threads(state);
    const QelImage<QelReal> kernel = Square<QelReal>(static_cast<int>(state.range(0)));
    Image<QelReal>();
    for (auto _ : state) benchmark::DoNotOptimize(QelConvEx(Image<QelReal>(), kernel).GetData());
    Count(state);
}

#if KV_BENCH_OPENCV

template <class T>
constexpr int CvType() {
    return std::is_same_v<T, QelByte> ? CV_8U : std::is_same_v<T, QelSReal> ? CV_32F : CV_64F;
}

template <class T>
cv::Mat CvImage() {
    return cv::Mat(Side, Side, CvType<T>(), const_cast<T*>(Pixels<T>().data()));
}

// The kernel image's weights as an OpenCV correlation kernel: flipped on both axes.
template <class O>
cv::Mat CvFlipped(const QelImage<O>& kernel) {
    const QelRect r = kernel.GetRoD().Rect();
    cv::Mat k(r.EndY - r.BeginY + 1, r.EndX - r.BeginX + 1, CvType<O>());
    for (int y = r.BeginY; y <= r.EndY; ++y)
        for (int x = r.BeginX; x <= r.EndX; ++x)
            k.at<O>(r.EndY - y, r.EndX - x) = kernel(x, y, 0, 0, 0);
    return k;
}

// Our result against OpenCV's on our result's region (coordinates are OpenCV's indices).
template <class O>
bool Agree(const QelImage<O>& ours, const cv::Mat& theirs, double tolerance) {
    const QelRect r = ours.GetRoD().Rect();
    for (int y = r.BeginY; y <= r.EndY; ++y)
        for (int x = r.BeginX; x <= r.EndX; ++x) {
            const double a = ours(x, y, 0, 0, 0);
            const double b = theirs.at<O>(y, x);
            if (std::abs(a - b) > tolerance * std::max(1.0, std::abs(b))) return false;
        }
    return true;
}

template <class O>
double Tolerance() {
    return std::is_same_v<O, QelLong> ? 0 : std::is_same_v<O, QelSReal> ? 1e-5 : 1e-12;
}

// Runs body until the state ends, after checking the pair once.
void Timed(benchmark::State& state, bool agree, const std::function<void()>& body) {
    if (!agree) {
        state.SkipWithError("OpenCV disagrees on the common area");
        return;
    }
    for (auto _ : state) body();
    Count(state);
}

template <class O, class I>
void CvFilter2D(benchmark::State& state) {
    const Threads threads(state);
    const QelImage<O> kernel = Square<O>(static_cast<int>(state.range(0)));
    const cv::Mat k = CvFlipped(kernel), src = CvImage<I>();
    cv::Mat dst;
    cv::filter2D(src, dst, CvType<O>(), k);
    const bool agree = Agree(QelConv(Image<I>(), kernel), dst, Tolerance<O>());
    Timed(state, agree, [&] {
        cv::filter2D(src, dst, CvType<O>(), k);
        benchmark::DoNotOptimize(dst.data);
    });
}

void CvSepFilter2D(benchmark::State& state) {
    const Threads threads(state);
    const int n = static_cast<int>(state.range(0));
    const QelImage<QelReal> kx = Line<QelReal>(n, false), ky = Line<QelReal>(n, true);
    const QelKernel<QelReal> kernel(kx, ky, QelImage<QelReal>(), QelImage<QelReal>());
    cv::Mat cx(1, n, CV_64F), cy(n, 1, CV_64F);
    for (int i = 0; i < n; ++i) {
        cx.at<double>(0, n - 1 - i) = kx(i - n / 2, 0, 0, 0, 0);
        cy.at<double>(n - 1 - i, 0) = ky(0, i - n / 2, 0, 0, 0);
    }
    const cv::Mat src = CvImage<QelReal>();
    cv::Mat dst;
    cv::sepFilter2D(src, dst, CV_64F, cx, cy);
    const bool agree = Agree(QelConv(Image<QelReal>(), kernel), dst, 1e-12);
    Timed(state, agree, [&] {
        cv::sepFilter2D(src, dst, CV_64F, cx, cy);
        benchmark::DoNotOptimize(dst.data);
    });
}

template <class R, class T>
void CvBoxFilter(benchmark::State& state) {
    const Threads threads(state);
    const int r = static_cast<int>(state.range(0));
    const int depth = std::is_same_v<R, QelLong> ? CV_32S : CV_64F;
    const cv::Mat src = CvImage<T>();
    cv::Mat dst;
    cv::boxFilter(src, dst, depth, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), false);
    const bool agree =
        Agree(QelSum<R>(Image<T>(), QelRect{-r, -r, 0, 0, r, r, 0, 0}), dst, Tolerance<R>());
    Timed(state, agree, [&] {
        cv::boxFilter(src, dst, depth, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), false);
        benchmark::DoNotOptimize(dst.data);
    });
}

template <class R, class T>
void CvIntegral(benchmark::State& state) {
    const Threads threads(state);
    const int depth = std::is_same_v<R, QelLong> ? CV_32S : CV_64F;
    const cv::Mat src = CvImage<T>();
    cv::Mat dst;
    cv::integral(src, dst, depth);
    // Our integral image starts at (-1, -1): compare through a view moved to OpenCV's indices.
    const QelImage<R> ours = QelAccumImage<R>(Image<T>());
    QelImage<R> moved(QelRoDRef(0, 0, 0, 0, Side, Side, 0, 0), 1, R{});
    for (int y = 0; y <= Side; ++y)
        for (int x = 0; x <= Side; ++x) moved(x, y, 0, 0, 0) = ours(x - 1, y - 1, 0, 0, 0);
    const bool agree = Agree(moved, dst, Tolerance<R>());
    Timed(state, agree, [&] {
        cv::integral(src, dst, depth);
        benchmark::DoNotOptimize(dst.data);
    });
}

void CvFilter2DZeroBorder(benchmark::State& state) {
    const Threads threads(state);
    const QelImage<QelReal> kernel = Square<QelReal>(static_cast<int>(state.range(0)));
    const cv::Mat k = CvFlipped(kernel), src = CvImage<QelReal>();
    cv::Mat dst;
    cv::filter2D(src, dst, CV_64F, k, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
    const bool agree = Agree(QelConvEx(Image<QelReal>(), kernel), dst, 1e-12);
    Timed(state, agree, [&] {
        cv::filter2D(src, dst, CV_64F, k, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(dst.data);
    });
}

#endif

using kvbench::Pair;

const bool registered = [] {
    Pair("ConvFloat", ConvSquare<QelSReal, QelSReal>, KV_PEER((CvFilter2D<QelSReal, QelSReal>)),
         {3, 5, 7, 11});
    Pair("ConvDouble", ConvSquare<QelReal, QelReal>, KV_PEER((CvFilter2D<QelReal, QelReal>)),
         {3, 5, 7, 11});
    Pair("ConvDoubleByte", ConvSquare<QelReal, QelByte>, KV_PEER((CvFilter2D<QelReal, QelByte>)),
         {3, 5, 7});
    Pair("ConvSeparable", ConvSeparable, KV_PEER(CvSepFilter2D), {3, 7, 15, 31});
    Pair("SumBoxLongByte", SumBox<QelLong, QelByte>, KV_PEER((CvBoxFilter<QelLong, QelByte>)),
         {1, 7, 31});
    Pair("SumBoxDouble", SumBox<QelReal, QelReal>, KV_PEER((CvBoxFilter<QelReal, QelReal>)),
         {1, 7, 31});
    Pair("SumMask3LongByte", SumMask<QelLong, QelByte>, KV_PEER((CvBoxFilter<QelLong, QelByte>)),
         {1});
    Pair("SumMask3Double", SumMask<QelReal, QelReal>, KV_PEER((CvBoxFilter<QelReal, QelReal>)),
         {1});
    Pair("IntegralLongByte", Integral<QelLong, QelByte>, KV_PEER((CvIntegral<QelLong, QelByte>)),
         {0});
    Pair("IntegralDouble", Integral<QelReal, QelReal>, KV_PEER((CvIntegral<QelReal, QelReal>)),
         {0});
    Pair("ConvEx", ConvEx, KV_PEER(CvFilter2DZeroBorder), {3});
    return true;
}();

}  // namespace
