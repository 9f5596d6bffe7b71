// A threshold (unsigned char image < scalar) and a mask AND (bool && bool) on 4096 x 4096
// images, beside OpenCV's cv::compare and cv::bitwise_and over the same pixels, at the thread
// count given as the argument (the pool and OpenCV set alike). Ours returns a new image each
// time; OpenCV reuses its output matrix, as its callers do.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "imaging/ops/arith/compare.h"
#include "imaging/ops/pointwise/logical.h"
#include "services/kernel/task.h"

#if KV_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

constexpr int kSide = 4096;

// Each byte is 0 or 1 when mask is set (only the low bit of each draw), otherwise the low 8 bits
// of a 32-bit draw. A given seed yields the same bytes on every run.
std::vector<unsigned char> RandomBytes(unsigned seed, bool mask) {
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(std::size_t(kSide) * kSide);
    for (auto& b : bytes) b = static_cast<unsigned char>(mask ? random() & 1 : random());
    return bytes;
}

// The images are built from the vectors' data, so the vectors must stay declared above box and the
// images, because members are initialised in declaration order.
struct Pictures {
    std::vector<unsigned char> grey = RandomBytes(1, false);
    std::vector<unsigned char> mask1 = RandomBytes(2, true);
    std::vector<unsigned char> mask2 = RandomBytes(3, true);
    QelRect box{0, 0, 0, 0, kSide - 1, kSide - 1, 0, 0};
    QelImage<QelByte> qelGrey{box, 1, grey.data()};
    // Reading these bytes as bool relies on each one being 0 or 1, which RandomBytes(…, true)
    // gives.
    QelImage<QelBool> qelMask1{box, 1, reinterpret_cast<const bool*>(mask1.data())};
    QelImage<QelBool> qelMask2{box, 1, reinterpret_cast<const bool*>(mask2.data())};
};

// Built once on the first call, before any timing loop, and shared by every benchmark in this
// file.
const Pictures& ThePictures() {
    static const Pictures pictures;
    return pictures;
}

// range(0) is the registered argument, 1 or 8.
void SetThreads(const benchmark::State& state) {
    KvTask::SetNThreads(static_cast<int>(state.range(0)));
#if KV_BENCH_OPENCV
    cv::setNumThreads(static_cast<int>(state.range(0)));
#endif
}

void BM_QelLessByteScalar(benchmark::State& state) {
    const Pictures& p = ThePictures();
    SetThreads(state);
    for (auto _ : state) {
        // The bytes are spread over 0 .. 255, so about half of the 16,777,216 pixels (those at 0
        // .. 127) come out true.
        QelImage<QelBool> result = p.qelGrey < QelByte(128);
        benchmark::DoNotOptimize(result.GetData());
    }
    // One byte per pixel: 4096 x 4096 = 16,777,216 bytes counted per iteration.
    state.SetBytesProcessed(state.iterations() * std::int64_t(kSide) * kSide);
}
BENCHMARK(BM_QelLessByteScalar)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_QelAndLogic(benchmark::State& state) {
    const Pictures& p = ThePictures();
    SetThreads(state);
    for (auto _ : state) {
        QelImage<QelBool> result = p.qelMask1 && p.qelMask2;
        benchmark::DoNotOptimize(result.GetData());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kSide) * kSide);
}
BENCHMARK(BM_QelAndLogic)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

#if KV_BENCH_OPENCV
void BM_CvCompareLtByteScalar(benchmark::State& state) {
    const Pictures& p = ThePictures();
    SetThreads(state);
    // A cv::Mat built over an existing pointer wraps that buffer without copying, so OpenCV reads
    // the same pixels as ours.
    const cv::Mat grey(kSide, kSide, CV_8UC1, p.qelGrey.GetData());
    cv::Mat result;
    for (auto _ : state) {
        cv::compare(grey, 128, result, cv::CMP_LT);
        benchmark::DoNotOptimize(result.data);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kSide) * kSide);
}
BENCHMARK(BM_CvCompareLtByteScalar)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CvBitwiseAnd(benchmark::State& state) {
    const Pictures& p = ThePictures();
    SetThreads(state);
    // With every byte 0 or 1, a bitwise AND yields the same 0/1 result as the logical AND timed
    // above.
    const cv::Mat a(kSide, kSide, CV_8UC1, p.qelMask1.GetData());
    const cv::Mat b(kSide, kSide, CV_8UC1, p.qelMask2.GetData());
    cv::Mat result;
    for (auto _ : state) {
        cv::bitwise_and(a, b, result);
        benchmark::DoNotOptimize(result.data);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kSide) * kSide);
}
BENCHMARK(BM_CvBitwiseAnd)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace
