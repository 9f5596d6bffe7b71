// The dynamics and the keyed watersheds on a 2048 x 2048 smooth random relief (noise blurred
// twice by a 41 x 41 box, stretched to 0..255, plus a ramp far below its steps so that no two
// pixels are equal) under QelCon4, its regional minima labelled one by one as the markers (some
// 7,500, none two steps from another): QelMinDynamics, QelMinDistDynamics, QelWshRegionsDiff,
// QelWshDiff and QelWshRegionsDynamics (dynamic 10 grey levels) for unsigned char, short, long and
// double (the relief times 1, 100, 10000 and 1 in each type), the pool at the benchmark's argument
// (1 or 8 threads; the floods run on the calling thread). The path floods too: QelWshRegionsMean
// and QelWshRegionsDijkstra on the same relief and markers, and QelMeanContourCloser on the relief
// upside down (its largest value minus it, in each type), so that the markers sit on its peaks
// and floods climb down from them; the closer's "Etiquetas" window goes nowhere (no display
// server), but everything it shows is still built.
//
// Beside each runs a plain flood written here (`Ref`) over a plane padded by one pixel: a
// std::priority_queue on (key, push number) for the dynamics and the difference watersheds,
// checked once to give our results for every type; on the key alone for the distance dynamics
// and the region-dynamics watershed, whose heap has no push order, checked once on the double
// relief, where no two keys are equal. The path floods' references run the same acceptance tests
// on a std::priority_queue keyed by the path mean or cost alone (checked on the double relief);
// the closer's does the flood and the result only.
//
//   KvBench
//   --benchmark_filter='(Qel|Ref)(MinDynamics|MinDistDynamics|WshDiff|WshRegionsDiff|WshRegionsDynamics|WshRegionsMean|WshRegionsDijkstra|MeanContourCloser)/'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <queue>
#include <random>
#include <tuple>
#include <type_traits>
#include <vector>

#include "bench/no_display.h"
#include "bench/smooth_pictures.h"
#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/watershed/dynamics.h"
#include "imaging/ops/watershed/wsh_diff.h"
#include "imaging/ops/watershed/wsh_dynamics.h"
#include "imaging/ops/watershed/wsh_path.h"
#include "services/kernel/task.h"

namespace {

constexpr int Side = 2048;
constexpr int W = Side + 2;  // the padded plane of the references
constexpr std::size_t Plane = std::size_t{Side} * Side;
constexpr QelRect Square{0, 0, 0, 0, Side - 1, Side - 1, 0, 0};
constexpr std::ptrdiff_t Off[4] = {-W, -1, 1, W};  // QelCon4 in raster order

const std::vector<double>& Relief() {
    static const std::vector<double> pixels = [] {
        std::vector<double> v = kvbench::SmoothRelief(Side, 23);
        for (std::size_t i = 0; i < Plane; ++i) v[i] += double(i) * 1e-9;
        return v;
    }();
    return pixels;
}

// The regional minima under 4-neighbours (no two pixels are equal), labelled from 1 in raster
// order.
const std::vector<QelLong>& Markers() {
    static const std::vector<QelLong> labels = [] {
        const std::vector<double>& v = Relief();
        std::vector<QelLong> out(Plane, 0);
        QelLong next = 0;
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x) {
                const double c = v[std::size_t(y) * Side + x];
                const bool lowest = (x == 0 || v[std::size_t(y) * Side + x - 1] > c) &&
                                    (x == Side - 1 || v[std::size_t(y) * Side + x + 1] > c) &&
                                    (y == 0 || v[std::size_t(y - 1) * Side + x] > c) &&
                                    (y == Side - 1 || v[std::size_t(y + 1) * Side + x] > c);
                // Two seeds two steps apart would share a neighbour, reached from both at one
                // distance: the distance floods' heaps would then order a tie.
                const auto taken = [&](int dx, int dy) {
                    const int u = x + dx, w = y + dy;
                    return u >= 0 && u < Side && w >= 0 && out[std::size_t(w) * Side + u] != 0;
                };
                if (lowest && !taken(-2, 0) && !taken(-1, -1) && !taken(0, -2) && !taken(1, -1))
                    out[std::size_t(y) * Side + x] = ++next;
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
constexpr double Scale = std::is_same_v<T, QelShort>  ? 100
                         : std::is_same_v<T, QelLong> ? 10000
                                                      : 1;

template <class T>
const std::vector<T>& Values() {
    static const std::vector<T> values = [] {
        std::vector<T> v(Plane);
        for (std::size_t i = 0; i < Plane; ++i) v[i] = T(Relief()[i] * Scale<T>);
        return v;
    }();
    return values;
}
template <class T>
const QelImage<T>& ReliefImage() {
    static const QelImage<T> image(Square, 1, Values<T>().data());
    return image;
}
const QelImage<QelLong>& MarkerImage() {
    static const QelImage<QelLong> image(Square, 1, Markers().data());
    return image;
}
template <class T>
T Dynamic() {
    return T(10 * Scale<T>);
}

// The references' planes, padded by one pixel: labels (the frame -2 or -1) and values.
template <class T>
struct Padded {
    std::vector<QelLong> label;
    std::vector<T> value;
    explicit Padded(QelLong frame) : label(std::size_t(W) * W, frame), value(label.size(), T{}) {
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x) {
                label[std::size_t(y + 1) * W + x + 1] = Markers()[std::size_t(y) * Side + x];
                value[std::size_t(y + 1) * W + x + 1] = Values<T>()[std::size_t(y) * Side + x];
            }
    }
};

template <class T>
std::vector<T> RefMinDynamics() {
    Padded<T> g(-2);
    std::vector<QelLong>& label = g.label;
    const QelLong m = MarkerCount();
    constexpr T top = std::numeric_limits<T>::max();
    std::vector<T> minimum(m + 1, top), level(m + 1, top);
    std::vector<QelLong> rep(m + 1), next(m + 1, 0);
    for (QelLong l = 0; l <= m; ++l) rep[l] = l;
    using Item = std::tuple<T, std::uint64_t, std::uint32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    std::uint64_t order = 0;
    for (std::size_t p = 0; p < label.size(); ++p) {
        if (label[p] <= 0) continue;
        minimum[label[p]] = std::min(minimum[label[p]], g.value[p]);
        for (const std::ptrdiff_t d : Off)
            if (label[p + d] == 0)
                label[p + d] = -2, queue.emplace(g.value[p + d], ++order, std::uint32_t(p + d));
    }
    while (!queue.empty()) {
        const auto [v, o, p] = queue.top();
        queue.pop();
        QelLong first = 0;
        for (const std::ptrdiff_t d : Off) {
            const std::size_t q = p + d;
            if (label[q] > 0 && first == 0) {
                first = label[q];
            } else if (label[q] > 0) {
                QelLong a = rep[first], b = rep[label[q]];
                if (a == b) continue;
                if (minimum[b] < minimum[a]) std::swap(a, b);
                level[b] = v;
                QelLong tail = b;
                for (QelLong r = b; r; r = next[r]) rep[r] = a, tail = r;
                next[tail] = next[a], next[a] = b;
            } else if (label[q] == 0) {
                label[q] = -2, queue.emplace(g.value[q], ++order, std::uint32_t(q));
            }
        }
        if (first) label[p] = first;
    }
    std::vector<T> out(m);
    for (QelLong l = 1; l <= m; ++l)
        out[l - 1] = std::is_integral_v<T> ? T(std::uint32_t(level[l]) - std::uint32_t(minimum[l]))
                                           : T(level[l] - minimum[l]);
    return out;
}

// Distances and keys of the key-heap floods: 32-bit integers for the integer types.
template <class T>
using Wide = std::conditional_t<std::is_same_v<T, QelReal>, double, QelLong>;

// A priority queue on the key alone: entries (key, index, label).
template <class K>
struct KeyItem {
    K key;
    std::uint32_t index;
    QelLong label;
    friend bool operator>(const KeyItem& a, const KeyItem& b) { return a.key > b.key; }
};
template <class K>
using KeyQueue = std::priority_queue<KeyItem<K>, std::vector<KeyItem<K>>, std::greater<>>;

template <class T>
std::vector<Wide<T>> RefMinDistDynamics() {
    using D = Wide<T>;
    Padded<T> g(-2);
    std::vector<QelLong>& label = g.label;
    const QelLong m = MarkerCount();
    std::vector<D> distance(label.size(), std::numeric_limits<D>::max());
    std::vector<T> reference(m + 1, std::numeric_limits<T>::max());
    std::vector<D> level(m + 1, std::numeric_limits<D>::max());
    std::vector<QelLong> rep(m + 1);
    for (QelLong l = 0; l <= m; ++l) rep[l] = l;
    KeyQueue<D> queue;
    for (std::size_t p = 0; p < label.size(); ++p) {
        if (label[p] == -2) distance[p] = std::numeric_limits<D>::lowest();
        if (label[p] <= 0) continue;
        distance[p] = 0;
        queue.push({0, std::uint32_t(p), label[p]});
        reference[label[p]] = std::min(reference[label[p]], g.value[p]);
    }
    while (!queue.empty()) {
        const KeyItem<D> e = queue.top();
        queue.pop();
        if (e.key != distance[e.index]) continue;
        label[e.index] = e.label;
        for (const std::ptrdiff_t off : Off) {
            const std::size_t q = e.index + off;
            if (label[q] == -2) continue;
            const D d = std::is_integral_v<D> ? D(std::uint32_t(e.key) + std::uint32_t(g.value[q]))
                                              : D(e.key + g.value[q]);
            if (distance[q] > d) distance[q] = d, queue.push({d, std::uint32_t(q), e.label});
            if (label[q] > 0 && rep[label[q]] != rep[e.label]) {
                const QelLong a = rep[e.label], b = rep[label[q]];
                if (reference[a] <= reference[b])
                    level[b] = e.key, rep[label[q]] = a;
                else
                    level[a] = e.key, rep[e.label] = b;
            }
        }
    }
    std::vector<D> out(m);
    for (QelLong l = 1; l <= m; ++l)
        out[l - 1] = std::is_integral_v<D>
                         ? D(std::uint32_t(level[l]) - std::uint32_t(reference[l]))
                         : D(level[l] - reference[l]);
    return out;
}

template <class T>
std::vector<QelLong> RefWshDiff(bool lines) {
    using K = Wide<T>;
    Padded<T> g(-1);
    std::vector<QelLong>& label = g.label;
    const QelLong m = MarkerCount();
    std::vector<double> sum(m + 1, 0.0), count(m + 1, 0.0);
    for (std::size_t p = 0; p < label.size(); ++p)
        if (label[p] > 0) sum[label[p]] += double(g.value[p]), count[label[p]] += 1;
    std::vector<K> mean(m + 1);
    for (QelLong l = 1; l <= m; ++l) mean[l] = K(sum[l] / count[l]);
    const auto key = [&](QelLong l, T v) -> K {
        if constexpr (std::is_integral_v<K>)
            return K(std::min<long long>(std::llabs((long long)mean[l] - v), 2147483647));
        else
            return std::fabs(mean[l] - v);
    };
    using Item = std::tuple<K, std::uint64_t, std::uint32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    std::uint64_t order = 1;
    for (std::size_t p = 0; p < label.size(); ++p) {
        if (label[p] <= 0) continue;
        for (const std::ptrdiff_t d : Off)
            if (label[p + d] == 0) {
                queue.emplace(key(label[p], g.value[p]), ++order, std::uint32_t(p));
                label[p] = ~label[p];
                break;
            }
    }
    while (!queue.empty()) {
        const std::uint32_t p = std::get<2>(queue.top());
        queue.pop();
        const QelLong l = ~label[p];
        label[p] = l;
        bool line = false;
        for (const std::ptrdiff_t d : Off) line |= label[p + d] > 0 && label[p + d] != l;
        if (lines && line) {
            label[p] = -1;
            continue;
        }
        for (const std::ptrdiff_t d : Off)
            if (label[p + d] == 0)
                label[p + d] = ~l, queue.emplace(key(l, g.value[p + d]), ++order, p + d);
    }
    return label;
}

// The floods on the key alone without lines: a marker pixel waits with the key seed(p) gives
// and starts its pixel's level at work(p); a served pixel p offers each unserved neighbour q the
// level offer(p, q, levels), queued as its key when below q's level.
template <class T, class Seed, class Offer>
std::vector<QelLong> RefKeyFlood(Seed seed, Offer offer) {
    using K = Wide<T>;
    Padded<T> g(-1);
    std::vector<QelLong>& result = g.label;
    std::vector<K> level(result.size(), std::numeric_limits<K>::max());
    KeyQueue<K> queue;
    for (std::size_t p = 0; p < result.size(); ++p) {
        if (result[p] <= 0) continue;
        const auto [work, key] = seed(g.value[p]);
        level[p] = work;
        queue.push({key, std::uint32_t(p), result[p]});
        result[p] = 0;
    }
    while (!queue.empty()) {
        const KeyItem<K> e = queue.top();
        queue.pop();
        if (result[e.index] != 0) continue;
        result[e.index] = e.label;
        for (const std::ptrdiff_t d : Off) {
            const std::size_t q = e.index + d;
            const K c = offer(level[e.index], g.value[q]);
            if (result[q] == 0 && c < level[q])
                level[q] = c, queue.push({c, std::uint32_t(q), e.label});
        }
    }
    return result;
}

template <class T>
std::vector<QelLong> RefWshRegionsDynamics() {
    using K = Wide<T>;
    return RefKeyFlood<T>(
        [](T v) {
            const K start = std::is_integral_v<K>
                                ? K(std::clamp<long long>((long long)v + (long long)Dynamic<T>(),
                                                          INT32_MIN, INT32_MAX))
                                : K(v + Dynamic<T>());
            return std::pair{start, start};
        },
        [](K, T v) { return K(v); });
}

// Costs wrap in 32 bits for the integer types; a seed costs v + 15 but waits at v + 10, and a
// neighbour's offer is the served pixel's cost plus its value.
template <class T>
std::vector<QelLong> RefWshRegionsDijkstra() {
    using K = Wide<T>;
    const auto add = [](K a, K b) {
        return std::is_integral_v<K> ? K(std::uint32_t(a) + std::uint32_t(b)) : K(a + b);
    };
    return RefKeyFlood<T>(
        [&](T v) {
            return std::pair{add(K(v), 15), add(K(v), 10)};
        },
        [&](K here, T v) { return add(here, K(v)); });
}

// The path-mean flood: the labels, and the best mean of every pixel (which starts at its own
// value for the closer, at the largest double otherwise).
struct MeanItem {
    double key;
    double sum;
    std::uint32_t index;
    QelLong label;
    QelLong length;
    friend bool operator>(const MeanItem& a, const MeanItem& b) { return a.key > b.key; }
};
template <class T>
std::pair<std::vector<QelLong>, std::vector<double>> RefPathMeans(const Padded<T>& g,
                                                                  bool ownStart) {
    std::vector<QelLong> result = g.label;
    std::vector<double> best(result.size());
    std::priority_queue<MeanItem, std::vector<MeanItem>, std::greater<>> queue;
    for (std::size_t p = 0; p < result.size(); ++p) {
        if (result[p] == -1) continue;
        const double v = g.value[p];
        best[p] = result[p] > 0 || ownStart ? v : std::numeric_limits<double>::max();
        if (result[p] > 0) queue.push({v, v, std::uint32_t(p), result[p], 1});
        result[p] = 0;
    }
    while (!queue.empty()) {
        const MeanItem e = queue.top();
        queue.pop();
        if (result[e.index] != 0) continue;
        result[e.index] = e.label;
        for (const std::ptrdiff_t d : Off) {
            const std::size_t q = e.index + d;
            if (result[q] != 0) continue;
            const double sum = double(g.value[q]) + e.sum, key = sum / (e.length + 1);
            if (key < best[q])
                best[q] = key, queue.push({key, sum, std::uint32_t(q), e.label, e.length + 1});
        }
    }
    return {std::move(result), std::move(best)};
}

// The relief upside down, the closer's input: the markers on its peaks.
template <class T>
const QelImage<T>& PeaksImage() {
    static const QelImage<T> image = [] {
        std::vector<T> v(Values<T>());
        const T top = *std::max_element(v.begin(), v.end());
        for (T& p : v) p = T(top - p);
        return QelImage<T>(Square, 1, v.data());
    }();
    return image;
}

// The closer's flood and result: the peaks inverted again, flooded from own starts; the result
// the largest value minus the best means (inside the padding).
template <class T>
std::vector<double> RefMeanContourCloser() {
    const T* peaks = static_cast<const T*>(PeaksImage<T>().GetData());
    const T top = *std::max_element(peaks, peaks + Plane);
    Padded<T> g(-1);
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x)
            g.value[std::size_t(y + 1) * W + x + 1] = T(top - peaks[std::size_t(y) * Side + x]);
    const std::vector<double> best = RefPathMeans(g, true).second;
    std::vector<double> out(Plane);
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x)
            out[std::size_t(y) * Side + x] = double(top) - best[std::size_t(y + 1) * W + x + 1];
    return out;
}

// The padded plane's inside, in raster order.
std::vector<QelLong> Inside(const std::vector<QelLong>& padded) {
    std::vector<QelLong> out(Plane);
    for (int y = 0; y < Side; ++y)
        std::copy_n(padded.begin() + std::ptrdiff_t(y + 1) * W + 1, Side,
                    out.begin() + std::ptrdiff_t(y) * Side);
    return out;
}
template <class T>
std::vector<T> Pixels(const QelImage<T>& image) {
    const T* p = static_cast<const T*>(image.GetData());
    return std::vector<T>(p, p + image.GetRoD().NPixels());
}

enum Op {
    MinDynamics,
    MinDistDynamics,
    WshRegionsDiff,
    WshDiff,
    WshRegionsDynamics,
    WshRegionsMean,
    WshRegionsDijkstra,
    MeanContourCloser
};

template <class T, Op O>
auto Ours() {
    const QelImage<T>& image = ReliefImage<T>();
    if constexpr (O == MinDynamics)
        return QelMinDynamics<T>(image, MarkerImage(), QelCon4);
    else if constexpr (O == MinDistDynamics)
        return QelMinDistDynamics<Wide<T>, T>(image, MarkerImage(), QelCon4);
    else if constexpr (O == WshRegionsDiff)
        return QelWshRegionsDiff<T>(image, MarkerImage(), QelCon4);
    else if constexpr (O == WshDiff)
        return QelWshDiff<T>(image, MarkerImage(), QelCon4);
    else if constexpr (O == WshRegionsDynamics)
        return QelWshRegionsDynamics<T>(image, Dynamic<T>(), MarkerImage(), QelCon4);
    else if constexpr (O == WshRegionsMean)
        return QelWshRegionsMean<T>(image, MarkerImage(), QelCon4);
    else if constexpr (O == WshRegionsDijkstra)
        return QelWshRegionsDijkstra<T>(image, MarkerImage(), QelCon4);
    else
        return QelMeanContourCloser<T>(PeaksImage<T>(), MarkerImage(), QelCon4);
}
template <class T, Op O>
auto Reference() {
    if constexpr (O == MinDynamics)
        return RefMinDynamics<T>();
    else if constexpr (O == MinDistDynamics)
        return RefMinDistDynamics<T>();
    else if constexpr (O == WshRegionsDiff || O == WshDiff)
        return RefWshDiff<T>(O == WshDiff);
    else if constexpr (O == WshRegionsDynamics)
        return RefWshRegionsDynamics<T>();
    else if constexpr (O == WshRegionsMean)
        return RefPathMeans(Padded<T>(-1), false).first;
    else if constexpr (O == WshRegionsDijkstra)
        return RefWshRegionsDijkstra<T>();
    else
        return RefMeanContourCloser<T>();
}

// Ours against the reference once, before timing, where the two must agree: a difference ends
// the program.
template <class T, Op O>
void Check() {
    if (!std::is_same_v<T, QelReal> && O != MinDynamics && O != WshRegionsDiff && O != WshDiff)
        return;
    const auto ours = Ours<T, O>();
    if constexpr (O == MinDynamics || O == MinDistDynamics || O == MeanContourCloser) {
        if (Pixels(ours) != Reference<T, O>()) std::abort();
    } else {
        std::vector<QelLong> mine(Plane);
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x) mine[std::size_t(y) * Side + x] = ours(x, y, 0, 0, 0);
        if (mine != Inside(Reference<T, O>())) std::abort();
    }
}

template <class Body>
void WithThreads(benchmark::State& state, Body body) {
    kvbench::NoDisplayServer();
    KvTask::SetNThreads(static_cast<int>(state.range(0)));
    for (auto _ : state) body();
    state.SetItemsProcessed(state.iterations() * std::int64_t(Plane));
    state.counters["markers"] = double(MarkerCount());
    KvTask::SetNThreads(0);
}

template <class T, Op O>
void BM_Ours(benchmark::State& state) {
    static const bool checked = (Check<T, O>(), true);
    benchmark::DoNotOptimize(checked);
    WithThreads(state, [] { benchmark::DoNotOptimize(Ours<T, O>()); });
}
template <class T, Op O>
void BM_Ref(benchmark::State& state) {
    WithThreads(state, [] { benchmark::DoNotOptimize(Reference<T, O>()); });
}

#define DYNAMICS_BENCH(T, O, name, type) \
    BENCHMARK(BM_Ours<T, O>)             \
        ->Name("Qel" name "/" type)      \
        ->Arg(1)                         \
        ->Arg(8)                         \
        ->UseRealTime()                  \
        ->Unit(benchmark::kMillisecond); \
    BENCHMARK(BM_Ref<T, O>)              \
        ->Name("Ref" name "/" type)      \
        ->Arg(1)                         \
        ->Arg(8)                         \
        ->UseRealTime()                  \
        ->Unit(benchmark::kMillisecond)
#define DYNAMICS_BENCH_TYPES(O, name)           \
    DYNAMICS_BENCH(QelByte, O, name, "byte");   \
    DYNAMICS_BENCH(QelShort, O, name, "short"); \
    DYNAMICS_BENCH(QelLong, O, name, "long");   \
    DYNAMICS_BENCH(QelReal, O, name, "double")

DYNAMICS_BENCH_TYPES(MinDynamics, "MinDynamics");
DYNAMICS_BENCH_TYPES(MinDistDynamics, "MinDistDynamics");
DYNAMICS_BENCH_TYPES(WshRegionsDiff, "WshRegionsDiff");
DYNAMICS_BENCH_TYPES(WshDiff, "WshDiff");
DYNAMICS_BENCH_TYPES(WshRegionsDynamics, "WshRegionsDynamics");
DYNAMICS_BENCH_TYPES(WshRegionsMean, "WshRegionsMean");
DYNAMICS_BENCH_TYPES(WshRegionsDijkstra, "WshRegionsDijkstra");
DYNAMICS_BENCH_TYPES(MeanContourCloser, "MeanContourCloser");

}  // namespace
