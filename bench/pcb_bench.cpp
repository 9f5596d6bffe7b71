// Printed-circuit-board fiducials on a 4096 x 4096 synthetic board (imaging/testing/pcb_board.h:
// three copper pours of about 1.7 M pixels each, 1,500 traces, 6,000 pads, 60 round fiducials
// of radius 12), on the calling thread, the pool set to 1 and to 8 threads, which the fills do
// not use:
//  - QelPCBFiducials/<f>/<threads>: PCBFiducials, PCBFiducials2 or PCBFiducials3 (f = 1, 2, 3),
//    limits that keep the fiducials (area 380..520, extent 22..26, any border);
//  - CvPCBFiducials/0/<threads>: cv::connectedComponentsWithStats (connectivity 4, CV_32S labels,
//    its outputs kept across calls) and a loop that keeps the components by area and bounding
//    box, at OpenCV's thread count; checked once to give the same regions and centres;
//  - QelPCBFiducialsSmall/<f>/<idle MiB>: the three on a 64 x 64 empty image, so that what is
//    left is the fixed cost of a call: for PCBFiducials, its 40,000,000-entry stack, taken
//    from the store of idle blocks (idle cap 512 MiB) or from the system at every call (0).
// The functions print their list capacities: standard output is muted while they run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/peer_pair.h"
#include "bench/silence.h"
#include "imaging/core/image.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/inspection/pcb.h"
#include "imaging/testing/pcb_board.h"
#include "services/kernel/memory.h"

#if KV_BENCH_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int MinArea = 380, MaxArea = 520, MinExtent = 22, MaxExtent = 26;

const qel_test::PcbBoardPicture& Board() {
    static const qel_test::PcbBoardPicture board = qel_test::DrawPcbBoard({});
    return board;
}

using Fiducials = GravityCenter* (*)(const QelImage<QelBool>&, int, int, int, int, int, int);
Fiducials Function(std::int64_t f) {
    return f == 1 ? PCBFiducials : f == 2 ? PCBFiducials2 : PCBFiducials3;
}

struct Centre {
    double x, y;
};

std::vector<Centre> Ours(Fiducials f, const QelImage<QelBool>& image) {
    kvbench::Silence mute;
    GravityCenter* block = f(image, MinArea, MaxArea, MinExtent, MaxExtent, 0, 2147483647);
    std::vector<Centre> out;
    for (const GravityCenter* c = block; c->x != -100 || c->y != -100; ++c)
        out.push_back({c->x, c->y});
    KvFree(block);
    return out;
}

void QelPCBFiducials(benchmark::State& state) {
    kvbench::Threads threads(state);
    const Fiducials f = Function(state.range(0));
    const QelImage<QelBool>& image = Board().image;
    std::size_t found = 0;
    {
        kvbench::Silence mute;
        for (auto _ : state) {
            GravityCenter* block = f(image, MinArea, MaxArea, MinExtent, MaxExtent, 0, 2147483647);
            benchmark::DoNotOptimize(block);
            found = 0;
            while (block[found].x != -100 || block[found].y != -100) ++found;
            KvFree(block);
        }
    }
    state.counters["found"] = static_cast<double>(found);
}

void QelPCBFiducialsSmall(benchmark::State& state) {
    const Fiducials f = Function(state.range(0));
    const std::size_t cap = KvGetIdleMemoryCap();
    KvSetIdleMemoryCap(std::size_t(state.range(1)) << 20);
    const QelImage<QelBool> image(QelRect{0, 0, 0, 0, 63, 63, 0, 0}, 1, false);
    {
        kvbench::Silence mute;
        for (auto _ : state) KvFree(f(image, 1, 1, 0, 0, 0, 0));
    }
    KvSetIdleMemoryCap(cap);
}

#if KV_BENCH_OPENCV
struct CvOutputs {
    cv::Mat labels, stats, centroids;
};

// The components of area and bounding box within the limits (the box one wider and higher
// than the extent), in label order.
std::vector<Centre> CvKeep(const CvOutputs& o, int n) {
    std::vector<Centre> out;
    for (int i = 1; i < n; ++i) {
        const int* s = o.stats.ptr<int>(i);
        const int area = s[cv::CC_STAT_AREA];
        const int w = s[cv::CC_STAT_WIDTH] - 1, h = s[cv::CC_STAT_HEIGHT] - 1;
        if (area < MinArea || area > MaxArea) continue;
        if (w < MinExtent || w > MaxExtent || h < MinExtent || h > MaxExtent) continue;
        out.push_back({o.centroids.at<double>(i, 0), o.centroids.at<double>(i, 1)});
    }
    return out;
}

cv::Mat CvBoard() {
    const QelImage<QelBool>& image = Board().image;
    cv::Mat m(4096, 4096, CV_8UC1);
    for (QelGenericSweepCoords1 s(image.GetRoD(), image.GetRaster()); s.GetStart1(); s.Next()) {
        const auto* p = static_cast<const unsigned char*>(s.GetStart1());
        std::copy(p, static_cast<const unsigned char*>(s.GetEnd1()) + 1,
                  m.ptr<unsigned char>(s.GetY()) + s.GetX());
    }
    return m;
}

// Ours and OpenCV's give the same centres (in raster order of the regions' first pixels for
// ours; sorted for the comparison).
void CheckAgainstCv(const std::vector<Centre>& cv) {
    static bool checked = false;
    if (checked) return;
    checked = true;
    const auto order = [](const Centre& a, const Centre& b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    };
    std::vector<Centre> theirs = cv;
    std::sort(theirs.begin(), theirs.end(), order);
    for (const std::int64_t f : {1, 2, 3}) {
        std::vector<Centre> ours = Ours(Function(f), Board().image);
        std::sort(ours.begin(), ours.end(), order);
        bool same = ours.size() == theirs.size();
        for (std::size_t i = 0; same && i < ours.size(); ++i)
            same = std::fabs(ours[i].x - theirs[i].x) < 1e-9 &&
                   std::fabs(ours[i].y - theirs[i].y) < 1e-9;
        if (!same) {
            std::fprintf(stderr, "PCBFiducials%s: %zu centres, OpenCV %zu, or they differ\n",
                         f == 1   ? ""
                         : f == 2 ? "2"
                                  : "3",
                         ours.size(), theirs.size());
            std::abort();
        }
    }
}

void CvPCBFiducials(benchmark::State& state) {
    kvbench::Threads threads(state);
    static const cv::Mat board = CvBoard();
    CvOutputs o;
    std::vector<Centre> kept;
    for (auto _ : state) {
        const int n =
            cv::connectedComponentsWithStats(board, o.labels, o.stats, o.centroids, 4, CV_32S);
        kept = CvKeep(o, n);
        benchmark::DoNotOptimize(kept.data());
    }
    CheckAgainstCv(kept);
    state.counters["found"] = static_cast<double>(kept.size());
}
#endif

void Register() {
    for (const int threads : {1, 8}) {
        for (const int f : {1, 2, 3})
            benchmark::RegisterBenchmark("QelPCBFiducials", QelPCBFiducials)
                ->Args({f, threads})
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
#if KV_BENCH_OPENCV
        benchmark::RegisterBenchmark("CvPCBFiducials", CvPCBFiducials)
            ->Args({0, threads})
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
#endif
    }
    for (const int f : {1, 2, 3})
        for (const int idleMiB : {512, 0})
            benchmark::RegisterBenchmark("QelPCBFiducialsSmall", QelPCBFiducialsSmall)
                ->Args({f, idleMiB})
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
}

const int registered = (Register(), 0);

}  // namespace
