// Distance maps beside OpenCV's cv::distanceTransform, on a 4096 x 4096 picture whose sites are
// 1% of the pixels at random plus a few large discs (OpenCV gets the complement: its sites are
// the zero pixels):
//  - QelSqrEuclideanDistMap and QelEuclideanDistMap beside DIST_L2 with DIST_MASK_PRECISE (the
//    squared map checked once against rint(cv^2));
//  - QelDistMap, case 0: long weights 62587 / 89738 (3 x 3) beside DIST_L2 DIST_MASK_3; case 1:
//    65536 / 91750 / 143976 (5 x 5) beside DIST_L2 DIST_MASK_5; case 2: QelDistL1 beside DIST_C;
//    case 3: byte weights 1 / 2 beside DIST_L1 into CV_8U (each checked once to agree: OpenCV's
//    masks are these weights over 65536);
//  - QelDijkstra<long> (8-connected, pixel weights 1..16, the sites as origins) beside a plain
//    std::priority_queue Dijkstra written here ("Ref", checked once to agree).
// The second argument is the thread count, given to both libraries; the chamfer maps and the
// shortest paths run on the calling thread whatever it is.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <queue>
#include <random>
#include <utility>
#include <vector>

#include "bench/peer_pair.h"
#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/distance/chamfer.h"
#include "imaging/ops/distance/euclidean.h"
#include "imaging/ops/distance/geodesic.h"

#if KV_BENCH_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

using kvbench::Threads;

constexpr int Side = 4096;

// 1 at the sites.
const std::vector<unsigned char>& SiteBits() {
    // Built once on first use and shared by every benchmark and check in this file. The fixed seed
    // 5 makes each run see the same sites.
    static const std::vector<unsigned char> bits = [] {
        std::vector<unsigned char> b(std::size_t(Side) * Side);
        std::mt19937 rng(5);
        // Each pixel becomes a site when rng() % 100 == 0, so about 1 in 100 pixels is a site.
        for (auto& v : b) v = rng() % 100 == 0;
        // Each row is {centre x, centre y, radius}. Every disc lies inside the image, so the index
        // never leaves the buffer. For example, {3600, 3600, 200} spans 3400..3800, below 4096,
        // and {3000, 1200, 450} spans x from 2550 to 3450.
        const int discs[][3] = {
            {700, 800, 300}, {3000, 1200, 450}, {1900, 3100, 380}, {3600, 3600, 200}};
        for (const auto& d : discs)
            for (int y = d[1] - d[2]; y <= d[1] + d[2]; ++y)
                for (int x = d[0] - d[2]; x <= d[0] + d[2]; ++x)
                    if ((x - d[0]) * (x - d[0]) + (y - d[1]) * (y - d[1]) <= d[2] * d[2])
                        b[std::size_t(y) * Side + x] = 1;
        return b;
    }();
    return bits;
}

// Wraps the site bytes as a boolean image over the whole 4096 x 4096 box. Sites, CvInput and
// PlainDijkstra all read the same SiteBits, so they describe the same sites.
const QelImage<QelBool>& Sites() {
    static const QelImage<QelBool> image(QelRect{0, 0, 0, 0, Side - 1, Side - 1, 0, 0}, 1,
                                         reinterpret_cast<const QelBool*>(SiteBits().data()));
    return image;
}

// The region's pixels of an image, in sweep order.
template <class T>
std::vector<T> Values(const QelImage<T>& image) {
    std::vector<T> out;
    out.reserve(std::size_t(Side) * Side);
    // The sweep walks the region one line at a time. GetStart1 becomes null after the last line,
    // and each line runs from GetStart1 to GetEnd1 inclusive. The checks compare this vector index
    // by index with row-major buffers (y * Side + x).
    for (QelGenericSweep1 s(image.GetRoD(), image.GetRaster()); s.GetStart1(); s.Next())
        for (auto* p = static_cast<const T*>(s.GetStart1()); p <= s.GetEnd1(); ++p)
            out.push_back(*p);
    return out;
}

void Timed(benchmark::State& state, bool agree, const std::function<void()>& body) {
    if (!agree) {
        state.SkipWithError("the pair disagrees");
        return;
    }
    // One untimed call before the loop, so first-use costs such as building the static Sites image
    // stay out of the timing.
    body();
    for (auto _ : state) body();
    // Each iteration counts 4096 * 4096 = 16,777,216 pixels as items.
    state.SetItemsProcessed(state.iterations() * std::int64_t{Side} * Side);
}

// The chamfer weights of each case.
QelImage<QelLong> LongWeights(int c) {
    // Case 2 uses the library's QelDistL1 weights unchanged. Cases 0 and 1 are built below.
    if (c == 2) return QelDistL1;
    if (c == 0) {
        // Every entry starts at 62587. The four corners, where x and y are both ±1, then get
        // 89738, and the centre gets 0.
        QelImage<QelLong> w(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, QelLong{62587});
        for (int y = -1; y <= 1; y += 2)
            for (int x = -1; x <= 1; x += 2) w(x, y, 0, 0, 0) = 89738;
        w(0, 0, 0, 0, 0) = 0;
        return w;
    }
    // 5 x 5: sides, diagonals, knight moves; the rest are no steps.
    QelImage<QelLong> w(QelRect{-2, -2, 0, 0, 2, 2, 0, 0}, 1, QelLong{-1});
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x) {
            const int ax = std::abs(x), ay = std::abs(y);
            if (ax + ay == 1) w(x, y, 0, 0, 0) = 65536;
            if (ax == 1 && ay == 1) w(x, y, 0, 0, 0) = 91750;
            if (ax + ay == 3 && ax && ay) w(x, y, 0, 0, 0) = 143976;
        }
    w(0, 0, 0, 0, 0) = 0;
    return w;
}

QelImage<QelByte> ByteWeights() {
    // Sides weigh 1 and diagonals 2. ChamferCv compares this byte map with OpenCV's CV_8U DIST_L1
    // result byte for byte.
    QelImage<QelByte> w(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, QelByte{1});
    for (int y = -1; y <= 1; y += 2)
        for (int x = -1; x <= 1; x += 2) w(x, y, 0, 0, 0) = 2;
    w(0, 0, 0, 0, 0) = 0;
    return w;
}

// Passes true because the agreement check for this pair runs in its peer, EuclideanCv.
void SqrEuclideanOurs(benchmark::State& state) {
    const Threads threads(state);
    Timed(state, true,
          [&] { benchmark::DoNotOptimize(QelSqrEuclideanDistMap(Sites()).GetData()); });
}

void EuclideanOurs(benchmark::State& state) {
    const Threads threads(state);
    Timed(state, true, [&] { benchmark::DoNotOptimize(QelEuclideanDistMap(Sites()).GetData()); });
}

void ChamferOurs(benchmark::State& state) {
    const Threads threads(state);
    const int c = static_cast<int>(state.range(0));
    // Case 3 needs a byte weight image, so the result type differs; each branch therefore holds
    // its own w.
    if (c == 3) {
        const QelImage<QelByte> w = ByteWeights();
        Timed(state, true, [&] { benchmark::DoNotOptimize(QelDistMap(Sites(), w).GetData()); });
    } else {
        const QelImage<QelLong> w = LongWeights(c);
        Timed(state, true, [&] { benchmark::DoNotOptimize(QelDistMap(Sites(), w).GetData()); });
    }
}

// Dijkstra with a binary heap of (distance, pixel), 8-connected, over a padded grid.
struct PlainDijkstra {
    std::vector<QelLong> weights;
    std::vector<QelLong> run(QelLong limit) const {
        const int w = Side;
        std::vector<QelLong> d(weights.size(), limit);
        std::vector<unsigned char> done(weights.size());
        using Item = std::pair<QelLong, int>;
        std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
        const auto& sites = SiteBits();
        for (std::size_t i = 0; i < sites.size(); ++i)
            if (sites[i]) d[i] = weights[i], queue.push({weights[i], int(i)});
        while (!queue.empty()) {
            const int i = queue.top().second;
            queue.pop();
            // A pixel can be queued several times. Only its first pop, the smallest distance, is
            // expanded; later stale entries are skipped.
            if (done[i]) continue;
            done[i] = 1;
            const int x = i % w, y = i / w;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int u = x + dx, v = y + dy;
                    // Skips the pixel itself and any neighbour outside the 0..4095 grid.
                    if ((dx | dy) == 0 || u < 0 || v < 0 || u >= w || v >= Side) continue;
                    const int j = v * w + u;
                    // d[i] is below 2^30 or is a site weight of at most 16, and weights are at
                    // most 16, so c stays at or below 2^30 + 16.
                    const QelLong c = d[i] + weights[j];
                    // The strict < means a path reaching exactly limit is never recorded.
                    if (c < d[j]) d[j] = c, queue.push({c, j});
                }
        }
        return d;
    }
};

const std::vector<QelLong>& PathWeights() {
    static const std::vector<QelLong> w = [] {
        std::vector<QelLong> v(std::size_t(Side) * Side);
        std::mt19937 rng(9);
        // rng() % 16 gives 0..15, so weights are 1..16 and every step costs at least 1.
        for (auto& p : v) p = 1 + rng() % 16;
        return v;
    }();
    return w;
}

// 1 << 30 = 1,073,741,824 is the limit handed to both QelDijkstra and PlainDijkstra.
constexpr QelLong PathLimit = 1 << 30;

void DijkstraOurs(benchmark::State& state) {
    const QelImage<QelLong> weights(QelRect{0, 0, 0, 0, Side - 1, Side - 1, 0, 0}, 1,
                                    PathWeights().data());
    // QelCon8 asks for the same 8 neighbours that PlainDijkstra visits.
    const auto run = [&] { return QelDijkstra<QelLong>(Sites(), weights, PathLimit, QelCon8); };
    // Checked once before timing: every pixel's distance must equal the reference exactly.
    const bool agree = Values(run()) == PlainDijkstra{PathWeights()}.run(PathLimit);
    Timed(state, agree, [&] { benchmark::DoNotOptimize(run().GetData()); });
}

// Times the reference itself, so QelDijkstra can be set beside a plain heap.
void DijkstraRef(benchmark::State& state) {
    const PlainDijkstra plain{PathWeights()};
    Timed(state, true, [&] { benchmark::DoNotOptimize(plain.run(PathLimit).data()); });
}

#if KV_BENCH_OPENCV

// 0 at the sites, 255 elsewhere.
const cv::Mat& CvInput() {
    // cv::distanceTransform measures distance to zero pixels, so sites become 0 and all other
    // pixels 255.
    static const cv::Mat m = [] {
        cv::Mat a(Side, Side, CV_8U);
        const auto& bits = SiteBits();
        for (std::size_t i = 0; i < bits.size(); ++i) a.data[i] = bits[i] ? 0 : 255;
        return a;
    }();
    return m;
}

void EuclideanCv(benchmark::State& state) {
    const Threads threads(state);
    cv::Mat dst;
    const auto run = [&] {
        cv::distanceTransform(CvInput(), dst, cv::DIST_L2, cv::DIST_MASK_PRECISE);
    };
    run();
    const std::vector<QelLong> ours = Values(QelSqrEuclideanDistMap(Sites()));
    bool agree = true;
    // With DIST_MASK_PRECISE OpenCV returns float distances; squared and rounded they should give
    // our integer squared distance. For example, a nearest site 3 across and 4 down gives 5.0,
    // which squares to 25. The loop stops at the first mismatch.
    for (std::size_t i = 0; i < ours.size() && agree; ++i) {
        const double d = dst.ptr<float>()[i];
        agree = std::rint(d * d) == ours[i];
    }
    Timed(state, agree, [&] {
        run();
        benchmark::DoNotOptimize(dst.data);
    });
}

void ChamferCv(benchmark::State& state) {
    const Threads threads(state);
    const int c = static_cast<int>(state.range(0));
    cv::Mat dst;
    const auto run = [&] {
        // Exactly one branch runs for each case 0..3; the same lambda serves both the check and
        // the timed loop.
        if (c == 0) cv::distanceTransform(CvInput(), dst, cv::DIST_L2, cv::DIST_MASK_3);
        if (c == 1) cv::distanceTransform(CvInput(), dst, cv::DIST_L2, cv::DIST_MASK_5);
        if (c == 2) cv::distanceTransform(CvInput(), dst, cv::DIST_C, cv::DIST_MASK_3);
        if (c == 3) cv::distanceTransform(CvInput(), dst, cv::DIST_L1, cv::DIST_MASK_3, CV_8U);
    };
    run();
    bool agree = true;
    if (c == 3) {
        const std::vector<QelByte> ours = Values(QelDistMap(Sites(), ByteWeights()));
        // The byte map must equal OpenCV's CV_8U output byte for byte over all 16,777,216 pixels.
        agree = std::memcmp(ours.data(), dst.data, ours.size()) == 0;
    } else {
        const std::vector<QelLong> ours = Values(QelDistMap(Sites(), LongWeights(c)));
        // OpenCV's chamfer values are our weights over 65536, so scaling by 65536 and rounding
        // recovers our integer sums; a pixel one side step from a site gives 62587 / 65536 in
        // OpenCV, which maps back to 62587. DIST_C is counted in whole steps, so case 2 uses a
        // scale of 1.
        const double scale = c == 2 ? 1.0 : 65536.0;
        for (std::size_t i = 0; i < ours.size() && agree; ++i)
            agree = std::rint(dst.ptr<float>()[i] * scale) == ours[i];
    }
    Timed(state, agree, [&] {
        run();
        benchmark::DoNotOptimize(dst.data);
    });
}

#endif

// Runs during static initialisation; each Pair registers our benchmark beside its OpenCV peer for
// each listed argument.
const bool registered = [] {
    using kvbench::Pair;
    Pair("SqrEuclideanDistMap", SqrEuclideanOurs, KV_PEER(EuclideanCv), {0});
    Pair("EuclideanDistMap", EuclideanOurs, KV_PEER(EuclideanCv), {0});
    Pair("DistMap", ChamferOurs, KV_PEER(ChamferCv), {0, 1, 2, 3});
    using Bench = void (*)(benchmark::State&);
    const std::pair<const char*, Bench> paths[] = {{"QelDijkstra", DijkstraOurs},
                                                   {"RefDijkstra", DijkstraRef}};
    // The two Dijkstra runs are registered directly in real time. Args gives one argument set of
    // two values, which neither function reads.
    for (const auto& [name, f] : paths)
        benchmark::RegisterBenchmark(name, f)->Args({0, 1})->UseRealTime()->Unit(
            benchmark::kMillisecond);
    return true;
}();

}  // namespace
