// The colour-seeded reflections 12 and 13 on the 1024 x 1024 picture of bright colour blobs
// (kvbench::colour_growth::Blobs; maxSize 2000, seed threshold 120, limit ratio 0.7, no debug
// output) at 1 and 8 threads:
//  - QelSeedReflections13 beside a plain loop of its growth (Ref, one thread): labels on a padded
//    vector with -1 in the frame, its own binary heap with the library's tie rules, each reached
//    pixel's jump worked out when it is queued, running rim sums, the cut and a sweep of the
//    touched pixels; checked once to give the same labels;
//  - QelSeedReflections12 alone: its walk over the whole heap after every step is quadratic in
//    the region size.
//
//   KvBench --benchmark_filter='SeedReflections1[23]'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <vector>

#include "bench/colour_growth_ref.h"
#include "bench/peer_pair.h"
#include "imaging/core/convert.h"
#include "imaging/core/image.h"
#include "imaging/ops/reflections/colour_cut_reflections.h"

namespace {

using kvbench::colour_growth::BlobMax;
using kvbench::colour_growth::Blobs;
using kvbench::colour_growth::BlobSide;

constexpr int Threshold = 120;
constexpr double Ratio = 0.7;

// The plain loop of variant 13 on a 1024 x 1024 picture.
std::vector<std::int32_t> RefReflections13(const QelImage<QelByte>& img, int maxSize, int threshold,
                                           double ratio) {
    const int n = BlobSide, w = n + 2;
    const QelByte* c0 = &img(0, 0, 0, 0, 0);
    const std::ptrdiff_t cs = &img(0, 0, 0, 0, 1) - c0;
    std::vector<std::int32_t> lab = kvbench::colour_growth::PaddedLabels();
    const int lo[8] = {-w - 1, -w, -w + 1, -1, 1, w - 1, w, w + 1};
    const int co[8] = {-n - 1, -n, -n + 1, -1, 1, n - 1, n, n + 1};
    struct E {
        int li, ci;
        double d, g;
    };
    kvbench::colour_growth::PlainHeap<E> heap;
    std::vector<E> list;
    std::vector<double> next(maxSize + 1), meanJump(maxSize + 1);
    std::int32_t label = 1;
    for (const kvbench::colour_growth::Seed& s :
         kvbench::colour_growth::BrightSeeds(img, threshold)) {
        if (lab[s.li] != 0) continue;
        const int s0 = c0[s.ci], s1 = c0[s.ci + cs], s2 = c0[s.ci + 2 * cs];
        auto squared = [&](int ci) {
            const int a = c0[ci] - s0, b = c0[ci + cs] - s1, c = c0[ci + 2 * cs] - s2;
            return a * a + b * b + c * c;
        };
        const int limit = detail::TruncateToLong(
            std::sqrt(double(s0) * s0 + double(s1) * s1 + double(s2) * s2) * ratio);
        heap.Clear();
        list.clear();
        heap.Push({s.li, s.ci, 0.0, -1.0});
        int k = 0;
        std::int64_t rim = 0;
        double sumJ = 0.0;
        E stop{-1, 0, 0, 0};
        while (k < maxSize && !heap.Empty()) {
            const E e = heap.Top();
            heap.Pop();
            if (k > 0 && e.d > limit) {
                stop = e;
                break;
            }
            if (e.g >= 0.0) {
                --rim;
                sumJ -= e.g;
            }
            lab[e.li] = -2;
            ++k;
            for (int i = 0; i < 8; ++i) {
                const int q = e.li + lo[i];
                if (lab[q] != 0) continue;
                lab[q] = -1;
                const int qc = e.ci + co[i];
                const double d = std::sqrt(double(squared(qc)));
                double g = -1.0;
                if (d < limit) {
                    ++rim;
                    for (int j = 0; j < 8; ++j)
                        if (lab[q + lo[j]] <= -2)
                            g = std::max(g, d - std::sqrt(double(squared(qc + co[j]))));
                    sumJ += g;
                }
                heap.Push({q, qc, d, g});
            }
            list.push_back(e);
            meanJump[k] = sumJ / double(std::max<std::int64_t>(rim, 1));
            next[k] = heap.Empty() ? e.d : heap.Top().d;
        }
        int cut = 1;
        for (int t = 1; t < k; ++t)
            if (std::min(next[cut], meanJump[cut]) < std::min(next[t], meanJump[t])) cut = t;
        for (int i = 0; i < k; ++i) lab[list[i].li] = i < cut ? label : 0;
        for (std::size_t i = 1; i < heap.slots.size(); ++i) lab[heap.slots[i].li] = 0;
        if (stop.li >= 0) lab[stop.li] = 0;
        ++label;
    }
    return lab;
}

void CheckReference13() {
    static bool checked = false;
    if (checked) return;
    checked = true;
    QelImage<QelReal> out;
    const QelImage<QelLong> ours = QelSeedReflections13(Blobs(), out, BlobMax, Threshold, Ratio, 0);
    const std::vector<std::int32_t> ref = RefReflections13(Blobs(), BlobMax, Threshold, Ratio);
    for (int y = 0; y < BlobSide; ++y)
        for (int x = 0; x < BlobSide; ++x)
            if (ours(x, y, 0, 0, 0) != ref[std::size_t(y + 1) * (BlobSide + 2) + x + 1]) {
                std::cerr << "SeedReflections13 labels differ from the plain loop\n";
                std::exit(1);
            }
}

void BM_QelSeedReflections13(benchmark::State& state) {
    CheckReference13();
    kvbench::Threads threads(state);
    for (auto _ : state) {
        QelImage<QelReal> out;
        benchmark::DoNotOptimize(QelSeedReflections13(Blobs(), out, BlobMax, Threshold, Ratio, 0));
    }
}
void BM_RefSeedReflections13(benchmark::State& state) {
    CheckReference13();
    for (auto _ : state)
        benchmark::DoNotOptimize(RefReflections13(Blobs(), BlobMax, Threshold, Ratio));
}
void BM_QelSeedReflections12(benchmark::State& state) {
    kvbench::Threads threads(state);
    for (auto _ : state) {
        QelImage<QelReal> out;
        benchmark::DoNotOptimize(QelSeedReflections12(Blobs(), out, BlobMax, Threshold, Ratio, 0));
    }
}

const bool registered = [] {
    kvbench::Beside("SeedReflections13", BM_QelSeedReflections13, BM_RefSeedReflections13, 0);
    for (const int threads : {1, 8})
        benchmark::RegisterBenchmark("QelSeedReflections12", BM_QelSeedReflections12)
            ->Args({0, threads})
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
