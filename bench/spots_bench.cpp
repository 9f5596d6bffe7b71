// Spot trees on the 2048 x 2048 `Landscape` of smooth_pictures.h under QelCon8:
// QelBrightSpots<unsigned char> and <double> (the gradient: the absolute difference to the
// right-hand neighbour, as doubles) and QelBrightSpotsLevelSets<short>, with the pool at the
// benchmark's argument (1 or 8 threads; the floods run on the calling thread, only the seeds'
// extremes use the pool). The "Labels" window goes to an in-process server that only records
// it (the colour conversion is timed, no window is drawn).
//
// No library builds these trees. Beside them runs a plain reference written here (`Ref`): the
// same seeds (QelRegionLabel of QelLocalMax, numbered by QelMax), then a best-first flood
// through a std::priority_queue on (value, push number) over a label plane padded by one pixel,
// labelling each pixel once from its first labelled neighbour in the same neighbour order.
// `Seeds` times the seed step alone (its share of both); `DeepRow` the one-row image of peaks
// falling and valleys rising, whose tree is a chain half a million nodes deep (QelBrightSpots:
// the level-set forms would show a million-pixel row, which no window takes).
//
// The trees with scores of their own: QelOtsuBrightSpots<unsigned char> and <double>,
// QelMaxGradOpeningArea<unsigned char, double> (the same gradient, areas 1 to the whole image,
// threshold 5) and QelBrightSpotsContrast (threshold 1000; its "QelBrightSpotsContrast" window
// goes to the recording server too). `Tree/...` times the tree builders alone (seeds and flood),
// so that the rest of each operation is its scoring and painting.
//
//   KvBench --benchmark_filter='Spots|LevelSets|Seeds|DeepRow|Otsu|Opening|Contrast|Tree'
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <queue>
#include <sstream>
#include <tuple>
#include <vector>

#include "bench/smooth_pictures.h"
#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/arith/additive.h"
#include "imaging/ops/morphology/box.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/ops/spots/contrast_tree.h"
#include "imaging/ops/spots/level_sets.h"
#include "imaging/ops/spots/mean_gradient_spots.h"
#include "imaging/ops/spots/opening_tree.h"
#include "imaging/ops/spots/otsu_spots.h"
#include "imaging/ops/stats/extrema.h"
#include "imaging/ops/stats/local_extrema.h"
#include "imaging/testing/recording_display_server.h"
#include "services/kernel/task.h"

namespace {

constexpr int Side = 2048;
constexpr std::size_t Plane = std::size_t{Side} * Side;
constexpr QelRect Square{0, 0, 0, 0, Side - 1, Side - 1, 0, 0};

template <class T>
const QelImage<T>& Picture() {
    static const QelImage<T> image = [] {
        const auto& bytes = kvbench::Landscape(Side);
        std::vector<T> v(bytes.begin(), bytes.end());
        return QelImage<T>(Square, 1, v.data());
    }();
    return image;
}

const QelImage<QelReal>& Gradient() {
    static const QelImage<QelReal> image = [] {
        const auto& v = kvbench::Landscape(Side);
        std::vector<double> g(Plane);
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x) {
                const std::size_t p = std::size_t(y) * Side + x;
                g[p] = x + 1 < Side ? std::fabs(double(v[p + 1]) - double(v[p])) : 0.0;
            }
        return QelImage<QelReal>(Square, 1, g.data());
    }();
    return image;
}

template <class T>
QelImage<QelLong> Seeds(const QelImage<T>& image) {
    QelImage<QelLong> seeds = QelRegionLabel(QelLocalMax<T>(image, QelCon8), QelCon8);
    benchmark::DoNotOptimize(QelMax<QelLong>(seeds));
    return seeds;
}

// The reference: seeds, then one best-first flood labelling every pixel once.
template <class T>
std::vector<QelLong> ReferenceFlood(const QelImage<T>& image) {
    const QelImage<QelLong> seeds = Seeds(image);
    constexpr int W = Side + 2;
    std::vector<QelLong> label(std::size_t(W) * W, -2);
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x) label[std::size_t(y + 1) * W + x + 1] = seeds(x, y, 0, 0, 0);
    const T* v = &image(0, 0, 0, 0, 0);
    const auto key = [v](std::size_t p) { return v[(p / W - 1) * Side + (p % W - 1)]; };
    // QelCon8's neighbour order: the row above, the two sides, the row below.
    const std::ptrdiff_t off[8] = {-W - 1, -W, -W + 1, -1, 1, W - 1, W, W + 1};
    using Item = std::tuple<T, std::int64_t, std::uint32_t>;
    std::priority_queue<Item> queue;
    std::int64_t order = 0;
    for (std::size_t p = 0; p < label.size(); ++p) {
        if (label[p] != 0) continue;
        for (const std::ptrdiff_t d : off)
            if (label[p + d] > 0) {
                label[p] = -1;
                queue.emplace(key(p), --order, std::uint32_t(p));
                break;
            }
    }
    while (!queue.empty()) {
        const std::uint32_t p = std::get<2>(queue.top());
        queue.pop();
        for (const std::ptrdiff_t d : off) {
            const std::size_t q = p + d;
            const QelLong l = label[q];
            if (l == 0) {
                label[q] = -1;
                queue.emplace(key(q), --order, std::uint32_t(q));
            } else if (l > 0 && label[p] < 0) {
                label[p] = l;
            }
        }
    }
    return label;
}

template <class Body>
void WithThreads(benchmark::State& state, Body body) {
    KvTask::SetNThreads(static_cast<int>(state.range(0)));
    for (auto _ : state) body();
    state.SetItemsProcessed(state.iterations() * std::int64_t(Plane));
    KvTask::SetNThreads(0);
}

template <class T>
void BM_BrightSpots(benchmark::State& state) {
    WithThreads(state, [] {
        benchmark::DoNotOptimize(QelBrightSpots<T>(Picture<T>(), Gradient(), 5, QelCon8));
    });
}
template <class T>
void BM_LevelSets(benchmark::State& state) {
    qel_test::RecordingServer server;
    KvConnectIOWinServer(&server);
    WithThreads(state, [&] {
        server.opened.clear();
        QelImage<QelLong> labels;
        std::ostringstream quiet;
        std::streambuf* out = std::cout.rdbuf(quiet.rdbuf());
        std::unique_ptr<CRegionLS<T>> root(
            QelBrightSpotsLevelSets<T>(Picture<T>(), labels, QelCon8));
        std::cout.rdbuf(out);
        benchmark::DoNotOptimize(root.get());
    });
    KvConnectIOWinServer(nullptr);
}
// Runs body with the standard output silenced and windows going to a recording server.
template <class Body>
void Quietly(benchmark::State& state, Body body) {
    qel_test::RecordingServer server;
    KvConnectIOWinServer(&server);
    std::ostringstream quiet;
    std::streambuf* out = std::cout.rdbuf(quiet.rdbuf());
    WithThreads(state, [&] {
        server.opened.clear();
        quiet.str("");
        body();
    });
    std::cout.rdbuf(out);
    KvConnectIOWinServer(nullptr);
}
template <class T>
void BM_OtsuSpots(benchmark::State& state) {
    Quietly(state,
            [] { benchmark::DoNotOptimize(QelOtsuBrightSpots<T>(Picture<T>(), 1000, QelCon8)); });
}
void BM_OpeningArea(benchmark::State& state) {
    WithThreads(state, [] {
        benchmark::DoNotOptimize(QelMaxGradOpeningArea<QelByte, QelReal>(
            Picture<QelByte>(), Gradient(), 1, int(Plane), 5, QelCon8));
    });
}
void BM_OpeningTree(benchmark::State& state) {
    WithThreads(state, [] {
        QelImage<QelLong> labels;
        delete QelBrightSpotsMGOA<QelByte, QelReal>(Picture<QelByte>(), Gradient(), labels,
                                                    QelCon8);
    });
}
void BM_Contrast(benchmark::State& state) {
    Quietly(state, [] {
        benchmark::DoNotOptimize(
            QelBrightSpotsContrast<QelByte>(Picture<QelByte>(), 1000, QelCon8));
    });
}
void BM_ContrastTree(benchmark::State& state) {
    static const QelImage<QelByte> contrast =
        QelDilateEx<QelByte>(Picture<QelByte>(), QelRect{-1, -1, 0, 0, 1, 1, 0, 0}) -
        Picture<QelByte>();
    Quietly(state, [] {
        QelImage<QelLong> labels;
        delete QelBrightSpotsGen<QelByte, QelByte>(Picture<QelByte>(), contrast, labels, QelCon8);
    });
}
template <class T>
void BM_RefFlood(benchmark::State& state) {
    WithThreads(state, [] { benchmark::DoNotOptimize(ReferenceFlood<T>(Picture<T>())); });
}
template <class T>
void BM_Seeds(benchmark::State& state) {
    WithThreads(state, [] { benchmark::DoNotOptimize(Seeds<T>(Picture<T>())); });
}

const QelImage<QelLong>& DeepRow() {
    static const QelImage<QelLong> image = [] {
        const int n = 1000000;
        std::vector<QelLong> v(n);
        for (int x = 0; x < n; ++x) v[x] = x % 2 == 0 ? 2000000 - x : x;
        return QelImage<QelLong>(QelRect{0, 0, 0, 0, n - 1, 0, 0, 0}, 1, v.data());
    }();
    return image;
}
void BM_DeepRowBrightSpots(benchmark::State& state) {
    const QelImage<QelReal> gradient(DeepRow().GetRoD(), 1, 1.0);
    WithThreads(state, [&] {
        benchmark::DoNotOptimize(QelBrightSpots<QelLong>(DeepRow(), gradient, 0.5, QelCon8));
    });
}
#define SPOTS_BENCH(fn, name) \
    BENCHMARK(fn)->Name(name)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond)

SPOTS_BENCH(BM_BrightSpots<QelByte>, "QelBrightSpots/byte");
SPOTS_BENCH(BM_RefFlood<QelByte>, "RefSpotsFlood/byte");
SPOTS_BENCH(BM_BrightSpots<QelReal>, "QelBrightSpots/double");
SPOTS_BENCH(BM_RefFlood<QelReal>, "RefSpotsFlood/double");
SPOTS_BENCH(BM_LevelSets<QelShort>, "QelBrightSpotsLevelSets/short");
SPOTS_BENCH(BM_RefFlood<QelShort>, "RefSpotsFlood/short");
SPOTS_BENCH(BM_Seeds<QelByte>, "Seeds/byte");
SPOTS_BENCH(BM_Seeds<QelReal>, "Seeds/double");
SPOTS_BENCH(BM_Seeds<QelShort>, "Seeds/short");
SPOTS_BENCH(BM_DeepRowBrightSpots, "DeepRow/QelBrightSpots/long");
SPOTS_BENCH(BM_OtsuSpots<QelByte>, "QelOtsuBrightSpots/byte");
SPOTS_BENCH(BM_OtsuSpots<QelReal>, "QelOtsuBrightSpots/double");
SPOTS_BENCH(BM_OpeningArea, "QelMaxGradOpeningArea/byte,double");
SPOTS_BENCH(BM_OpeningTree, "Tree/QelBrightSpotsMGOA/byte,double");
SPOTS_BENCH(BM_Contrast, "QelBrightSpotsContrast/byte");
SPOTS_BENCH(BM_ContrastTree, "Tree/QelBrightSpotsGen/byte");

}  // namespace
