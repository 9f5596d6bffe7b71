// Area and volume operators, with the pool at the benchmark's last argument (1 or 8 threads; the
// floods themselves run on the calling thread, the regional extrema and the copy may use the pool):
//  - QelOpeningArea<unsigned char> under QelCon8 on 4096 x 4096 uniform noise and on a landscape
//    (sines plus noise), areas 16, 256, 4096 and 65536, beside a plain reference written here:
//    the area opening through a max-tree built by union-find (counting sort of the pixels from
//    the brightest, union-find with path compression and the area at the roots, then one pass
//    from the root down). Both give the same pixels (checked once per case). The counter "pops"
//    is the number of pixels the floods popped per pixel of the image (later floods flood again
//    what earlier ones lowered), counted once per case through the library's own flood.
//  - The same opening on 1024, 2048 and 4096 squared landscapes at area 256: the cost per pixel.
//  - For scale: QelClosingArea and QelErodeVolume on both pictures.
//  - QelOpeningArea<bool> of the landscape above 128 at area 256 beside OpenCV's
//    cv::connectedComponentsWithStats followed by a table of the areas kept.
//  - The contrast-driven openings on 2048 x 2048 uniform noise (the second one with a noise
//    gradient), their traces sent nowhere.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "bench/peer_pair.h"
#include "bench/silence.h"
#include "bench/smooth_pictures.h"
#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/reconstruction/area_open.h"
#include "imaging/ops/reconstruction/contrast_open.h"
#include "imaging/ops/reconstruction/contrast_open2.h"
#include "imaging/ops/reconstruction/extremum_flood_impl.h"
#include "imaging/ops/reconstruction/volume.h"

#if KV_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using Bytes = std::vector<QelByte>;

const Bytes& Noise(int side) {
    static std::map<int, Bytes> made;
    Bytes& v = made[side];
    if (v.empty()) {
        v.resize(std::size_t(side) * side);
        std::mt19937 rng(3);
        for (QelByte& p : v) p = static_cast<QelByte>(rng());
    }
    return v;
}

const Bytes& Landscape(int side) {
    return kvbench::Landscape(side);
}

template <class T>
const QelImage<T>& Image(const Bytes& pixels, int side) {
    static std::list<std::pair<const void*, QelImage<T>>> made;
    for (const auto& [key, image] : made)
        if (key == &pixels) return image;
    const QelRect square{0, 0, 0, 0, side - 1, side - 1, 0, 0};
    made.emplace_back(&pixels, QelImage<T>(square, 1, reinterpret_cast<const T*>(pixels.data())));
    return made.back().second;
}

// The area opening of a byte picture under 8-connectivity through its max-tree.
Bytes MaxTreeAreaOpening(const Bytes& image, int side, int area) {
    // Padded by one pixel that is never processed, so that no neighbour needs a bounds test.
    const std::ptrdiff_t w = side + 2;
    const std::size_t cells = std::size_t(w) * w;
    const std::ptrdiff_t offsets[8] = {-w - 1, -w, -w + 1, -1, 1, w - 1, w, w + 1};
    std::vector<QelByte> f(cells, 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            f[std::size_t(y + 1) * w + x + 1] = image[std::size_t(y) * side + x];

    // Pixels from the brightest down.
    std::array<std::size_t, 256> next{};
    for (QelByte v : image) ++next[v];
    std::size_t start = 0;
    for (int v = 255; v >= 0; --v) start += std::exchange(next[v], start);
    std::vector<std::int32_t> order(image.size());
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const std::int32_t p = std::int32_t((y + 1) * w + x + 1);
            order[next[f[p]]++] = p;
        }

    // parent: the max-tree; zpar: the union-find sets (-1 while not processed); size: areas.
    // Apart, so that the neighbour tests read the dense zpar only.
    std::vector<std::int32_t> parent(cells), zpar(cells, -1), size(cells);
    auto find = [&zpar](std::int32_t x) {
        while (zpar[x] != x) x = zpar[x] = zpar[zpar[x]];
        return x;
    };
    for (const std::int32_t p : order) {
        parent[p] = zpar[p] = p;
        size[p] = 1;
        for (const std::ptrdiff_t d : offsets) {
            const std::int32_t n = std::int32_t(p + d);
            if (zpar[n] < 0) continue;
            const std::int32_t r = find(n);
            if (r == p) continue;
            parent[r] = zpar[r] = p;
            size[p] += size[r];
        }
    }

    // From the root down: a node (its first pixel in this order) keeps its level when its area
    // reaches the limit, else takes its parent's result; the other pixels of a node follow it.
    std::vector<QelByte> out(cells);
    for (std::size_t i = order.size(); i-- > 0;) {
        const std::int32_t p = order[i];
        std::int32_t q = parent[p];
        if (q == p) {
            out[p] = f[p];
            continue;
        }
        if (f[parent[q]] == f[q]) q = parent[p] = parent[q];
        out[p] = f[p] != f[q] && size[p] >= area ? f[p] : out[q];
    }
    Bytes result(image.size());
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            result[std::size_t(y) * side + x] = out[std::size_t(y + 1) * w + x + 1];
    return result;
}

// The area rule of the library's flood, counting the pixels it pops.
struct CountedArea {
    static constexpr bool UsesInput = false;
    int area;
    std::uint64_t* pops;
    int n = 0;
    bool Active() const { return area > 0; }
    void Start(QelByte) { n = 0; }
    void Take(const QelByte*, QelByte, QelByte) { ++*pops; }
    bool Enough(QelByte) { return ++n >= area; }
    QelByte Final(QelByte level) const { return level; }
};

// Pixels popped per pixel of the picture, and the check against the reference, once per case.
double CheckedPops(const Bytes& pixels, int side, int area) {
    static std::map<std::pair<const void*, int>, double> done;
    const auto key = std::make_pair(static_cast<const void*>(&pixels), area);
    if (auto it = done.find(key); it != done.end()) return it->second;
    const QelImage<QelByte>& image = Image<QelByte>(pixels, side);
    const QelImage<QelByte> ours = QelOpeningArea(image, area, QelCon8);
    const Bytes reference = MaxTreeAreaOpening(pixels, side, area);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if (ours(x, y, 0, 0, 0) != reference[std::size_t(y) * side + x]) {
                std::cerr << "area opening differs from the max-tree at (" << x << "," << y << ")"
                          << std::endl;
                std::abort();
            }
    std::uint64_t pops = 0;
    namespace flood = detail::extremum_flood;
    benchmark::DoNotOptimize(
        flood::Flood<flood::Down>("QelOpeningArea", image, CountedArea{area, &pops}, QelCon8));
    return done[key] = double(pops) / (double(side) * side);
}

void Count(benchmark::State& state, int side) {
    state.SetItemsProcessed(state.iterations() * std::int64_t{side} * side);
}

constexpr int Side = 4096;

void Opening(benchmark::State& state, const Bytes& pixels, int side) {
    const int area = static_cast<int>(state.range(0));
    state.counters["pops"] = CheckedPops(pixels, side, area);
    const QelImage<QelByte>& image = Image<QelByte>(pixels, side);
    kvbench::Threads threads(state);
    for (auto _ : state) benchmark::DoNotOptimize(QelOpeningArea(image, area, QelCon8));
    Count(state, side);
}
void Reference(benchmark::State& state, const Bytes& pixels, int side) {
    const int area = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(MaxTreeAreaOpening(pixels, side, area));
    Count(state, side);
}

void BM_QelOpeningAreaNoise(benchmark::State& state) {
    Opening(state, Noise(Side), Side);
}
void BM_MaxTreeOpeningNoise(benchmark::State& state) {
    Reference(state, Noise(Side), Side);
}
void BM_QelOpeningAreaLandscape(benchmark::State& state) {
    Opening(state, Landscape(Side), Side);
}
void BM_MaxTreeOpeningLandscape(benchmark::State& state) {
    Reference(state, Landscape(Side), Side);
}

// The landscape's side is the first argument, the area 256.
void BM_QelOpeningAreaBySide(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const Bytes& pixels = Landscape(side);
    state.counters["pops"] = CheckedPops(pixels, side, 256);
    const QelImage<QelByte>& image = Image<QelByte>(pixels, side);
    kvbench::Threads threads(state);
    for (auto _ : state) benchmark::DoNotOptimize(QelOpeningArea(image, 256, QelCon8));
    Count(state, side);
}
void BM_MaxTreeOpeningBySide(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(MaxTreeAreaOpening(Landscape(side), side, 256));
    Count(state, side);
}

// Closing at area 256 and volume erosion at volume 4096; first argument 0 noise, 1 landscape.
const Bytes& Picture(const benchmark::State& state) {
    return state.range(0) == 0 ? Noise(Side) : Landscape(Side);
}
void BM_QelClosingArea(benchmark::State& state) {
    const QelImage<QelByte>& image = Image<QelByte>(Picture(state), Side);
    kvbench::Threads threads(state);
    for (auto _ : state) benchmark::DoNotOptimize(QelClosingArea(image, 256, QelCon8));
    Count(state, Side);
}
void BM_QelErodeVolume(benchmark::State& state) {
    const QelImage<QelByte>& image = Image<QelByte>(Picture(state), Side);
    kvbench::Threads threads(state);
    for (auto _ : state) benchmark::DoNotOptimize(QelErodeVolume(image, 4096, QelCon8));
    Count(state, Side);
}

// The bool opening of the landscape above 128, area 256.
const Bytes& Mask() {
    static const Bytes v = [] {
        Bytes m(Landscape(Side));
        for (QelByte& p : m) p = p > 128;
        return m;
    }();
    return v;
}
void BM_QelOpeningAreaBool(benchmark::State& state) {
    const QelImage<QelBool>& image = Image<QelBool>(Mask(), Side);
    kvbench::Threads threads(state);
    for (auto _ : state) benchmark::DoNotOptimize(QelOpeningArea(image, 256, QelCon8));
    Count(state, Side);
}
#if KV_BENCH_OPENCV
void BM_CvOpeningAreaBool(benchmark::State& state) {
    const cv::Mat mask(Side, Side, CV_8UC1, const_cast<QelByte*>(Mask().data()));
    kvbench::Threads threads(state);
    cv::Mat labels, stats, centroids;
    cv::Mat out(Side, Side, CV_8UC1);
    auto open = [&] {
        const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
        std::vector<QelByte> keep(n);
        for (int l = 1; l < n; ++l) keep[l] = stats.at<int>(l, cv::CC_STAT_AREA) >= 256;
        const std::int32_t* in = labels.ptr<std::int32_t>();
        QelByte* o = out.ptr<QelByte>();
        for (std::size_t i = 0; i < std::size_t(Side) * Side; ++i) o[i] = keep[in[i]];
    };
    open();
    const QelImage<QelBool> ours = QelOpeningArea(Image<QelBool>(Mask(), Side), 256, QelCon8);
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x)
            if (QelByte(ours(x, y, 0, 0, 0)) != out.at<QelByte>(y, x)) std::abort();
    for (auto _ : state) {
        open();
        benchmark::DoNotOptimize(out.data);
    }
    Count(state, Side);
}
#endif

// The contrast-driven openings on 2048 x 2048 noise.
constexpr int ContrastSide = 2048;
using kvbench::Silence;
void BM_QelOpeningAreaMaxContrast(benchmark::State& state) {
    const QelImage<QelByte>& image = Image<QelByte>(Noise(ContrastSide), ContrastSide);
    kvbench::Threads threads(state);
    Silence silence;
    for (auto _ : state)
        benchmark::DoNotOptimize(QelOpeningAreaMaxContrast(image, 0, 100, QelCon8));
    Count(state, ContrastSide);
}
void BM_QelOpeningAreaMaxContrast2(benchmark::State& state) {
    const QelImage<QelByte>& image = Image<QelByte>(Noise(ContrastSide), ContrastSide);
    static const Bytes gradientBytes = [] {
        Bytes v(Noise(ContrastSide));
        std::mt19937 rng(5);
        for (QelByte& p : v) p = static_cast<QelByte>(rng());
        return v;
    }();
    static const QelImage<QelReal> gradient =
        QelImage<QelReal>(Image<QelByte>(gradientBytes, ContrastSide));
    kvbench::Threads threads(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(QelOpeningAreaMaxContrast2(image, gradient, 0, 100, QelCon8));
    Count(state, ContrastSide);
}

void Register(const char* name, kvbench::Bench f, const std::vector<int>& args, bool pool) {
    for (const int a : args)
        for (const int threads : {1, 8}) {
            if (!pool && threads != 1) continue;
            benchmark::RegisterBenchmark(name, f)
                ->Args({a, threads})
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
}

const bool registered = [] {
    const std::vector<int> areas{16, 256, 4096, 65536};
    Register("BM_QelOpeningAreaNoise", BM_QelOpeningAreaNoise, areas, true);
    Register("BM_MaxTreeOpeningNoise", BM_MaxTreeOpeningNoise, areas, false);
    Register("BM_QelOpeningAreaLandscape", BM_QelOpeningAreaLandscape, areas, true);
    Register("BM_MaxTreeOpeningLandscape", BM_MaxTreeOpeningLandscape, areas, false);
    Register("BM_QelOpeningAreaBySide", BM_QelOpeningAreaBySide, {1024, 2048, 4096}, true);
    Register("BM_MaxTreeOpeningBySide", BM_MaxTreeOpeningBySide, {1024, 2048, 4096}, false);
    Register("BM_QelClosingArea", BM_QelClosingArea, {0, 1}, true);
    Register("BM_QelErodeVolume", BM_QelErodeVolume, {0, 1}, true);
    Register("BM_QelOpeningAreaBool", BM_QelOpeningAreaBool, {Side}, true);
#if KV_BENCH_OPENCV
    Register("BM_CvOpeningAreaBool", BM_CvOpeningAreaBool, {Side}, true);
#endif
    Register("BM_QelOpeningAreaMaxContrast", BM_QelOpeningAreaMaxContrast, {ContrastSide}, true);
    Register("BM_QelOpeningAreaMaxContrast2", BM_QelOpeningAreaMaxContrast2, {ContrastSide}, true);
    return true;
}();

}  // namespace
