// Look-up tables and extremes on a one-channel 4096 x 4096 byte image: QelLut and QelUnsafeLut
// through a full 256-entry table beside cv::LUT, and QelMinMax beside cv::minMaxLoc. Argument:
// the thread count, given to both libraries (KvTask::SetNThreads, cv::setNumThreads). Every
// call makes a new result image, in both libraries.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/pointwise/lut.h"
#include "imaging/ops/stats/extrema.h"
#include "services/kernel/task.h"

#if KV_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

constexpr int Side = 4096;

// Built once from a fixed seed, so every run sees the same picture. The top 8 bits of each 32-bit
// draw give a byte from 0 to 255.
const std::vector<QelByte>& Pixels() {
    static const std::vector<QelByte> pixels = [] {
        std::vector<QelByte> v(static_cast<std::size_t>(Side) * Side);
        std::mt19937 rng(1);
        for (QelByte& p : v) p = static_cast<QelByte>(rng() >> 24);
        return v;
    }();
    return pixels;
}

const QelImage<QelByte>& Image() {
    // Both libraries read the same buffer. The cv::Mat built from the data pointer wraps it
    // without copying.
    static const QelImage<QelByte> image(QelRect{0, 0, 0, 0, Side - 1, Side - 1, 0, 0}, 1,
                                         Pixels().data());
    return image;
}

QelImage<QelByte> InvertTable() {
    // This makes a 256 x 1 table whose entry x holds 255 - x, so a pixel of 10 maps to 245. Every
    // possible byte has an entry.
    QelImage<QelByte> lut(QelRect{0, 0, 0, 0, 255, 0, 0, 0}, 1, QelByte{0});
    for (int x = 0; x < 256; ++x) lut(x, 0, 0, 0, 0) = static_cast<QelByte>(255 - x);
    return lut;
}

void Count(benchmark::State& state) {
    // Counts pixels, 4096 * 4096 = 16,777,216 per iteration, so rates compare across thread
    // counts.
    state.SetItemsProcessed(state.iterations() * std::int64_t{Side} * Side);
}

void BM_QelLut(benchmark::State& state) {
    // The thread count comes from the argument, and the table is built before timing starts. The
    // count is set back to 0 at the end so later cases do not inherit it.
    KvTask::SetNThreads(static_cast<int>(state.range(0)));
    const QelImage<QelByte> lut = InvertTable();
    for (auto _ : state) benchmark::DoNotOptimize(QelLut<QelByte, QelByte>(Image(), lut, 0));
    Count(state);
    KvTask::SetNThreads(0);
}

void BM_QelUnsafeLut(benchmark::State& state) {
    KvTask::SetNThreads(static_cast<int>(state.range(0)));
    const QelImage<QelByte> lut = InvertTable();
    for (auto _ : state) benchmark::DoNotOptimize(QelUnsafeLut<QelByte, QelByte>(Image(), lut));
    Count(state);
    KvTask::SetNThreads(0);
}

void BM_QelMinMax(benchmark::State& state) {
    KvTask::SetNThreads(static_cast<int>(state.range(0)));
    QelByte lo = 0, hi = 0;
    // QelMinMax writes lo and hi; DoNotOptimize on both keeps the call from being dropped.
    for (auto _ : state) {
        QelMinMax(Image(), lo, hi);
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
    Count(state);
    KvTask::SetNThreads(0);
}

// Wall-clock time is used, since CPU time would add up the work of every thread.
BENCHMARK(BM_QelLut)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QelUnsafeLut)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QelMinMax)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

#if KV_BENCH_OPENCV

const cv::Mat& CvImage() {
    // const_cast only because cv::Mat takes a non-const pointer; the image is only read.
    static const cv::Mat image(Side, Side, CV_8UC1, const_cast<QelByte*>(Pixels().data()));
    return image;
}

void BM_CvLut(benchmark::State& state) {
    // OpenCV's previous thread count is saved and restored when the case ends.
    const int threads = cv::getNumThreads();
    cv::setNumThreads(static_cast<int>(state.range(0)));
    cv::Mat lut(1, 256, CV_8UC1);
    for (int x = 0; x < 256; ++x) lut.at<QelByte>(x) = static_cast<QelByte>(255 - x);
    for (auto _ : state) {
        // dst is new on each iteration, so each cv::LUT call allocates its result, as QelLut does.
        cv::Mat dst;
        cv::LUT(CvImage(), lut, dst);
        benchmark::DoNotOptimize(dst.data);
    }
    Count(state);
    cv::setNumThreads(threads);
}

void BM_CvMinMaxLoc(benchmark::State& state) {
    const int threads = cv::getNumThreads();
    cv::setNumThreads(static_cast<int>(state.range(0)));
    double lo = 0, hi = 0;
    for (auto _ : state) {
        // Only the extremes are asked for; the location pointers are left out.
        cv::minMaxLoc(CvImage(), &lo, &hi);
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
    Count(state);
    cv::setNumThreads(threads);
}

BENCHMARK(BM_CvLut)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CvMinMaxLoc)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

#endif

}  // namespace
