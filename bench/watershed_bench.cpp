// Marker-controlled watersheds on a 4096 x 4096 smooth random relief (noise blurred twice by a
// 41 x 41 box, stretched to bytes) under QelCon4, its regional minima labelled one by one as the
// markers: QelWshRegions<T> and QelWsh<T> for unsigned char, short, long and double (the same
// relief in each type), the pool at the benchmark's argument (1 or 8 threads; the flood runs on
// the calling thread, only the extremes of the byte and short images use the pool).
//
// Beside each runs a plain flood written here (`Ref`): a std::priority_queue on (key, push
// number) over a label plane padded by one pixel, with the members' marks and rules, checked
// once to give our labels. cv::watershed on the relief as 8UC3 with the same markers runs for
// scale (it floods by colour differences, another algorithm); its marker copy is untimed.
//
//   KvBench --benchmark_filter='Wsh|CvWatershed'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <queue>
#include <random>
#include <tuple>
#include <vector>

#include "bench/smooth_pictures.h"
#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/watershed/wsh.h"
#include "services/kernel/task.h"

#if KV_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int Side = 4096;
constexpr std::size_t Plane = std::size_t{Side} * Side;
constexpr QelRect Square{0, 0, 0, 0, Side - 1, Side - 1, 0, 0};

const std::vector<QelByte>& Relief() {
    static const std::vector<QelByte> pixels = [] {
        const std::vector<double> relief = kvbench::SmoothRelief(Side, 21);
        return std::vector<QelByte>(relief.begin(), relief.end());
    }();
    return pixels;
}

constexpr int Dx[4] = {0, -1, 1, 0}, Dy[4] = {-1, 0, 0, 1};  // QelCon4 in raster order

// The regional minima under 4-neighbours, each plateau its own label from 1 in raster order.
const std::vector<QelLong>& Markers() {
    static const std::vector<QelLong> labels = [] {
        const std::vector<QelByte>& v = Relief();
        std::vector<QelLong> out(Plane, 0);
        std::vector<std::uint8_t> seen(Plane, 0);
        std::vector<std::uint32_t> plateau;
        QelLong next = 0;
        for (std::size_t start = 0; start < Plane; ++start) {
            if (seen[start]) continue;
            bool minimum = true;
            plateau.assign(1, std::uint32_t(start));
            seen[start] = 1;
            for (std::size_t k = 0; k < plateau.size(); ++k) {
                const int x = int(plateau[k] % Side), y = int(plateau[k] / Side);
                for (int d = 0; d < 4; ++d) {
                    const int qx = x + Dx[d], qy = y + Dy[d];
                    if (qx < 0 || qy < 0 || qx >= Side || qy >= Side) continue;
                    const std::uint32_t q = std::uint32_t(qy) * Side + qx;
                    if (v[q] < v[start]) minimum = false;
                    if (v[q] == v[start] && !seen[q]) seen[q] = 1, plateau.push_back(q);
                }
            }
            if (minimum) {
                ++next;
                for (std::uint32_t p : plateau) out[p] = next;
            }
        }
        return out;
    }();
    return labels;
}

QelLong MarkerCount() {
    static const QelLong count = *std::max_element(Markers().begin(), Markers().end());
    return count;
}

template <class T>
const QelImage<T>& ReliefImage() {
    static const QelImage<T> image = [] {
        std::vector<T> v(Relief().begin(), Relief().end());
        return QelImage<T>(Square, 1, v.data());
    }();
    return image;
}
const QelImage<QelLong>& MarkerImage() {
    static const QelImage<QelLong> image(Square, 1, Markers().data());
    return image;
}

// The plain flood: labels on a plane padded by one pixel of -2, neighbours by index offsets, a
// binary heap on (key, push number). Lines: `QelWsh`; wide: the pixel-kept labels of
// `QelWshRegions` for long and double.
template <class T>
std::vector<QelLong> ReferenceFlood(bool lines, bool wide) {
    constexpr int W = Side + 2;
    std::vector<QelLong> label(std::size_t(W) * W, -2);
    std::vector<T> key(std::size_t(W) * W, 0);
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x) {
            label[std::size_t(y + 1) * W + x + 1] = Markers()[std::size_t(y) * Side + x];
            key[std::size_t(y + 1) * W + x + 1] = T(Relief()[std::size_t(y) * Side + x]);
        }
    const std::ptrdiff_t off[4] = {-W, -1, 1, W};
    using Item = std::tuple<T, std::uint64_t, std::uint32_t, QelLong>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    std::uint64_t order = 1;
    for (std::size_t p = 0; p < label.size(); ++p) {
        const QelLong l = label[p];
        if (l <= 0) continue;
        for (const std::ptrdiff_t d : off) {
            const std::size_t q = p + d;
            if (wide) {
                if (label[q] == 0) {
                    queue.emplace(key[p], ++order, std::uint32_t(p), l);
                    label[p] = ~l;
                    break;
                }
            } else if (label[q] == 0 || (lines && label[q] > 0 && label[q] != l)) {
                label[q] = -2;
                queue.emplace(key[q], ++order, std::uint32_t(q), l);
            }
        }
    }
    while (!queue.empty()) {
        const auto [k, o, p, entryLabel] = queue.top();
        queue.pop();
        const QelLong l = wide ? ~label[p] : entryLabel;
        label[p] = l;
        for (const std::ptrdiff_t d : off) {
            const std::size_t q = p + d;
            if (label[q] == 0) {
                label[q] = wide ? ~l : -2;
                queue.emplace(key[q], ++order, std::uint32_t(q), l);
            } else if (lines && label[q] > 0 && label[q] != l) {
                label[p] = -1;
                break;
            }
        }
    }
    return label;
}

template <class T>
QelImage<QelLong> Ours(bool lines) {
    return lines ? QelWsh<T>(ReliefImage<T>(), MarkerImage(), QelCon4)
                 : QelWshRegions<T>(ReliefImage<T>(), MarkerImage(), QelCon4);
}

// Ours against the reference once, before timing: a difference ends the program.
template <class T>
void Check(bool lines) {
    const QelImage<QelLong> ours = Ours<T>(lines);
    const std::vector<QelLong> reference = ReferenceFlood<T>(lines, !lines && sizeof(T) > 2);
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x)
            if (ours(x, y, 0, 0, 0) != reference[std::size_t(y + 1) * (Side + 2) + x + 1])
                std::abort();
}

template <class Body>
void WithThreads(benchmark::State& state, Body body) {
    KvTask::SetNThreads(static_cast<int>(state.range(0)));
    for (auto _ : state) body();
    state.SetItemsProcessed(state.iterations() * std::int64_t(Plane));
    state.counters["markers"] = double(MarkerCount());
    KvTask::SetNThreads(0);
}

template <class T, bool Lines>
void BM_QelWsh(benchmark::State& state) {
    static const bool checked = (Check<T>(Lines), true);
    benchmark::DoNotOptimize(checked);
    WithThreads(state, [] { benchmark::DoNotOptimize(Ours<T>(Lines)); });
}
template <class T, bool Lines>
void BM_RefWsh(benchmark::State& state) {
    WithThreads(
        state, [] { benchmark::DoNotOptimize(ReferenceFlood<T>(Lines, !Lines && sizeof(T) > 2)); });
}

#define WSH_BENCH(T, name)               \
    BENCHMARK(BM_QelWsh<T, false>)       \
        ->Name("QelWshRegions/" name)    \
        ->Arg(1)                         \
        ->Arg(8)                         \
        ->UseRealTime()                  \
        ->Unit(benchmark::kMillisecond); \
    BENCHMARK(BM_RefWsh<T, false>)       \
        ->Name("RefWshRegions/" name)    \
        ->Arg(1)                         \
        ->Arg(8)                         \
        ->UseRealTime()                  \
        ->Unit(benchmark::kMillisecond); \
    BENCHMARK(BM_QelWsh<T, true>)        \
        ->Name("QelWsh/" name)           \
        ->Arg(1)                         \
        ->Arg(8)                         \
        ->UseRealTime()                  \
        ->Unit(benchmark::kMillisecond); \
    BENCHMARK(BM_RefWsh<T, true>)        \
        ->Name("RefWsh/" name)           \
        ->Arg(1)                         \
        ->Arg(8)                         \
        ->UseRealTime()                  \
        ->Unit(benchmark::kMillisecond)

WSH_BENCH(QelByte, "byte");
WSH_BENCH(QelShort, "short");
WSH_BENCH(QelLong, "long");
WSH_BENCH(QelReal, "double");

#if KV_BENCH_OPENCV
void BM_CvWatershed(benchmark::State& state) {
    const int threads = cv::getNumThreads();
    cv::setNumThreads(static_cast<int>(state.range(0)));
    const cv::Mat grey(Side, Side, CV_8UC1, const_cast<QelByte*>(Relief().data()));
    cv::Mat colour;
    cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
    const cv::Mat markers(Side, Side, CV_32SC1, const_cast<QelLong*>(Markers().data()));
    cv::Mat work;
    for (auto _ : state) {
        state.PauseTiming();
        markers.copyTo(work);
        state.ResumeTiming();
        cv::watershed(colour, work);
        benchmark::DoNotOptimize(work.data);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(Plane));
    cv::setNumThreads(threads);
}
BENCHMARK(BM_CvWatershed)
    ->Name("CvWatershed")
    ->Arg(1)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace
