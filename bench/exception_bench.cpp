// Building an exception message: the fixed cost of every reported failure.
#include <benchmark/benchmark.h>

#include "services/kernel/exception.h"

static void BM_ExceptionFormat(benchmark::State& state) {
    for (auto _ : state) {
        KvException e("OutOfMemory (%d)", 12345);
        benchmark::DoNotOptimize(e.what());
    }
}
BENCHMARK(BM_ExceptionFormat);
