// Point functions and colour conversions on 4096 x 4096 images beside OpenCV, with the pool at 8
// threads and at 1 (the argument; OpenCV's thread count follows it).
//
//  - square root, exp and log of doubles beside cv::sqrt, cv::exp and cv::log (CV_64F);
//  - the norm of a two-channel double image beside cv::magnitude of two planes;
//  - short to bytes beside Mat::convertTo(CV_8U) (the same clamp) and cv::convertScaleAbs;
//  - byte RGB to HSV, HSL, grey, the opponent axes of QelLowLum and CIELAB, planar, beside
//    cv::cvtColor with COLOR_RGB2HSV_FULL, COLOR_RGB2HLS_FULL, COLOR_RGB2GRAY,
//    COLOR_RGB2YCrCb and COLOR_RGB2Lab, interleaved (the same class of work).
//
// Our operations make a new result image per call, as the library's operations do (large
// blocks come back from the counted allocator's reuse, without page faults after the first call);
// OpenCV writes into one destination kept across calls, its best case. OpenCV's exp, log and Lab
// use approximations of their own; ours are the C library's functions, to the last bit. Each
// benchmark makes one untimed call first: on a virtual machine the page faults of a fresh
// 128 MiB destination (and OpenCV's first-call set-up) can take longer than many calls.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "imaging/ops/pointwise/byte_norm.h"
#include "imaging/ops/pointwise/color_space.h"
#include "imaging/ops/pointwise/colorimetric.h"
#include "imaging/ops/pointwise/elementary.h"
#include "imaging/ops/pointwise/sqr.h"
#include "services/kernel/task.h"

#if KV_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kSide = 4096;
constexpr std::size_t kPlane = std::size_t{kSide} * kSide;

void SetThreads(int n) {
    KvTask::SetNThreads(n);
#if KV_BENCH_OPENCV
    cv::setNumThreads(n);
#endif
}

template <class T, class Gen>
std::vector<T> Values(std::size_t n, unsigned seed, Gen gen) {
    std::mt19937 rng(seed);
    std::vector<T> v(n);
    for (T& x : v) x = gen(rng);
    return v;
}

// The inputs, made once: doubles in (0, 1000] and in [-20, 20], two channels of doubles,
// shorts over their whole range, and RGB bytes planar and interleaved.
struct Inputs {
    std::vector<double> positive = Values<double>(kPlane, 1, [](std::mt19937& g) {
        return std::uniform_real_distribution<double>(1e-3, 1000)(g);
    });
    std::vector<double> exponents = Values<double>(kPlane, 2, [](std::mt19937& g) {
        return std::uniform_real_distribution<double>(-20, 20)(g);
    });
    std::vector<double> planes2 = Values<double>(2 * kPlane, 3, [](std::mt19937& g) {
        return std::uniform_real_distribution<double>(-1000, 1000)(g);
    });
    std::vector<short> shorts =
        Values<short>(kPlane, 4, [](std::mt19937& g) { return static_cast<short>(g()); });
    std::vector<QelByte> rgb =
        Values<QelByte>(3 * kPlane, 5, [](std::mt19937& g) { return static_cast<QelByte>(g()); });

    QelRect box{0, 0, 0, 0, kSide - 1, kSide - 1, 0, 0};
    QelImage<QelReal> qPositive{box, 1, positive.data()};
    QelImage<QelReal> qExponents{box, 1, exponents.data()};
    QelImage<QelReal> qPlanes2{box, 2, planes2.data()};
    QelImage<QelShort> qShorts{box, 1, shorts.data()};
    QelImage<QelByte> qRgb{box, 3, rgb.data()};

#if KV_BENCH_OPENCV
    cv::Mat cPositive{kSide, kSide, CV_64F, positive.data()};
    cv::Mat cExponents{kSide, kSide, CV_64F, exponents.data()};
    cv::Mat cX{kSide, kSide, CV_64F, planes2.data()};
    cv::Mat cY{kSide, kSide, CV_64F, planes2.data() + kPlane};
    cv::Mat cShorts{kSide, kSide, CV_16S, shorts.data()};
    cv::Mat cRgb = [this] {
        cv::Mat m(kSide, kSide, CV_8UC3);
        for (std::size_t i = 0; i < kPlane; ++i)
            for (int c = 0; c < 3; ++c) m.data[3 * i + c] = rgb[c * kPlane + i];
        return m;
    }();
#endif

    static const Inputs& Get() {
        static const Inputs inputs;
        return inputs;
    }
};

void Count(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * std::int64_t{kSide} * kSide);
}

template <class Op>
void RunQel(benchmark::State& state, Op op) {
    const Inputs& in = Inputs::Get();
    SetThreads(static_cast<int>(state.range(0)));
    op(in);  // untimed: the result's block is then kept for reuse
    for (auto _ : state) benchmark::DoNotOptimize(op(in).GetData());
    Count(state);
    SetThreads(0);
}

// Builds the inputs, so that no timed benchmark pays for them.
void BM_PointInputs(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Inputs::Get().qRgb.GetData());
}
BENCHMARK(BM_PointInputs)->Iterations(1);

void BM_PointQelSqrt(benchmark::State& s) {
    RunQel(s, [](const Inputs& in) { return QelSqrt(in.qPositive); });
}
void BM_PointQelExp(benchmark::State& s) {
    RunQel(s, [](const Inputs& in) { return QelExp(in.qExponents); });
}
void BM_PointQelLog(benchmark::State& s) {
    RunQel(s, [](const Inputs& in) { return QelLog(in.qPositive); });
}
void BM_PointQelNorm2(benchmark::State& s) {
    RunQel(s, [](const Inputs& in) { return QelNorm(in.qPlanes2); });
}
void BM_PointQelImToByteShort(benchmark::State& s) {
    RunQel(s, [](const Inputs& in) { return QelImToByte(in.qShorts); });
}
void BM_ColourQelRGBToHSV(benchmark::State& s) {
    RunQel(s, [](const Inputs& in) { return QelRGBToHSV(in.qRgb); });
}
void BM_ColourQelRGBToHSL(benchmark::State& s) {
    RunQel(s, [](const Inputs& in) { return QelRGBToHSL(in.qRgb); });
}
void BM_ColourQelRGBToGray(benchmark::State& s) {
    RunQel(s, [](const Inputs& in) { return QelRGBToGray(in.qRgb); });
}
void BM_ColourQelLowLum(benchmark::State& s) {
    RunQel(s, [](const Inputs& in) { return QelLowLum(in.qRgb, 1.0); });
}
void BM_ColourQelsRGBToCIELAB(benchmark::State& s) {
    RunQel(s, [](const Inputs& in) { return QelsRGBToCIELAB(in.qRgb); });
}

#define KV_POINT_BENCH(fn) \
    BENCHMARK(fn)->Arg(8)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)
KV_POINT_BENCH(BM_PointQelSqrt);
KV_POINT_BENCH(BM_PointQelExp);
KV_POINT_BENCH(BM_PointQelLog);
KV_POINT_BENCH(BM_PointQelNorm2);
KV_POINT_BENCH(BM_PointQelImToByteShort);
KV_POINT_BENCH(BM_ColourQelRGBToHSV);
KV_POINT_BENCH(BM_ColourQelRGBToHSL);
KV_POINT_BENCH(BM_ColourQelRGBToGray);
KV_POINT_BENCH(BM_ColourQelLowLum);
KV_POINT_BENCH(BM_ColourQelsRGBToCIELAB);

#if KV_BENCH_OPENCV

template <class Op>
void RunCv(benchmark::State& state, Op op) {
    const Inputs& in = Inputs::Get();
    SetThreads(static_cast<int>(state.range(0)));
    cv::Mat dst;
    op(in, dst);  // untimed: the destination's pages and OpenCV's first-call set-up
    for (auto _ : state) {
        op(in, dst);
        benchmark::DoNotOptimize(dst.data);
    }
    Count(state);
    SetThreads(0);
}

void BM_PointCvSqrt(benchmark::State& s) {
    RunCv(s, [](const Inputs& in, cv::Mat& dst) { cv::sqrt(in.cPositive, dst); });
}
void BM_PointCvExp(benchmark::State& s) {
    RunCv(s, [](const Inputs& in, cv::Mat& dst) { cv::exp(in.cExponents, dst); });
}
void BM_PointCvLog(benchmark::State& s) {
    RunCv(s, [](const Inputs& in, cv::Mat& dst) { cv::log(in.cPositive, dst); });
}
void BM_PointCvMagnitude(benchmark::State& s) {
    RunCv(s, [](const Inputs& in, cv::Mat& dst) { cv::magnitude(in.cX, in.cY, dst); });
}
void BM_PointCvConvertTo8U(benchmark::State& s) {
    RunCv(s, [](const Inputs& in, cv::Mat& dst) { in.cShorts.convertTo(dst, CV_8U); });
}
void BM_PointCvConvertScaleAbs(benchmark::State& s) {
    RunCv(s, [](const Inputs& in, cv::Mat& dst) { cv::convertScaleAbs(in.cShorts, dst); });
}
template <int Code>
void BM_ColourCvCvtColor(benchmark::State& s) {
    RunCv(s, [](const Inputs& in, cv::Mat& dst) { cv::cvtColor(in.cRgb, dst, Code); });
}

KV_POINT_BENCH(BM_PointCvSqrt);
KV_POINT_BENCH(BM_PointCvExp);
KV_POINT_BENCH(BM_PointCvLog);
KV_POINT_BENCH(BM_PointCvMagnitude);
KV_POINT_BENCH(BM_PointCvConvertTo8U);
KV_POINT_BENCH(BM_PointCvConvertScaleAbs);
KV_POINT_BENCH(BM_ColourCvCvtColor<cv::COLOR_RGB2HSV_FULL>);
KV_POINT_BENCH(BM_ColourCvCvtColor<cv::COLOR_RGB2HLS_FULL>);
KV_POINT_BENCH(BM_ColourCvCvtColor<cv::COLOR_RGB2GRAY>);
KV_POINT_BENCH(BM_ColourCvCvtColor<cv::COLOR_RGB2YCrCb>);
KV_POINT_BENCH(BM_ColourCvCvtColor<cv::COLOR_RGB2Lab>);

#endif

}  // namespace
