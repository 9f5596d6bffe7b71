// Shortest-path contour closing on 1024 x 1024: 256 square regions of 64 x 64 whose borders
// (a band of 6 pixels between neighbours) are unlabelled, over smooth byte costs. For scale,
// cv::watershed on the same markers and the costs as a grey colour image (a different rule:
// marker flooding in grey order; its markers are copied before each call, since it writes
// them). Both on the calling thread.
//
// The pooled node heap beside std::priority_queue of the same 40-byte nodes, least key first,
// 4096 nodes queued: 2^20 times a pop and a push, the pushed key a little above the popped one
// as in a flood (argument 0) or anywhere (argument 1).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <queue>
#include <random>
#include <vector>

#include "bench/smooth_pictures.h"
#include "imaging/core/image.h"
#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/watershed/pooled_heap.h"
#include "imaging/ops/watershed/short_path_contour.h"

#if KV_BENCH_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int Side = 1024;
constexpr int Cell = 64;
constexpr int Band = 6;

const std::vector<QelLong>& Markers() {
    static const std::vector<QelLong> labels = [] {
        std::vector<QelLong> v(std::size_t{Side} * Side);
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x) {
                const bool border = x % Cell < Band / 2 || x % Cell >= Cell - Band / 2 ||
                                    y % Cell < Band / 2 || y % Cell >= Cell - Band / 2;
                v[std::size_t(y) * Side + x] =
                    border ? 0 : 1 + (y / Cell) * (Side / Cell) + x / Cell;
            }
        return v;
    }();
    return labels;
}

void QelShortPathContourBench(benchmark::State& state) {
    const QelRect box{0, 0, 0, 0, Side - 1, Side - 1, 0, 0};
    const QelImage<QelLong> labels(box, 1, Markers().data());
    const QelImage<QelByte> costs(box, 1, kvbench::SmoothPicture<QelByte>(Side).data());
    std::int64_t contour = 0;
    for (auto _ : state) {
        const QelImage<QelLong> result = QelShortPathContour(labels, costs);
        benchmark::DoNotOptimize(result.GetData());
        state.PauseTiming();
        contour = 0;
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x) contour += result(x, y, 0, 0, 0) == -1;
        state.ResumeTiming();
    }
    state.counters["contour"] = static_cast<double>(contour);
}
BENCHMARK(QelShortPathContourBench)->Name("QelShortPathContour")->Unit(benchmark::kMillisecond);

#if KV_BENCH_OPENCV
void CvWatershedBench(benchmark::State& state) {
    const cv::Mat grey(Side, Side, CV_8UC1,
                       const_cast<QelByte*>(kvbench::SmoothPicture<QelByte>(Side).data()));
    cv::Mat colour;
    cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
    const cv::Mat markers(Side, Side, CV_32SC1, const_cast<QelLong*>(Markers().data()));
    cv::Mat work;
    for (auto _ : state) {
        markers.copyTo(work);
        cv::watershed(colour, work);
        benchmark::DoNotOptimize(work.data);
    }
}
BENCHMARK(CvWatershedBench)->Name("CvWatershedScale")->Unit(benchmark::kMillisecond);
#endif

constexpr int Operations = 1 << 20;
constexpr int Queued = 4096;

// Keys of the pushes: in a flood each pushed key lies a little above the one just popped
// (argument 0: the popped key plus 0..64); argument 1: anywhere in 0..1e6.
std::vector<double> Keys() {
    std::mt19937 gen(3);
    std::vector<double> keys(Queued + Operations);
    for (double& k : keys) k = std::uniform_real_distribution<double>(0, 64)(gen);
    return keys;
}

double PushedKey(bool random, double popped, double key) {
    return random ? key * 15625.0 : popped + key;
}

void QelPooledHeapBench(benchmark::State& state) {
    const bool random = state.range(0) != 0;
    const std::vector<double> keys = Keys();
    for (auto _ : state) {
        QelPooledHeap<QelCostNode> heap;
        heap.Init({-1e308, nullptr, nullptr, nullptr, nullptr});
        QelWorkGuard guard(heap);
        for (int i = 0; i < Queued; ++i)
            heap.Push({PushedKey(random, 0, keys[i]), nullptr, nullptr, nullptr, nullptr});
        double popped = 0;
        for (int i = Queued; i < Queued + Operations; ++i) {
            QelCostNode* n = heap.Pop();
            popped = n->key;
            heap.FreeNode(n);
            heap.Push({PushedKey(random, popped, keys[i]), nullptr, nullptr, nullptr, nullptr});
        }
        benchmark::DoNotOptimize(popped);
    }
    state.SetItemsProcessed(state.iterations() * Operations);
}

struct Later {
    bool operator()(const QelCostNode& a, const QelCostNode& b) const { return a.key > b.key; }
};

void StdPriorityQueueBench(benchmark::State& state) {
    const bool random = state.range(0) != 0;
    const std::vector<double> keys = Keys();
    for (auto _ : state) {
        std::priority_queue<QelCostNode, std::vector<QelCostNode>, Later> heap;
        for (int i = 0; i < Queued; ++i)
            heap.push({PushedKey(random, 0, keys[i]), nullptr, nullptr, nullptr, nullptr});
        double popped = 0;
        for (int i = Queued; i < Queued + Operations; ++i) {
            popped = heap.top().key;
            heap.pop();
            heap.push({PushedKey(random, popped, keys[i]), nullptr, nullptr, nullptr, nullptr});
        }
        benchmark::DoNotOptimize(popped);
    }
    state.SetItemsProcessed(state.iterations() * Operations);
}
BENCHMARK(QelPooledHeapBench)->Name("QelPooledHeap")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(StdPriorityQueueBench)
    ->Name("StdPriorityQueue")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
