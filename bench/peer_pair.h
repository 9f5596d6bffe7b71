// Registering one of our benchmarks beside its OpenCV peer, at one and eight threads.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

// The peer's function where OpenCV is built in, else nothing.
#if KV_BENCH_OPENCV
#define KV_PEER(f) f
#else
#define KV_PEER(f) nullptr
#endif

namespace kvbench {

using Bench = void (*)(benchmark::State&);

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

}  // namespace kvbench
