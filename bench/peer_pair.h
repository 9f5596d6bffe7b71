// Registering one of our benchmarks beside its OpenCV peer (or a plain reference), at one and
// eight threads, and running both libraries at the benchmark's thread count.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "services/kernel/task.h"

#if KV_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

// The peer's function where OpenCV is built in, else nothing.
#if KV_BENCH_OPENCV
#define KV_PEER(f) f
#else
#define KV_PEER(f) nullptr
#endif

namespace kvbench {

using Bench = void (*)(benchmark::State&);

// Our pool and OpenCV's at the benchmark's second argument while it lives; ours back to its
// default and OpenCV's to what it was afterwards.
class Threads {
public:
    explicit Threads(const benchmark::State& state) {
        KvTask::SetNThreads(static_cast<int>(state.range(1)));
#if KV_BENCH_OPENCV
        m_Cv = cv::getNumThreads();
        cv::setNumThreads(static_cast<int>(state.range(1)));
#endif
    }
    ~Threads() {
        KvTask::SetNThreads(0);
#if KV_BENCH_OPENCV
        cv::setNumThreads(m_Cv);
#endif
    }

private:
    int m_Cv = 0;
};

// One benchmark for every first argument and 1 and 8 threads, in real time.
inline void Register(const std::string& name, Bench f, const std::vector<int>& args) {
    for (const int a : args)
        for (const int threads : {1, 8})
            benchmark::RegisterBenchmark(name.c_str(), f)
                ->Args({a, threads})
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
}

// "Qel<name>" then "Cv<name>", for every first argument and 1 and 8 threads, in real time.
inline void Pair(const std::string& name, Bench ours, [[maybe_unused]] Bench peer,
                 const std::vector<int>& args) {
    for (const int a : args)
        for (const int threads : {1, 8}) {
            benchmark::RegisterBenchmark(("Qel" + name).c_str(), ours)
                ->Args({a, threads})
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
#if KV_BENCH_OPENCV
            benchmark::RegisterBenchmark(("Cv" + name).c_str(), peer)
                ->Args({a, threads})
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
#endif
        }
}

// "Qel<name>" at one and eight threads beside "Ref<name>", a plain reference, at one thread,
// in real time.
inline void Beside(const std::string& name, Bench ours, Bench reference, int arg) {
    for (const int threads : {1, 8})
        benchmark::RegisterBenchmark(("Qel" + name).c_str(), ours)
            ->Args({arg, threads})
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Ref" + name).c_str(), reference)
        ->Args({arg, 1})
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace kvbench
