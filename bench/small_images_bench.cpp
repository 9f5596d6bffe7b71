// What a call costs on small and large images with one thread, with the pool at the processors'
// count N, and with a pool four times larger than the processors: one operation of each kind the
// pattern runs, a point-wise one (byte image plus byte image), a windowed one (Gaussian
// smoothing of a byte image, sigma 1) and a reduction (the extremes of a byte image).
// Arguments: the image's side, then the pool size. Times are per call, in microseconds; compare
// the rows of one size (N against 1 thread, 4N against N).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/arith/additive.h"
#include "imaging/ops/gaussian/gaussian_filters.h"
#include "imaging/ops/stats/extrema.h"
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

}  // namespace
