// QelThinningReal on an n x n one-pixel-wide square spiral (n = 251 and 1001), on the calling
// thread: the masks eat the curve from its inner end about one pixel a cycle, so the cycles
// number about the curve's length (30,260 at 251). Counter `cycles`: the cycles that removed
// something, one "modificado" line each (muted here).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/silence.h"
#include "imaging/core/image.h"
#include "imaging/ops/distance/pruning.h"
#include "imaging/testing/square_spiral.h"

namespace {

void QelThinningRealSpiral(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> spiral = qel_test::SquareSpiral<double>(n);
    const QelImage<QelReal> in(QelRect{0, 0, 0, 0, n - 1, n - 1, 0, 0}, 1, spiral.data());
    // The lines of one untimed call, counted.
    std::ostringstream lines;
    std::streambuf* const saved = std::cout.rdbuf(lines.rdbuf());
    benchmark::DoNotOptimize(QelThinningReal(in));
    std::cout.rdbuf(saved);
    const std::string text = lines.str();
    state.counters["cycles"] = double(std::count(text.begin(), text.end(), '\n'));
    kvbench::Silence quiet;
    for (auto _ : state) benchmark::DoNotOptimize(QelThinningReal(in));
}

}  // namespace

BENCHMARK(QelThinningRealSpiral)
    ->Name("QelThinningRealSpiral")
    ->Arg(251)
    ->Arg(1001)
    ->Unit(benchmark::kMillisecond);
