// Point-wise operators in steady state, as a user's loop runs them: each call makes a new result
// that is dropped before the next call, on 4096 x 4096 one-channel images, at the thread count
// given as the argument (the pool and OpenCV set alike).
//
// Cases: unsigned char add, short subtract, double multiply, unsigned char max, unsigned char
// < scalar, bool &&, QelLut unsigned char -> unsigned char and QelMinMax unsigned char.
//  - Qel/<case>: ours, alone; QelBaseline/<case>: the same on the baseline build of the hot
//    loops (on processors that take the wider build).
//  - Cv/<case>: OpenCV writing into a destination kept across calls (its best case; it saturates
//    where we wrap, at the same cost).
//  - Copy/<case>: a memory copy of the result's size, cut into as many pieces as threads, into a
//    buffer kept across calls: the memory bound (none for QelMinMax, which makes no image).
//  - Mixed: all cases one after another in one loop (each result dropped before the next call),
//    for ours, OpenCV and the copies.
//  - HeldQel/<case>, HeldCv/<case>: the same while about 500 MB of other images are held, as in a
//    program with its working images loaded: counted memory is then well past its soft limit.
// bench/steady_table.py turns the JSON output of repeated runs into the table of medians and
// ratios, e.g. for 1 thread on one core:
//   taskset -c 2 build/bin/KvBench --benchmark_filter='^Steady.*/1/'
//     --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//     --benchmark_format=json | bench/steady_table.py
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "imaging/core/convert.h"
#include "imaging/ops/arith/arith.h"
#include "imaging/ops/arith/compare.h"
#include "imaging/ops/pointwise/logical.h"
#include "imaging/ops/pointwise/lut.h"
#include "imaging/ops/stats/extrema.h"
#include "services/kernel/task.h"
#include "services/platform/cpu.h"

#if KV_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

constexpr int kSide = 4096;
constexpr std::size_t kPixels = std::size_t(kSide) * kSide;

void SetThreads(const benchmark::State& state) {
    KvTask::SetNThreads(static_cast<int>(state.range(0)));
#if KV_BENCH_OPENCV
    cv::setNumThreads(static_cast<int>(state.range(0)));
#endif
}

template <class T>
QelImage<T> RandomImage(unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<QelStoredPixel<T>> pixels(kPixels);
    for (auto& v : pixels) {
        if constexpr (std::is_same_v<T, QelBool>)
            v = gen() & 1;
        else if constexpr (std::is_integral_v<T>)
            v = static_cast<QelStoredPixel<T>>(gen());
        else
            v = std::uniform_real_distribution<double>(-100, 100)(gen);
    }
    return QelImage<T>(QelRect{0, 0, 0, 0, kSide - 1, kSide - 1, 0, 0}, 1,
                       reinterpret_cast<const T*>(pixels.data()));
}

// The operands, made once, with OpenCV headers over the same pixels.
struct Operands {
    QelImage<QelByte> b1 = RandomImage<QelByte>(1), b2 = RandomImage<QelByte>(2);
    QelImage<QelShort> s1 = RandomImage<QelShort>(3), s2 = RandomImage<QelShort>(4);
    QelImage<QelReal> d1 = RandomImage<QelReal>(5), d2 = RandomImage<QelReal>(6);
    QelImage<QelBool> m1 = RandomImage<QelBool>(7), m2 = RandomImage<QelBool>(8);
    QelImage<QelByte> lut = [] {
        QelImage<QelByte> t(QelRect{0, 0, 0, 0, 255, 0, 0, 0}, 1, QelByte{0});
        for (int x = 0; x < 256; ++x) t(x, 0, 0, 0, 0) = static_cast<QelByte>(255 - x);
        return t;
    }();
#if KV_BENCH_OPENCV
    static cv::Mat Mat(const QelGenericImage& image, int type) {
        return cv::Mat(kSide, kSide, type, image.GetData());
    }
    cv::Mat B1 = Mat(b1, CV_8U), B2 = Mat(b2, CV_8U), S1 = Mat(s1, CV_16S), S2 = Mat(s2, CV_16S),
            D1 = Mat(d1, CV_64F), D2 = Mat(d2, CV_64F), M1 = Mat(m1, CV_8U), M2 = Mat(m2, CV_8U),
            Lut = cv::Mat(1, 256, CV_8U, lut.GetData());
#endif
    static const Operands& Get() {
        static const Operands operands;
        return operands;
    }
};

// One case: ours (result dropped), OpenCV into a kept destination, and the result's size.
struct Case {
    const char* name;
    std::size_t resultBytes;
    void (*qel)(const Operands&);
#if KV_BENCH_OPENCV
    void (*cv)(const Operands&, cv::Mat&);
#endif
};

template <class Image>
void Drop(const Image& result) {
    benchmark::DoNotOptimize(result.GetData());
}

#if KV_BENCH_OPENCV
#define KV_CV(...) , [](const Operands& o, cv::Mat& d) { __VA_ARGS__; }
#else
#define KV_CV(...)
#endif

const Case kCases[] = {
    {"ByteAdd", kPixels,
     [](const Operands& o) { Drop(o.b1 + o.b2); } KV_CV(cv::add(o.B1, o.B2, d))},
    {"ShortSub", kPixels * 2,
     [](const Operands& o) { Drop(o.s1 - o.s2); } KV_CV(cv::subtract(o.S1, o.S2, d))},
    {"RealMul", kPixels * 8,
     [](const Operands& o) { Drop(o.d1 * o.d2); } KV_CV(cv::multiply(o.D1, o.D2, d))},
    {"ByteMax", kPixels,
     [](const Operands& o) { Drop(QelMax(o.b1, o.b2)); } KV_CV(cv::max(o.B1, o.B2, d))},
    {"ByteLess", kPixels,
     [](const Operands& o) {
         Drop(o.b1 < QelByte(100));
     } KV_CV(cv::compare(o.B1, 100, d, cv::CMP_LT))},
    {"BoolAnd", kPixels,
     [](const Operands& o) { Drop(o.m1 && o.m2); } KV_CV(cv::bitwise_and(o.M1, o.M2, d))},
    {"ByteLut", kPixels,
     [](const Operands& o) {
         Drop(QelLut<QelByte, QelByte>(o.b1, o.lut, 0));
     } KV_CV(cv::LUT(o.B1, o.Lut, d))},
    {"ByteMinMax", 0,
     [](const Operands& o) {
         QelByte lo = 0, hi = 0;
         QelMinMax(o.b1, lo, hi);
         benchmark::DoNotOptimize(lo);
         benchmark::DoNotOptimize(hi);
     } KV_CV(double lo = 0; double hi = 0; cv::minMaxLoc(o.B1, &lo, &hi);
             benchmark::DoNotOptimize(lo); benchmark::DoNotOptimize(hi))},
};
constexpr int kCaseCount = sizeof(kCases) / sizeof(kCases[0]);

void Finish(benchmark::State&) {
    KvTask::SetNThreads(0);
}

// Other images a program holds while it loops (about 500 MB, pages touched), made for one
// benchmark and released at its end so that the two-image cases stay as they were.
struct HeldImages {
    std::vector<QelImage<QelReal>> reals;
    std::vector<QelImage<QelShort>> shorts;
    std::vector<QelImage<QelByte>> bytes;
    HeldImages() {
        const QelRect rect{0, 0, 0, 0, kSide - 1, kSide - 1, 0, 0};
        for (int i = 0; i < 2; ++i) reals.emplace_back(rect, 1, QelReal{1});
        for (int i = 0; i < 4; ++i) shorts.emplace_back(rect, 1, QelShort{1});
        for (int i = 0; i < 6; ++i) bytes.emplace_back(rect, 1, QelByte{1});
    }
};

void SteadyQel(benchmark::State& state, int c) {
    SetThreads(state);
    const Operands& o = Operands::Get();
    kCases[c].qel(o);  // the first call takes the result's pages from the system
    for (auto _ : state) kCases[c].qel(o);
    Finish(state);
}

void HeldQel(benchmark::State& state, int c) {
    const HeldImages held;
    SteadyQel(state, c);
}

// Ours on the baseline build of the hot loops, where the processor would take the wider one.
void SteadyQelBaseline(benchmark::State& state, int c) {
    detail::CapVectorBuild(detail::VectorBuild::Baseline);
    SteadyQel(state, c);
    detail::CapVectorBuild(detail::VectorBuild::Widest);
}

void SteadyQelMixed(benchmark::State& state) {
    SetThreads(state);
    const Operands& o = Operands::Get();
    for (const Case& c : kCases) c.qel(o);
    for (auto _ : state)
        for (const Case& c : kCases) c.qel(o);
    Finish(state);
}

#if KV_BENCH_OPENCV
void SteadyCv(benchmark::State& state, int c) {
    SetThreads(state);
    const Operands& o = Operands::Get();
    cv::Mat d;
    kCases[c].cv(o, d);
    for (auto _ : state) {
        kCases[c].cv(o, d);
        benchmark::DoNotOptimize(d.data);
    }
    Finish(state);
}

void HeldCv(benchmark::State& state, int c) {
    const HeldImages held;
    SteadyCv(state, c);
}

void SteadyCvMixed(benchmark::State& state) {
    SetThreads(state);
    const Operands& o = Operands::Get();
    std::vector<cv::Mat> d(kCaseCount);
    for (int c = 0; c < kCaseCount; ++c) kCases[c].cv(o, d[c]);
    for (auto _ : state)
        for (int c = 0; c < kCaseCount; ++c) kCases[c].cv(o, d[c]);
    Finish(state);
}
#endif

// The copy bound: bytes copied in as many pieces as threads, on the pool.
class CopyPiece : public KvTask {
public:
    const char* from = nullptr;
    char* to = nullptr;
    std::size_t bytes = 0;
    void Execute() override { std::memcpy(to, from, bytes); }
};

class Copier {
public:
    Copier() : m_From(new char[kPixels * 8]), m_To(new char[kPixels * 8]) {
        std::memset(m_From.get(), 1, kPixels * 8);
        std::memset(m_To.get(), 2, kPixels * 8);
    }
    void Copy(std::size_t bytes, int n) {
        if (bytes == 0) return;
        for (int i = 0; i < n; ++i) {
            const std::size_t begin = bytes * i / n, end = bytes * (i + 1) / n;
            m_Pieces[i].from = m_From.get() + begin;
            m_Pieces[i].to = m_To.get() + begin;
            m_Pieces[i].bytes = end - begin;
            m_Pieces[i].Send();
        }
        for (int i = 0; i < n; ++i) m_Pieces[i].Wait();
        benchmark::DoNotOptimize(m_To.get());
    }

private:
    std::unique_ptr<char[]> m_From, m_To;
    CopyPiece m_Pieces[32];
};

void SteadyCopy(benchmark::State& state, int c) {
    SetThreads(state);
    Copier copier;
    copier.Copy(kCases[c].resultBytes, static_cast<int>(state.range(0)));
    for (auto _ : state) copier.Copy(kCases[c].resultBytes, static_cast<int>(state.range(0)));
    Finish(state);
}

void SteadyCopyMixed(benchmark::State& state) {
    SetThreads(state);
    Copier copier;
    for (auto _ : state)
        for (const Case& c : kCases) copier.Copy(c.resultBytes, static_cast<int>(state.range(0)));
    Finish(state);
}

void Register(benchmark::internal::Benchmark* b) {
    b->Arg(8)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}

const bool kRegistered = [] {
    for (int c = 0; c < kCaseCount; ++c) {
        const std::string name = kCases[c].name;
        Register(benchmark::RegisterBenchmark(("SteadyQel/" + name).c_str(), SteadyQel, c));
        if (detail::VectorBuildP(detail::VectorBuild::Wide))
            Register(benchmark::RegisterBenchmark(("SteadyQelBaseline/" + name).c_str(),
                                                  SteadyQelBaseline, c));
        Register(benchmark::RegisterBenchmark(("HeldQel/" + name).c_str(), HeldQel, c));
#if KV_BENCH_OPENCV
        Register(benchmark::RegisterBenchmark(("SteadyCv/" + name).c_str(), SteadyCv, c));
        Register(benchmark::RegisterBenchmark(("HeldCv/" + name).c_str(), HeldCv, c));
#endif
        if (kCases[c].resultBytes != 0)
            Register(benchmark::RegisterBenchmark(("SteadyCopy/" + name).c_str(), SteadyCopy, c));
    }
    Register(benchmark::RegisterBenchmark("SteadyQel/Mixed", SteadyQelMixed));
#if KV_BENCH_OPENCV
    Register(benchmark::RegisterBenchmark("SteadyCv/Mixed", SteadyCvMixed));
#endif
    Register(benchmark::RegisterBenchmark("SteadyCopy/Mixed", SteadyCopyMixed));
    return true;
}();

}  // namespace
