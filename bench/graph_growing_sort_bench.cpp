// The brightness passes of the graph-growing members 12, 13 and 16 sort their regions before
// every pass (one pass per merge). Side by side, on n region means already in falling order, as
// every pass after the first finds them (n = 2,000, 8,000 and 32,000): the insertion walk
// (KvSimpleList::InsertionSort, which walks the new list for every region) and the searched
// insertion order (detail::InsertionOrder, then KvSimpleList::Reorder), which give the same
// order. Then member 13 whole, on the calling thread, on a thin shape: the one-pixel-wide
// square spiral of 251 x 251 and 501 x 501 (imaging/testing/square_spiral.h) whose pixels hold
// 1 + (7x + 13y) mod 250 on a black ground, so that the curve breaks into some thousands of
// watershed regions (counter `regions`: those left after merging, the result's largest label).
//
//   KvBench --benchmark_filter='BrightnessSort|GraphGrowing13Spiral'
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/no_display.h"
#include "imaging/core/image.h"
#include "imaging/ops/reflections/graph_growing.h"
#include "imaging/ops/reflections/graph_growing_loops.h"
#include "imaging/ops/stats/extrema.h"
#include "imaging/testing/square_spiral.h"
#include "services/kernel/simple_list.h"

namespace {

bool ByMean(double r, double c) {
    return std::trunc(r - c) > 0;
}

// Means from 255 down to 0 in n steps, each a little jittered: falling, with many pairs less
// than 1 apart.
const std::vector<double>& Means(std::size_t n) {
    static std::vector<double> means;
    if (means.size() != n) {
        std::mt19937 rng(13);
        std::uniform_real_distribution<double> jitter(0.0, 0.2);
        means.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            means[i] = 255.0 * double(n - i) / double(n) + jitter(rng);
    }
    return means;
}

void BM_BrightnessSortWalk(benchmark::State& state) {
    const std::vector<double>& means = Means(std::size_t(state.range(0)));
    KvSimpleList<double> list;
    for (const double m : means) list.Append(m);
    for (auto _ : state) {
        list.InsertionSort([](double r, double c) { return ByMean(r, c); });
        benchmark::DoNotOptimize(list.Front());
    }
}

void BM_BrightnessSortSearch(benchmark::State& state) {
    const std::vector<double>& means = Means(std::size_t(state.range(0)));
    KvSimpleList<double> list;
    for (const double m : means) list.Append(m);
    std::vector<double> keys;
    for (auto _ : state) {
        keys.assign(list.begin(), list.end());
        list.Reorder(detail::InsertionOrder(keys, ByMean));
        benchmark::DoNotOptimize(list.Front());
    }
}

void BM_GraphGrowing13Spiral(benchmark::State& state) {
    kvbench::NoDisplayServer();
    const int n = static_cast<int>(state.range(0));
    std::vector<QelByte> v = qel_test::SquareSpiral<QelByte>(n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            QelByte& p = v[std::size_t(y) * n + x];
            if (p) p = QelByte(1 + (7 * x + 13 * y) % 250);
        }
    const QelImage<QelByte> image(QelRect{0, 0, 0, 0, n - 1, n - 1, 0, 0}, 1, v.data());
    QelLong regions = 0;
    for (auto _ : state) {
        const QelImage<QelLong> out = QelReflectionsGraphGrowing13(image);
        state.PauseTiming();
        regions = QelMax<QelLong>(out);
        state.ResumeTiming();
    }
    state.counters["regions"] = double(regions);
}

}  // namespace

BENCHMARK(BM_BrightnessSortWalk)
    ->Name("BrightnessSortWalk")
    ->Arg(2000)
    ->Arg(8000)
    ->Arg(32000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrightnessSortSearch)
    ->Name("BrightnessSortSearch")
    ->Arg(2000)
    ->Arg(8000)
    ->Arg(32000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphGrowing13Spiral)
    ->Name("GraphGrowing13Spiral")
    ->Arg(251)
    ->Arg(501)
    ->Unit(benchmark::kMillisecond);
