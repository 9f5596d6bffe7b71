// What a call costs on small and large images with one thread, with the pool at the processors'
// count N, and with a pool four times larger than the processors: one operation of each family
// that runs on the pool (or, for the per-label area, beside it), each on byte images.
//  - point-wise and reductions: byte plus byte (Add), the extremes (MinMax), a look-up table
//    (Lut), a 256-bin histogram (Histogram), the running sum along x (XAccum);
//  - geometry: zoom x 2 (Zoom), 2 x 2 binning (Binning), a rotation with scaling by bilinear
//    affine warp (Warp);
//  - linear filters: Gaussian smoothing sigma 1 (Gaussian) and its region-keeping form
//    (GaussianEx), a 3 x 3 long kernel (Conv), a 3 x 3 double kernel keeping the region (ConvEx),
//    the 5 x 5 box sum (BoxSum), the 5 x 5 mask mean (Mean), Sobel (Sobel), the Gaussian
//    gradient modulus sigma 1 (GradModule);
//  - non-linear filters: erosion by the 3 x 3 element image (Erode), dilation by the 3 x 3 box
//    (Dilate), the 3 x 3 median (Median), Canny sigma 1 (Canny);
//  - binary: the Euclidean distance map (Distance) and the area of every label (RegionArea) of
//    the scene thresholded at 128.
// Add, Gaussian and MinMax read uniform noise; the others a scene of soft-edged discs on a ramp
// (Scene), whose bright discs are the binary cases' regions.
// Arguments: the image's side, then the pool size. Times are per call, in microseconds; compare
// the rows of one size (N against 1 thread, 4N against N).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/arith/additive.h"
#include "imaging/ops/arith/compare.h"
#include "imaging/ops/convolution/accum.h"
#include "imaging/ops/convolution/conv.h"
#include "imaging/ops/convolution/conv_ex.h"
#include "imaging/ops/convolution/rank_order.h"
#include "imaging/ops/convolution/window_sum.h"
#include "imaging/ops/distance/euclidean.h"
#include "imaging/ops/gaussian/canny2.h"
#include "imaging/ops/gaussian/gaussian_filters.h"
#include "imaging/ops/gaussian/gaussian_grad.h"
#include "imaging/ops/gaussian/gradient.h"
#include "imaging/ops/gaussian/smooth.h"
#include "imaging/ops/geometry/binning.h"
#include "imaging/ops/geometry/warp.h"
#include "imaging/ops/geometry/zoom.h"
#include "imaging/ops/morphology/box.h"
#include "imaging/ops/morphology/element.h"
#include "imaging/ops/pointwise/lut.h"
#include "imaging/ops/regions/label_geometry.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/ops/stats/extrema.h"
#include "imaging/ops/stats/histogram.h"
#include "services/kernel/task.h"

namespace {

QelImage<QelByte> Picture(int side, unsigned seed) {
    std::vector<QelByte> pixels(static_cast<std::size_t>(side) * side);
    std::uint32_t state = seed;
    for (QelByte& p : pixels) {
        state = state * 1664525u + 1013904223u;
        p = static_cast<QelByte>(state >> 24);
    }
    return QelImage<QelByte>(QelRect{0, 0, 0, 0, side - 1, side - 1, 0, 0}, 1, pixels.data());
}

// Parts on a table as a camera sees them: a ground ramping from 70 to 110 across x, discs of
// radius 3 to 20 with edges softened over two pixels, bright (170 to 230) or dark (20 to 60),
// one per 600 pixels of area and at least four, and noise of +-3 grey levels. Made once per
// side; thresholded at 128 the bright discs, merged where they overlap, are regions of many
// sizes.
const QelImage<QelByte>& Scene(int side) {
    static std::map<int, QelImage<QelByte>> cache;
    auto [at, fresh] = cache.try_emplace(side);
    if (!fresh) return at->second;
    std::vector<double> v(static_cast<std::size_t>(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) v[std::size_t(y) * side + x] = 70 + 40.0 * x / side;
    std::mt19937 rng(120);
    const int discs = std::max(4, side * side / 600);
    for (int i = 0; i < discs; ++i) {
        const int cx = int(rng() % side), cy = int(rng() % side), r = 3 + int(rng() % 18);
        const double peak = rng() % 2 ? 170 + rng() % 61 : 20 + rng() % 41;
        for (int y = std::max(0, cy - r - 1); y <= std::min(side - 1, cy + r + 1); ++y)
            for (int x = std::max(0, cx - r - 1); x <= std::min(side - 1, cx + r + 1); ++x) {
                const double w = std::clamp((r + 1 - std::hypot(x - cx, y - cy)) / 2, 0.0, 1.0);
                double& p = v[std::size_t(y) * side + x];
                p += (peak - p) * w;
            }
    }
    std::vector<QelByte> pixels(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        pixels[i] = static_cast<QelByte>(std::clamp(v[i] + int(rng() % 7) - 3, 0.0, 255.0));
    at->second = QelImage<QelByte>(QelRect{0, 0, 0, 0, side - 1, side - 1, 0, 0}, 1, pixels.data());
    return at->second;
}

const QelImage<QelBool>& Mask(int side) {
    static std::map<int, QelImage<QelBool>> cache;
    auto [at, fresh] = cache.try_emplace(side);
    if (fresh) at->second = Scene(side) > QelByte{127};
    return at->second;
}

const QelImage<QelLong>& Labels(int side) {
    static std::map<int, QelImage<QelLong>> cache;
    auto [at, fresh] = cache.try_emplace(side);
    if (fresh) at->second = QelRegionLabel(Mask(side), QelCon8);
    return at->second;
}

// The square (-r, -r)-(r, r) as a one-channel bool image, every pixel true.
QelImage<QelBool> Square(int r) {
    return QelImage<QelBool>(QelRect{-r, -r, 0, 0, r, r, 0, 0}, 1, true);
}

// The 3 x 3 binomial weights 1 2 1 / 2 4 2 / 1 2 1, times scale.
template <class T>
QelImage<T> Binomial(T scale) {
    const T w[9] = {1 * scale, 2 * scale, 1 * scale, 2 * scale, 4 * scale,
                    2 * scale, 1 * scale, 2 * scale, 1 * scale};
    return QelImage<T>(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, w);
}

// The pool at the benchmark's size while it lives, back to its default afterwards.
class PoolSize {
public:
    explicit PoolSize(const benchmark::State& state) {
        KvTask::SetNThreads(static_cast<int>(state.range(1)));
    }
    ~PoolSize() { KvTask::SetNThreads(0); }
    PoolSize(const PoolSize&) = delete;
    PoolSize& operator=(const PoolSize&) = delete;
};

template <class F>
void Calls(benchmark::State& state, const F& call) {
    const PoolSize pool(state);
    call();
    for (auto _ : state) call();
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}

// A call whose result is an image: the scene of the benchmark's side in, the result's pixels
// kept alive until the call is timed.
template <class F>
void SceneCalls(benchmark::State& state, const F& op) {
    const QelImage<QelByte>& a = Scene(static_cast<int>(state.range(0)));
    Calls(state, [&] { benchmark::DoNotOptimize(op(a).GetData()); });
}

void BM_SmallImagesAdd(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const QelImage<QelByte> a = Picture(side, 1), b = Picture(side, 2);
    Calls(state, [&] { benchmark::DoNotOptimize((a + b).GetData()); });
}

void BM_SmallImagesGaussian(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const QelImage<QelByte> a = Picture(side, 3);
    Calls(state, [&] { benchmark::DoNotOptimize(QelGaussianSmooth(a, 1.0, 0).GetData()); });
}

void BM_SmallImagesMinMax(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const QelImage<QelByte> a = Picture(side, 4);
    Calls(state, [&] {
        QelByte lo = 0, hi = 0;
        QelMinMax(a, lo, hi);
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    });
}

void BM_SmallImagesLut(benchmark::State& state) {
    // A gamma of 0.5 over the 256 byte values.
    std::vector<QelByte> table(256);
    for (int v = 0; v < 256; ++v)
        table[std::size_t(v)] = static_cast<QelByte>(std::lround(255 * std::sqrt(v / 255.0)));
    const QelImage<QelByte> lut(QelRect{0, 0, 0, 0, 255, 0, 0, 0}, 1, table.data());
    SceneCalls(state, [&](const QelImage<QelByte>& a) { return QelLut(a, lut, QelByte{0}); });
}

void BM_SmallImagesZoom(benchmark::State& state) {
    SceneCalls(state, [](const QelImage<QelByte>& a) { return QelZoom2D(a, 2, 2); });
}

void BM_SmallImagesBinning(benchmark::State& state) {
    SceneCalls(state, [](const QelImage<QelByte>& a) { return QelBinning2D(a, 2, 2); });
}

void BM_SmallImagesWarp(benchmark::State& state) {
    // Rotation by 10 degrees and scaling by 1.2 about the centre, onto the input's region.
    const double angle = 10.0 * 3.141592653589793 / 180.0, s = 1.2;
    const double c = static_cast<double>(state.range(0)) / 2;
    double m[2][3] = {{s * std::cos(angle), -s * std::sin(angle), 0},
                      {s * std::sin(angle), s * std::cos(angle), 0}};
    m[0][2] = c - (m[0][0] + m[0][1]) * c;
    m[1][2] = c - (m[1][0] + m[1][1]) * c;
    SceneCalls(state, [&](const QelImage<QelByte>& a) {
        return QelWarpAffine2D(a, a.GetRoD(), m, QelLinear, QelByte{0});
    });
}

void BM_SmallImagesHistogram(benchmark::State& state) {
    SceneCalls(state, [](const QelImage<QelByte>& a) {
        return QelHistogram(a, 256, QelByte{0}, QelByte{255});
    });
}

void BM_SmallImagesXAccum(benchmark::State& state) {
    SceneCalls(state, [](const QelImage<QelByte>& a) { return QelXAccumImage<QelLong>(a); });
}

void BM_SmallImagesGaussianEx(benchmark::State& state) {
    SceneCalls(state, [](const QelImage<QelByte>& a) { return QelGaussianSmoothEx(a, 1.0, 0); });
}

void BM_SmallImagesConv(benchmark::State& state) {
    const QelImage<QelLong> kernel = Binomial<QelLong>(1);
    SceneCalls(state, [&](const QelImage<QelByte>& a) { return QelConv(a, kernel); });
}

void BM_SmallImagesConvEx(benchmark::State& state) {
    const QelImage<QelReal> kernel = Binomial<QelReal>(1.0 / 16);
    SceneCalls(state, [&](const QelImage<QelByte>& a) { return QelConvEx(a, kernel); });
}

void BM_SmallImagesBoxSum(benchmark::State& state) {
    SceneCalls(state, [](const QelImage<QelByte>& a) {
        return QelSum<QelLong>(a, QelRect{-2, -2, 0, 0, 2, 2, 0, 0});
    });
}

void BM_SmallImagesMean(benchmark::State& state) {
    const QelImage<QelBool> mask = Square(2);
    SceneCalls(state, [&](const QelImage<QelByte>& a) { return QelSmooth(a, mask); });
}

void BM_SmallImagesSobel(benchmark::State& state) {
    SceneCalls(state, [](const QelImage<QelByte>& a) { return QelSobel<QelLong>(a); });
}

void BM_SmallImagesGradModule(benchmark::State& state) {
    SceneCalls(state, [](const QelImage<QelByte>& a) { return QelGaussianGradModule(a, 1.0, 0); });
}

void BM_SmallImagesErode(benchmark::State& state) {
    const QelImage<QelBool> element = Square(1);
    SceneCalls(state, [&](const QelImage<QelByte>& a) { return QelErode(a, element); });
}

void BM_SmallImagesDilate(benchmark::State& state) {
    SceneCalls(state, [](const QelImage<QelByte>& a) {
        return QelDilate(a, QelRect{-1, -1, 0, 0, 1, 1, 0, 0});
    });
}

void BM_SmallImagesMedian(benchmark::State& state) {
    const QelImage<QelBool> element = Square(1);
    SceneCalls(state, [&](const QelImage<QelByte>& a) { return QelMedian(a, element); });
}

void BM_SmallImagesCanny(benchmark::State& state) {
    SceneCalls(state, [](const QelImage<QelByte>& a) { return QelCanny(a, 1.0, 40, 100); });
}

void BM_SmallImagesDistance(benchmark::State& state) {
    const QelImage<QelBool>& mask = Mask(static_cast<int>(state.range(0)));
    Calls(state, [&] { benchmark::DoNotOptimize(QelEuclideanDistMap(mask).GetData()); });
}

void BM_SmallImagesRegionArea(benchmark::State& state) {
    const QelImage<QelLong>& labels = Labels(static_cast<int>(state.range(0)));
    Calls(state, [&] { benchmark::DoNotOptimize(QelRegionArea(labels).GetData()); });
}

// Sides 32 to 2048; one thread, N (the processors) and 4N threads.
void Sizes(benchmark::internal::Benchmark* b) {
    const int n = KvTask::GetNThreads();
    b->ArgNames({"side", "threads"});
    for (const int side : {32, 128, 512, 2048})
        for (const int threads : {1, n, 4 * n}) b->Args({side, threads});
    b->UseRealTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_SmallImagesAdd)->Apply(Sizes);
BENCHMARK(BM_SmallImagesGaussian)->Apply(Sizes);
BENCHMARK(BM_SmallImagesMinMax)->Apply(Sizes);
BENCHMARK(BM_SmallImagesLut)->Apply(Sizes);
BENCHMARK(BM_SmallImagesHistogram)->Apply(Sizes);
BENCHMARK(BM_SmallImagesXAccum)->Apply(Sizes);
BENCHMARK(BM_SmallImagesZoom)->Apply(Sizes);
BENCHMARK(BM_SmallImagesBinning)->Apply(Sizes);
BENCHMARK(BM_SmallImagesWarp)->Apply(Sizes);
BENCHMARK(BM_SmallImagesGaussianEx)->Apply(Sizes);
BENCHMARK(BM_SmallImagesConv)->Apply(Sizes);
BENCHMARK(BM_SmallImagesConvEx)->Apply(Sizes);
BENCHMARK(BM_SmallImagesBoxSum)->Apply(Sizes);
BENCHMARK(BM_SmallImagesMean)->Apply(Sizes);
BENCHMARK(BM_SmallImagesSobel)->Apply(Sizes);
BENCHMARK(BM_SmallImagesGradModule)->Apply(Sizes);
BENCHMARK(BM_SmallImagesErode)->Apply(Sizes);
BENCHMARK(BM_SmallImagesDilate)->Apply(Sizes);
BENCHMARK(BM_SmallImagesMedian)->Apply(Sizes);
BENCHMARK(BM_SmallImagesCanny)->Apply(Sizes);
BENCHMARK(BM_SmallImagesDistance)->Apply(Sizes);
BENCHMARK(BM_SmallImagesRegionArea)->Apply(Sizes);

}  // namespace
