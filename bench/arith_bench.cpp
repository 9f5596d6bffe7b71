// Point-wise arithmetic on 4096 x 4096 images against OpenCV and against the memory bound:
// unsigned char sum, short difference, double product, unsigned char maximum and double
// conditional selection. Each runs with the pool at 8 threads and at 1 (the argument; OpenCV's
// thread count follows it).
//
//  - Qel: the library's operator, which makes a new result image per call.
//  - OpenCV: the same computation into a new cv::Mat per call (the same allocation pattern);
//    OpenCVReused: into one destination kept across calls (OpenCV's usual best case). OpenCV
//    saturates where we wrap; the cost is the same. The selection is a copy of b followed by a
//    copy of a under the mask.
//  - Copy: a plain memory copy of the result's size, cut into as many chunks as threads, into a
//    buffer kept across calls: the memory-bandwidth bound.
//
// A new result of 32 MB or more comes from fresh pages of the kernel with glibc's defaults, and
// where a page fault is dear (virtual machines) the faults outweigh the computation. To time the
// computation alone, keep freed memory in the process:
//   GLIBC_TUNABLES=glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=4000000000 KvBench ...
// Run with --benchmark_min_warmup_time so that the first call's faults are not timed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "imaging/core/convert.h"
#include "imaging/ops/arith/arith.h"
#include "services/kernel/task.h"

#if KV_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

constexpr int kSide = 4096;

void SetThreads(int n) {
    KvTask::SetNThreads(n);
#if KV_BENCH_OPENCV
    cv::setNumThreads(n);
#endif
}

template <class T>
QelImage<T> RandomImage(unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<QelStoredPixel<T>> pixels(std::size_t(kSide) * kSide);
    for (auto& v : pixels) {
        if constexpr (std::is_same_v<T, QelBool>)
            v = gen() & 1;
        else if constexpr (std::is_integral_v<T>)
            v = static_cast<T>(gen());
        else
            v = std::uniform_real_distribution<double>(-100, 100)(gen);
    }
    return QelImage<T>(QelRect{0, 0, 0, 0, kSide - 1, kSide - 1, 0, 0}, 1,
                       reinterpret_cast<const T*>(pixels.data()));
}

// Two operands and a condition, made once per pixel type, with OpenCV headers over the same
// pixels.
template <class T>
struct Inputs {
    QelImage<T> a = RandomImage<T>(1), b = RandomImage<T>(2);
    QelImage<QelBool> c = RandomImage<QelBool>(3);
#if KV_BENCH_OPENCV
    cv::Mat A = Mat(a), B = Mat(b), M = cv::Mat(kSide, kSide, CV_8U, c.GetData());

    static cv::Mat Mat(const QelImage<T>& image) {
        return cv::Mat(kSide, kSide, cv::traits::Type<T>::value, image.GetData());
    }
#endif
    static const Inputs& Get() {
        static const Inputs inputs;
        return inputs;
    }
};

struct ByteAdd {
    using T = QelByte;
    static QelImage<T> Qel(const Inputs<T>& in) { return in.a + in.b; }
#if KV_BENCH_OPENCV
    static void OpenCV(const Inputs<T>& in, cv::Mat& d) {
        cv::add(in.A, in.B, d);
    }
#endif
};
struct ShortSub {
    using T = QelShort;
    static QelImage<T> Qel(const Inputs<T>& in) { return in.a - in.b; }
#if KV_BENCH_OPENCV
    static void OpenCV(const Inputs<T>& in, cv::Mat& d) {
        cv::subtract(in.A, in.B, d);
    }
#endif
};
struct RealMul {
    using T = QelReal;
    static QelImage<T> Qel(const Inputs<T>& in) { return in.a * in.b; }
#if KV_BENCH_OPENCV
    static void OpenCV(const Inputs<T>& in, cv::Mat& d) {
        cv::multiply(in.A, in.B, d);
    }
#endif
};
struct ByteMax {
    using T = QelByte;
    static QelImage<T> Qel(const Inputs<T>& in) { return QelMax(in.a, in.b); }
#if KV_BENCH_OPENCV
    static void OpenCV(const Inputs<T>& in, cv::Mat& d) {
        cv::max(in.A, in.B, d);
    }
#endif
};
struct RealImIf {
    using T = QelReal;
    static QelImage<T> Qel(const Inputs<T>& in) { return QelImIf(in.c, in.a, in.b); }
#if KV_BENCH_OPENCV
    static void OpenCV(const Inputs<T>& in, cv::Mat& d) {
        in.B.copyTo(d);
        in.A.copyTo(d, in.M);
    }
#endif
};

void Finish(benchmark::State& state, std::size_t pixelSize) {
    state.SetBytesProcessed(state.iterations() * std::int64_t(kSide) * kSide * pixelSize);
    SetThreads(0);
}

template <class Op>
void BM_Qel(benchmark::State& state) {
    SetThreads(static_cast<int>(state.range(0)));
    const auto& in = Inputs<typename Op::T>::Get();
    for (auto _ : state) {
        const auto r = Op::Qel(in);
        benchmark::DoNotOptimize(r.GetData());
    }
    Finish(state, sizeof(typename Op::T));
}

#if KV_BENCH_OPENCV
template <class Op>
void BM_OpenCV(benchmark::State& state) {
    SetThreads(static_cast<int>(state.range(0)));
    const auto& in = Inputs<typename Op::T>::Get();
    for (auto _ : state) {
        cv::Mat d;
        Op::OpenCV(in, d);
        benchmark::DoNotOptimize(d.data);
    }
    Finish(state, sizeof(typename Op::T));
}

template <class Op>
void BM_OpenCVReused(benchmark::State& state) {
    SetThreads(static_cast<int>(state.range(0)));
    const auto& in = Inputs<typename Op::T>::Get();
    cv::Mat d;
    Op::OpenCV(in, d);
    for (auto _ : state) {
        Op::OpenCV(in, d);
        benchmark::DoNotOptimize(d.data);
    }
    Finish(state, sizeof(typename Op::T));
}
#endif

class CopyChunk : public KvTask {
public:
    const char* from = nullptr;
    char* to = nullptr;
    std::size_t bytes = 0;
    void Execute() override { std::memcpy(to, from, bytes); }
};

template <class Op>
void BM_Copy(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    SetThreads(n);
    const std::size_t bytes = std::size_t(kSide) * kSide * sizeof(typename Op::T);
    const auto& in = Inputs<typename Op::T>::Get();
    const char* from = static_cast<const char*>(in.a.GetData());
    const std::unique_ptr<char[]> to(new char[bytes]);
    std::memset(to.get(), 1, bytes);
    std::vector<CopyChunk> chunks(n);
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            const std::size_t begin = bytes * i / n, end = bytes * (i + 1) / n;
            chunks[i].from = from + begin;
            chunks[i].to = to.get() + begin;
            chunks[i].bytes = end - begin;
            chunks[i].Send();
        }
        for (auto& chunk : chunks) chunk.Wait();
        benchmark::DoNotOptimize(to.get());
    }
    Finish(state, sizeof(typename Op::T));
}

#define ARITH_BENCH(Op)                                                                           \
    BENCHMARK_TEMPLATE(BM_Qel, Op)->Arg(8)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond); \
    BENCHMARK_TEMPLATE(BM_Copy, Op)->Arg(8)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)
#define ARITH_BENCH_OPENCV(Op)              \
    BENCHMARK_TEMPLATE(BM_OpenCV, Op)       \
        ->Arg(8)                            \
        ->Arg(1)                            \
        ->UseRealTime()                     \
        ->Unit(benchmark::kMillisecond);    \
    BENCHMARK_TEMPLATE(BM_OpenCVReused, Op) \
        ->Arg(8)                            \
        ->Arg(1)                            \
        ->UseRealTime()                     \
        ->Unit(benchmark::kMillisecond)

ARITH_BENCH(ByteAdd);
ARITH_BENCH(ShortSub);
ARITH_BENCH(RealMul);
ARITH_BENCH(ByteMax);
ARITH_BENCH(RealImIf);
#if KV_BENCH_OPENCV
ARITH_BENCH_OPENCV(ByteAdd);
ARITH_BENCH_OPENCV(ShortSub);
ARITH_BENCH_OPENCV(RealMul);
ARITH_BENCH_OPENCV(ByteMax);
ARITH_BENCH_OPENCV(RealImIf);
#endif

}  // namespace
