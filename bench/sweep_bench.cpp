// The cost of walking an image through a sweep against a plain loop over the same memory:
// summing the pixels of a 4096 x 4096 byte raster.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "imaging/core/raster.h"
#include "imaging/core/sweep.h"

namespace {

constexpr int kSide = 4096;

struct Picture {
    QelRoDRef region{0, 0, 0, 0, kSide - 1, kSide - 1, 0, 0};
    QelRaster raster{region.RoD(), 1, QelPixelType::Byte};
    Picture() {
        auto* p = static_cast<unsigned char*>(raster.GetData());
        for (std::int64_t i = 0; i < raster.GetRasterSz(); ++i)
            p[i] = static_cast<unsigned char>(i * 7);
    }
};

const Picture& ThePicture() {
    static const Picture picture;
    return picture;
}

// The caller's loop as sweeps describe it: a pointer walked up to the run's inclusive end.
void BM_SumSweep1(benchmark::State& state) {
    const Picture& picture = ThePicture();
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (QelGenericSweep1 s(picture.region, picture.raster); s.GetStart1(); s.Next()) {
            const auto* p = static_cast<const unsigned char*>(s.GetStart1());
            const auto* const end = static_cast<const unsigned char*>(s.GetEnd1());
            for (; p <= end; ++p) sum += *p;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kSide) * kSide);
}
BENCHMARK(BM_SumSweep1);

// The same with a counted loop over each run, the form compilers vectorise best.
void BM_SumSweep1Counted(benchmark::State& state) {
    const Picture& picture = ThePicture();
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (QelGenericSweep1 s(picture.region, picture.raster); s.GetStart1(); s.Next()) {
            const auto* p = static_cast<const unsigned char*>(s.GetStart1());
            const std::ptrdiff_t n = QelRunPixels<unsigned char>(p, s.GetEnd1());
            for (std::ptrdiff_t i = 0; i < n; ++i) sum += p[i];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kSide) * kSide);
}
BENCHMARK(BM_SumSweep1Counted);

void BM_SumPlainLoop(benchmark::State& state) {
    const Picture& picture = ThePicture();
    const auto* const data = static_cast<const unsigned char*>(picture.raster.GetData());
    const std::int64_t n = picture.raster.GetRasterSz();
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (const unsigned char* p = data; p < data + n; ++p) sum += *p;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * n);
}
BENCHMARK(BM_SumPlainLoop);

}  // namespace
