// The region graph of the graph-growing reflection segmentations over the watershed of a
// 2048 x 2048 landscape (kvbench::Landscape): the outer gradient under the 3 x 3 box (dilation
// minus the image), its regional minima labelled under QelCon8 as markers, QelWshRegions under
// QelCon8; all of it made once, untimed.
//  - QelMRegionGraph::Create at 1 and 8 threads (the pool only converts the image to double)
//    beside a plain reference (Ref, one thread) that gathers the same per-label statistics into
//    vectors and the boundary pairs into a hash map keyed by the two labels, from a label plane
//    padded by one pixel, then the means, deviations, pair means and costs; checked once to give
//    the graph's numbers;
//  - merging the first edge of the edge list until one region is left, on the landscapes of
//    side 256 and 512 (the graph's Create untimed).
//
//   KvBench --benchmark_filter='RegionGraph'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "bench/peer_pair.h"
#include "bench/silence.h"
#include "bench/smooth_pictures.h"
#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/arith/additive.h"
#include "imaging/ops/morphology/box.h"
#include "imaging/ops/reflections/region_graph.h"
#include "imaging/ops/reflections/seeded_band.h"
#include "imaging/ops/reflections/seeded_growth.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/ops/stats/local_extrema.h"
#include "imaging/ops/watershed/wsh.h"
#include "imaging/testing/recording_display_server.h"
#include "services/kernel/display_link.h"

namespace {

constexpr int Side = 2048;

const QelImage<QelByte>& Image(int side = Side) {
    static std::map<int, QelImage<QelByte>> cache;
    QelImage<QelByte>& image = cache[side];
    if (image.GetRoD().EmptyP())
        image = QelImage<QelByte>(QelRect{0, 0, 0, 0, side - 1, side - 1, 0, 0}, 1,
                                  kvbench::Landscape(side).data());
    return image;
}

const QelImage<QelLong>& Labels(int side = Side) {
    static std::map<int, QelImage<QelLong>> cache;
    QelImage<QelLong>& labels = cache[side];
    if (labels.GetRoD().EmptyP()) {
        const QelImage<QelByte> gradient =
            QelDilate(Image(side), QelRect{-1, -1, 0, 0, 1, 1, 0, 0}) - Image(side);
        const QelImage<QelLong> markers = QelRegionLabel(QelLocalMin(gradient, QelCon8), QelCon8);
        labels = QelWshRegions(gradient, markers, QelCon8);
    }
    return labels;
}

// The plain reference.
struct RefPair {
    std::int64_t count = 0, sumAbsDiff = 0;
    double mean = 0, cost = 0;
};
struct RefGraph {
    std::vector<std::int64_t> area, sum;
    std::vector<double> sqrSum, mean, deviation;
    std::vector<int> max, min;
    std::unordered_map<std::uint64_t, RefPair> pairs;  // key: smaller label, larger label
};

std::uint64_t Key(QelLong a, QelLong b) {
    return std::uint64_t(std::uint32_t(std::min(a, b))) << 32 | std::uint32_t(std::max(a, b));
}

RefGraph RefCreate() {
    const QelByte* v = &Image()(0, 0, 0, 0, 0);
    const QelLong* l = &Labels()(0, 0, 0, 0, 0);
    const int w = Side + 2;
    std::vector<QelLong> padded(std::size_t(w) * w, 0);
    QelLong top = 0;
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x) {
            const QelLong label = l[std::size_t(y) * Side + x];
            padded[std::size_t(y + 1) * w + x + 1] = label;
            top = std::max(top, label);
        }
    RefGraph g;
    const std::size_t n = std::size_t(top) + 1;
    g.area.assign(n, 0), g.sum.assign(n, 0), g.sqrSum.assign(n, 0);
    g.max.assign(n, -1), g.min.assign(n, 256);
    const std::ptrdiff_t around[8] = {-w - 1, -w, -w + 1, -1, 1, w - 1, w, w + 1};
    for (int y = 0; y < Side; ++y) {
        const QelLong* row = &padded[std::size_t(y + 1) * w + 1];
        const QelByte* vr = v + std::size_t(y) * Side;
        for (int x = 0; x < Side; ++x) {
            const QelLong label = row[x];
            if (label <= 0) continue;
            const int value = vr[x];
            ++g.area[label];
            g.sum[label] += value;
            g.sqrSum[label] += double(value * value);
            g.max[label] = std::max(g.max[label], value);
            g.min[label] = std::min(g.min[label], value);
            for (int j = 0; j < 8; ++j) {
                const QelLong other = row[x + around[j]];
                if (other <= 0 || other == label) continue;
                const int dy = j < 3   ? -1
                               : j < 5 ? 0
                                       : 1,
                          dx = j < 3   ? j - 1
                               : j < 5 ? 2 * j - 7
                                       : j - 6;
                RefPair& p = g.pairs[Key(label, other)];
                ++p.count;
                p.sumAbsDiff += std::abs(value - int(vr[std::ptrdiff_t(dy) * Side + x + dx]));
            }
        }
    }
    g.mean.assign(n, 0), g.deviation.assign(n, 0);
    for (std::size_t k = 1; k < n; ++k) {
        if (g.area[k] == 0) continue;
        const double a = double(g.area[k]), s = double(g.sum[k]);
        g.mean[k] = s / a;
        g.deviation[k] = std::sqrt(std::max(g.sqrSum[k] * a - s * s, 0.0)) * (1.0 / a);
    }
    for (auto& [key, p] : g.pairs) {
        const std::size_t a = key >> 32, b = key & 0xffffffffu;
        const double nA = double(g.area[a]), nB = double(g.area[b]);
        const double sA = double(g.sum[a]), sB = double(g.sum[b]);
        const double qA = g.sqrSum[a], qB = g.sqrSum[b];
        p.mean = double(p.sumAbsDiff) / double(p.count);
        const double cross = (qA * nB + nA * qB - 2 * sA * sB) / (nA * nB);
        const double wA = 2 * (nA * qA - sA * sA) / (nA * nA);
        const double wB = 2 * (nB * qB - sB * sB) / (nB * nB);
        p.cost = cross - std::min(wA, wB);
    }
    return g;
}

void Fail(const char* what) {
    std::cerr << "reflections bench: " << what << "\n";
    std::abort();
}

void CheckReference() {
    static const bool checked = [] {
        const RefGraph ref = RefCreate();
        QelMRegionGraph g;
        g.Create(Image(), Labels());
        std::size_t regions = 0;
        for (const QelMRegion& r : g.m_Regions) {
            const int k = r.m_Labels.GetFront();
            ++regions;
            if (r.m_Area != ref.area[k] || r.m_Sum != ref.sum[k] || r.m_SqrSum != ref.sqrSum[k] ||
                r.m_Max != ref.max[k] || r.m_Min != ref.min[k] || r.m_Mean != ref.mean[k] ||
                r.m_StdDev != ref.deviation[k])
                Fail("region statistics differ");
        }
        if (regions != std::size_t(std::count_if(ref.area.begin(), ref.area.end(),
                                                 [](std::int64_t a) { return a > 0; })))
            Fail("region counts differ");
        std::size_t edges = 0;
        for (const QelMRegionEdge& e : g.m_Edges) {
            ++edges;
            const auto p =
                ref.pairs.find(Key(e.m_pR1->m_Labels.GetFront(), e.m_pR2->m_Labels.GetFront()));
            if (p == ref.pairs.end() || p->second.count != e.m_Count ||
                p->second.sumAbsDiff != e.m_SumAbsDiff || p->second.mean != e.m_MeanAbsDiff ||
                p->second.cost != e.m_Cost)
                Fail("edges differ");
        }
        if (edges != ref.pairs.size()) Fail("edge counts differ");
        std::cerr << "region graph: " << regions << " regions, " << edges << " edges\n";
        return true;
    }();
    static_cast<void>(checked);
}

void Count(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * std::int64_t(Side) * Side);
}

void BM_QelRegionGraphCreate(benchmark::State& state) {
    CheckReference();
    kvbench::Threads threads(state);
    for (auto _ : state) {
        QelMRegionGraph g;
        g.Create(Image(), Labels());
        benchmark::DoNotOptimize(g.m_Edges.Front());
    }
    Count(state);
}
void BM_RefRegionGraphCreate(benchmark::State& state) {
    CheckReference();
    for (auto _ : state) benchmark::DoNotOptimize(RefCreate());
    Count(state);
}

// Deleting an edge or a region by address walks its list, so a merge costs time in proportion
// to the graph's size and merging down is quadratic: measured on smaller landscapes.
void BM_QelRegionGraphMergeDown(benchmark::State& state) {
    const int side = int(state.range(0));
    kvbench::Threads threads(state);
    std::int64_t merges = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto g = std::make_unique<QelMRegionGraph>();
        g->Create(Image(side), Labels(side));
        state.ResumeTiming();
        while (!g->m_Edges.EmptyP()) {
            const QelMRegionEdge& e = g->m_Edges.Front();
            g->Merge(e.m_pR1, e.m_pR2);
            ++merges;
        }
        benchmark::DoNotOptimize(g->m_Regions.Front());
        state.PauseTiming();
        g.reset();
        state.ResumeTiming();
    }
    state.counters["merges"] = double(merges) / double(state.iterations());
}

const bool registered = [] {
    kvbench::Beside("RegionGraphCreate", BM_QelRegionGraphCreate, BM_RefRegionGraphCreate, 0);
    for (const int side : {256, 512})
        benchmark::RegisterBenchmark("QelRegionGraphMergeDown", BM_QelRegionGraphMergeDown)
            ->Args({side, 1})
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace

// Seeded reflections 2 and 5 on the 512 x 512 landscape, maxSize 2000, at 1 and 8 threads (both
// run on the calling thread), beside a plain loop of variant 2 (RefSeedReflections2) written
// with vectors: a framed int grid, 256 vector-backed FIFO levels, a deque for the rings. Both
// sides take the seeds from QelLocalMax and sort them with qsort in raster order, so the plain
// loop is checked once to give the same labels.
//
//   KvBench --benchmark_filter='SeedReflections'
namespace {
namespace seeded_band_bench {

constexpr int BandSide = 512;
constexpr int MaxSize = 2000;

std::vector<int> RefSeedReflections2(const QelImage<QelByte>& img, int maxSize) {
    const int w = BandSide, h = BandSide, stride = w + 2;
    constexpr int FrameValue = 2147483647;
    std::vector<int> lab(std::size_t(stride) * (h + 2), FrameValue);
    std::vector<int> grey(lab.size(), 0);
    const QelImage<QelBool> seeds = QelLocalMax<QelByte>(img, QelCon8);
    std::vector<int> seedCells;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int c = (y + 1) * stride + x + 1;
            lab[c] = 0;
            grey[c] = img(x, y, 0, 0, 0);
            if (seeds(x, y, 0, 0, 0)) seedCells.push_back(c);
        }
    static const int* greyOf;
    greyOf = grey.data();
    std::qsort(seedCells.data(), seedCells.size(), sizeof(int), [](const void* a, const void* b) {
        return greyOf[*static_cast<const int*>(b)] - greyOf[*static_cast<const int*>(a)];
    });
    const int off[8] = {-stride - 1, -stride, -stride + 1, -1, 1, stride - 1, stride, stride + 1};
    std::vector<std::vector<int>> levels(256);
    std::vector<std::size_t> heads(256, 0);
    int top = 0;
    auto push = [&](int c) {
        levels[grey[c]].push_back(c);
        top = std::max(top, grey[c]);
    };
    std::deque<int> ring;
    std::vector<int> members, touched;
    int label = 1;
    for (const int s : seedCells) {
        if (lab[s] != 0) continue;
        double sR = 0, qR = 0, sB = 0, qB = 0, best = -1.0, drop = 0.0;
        long long area = 0, bandArea = 0, bestArea = 0;
        bool stopped = false;
        members.clear();
        push(s);
        touched.push_back(s);
        auto enter = [&](int k) {
            const double g = grey[k];
            sB += g, qB += g * g, ++bandArea;
            touched.push_back(k);
        };
        while (area < maxSize) {
            while (top > 0 && heads[top] == levels[top].size()) --top;
            if (heads[top] == levels[top].size()) break;
            const int e = levels[top][heads[top]++];
            const double g = grey[e];
            if (lab[e] <= -2) sB -= g, qB -= g * g, --bandArea;
            sR += g, qR += g * g, ++area;
            lab[e] = -1;
            members.push_back(e);
            for (const int o : off) {
                const int k = e + o, v = lab[k];
                if (v == 0) enter(k);
                if (v == 0 || v < -2) lab[k] = -2, ring.push_back(k), push(k);
            }
            while (!ring.empty()) {
                const int r = ring.front();
                ring.pop_front();
                const int next = lab[r] - 1;
                for (const int o : off) {
                    const int k = r + o, v = lab[k];
                    if (v != 0 && v >= next) continue;
                    if (v == 0) enter(k);
                    lab[k] = next;
                    if (next > -6) ring.push_back(k);
                }
            }
            const double c = QelPopulationContrast(double(area), sR, qR, double(bandArea), sB, qB);
            if (c < best) {
                drop += best - c;
                if (drop >= 80.0) stopped = true;
            } else {
                drop = 0.0;
                if (!stopped) best = c, bestArea = area;
            }
        }
        for (std::size_t i = 0; i < members.size(); ++i)
            lab[members[i]] = (long long)i < bestArea ? label : 0;
        for (const int c : touched)
            if (lab[c] < 0) lab[c] = 0;
        touched.clear();
        for (int v = 0; v < 256; ++v) levels[v].clear(), heads[v] = 0;
        top = 0;
        ++label;
    }
    std::vector<int> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.push_back(lab[(y + 1) * stride + x + 1]);
    return out;
}

// The watched seed's book and picture go to a recording server, its lines nowhere.
class Quiet {
public:
    Quiet() { KvConnectIOWinServer(&m_Server); }
    ~Quiet() { KvConnectIOWinServer(nullptr); }

private:
    qel_test::RecordingServer m_Server;
    kvbench::Silence m_Silence;
};

void CheckPlainLoop() {
    static const bool checked = [] {
        Quiet quiet;
        const QelImage<QelLong> lab = QelSeedReflections2(Image(BandSide), MaxSize);
        const std::vector<int> ref = RefSeedReflections2(Image(BandSide), MaxSize);
        for (int y = 0; y < BandSide; ++y)
            for (int x = 0; x < BandSide; ++x)
                if (lab(x, y, 0, 0, 0) != ref[std::size_t(y) * BandSide + x])
                    Fail("seeded reflections 2 differ from the plain loop");
        std::cerr << "seeded reflections 2: " << *std::max_element(ref.begin(), ref.end())
                  << " labels\n";
        return true;
    }();
    static_cast<void>(checked);
}

void Count(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * std::int64_t(BandSide) * BandSide);
}
void BM_QelSeedReflections2(benchmark::State& state) {
    CheckPlainLoop();
    kvbench::Threads threads(state);
    Quiet quiet;
    for (auto _ : state) benchmark::DoNotOptimize(QelSeedReflections2(Image(BandSide), MaxSize));
    Count(state);
}
void BM_RefSeedReflections2(benchmark::State& state) {
    CheckPlainLoop();
    for (auto _ : state) benchmark::DoNotOptimize(RefSeedReflections2(Image(BandSide), MaxSize));
    Count(state);
}
void BM_QelSeedReflections5(benchmark::State& state) {
    kvbench::Threads threads(state);
    Quiet quiet;
    for (auto _ : state) benchmark::DoNotOptimize(QelSeedReflections5(Image(BandSide), MaxSize));
    Count(state);
}

const bool registered = [] {
    kvbench::Beside("SeedReflections2", BM_QelSeedReflections2, BM_RefSeedReflections2, MaxSize);
    for (const int threads : {1, 8})
        benchmark::RegisterBenchmark("QelSeedReflections5", BM_QelSeedReflections5)
            ->Args({MaxSize, threads})
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace seeded_band_bench
}  // namespace

// QelSeedReflections14 on a 1024 x 1024 colour picture of bright blobs (maxSize 2000, seed
// threshold 120, limit ratio 0.7, no debug output) at 1 and 8 threads, beside a plain loop of
// the same growth (Ref, one thread): a padded label vector, its own binary heap with the same
// tie rules, the gradient extremes from a std::multiset, the cut, and a sweep of the touched
// pixels; checked once to give the same labels.
//
//   KvBench --benchmark_filter='SeedReflections14'
#include <set>

#include "bench/colour_growth_ref.h"
#include "imaging/ops/pointwise/color_space.h"
#include "imaging/ops/reflections/colour_reflections.h"

namespace {

using kvbench::colour_growth::BlobMax;
using kvbench::colour_growth::Blobs;
using kvbench::colour_growth::BlobSide;

// The plain loop, with the seeds taken as the library takes them.
std::vector<std::int32_t> RefReflections14(const QelImage<QelByte>& img, int maxSize, int threshold,
                                           double ratio) {
    const QelByte* c0 = &img(0, 0, 0, 0, 0);
    const std::ptrdiff_t cs = &img(0, 0, 0, 0, 1) - c0;
    const auto seeds = kvbench::colour_growth::BrightSeeds(img, threshold);
    return kvbench::colour_growth::PlainGrowth(c0, cs, seeds, maxSize,
                                               {ratio, true, -1.0, false, true});
}

void CheckReference14() {
    static bool checked = false;
    if (checked) return;
    checked = true;
    QelImage<QelReal> out;
    const QelImage<QelLong> ours = QelSeedReflections14(Blobs(), out, BlobMax, 120, 0.7, 0);
    const std::vector<std::int32_t> ref = RefReflections14(Blobs(), BlobMax, 120, 0.7);
    for (int y = 0; y < BlobSide; ++y)
        for (int x = 0; x < BlobSide; ++x)
            if (ours(x, y, 0, 0, 0) != ref[std::size_t(y + 1) * (BlobSide + 2) + x + 1])
                Fail("SeedReflections14 labels");
}

void BM_QelSeedReflections14(benchmark::State& state) {
    CheckReference14();
    kvbench::Threads threads(state);
    for (auto _ : state) {
        QelImage<QelReal> out;
        benchmark::DoNotOptimize(QelSeedReflections14(Blobs(), out, BlobMax, 120, 0.7, 0));
    }
}
void BM_RefSeedReflections14(benchmark::State& state) {
    CheckReference14();
    for (auto _ : state) benchmark::DoNotOptimize(RefReflections14(Blobs(), BlobMax, 120, 0.7));
}

const bool registered14 = [] {
    kvbench::Beside("SeedReflections14", BM_QelSeedReflections14, BM_RefSeedReflections14, 0);
    return true;
}();

}  // namespace
