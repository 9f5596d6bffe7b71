// Spots of a partition by merge tree on a 1024 x 1024 random partition (each pixel the label of
// its nearest seed, the seeds jittered on a grid: 1024, 4096 or 16384 regions, the argument),
// grey by region and gradient by pixel at random: QelWSHBrightSpots and QelWSHGradientSpots on
// the calling thread, their printing muted.
//
// Beside each runs the same operation with the full walks of its definition (`Walk`): the
// bright spots walking every region of a joining tree, the gradient spots scanning every edge
// of every region at each merge; results and printed lines agree (the tests hold them against
// each other).
//
//   KvBench --benchmark_filter='MergeSpots'
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench/silence.h"
#include "imaging/core/image.h"
#include "imaging/ops/watershed/merge_spots.h"

namespace {

constexpr int Side = 1024;
constexpr QelRect Square{0, 0, 0, 0, Side - 1, Side - 1, 0, 0};

struct Partition {
    QelImage<QelLong> labels;
    QelImage<QelByte> grey;
    QelImage<QelLong> longGradient;
    QelImage<QelReal> gradient;
    QelImage<QelBool> markers;
};

// Seeds one per cell of a grid of cells x cells; a pixel's nearest seed lies in the 5 x 5 cells
// around its own.
Partition MakePartition(int cells) {
    const int size = Side / cells;
    std::mt19937 random(17);
    std::vector<int> sx(static_cast<std::size_t>(cells) * cells),
        sy(static_cast<std::size_t>(cells) * cells);
    for (int c = 0; c < cells * cells; ++c) {
        sx[static_cast<std::size_t>(c)] = (c % cells) * size + static_cast<int>(random() % size);
        sy[static_cast<std::size_t>(c)] = (c / cells) * size + static_cast<int>(random() % size);
    }
    std::vector<int> regionGrey(static_cast<std::size_t>(cells) * cells + 1);
    for (int& g : regionGrey) g = static_cast<int>(random() % 256);
    const std::size_t plane = std::size_t{Side} * Side;
    std::vector<QelLong> l(plane), lg(plane);
    std::vector<QelByte> g(plane);
    std::vector<QelReal> rg(plane);
    std::vector<std::uint8_t> m(plane);
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x) {
            const int cx = x / size, cy = y / size;
            long best = -1;
            int label = 0;
            for (int j = cy - 2; j <= cy + 2; ++j)
                for (int i = cx - 2; i <= cx + 2; ++i) {
                    if (i < 0 || j < 0 || i >= cells || j >= cells) continue;
                    const int c = j * cells + i;
                    const long dx = x - sx[static_cast<std::size_t>(c)],
                               dy = y - sy[static_cast<std::size_t>(c)];
                    const long d = dx * dx + dy * dy;
                    if (best < 0 || d < best) {
                        best = d;
                        label = c + 1;
                    }
                }
            const std::size_t k = static_cast<std::size_t>(y) * Side + x;
            l[k] = label;
            g[k] = static_cast<QelByte>(regionGrey[static_cast<std::size_t>(label)]);
            lg[k] = static_cast<QelLong>(random() % 100);
            rg[k] = static_cast<double>(lg[k]);
            m[k] = label % 7 == 1 ? 1 : 0;
        }
    return {QelImage<QelLong>(Square, 1, l.data()), QelImage<QelByte>(Square, 1, g.data()),
            QelImage<QelLong>(Square, 1, lg.data()), QelImage<QelReal>(Square, 1, rg.data()),
            QelImage<QelBool>(Square, 1, reinterpret_cast<const QelBool*>(m.data()))};
}

const Partition& PartitionOf(int regions) {
    static Partition p1 = MakePartition(32), p4 = MakePartition(64), p16 = MakePartition(128);
    return regions == 1024 ? p1 : regions == 4096 ? p4 : p16;
}

template <bool Walk>
void BM_MergeSpotsBright(benchmark::State& state) {
    const Partition& p = PartitionOf(static_cast<int>(state.range(0)));
    kvbench::Silence quiet;
    for (auto _ : state) {
        QelImage<QelLong> out = detail::BrightSpots(p.labels, p.grey, p.longGradient, 3.0, Walk);
        benchmark::DoNotOptimize(out);
    }
}

template <bool Walk>
void BM_MergeSpotsGradient(benchmark::State& state) {
    const Partition& p = PartitionOf(static_cast<int>(state.range(0)));
    kvbench::Silence quiet;
    for (auto _ : state) {
        QelImage<QelLong> out = detail::GradientSpots(p.labels, p.gradient, p.markers, Walk);
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(BM_MergeSpotsBright<false>)
    ->Name("MergeSpotsBright")
    ->Arg(1024)
    ->Arg(4096)
    ->Arg(16384)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeSpotsBright<true>)
    ->Name("MergeSpotsBrightWalk")
    ->Arg(1024)
    ->Arg(4096)
    ->Arg(16384)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeSpotsGradient<false>)
    ->Name("MergeSpotsGradient")
    ->Arg(1024)
    ->Arg(4096)
    ->Arg(16384)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeSpotsGradient<true>)
    ->Name("MergeSpotsGradientWalk")
    ->Arg(1024)
    ->Arg(4096)
    ->Unit(benchmark::kMillisecond);

}  // namespace
