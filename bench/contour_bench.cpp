// Contour tracing and blobs on 4096 x 4096 one-channel images, beside OpenCV, with the pool (and
// OpenCV's threads) at the benchmark's last argument, 1 or 8 (both operations of ours run on the
// calling thread):
//  - QelCalcContour beside cv::findContours (RETR_LIST, CHAIN_APPROX_NONE) on separate filled
//    discs;
//  - QelImageBlobs under QelCon8 beside cv::connectedComponentsWithStats (8 neighbours, CV_32S):
//    case 0 the discs, case 1 uniform noise (half the pixels true).
//
// Each case is checked once before timing: the same number of contours and, contour by contour,
// OpenCV's points among ours (see CheckContours); the same components with the same area, bounding
// box and centroid (ours a 32-bit wrapping sum, so OpenCV's centroid times the area is compared
// modulo 2^32).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <tuple>
#include <vector>

#include "bench/peer_pair.h"
#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/regions/blobs.h"
#include "imaging/ops/regions/qelcontour.h"

#if KV_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int Side = 4096;
using Bytes = std::vector<QelByte>;

// One disc per 64 x 64 cell, radius 6 to 28, its centre moved up to 2 pixels: discs never touch.
// Rounded (x² + y² <= r² + r) so that no pixel sticks out alone at the four tips.
const Bytes& Discs() {
    static const Bytes v = [] {
        Bytes m(std::size_t(Side) * Side, 0);
        std::mt19937 rng(31);
        for (int cy = 32; cy < Side; cy += 64)
            for (int cx = 32; cx < Side; cx += 64) {
                const int r = 6 + int(rng() % 23);
                const int x0 = cx + int(rng() % 5) - 2, y0 = cy + int(rng() % 5) - 2;
                for (int y = y0 - r; y <= y0 + r; ++y)
                    for (int x = x0 - r; x <= x0 + r; ++x)
                        if ((x - x0) * (x - x0) + (y - y0) * (y - y0) <= r * r + r)
                            m[std::size_t(y) * Side + x] = 1;
            }
        return m;
    }();
    return v;
}

const Bytes& Noise() {
    static const Bytes v = [] {
        Bytes m(std::size_t(Side) * Side);
        std::mt19937 rng(32);
        for (QelByte& p : m) p = rng() & 1;
        return m;
    }();
    return v;
}

const Bytes& Picture(int which) {
    return which == 0 ? Discs() : Noise();
}

const QelImage<QelBool>& Mask(int which) {
    static const QelImage<QelBool> images[2] = {
        QelImage<QelBool>(QelRect{0, 0, 0, 0, Side - 1, Side - 1, 0, 0}, 1,
                          reinterpret_cast<const QelBool*>(Discs().data())),
        QelImage<QelBool>(QelRect{0, 0, 0, 0, Side - 1, Side - 1, 0, 0}, 1,
                          reinterpret_cast<const QelBool*>(Noise().data()))};
    return images[which];
}

#if KV_BENCH_OPENCV
cv::Mat CvMask(int which) {
    return cv::Mat(Side, Side, CV_8UC1, const_cast<QelByte*>(Picture(which).data()));
}

[[noreturn]] void Mismatch(const char* what) {
    std::cerr << "contour_bench: " << what << " differ from OpenCV's\n";
    std::exit(1);
}

using PointSet = std::vector<std::pair<int, int>>;

void CheckContours() {
    static bool checked = false;
    if (checked) return;
    checked = true;
    std::vector<PointSet> ours, theirs;
    for (const QelContour& c : QelCalcContour(Mask(0))) {
        PointSet s;
        const auto* head = c.GetHeadNode();
        const auto* n = head;
        do {
            s.emplace_back(n->element.x, n->element.y);
            n = n->next;
        } while (n != head);
        ours.push_back(s);
    }
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(CvMask(0), contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);
    for (const auto& c : contours) {
        PointSet s;
        for (const cv::Point& p : c) s.emplace_back(p.x, p.y);
        theirs.push_back(s);
    }
    if (ours.size() != theirs.size()) Mismatch("contour counts");
    for (auto* sets : {&ours, &theirs}) {
        for (PointSet& s : *sets) {
            std::sort(s.begin(), s.end());
            s.erase(std::unique(s.begin(), s.end()), s.end());
        }
        std::sort(sets->begin(), sets->end(),
                  [](const PointSet& a, const PointSet& b) { return a.front() < b.front(); });
    }
    // Contours paired by their least point (the top of the leftmost column, in both). Ours
    // follow the boundary through 4-connected steps and so also list the inner corner pixel of
    // every diagonal step, which OpenCV's 8-connected border skips: OpenCV's points are ours less
    // those.
    std::size_t extra = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        if (ours[i].front() != theirs[i].front() ||
            !std::includes(ours[i].begin(), ours[i].end(), theirs[i].begin(), theirs[i].end()))
            Mismatch("contour points");
        extra += ours[i].size() - theirs[i].size();
    }
    std::cerr << "contour_bench: " << extra << " inner corner points more than OpenCV's\n";
    std::cerr << "contour_bench: " << ours.size() << " contours agree\n";
}

// Left, top, right, bottom, area, and the x and y sums modulo 2^32.
using Summary = std::tuple<int, int, int, int, int, std::uint32_t, std::uint32_t>;

void CheckBlobs(int which) {
    static bool checked[2] = {};
    if (checked[which]) return;
    checked[which] = true;
    std::vector<Summary> ours, theirs;
    for (const KvRCPointer<QelBlob>& b : QelImageBlobs(Mask(which), QelCon8)) {
        const QelBasePoint<int> lo = b->GetMinCoords(), hi = b->GetMaxCoords();
        const QelBasePoint<int> s = b->GetMoment1();
        ours.emplace_back(lo.x, lo.y, hi.x, hi.y, b->GetArea(), std::uint32_t(s.x),
                          std::uint32_t(s.y));
    }
    cv::Mat labels, stats, centroids;
    const int n =
        cv::connectedComponentsWithStats(CvMask(which), labels, stats, centroids, 8, CV_32S);
    for (int i = 1; i < n; ++i) {
        const int* st = stats.ptr<int>(i);
        const double area = st[cv::CC_STAT_AREA];
        auto sum = [&](double c) { return std::uint32_t(std::uint64_t(std::llround(c * area))); };
        theirs.emplace_back(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP],
                            st[cv::CC_STAT_LEFT] + st[cv::CC_STAT_WIDTH] - 1,
                            st[cv::CC_STAT_TOP] + st[cv::CC_STAT_HEIGHT] - 1, int(area),
                            sum(centroids.at<double>(i, 0)), sum(centroids.at<double>(i, 1)));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    if (ours != theirs) Mismatch("blobs");
    std::cerr << "contour_bench: " << ours.size() << " blobs agree (case " << which << ")\n";
}
#endif

void BM_QelCalcContour(benchmark::State& state) {
#if KV_BENCH_OPENCV
    CheckContours();
#endif
    kvbench::Threads threads(state);
    for (auto _ : state) benchmark::DoNotOptimize(QelCalcContour(Mask(0)));
}

void BM_QelImageBlobs(benchmark::State& state) {
    const int which = int(state.range(0));
#if KV_BENCH_OPENCV
    CheckBlobs(which);
#endif
    kvbench::Threads threads(state);
    for (auto _ : state) benchmark::DoNotOptimize(QelImageBlobs(Mask(which), QelCon8));
}

#if KV_BENCH_OPENCV
void BM_CvCalcContour(benchmark::State& state) {
    CheckContours();
    const cv::Mat mask = CvMask(0);
    kvbench::Threads threads(state);
    std::vector<std::vector<cv::Point>> contours;
    for (auto _ : state) {
        cv::findContours(mask, contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);
        benchmark::DoNotOptimize(contours.data());
    }
}

void BM_CvImageBlobs(benchmark::State& state) {
    const int which = int(state.range(0));
    CheckBlobs(which);
    const cv::Mat mask = CvMask(which);
    kvbench::Threads threads(state);
    cv::Mat labels, stats, centroids;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S));
}
#endif

const bool registered = [] {
    kvbench::Pair("CalcContour", BM_QelCalcContour, KV_PEER(BM_CvCalcContour), {0});
    kvbench::Pair("ImageBlobs", BM_QelImageBlobs, KV_PEER(BM_CvImageBlobs), {0, 1});
    return true;
}();

}  // namespace
