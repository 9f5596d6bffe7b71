// Hierarchical watersheds on a 1024 x 1024 smooth random relief (bytes, the watershed
// benchmarks' picture) under QelCon4, seeded on a square grid whose spacing is the benchmark's
// argument (16: 4096 regions, 8: 16384): QelHierarchicalWshDiff and QelHierarchicalWshDiff2
// (threshold 128) beside the watershed with lines that they run first (QelWsh<unsigned char>),
// which measures what the region graph, the merge loop and the tree walks add. Their progress
// printing is muted. Everything runs on the calling thread but the relief's extremes.
//
//   KvBench --benchmark_filter='HierarchicalWsh|WshAlone'
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/silence.h"
#include "bench/smooth_pictures.h"
#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/watershed/hierarchical_wsh.h"
#include "imaging/ops/watershed/wsh.h"

namespace {

constexpr int Side = 1024;
constexpr QelRect Square{0, 0, 0, 0, Side - 1, Side - 1, 0, 0};

const QelImage<QelByte>& Relief() {
    static const QelImage<QelByte> image = [] {
        const std::vector<double> relief = kvbench::SmoothRelief(Side, 21);
        const std::vector<QelByte> bytes(relief.begin(), relief.end());
        return QelImage<QelByte>(Square, 1, bytes.data());
    }();
    return image;
}

// One seed pixel per cell of the grid, labels 1.. in raster order.
QelImage<QelLong> GridMarkers(int spacing) {
    std::vector<QelLong> labels(std::size_t{Side} * Side, 0);
    QelLong next = 0;
    for (int y = spacing / 2; y < Side; y += spacing)
        for (int x = spacing / 2; x < Side; x += spacing)
            labels[std::size_t(y) * Side + x] = ++next;
    return QelImage<QelLong>(Square, 1, labels.data());
}

void BM_WshAlone(benchmark::State& state) {
    const QelImage<QelLong> markers = GridMarkers(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(QelWsh<QelByte>(Relief(), markers, QelCon4));
}

void BM_HierarchicalWshDiff(benchmark::State& state) {
    const QelImage<QelLong> markers = GridMarkers(static_cast<int>(state.range(0)));
    kvbench::Silence quiet;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            QelHierarchicalWshDiff<QelByte, QelByte>(Relief(), Relief(), markers, QelCon4));
}

void BM_HierarchicalWshDiff2(benchmark::State& state) {
    const QelImage<QelLong> markers = GridMarkers(static_cast<int>(state.range(0)));
    kvbench::Silence quiet;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            QelHierarchicalWshDiff2<QelByte, QelByte>(Relief(), Relief(), markers, 128.0, QelCon4));
}

}  // namespace

BENCHMARK(BM_WshAlone)->Unit(benchmark::kMillisecond)->Arg(16)->Arg(8);
BENCHMARK(BM_HierarchicalWshDiff)->Unit(benchmark::kMillisecond)->Arg(16)->Arg(8);
BENCHMARK(BM_HierarchicalWshDiff2)->Unit(benchmark::kMillisecond)->Arg(16)->Arg(8);
