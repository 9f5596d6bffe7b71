// Connected-region labelling and per-label measures on 4096 x 4096 masks, beside OpenCV, with the
// pool (and OpenCV's threads) at the benchmark's last argument, 1 or 8:
//  - QelRegionLabel beside cv::connectedComponents (CV_32S labels);
//  - QelRegionLabel followed by QelRegionMeasures2D beside cv::connectedComponentsWithStats.
// The first argument is the case: 0 uniform noise (half the pixels true) under QelCon8, 1 the
// same under QelCon4, 2 random filled discs under QelCon8, 3 the discs under QelCon4.
//
// Before any timing, each case is checked once: the same components (ours numbered by their first
// pixel in raster order, OpenCV's matched one to one), and for each the same area, bounding box
// and centroid. Our coordinate sums are 32-bit and wrap, as the measures define them, so the
// centroid is compared as OpenCV's centroid times the area, taken modulo 2^32.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <set>
#include <vector>

#include "bench/peer_pair.h"
#include "bench/smooth_pictures.h"
#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/regions/label_geometry.h"
#include "imaging/ops/regions/region_label.h"

#if KV_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int Side = 4096;
using Bytes = std::vector<QelByte>;

const Bytes& Noise() {
    static const Bytes v = [] {
        Bytes m(std::size_t(Side) * Side);
        std::mt19937 rng(21);
        for (QelByte& p : m) p = rng() & 1;
        return m;
    }();
    return v;
}

const Bytes& Discs() {
    return kvbench::RandomDiscs(Side);
}

const Bytes& Picture(int which) {
    return which < 2 ? Noise() : Discs();
}
const QelImage<QelBool>& Connectivity(int which) {
    return which % 2 == 0 ? QelCon8 : QelCon4;
}
int CvConnectivity(int which) {
    return which % 2 == 0 ? 8 : 4;
}

const QelImage<QelBool>& Mask(int which) {
    static const QelImage<QelBool> images[2] = {
        QelImage<QelBool>(QelRect{0, 0, 0, 0, Side - 1, Side - 1, 0, 0}, 1,
                          reinterpret_cast<const QelBool*>(Noise().data())),
        QelImage<QelBool>(QelRect{0, 0, 0, 0, Side - 1, Side - 1, 0, 0}, 1,
                          reinterpret_cast<const QelBool*>(Discs().data()))};
    return images[which / 2];
}

void Count(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * std::int64_t{Side} * Side);
}

void Fail(const char* what, int which) {
    std::cerr << "regions_bench: case " << which << ": " << what << "\n";
    std::abort();
}

#if KV_BENCH_OPENCV
// Our labels and measures against OpenCV's, once per case.
void Check(int which) {
    static std::set<int> checked;
    if (!checked.insert(which).second) return;
    const cv::Mat mask(Side, Side, CV_8UC1, const_cast<QelByte*>(Picture(which).data()));
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids,
                                                   CvConnectivity(which), CV_32S);
    QelLong counter = 1;
    const QelImage<QelLong> ours = QelRegionLabel(Mask(which), Connectivity(which), counter);
    if (counter != n) Fail("component counts differ", which);
    // Ours numbered in raster order of their first pixels; theirs matched one to one.
    std::vector<int> match(n, -1);
    match[0] = 0;
    QelLong next = 1;
    for (int y = 0; y < Side; ++y) {
        const QelLong* o = &ours(0, y, 0, 0, 0);
        const std::int32_t* c = labels.ptr<std::int32_t>(y);
        for (int x = 0; x < Side; ++x) {
            if ((o[x] == 0) != (c[x] == 0)) Fail("background differs", which);
            if (o[x] == next) match[next++] = c[x];
            if (o[x] >= next || match[o[x]] != c[x]) Fail("components differ", which);
        }
    }
    if (std::set<int>(match.begin(), match.end()).size() != std::size_t(n))
        Fail("components merged", which);
    const QelImage<QelLong> m = QelRegionMeasures2D(ours);
    for (QelLong l = 1; l < n; ++l) {
        const int c = match[l];
        const int area = stats.at<int>(c, cv::CC_STAT_AREA);
        const int left = stats.at<int>(c, cv::CC_STAT_LEFT);
        const int top = stats.at<int>(c, cv::CC_STAT_TOP);
        const QelLong r[7] = {m(l, 0, 0, 0, 0), m(l, 0, 0, 0, 1), m(l, 0, 0, 0, 2),
                              m(l, 0, 0, 0, 3), m(l, 0, 0, 0, 4), m(l, 0, 0, 0, 5),
                              m(l, 0, 0, 0, 6)};
        if (r[4] != area) Fail("areas differ", which);
        if (r[0] != left || r[1] != top || r[2] != left + stats.at<int>(c, cv::CC_STAT_WIDTH) - 1 ||
            r[3] != top + stats.at<int>(c, cv::CC_STAT_HEIGHT) - 1)
            Fail("boxes differ", which);
        for (int a = 0; a < 2; ++a) {
            const double sum = std::round(centroids.at<double>(c, a) * area);
            if (std::uint32_t(std::int64_t(sum)) != std::uint32_t(r[5 + a]))
                Fail("centroids differ", which);
        }
    }
}
#else
void Check(int) {}
#endif

void BM_QelRegionLabel(benchmark::State& state) {
    const int which = int(state.range(0));
    Check(which);
    kvbench::Threads threads(state);
    for (auto _ : state) benchmark::DoNotOptimize(QelRegionLabel(Mask(which), Connectivity(which)));
    Count(state);
}

void BM_QelRegionLabelStats(benchmark::State& state) {
    const int which = int(state.range(0));
    Check(which);
    kvbench::Threads threads(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            QelRegionMeasures2D(QelRegionLabel(Mask(which), Connectivity(which))));
    Count(state);
}

#if KV_BENCH_OPENCV
void BM_CvRegionLabel(benchmark::State& state) {
    const int which = int(state.range(0));
    Check(which);
    const cv::Mat mask(Side, Side, CV_8UC1, const_cast<QelByte*>(Picture(which).data()));
    kvbench::Threads threads(state);
    cv::Mat labels;
    cv::connectedComponents(mask, labels, CvConnectivity(which), CV_32S);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            cv::connectedComponents(mask, labels, CvConnectivity(which), CV_32S));
    }
    Count(state);
}

void BM_CvRegionLabelStats(benchmark::State& state) {
    const int which = int(state.range(0));
    Check(which);
    const cv::Mat mask(Side, Side, CV_8UC1, const_cast<QelByte*>(Picture(which).data()));
    kvbench::Threads threads(state);
    cv::Mat labels, stats, centroids;
    cv::connectedComponentsWithStats(mask, labels, stats, centroids, CvConnectivity(which), CV_32S);
    for (auto _ : state) {
        benchmark::DoNotOptimize(cv::connectedComponentsWithStats(mask, labels, stats, centroids,
                                                                  CvConnectivity(which), CV_32S));
    }
    Count(state);
}
#endif

const bool registered = [] {
    const std::vector<int> cases{0, 1, 2, 3};
    kvbench::Pair("RegionLabel", BM_QelRegionLabel, KV_PEER(BM_CvRegionLabel), cases);
    kvbench::Pair("RegionLabelStats", BM_QelRegionLabelStats, KV_PEER(BM_CvRegionLabelStats),
                  cases);
    return true;
}();

}  // namespace
