// Reconstruction on 4096 x 4096 images, with the pool at the benchmark's argument (1 or 8
// threads; the reconstruction itself runs on the calling thread):
//  - QelRecons<unsigned char> under QelCon8 of a smooth landscape with noise, the marker the
//    landscape minus 20 (saturated): the h-maxima case;
//  - QelRecons<bool> under QelCon8 of random blobs (about half the plane) from sparse seeds.
// Beside each runs a plain reference written here: Vincent's hybrid reconstruction (a raster
// and an anti-raster scan, then a FIFO queue) on a copy padded by one pixel, and, for scale
// only, OpenCV's usual idiom: cv::dilate 3 x 3 and cv::min until nothing changes.
//
// Hit-or-miss and thinning of the blobs: QelHitOrMiss with the first thinning mask beside
// cv::morphologyEx MORPH_HITMISS (element 2 -> 1, 1 -> -1, 0 -> 0, on 0/255 bytes), and
// QelThinning beside eight rounds of MORPH_HITMISS and src &= ~hit (the same computation but
// the border, which OpenCV pads instead of leaving alone). Pool and OpenCV at 1 and 8 threads.
//
// QelMinimunPathHeigh over the landscape from its left column to its right one, beside a plain
// best-first flood on a std::priority_queue written here.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <queue>
#include <random>
#include <utility>
#include <vector>

#include "bench/smooth_pictures.h"
#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/reconstruction/hit_or_miss.h"
#include "imaging/ops/reconstruction/path_height.h"
#include "imaging/ops/reconstruction/reconstruction.h"
#include "services/kernel/task.h"

#if KV_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int Side = 4096;
constexpr std::size_t Plane = std::size_t{Side} * Side;
constexpr QelRect Square{0, 0, 0, 0, Side - 1, Side - 1, 0, 0};

const std::vector<QelByte>& Landscape() {
    return kvbench::Landscape(Side);
}
const std::vector<QelByte>& LandscapeMinus20() {
    static const std::vector<QelByte> pixels = [] {
        std::vector<QelByte> v(Landscape());
        for (QelByte& p : v) p = p > 20 ? p - 20 : 0;
        return v;
    }();
    return pixels;
}

// Blobs: a smooth random field (noise averaged over 31 x 31 windows) above its median; seeds
// one pixel in 20,000 of the blobs.
const std::vector<QelByte>& Blobs() {
    static const std::vector<QelByte> pixels = [] {
        std::mt19937 rng(11);
        std::vector<float> noise(Plane), rows(Plane);
        for (float& f : noise) f = float(rng() % 1000);
        constexpr int R = 15;
        for (int y = 0; y < Side; ++y) {
            float sum = 0;
            const float* in = &noise[std::size_t(y) * Side];
            for (int x = -R; x < Side + R; ++x) {
                sum += in[std::clamp(x, 0, Side - 1)];
                if (x - 2 * R - 1 >= -R) sum -= in[std::clamp(x - 2 * R - 1, 0, Side - 1)];
                if (x - R >= 0) rows[std::size_t(y) * Side + x - R] = sum;
            }
        }
        std::vector<float> field(Plane);
        for (int x = 0; x < Side; ++x) {
            float sum = 0;
            for (int y = -R; y < Side + R; ++y) {
                sum += rows[std::size_t(std::clamp(y, 0, Side - 1)) * Side + x];
                if (y - 2 * R - 1 >= -R)
                    sum -= rows[std::size_t(std::clamp(y - 2 * R - 1, 0, Side - 1)) * Side + x];
                if (y - R >= 0) field[std::size_t(y - R) * Side + x] = sum;
            }
        }
        std::vector<float> sorted(field);
        std::nth_element(sorted.begin(), sorted.begin() + Plane / 2, sorted.end());
        const float median = sorted[Plane / 2];
        std::vector<QelByte> v(Plane);
        for (std::size_t i = 0; i < Plane; ++i) v[i] = field[i] > median;
        return v;
    }();
    return pixels;
}
const std::vector<QelByte>& Seeds() {
    static const std::vector<QelByte> pixels = [] {
        std::mt19937 rng(13);
        std::vector<QelByte> v(Plane);
        for (std::size_t i = 0; i < Plane; ++i) v[i] = Blobs()[i] && rng() % 20000 == 0;
        return v;
    }();
    return pixels;
}

// Vincent's hybrid reconstruction by dilation under 8-neighbours on copies padded by one pixel
// of 0 (bool pixels as bytes 0 and 1).
std::vector<QelByte> HybridReference(const QelByte* marker, const QelByte* mask) {
    constexpr int W = Side + 2;
    std::vector<QelByte> J(std::size_t(W) * W, 0), I(std::size_t(W) * W, 0);
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x) {
            const std::size_t s = std::size_t(y) * Side + x, p = std::size_t(y + 1) * W + x + 1;
            I[p] = mask[s];
            J[p] = std::min(marker[s], mask[s]);
        }
    const std::ptrdiff_t before[4] = {-W - 1, -W, -W + 1, -1}, after[4] = {1, W - 1, W, W + 1};
    const std::ptrdiff_t all[8] = {-W - 1, -W, -W + 1, -1, 1, W - 1, W, W + 1};
    for (int y = 1; y <= Side; ++y)
        for (std::ptrdiff_t p = std::ptrdiff_t(y) * W + 1; p <= std::ptrdiff_t(y) * W + Side; ++p) {
            QelByte m = J[p];
            for (std::ptrdiff_t n : before) m = std::max(m, J[p + n]);
            J[p] = std::min(m, I[p]);
        }
    std::vector<std::int32_t> fifo;
    for (int y = Side; y >= 1; --y)
        for (std::ptrdiff_t p = std::ptrdiff_t(y) * W + Side; p >= std::ptrdiff_t(y) * W + 1; --p) {
            QelByte m = J[p];
            for (std::ptrdiff_t n : after) m = std::max(m, J[p + n]);
            J[p] = std::min(m, I[p]);
            for (std::ptrdiff_t n : after)
                if (J[p + n] < J[p] && J[p + n] < I[p + n]) {
                    fifo.push_back(std::int32_t(p));
                    break;
                }
        }
    for (std::size_t head = 0; head < fifo.size(); ++head) {
        const std::ptrdiff_t p = fifo[head];
        for (std::ptrdiff_t n : all) {
            const std::ptrdiff_t q = p + n;
            if (J[q] < J[p] && I[q] != J[q]) {
                J[q] = std::min(J[p], I[q]);
                fifo.push_back(std::int32_t(q));
            }
        }
    }
    std::vector<QelByte> out(Plane);
    for (int y = 0; y < Side; ++y)
        std::copy_n(&J[std::size_t(y + 1) * W + 1], Side, &out[std::size_t(y) * Side]);
    return out;
}

template <class T>
const QelImage<T>& Image(const std::vector<QelByte>& pixels) {
    // One image per pixel vector, kept for the program's life.
    static std::list<std::pair<const void*, QelImage<T>>> made;
    for (const auto& [key, image] : made)
        if (key == &pixels) return image;
    made.emplace_back(&pixels, QelImage<T>(Square, 1, reinterpret_cast<const T*>(pixels.data())));
    return made.back().second;
}

// Ours against the reference once, before timing: a wrong result ends the program.
template <class T>
void CheckAgainstReference(const std::vector<QelByte>& marker, const std::vector<QelByte>& mask) {
    const QelImage<T> ours = QelRecons(Image<T>(marker), Image<T>(mask), QelCon8);
    const std::vector<QelByte> reference = HybridReference(marker.data(), mask.data());
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x)
            if (QelByte(ours(x, y, 0, 0, 0)) != reference[std::size_t(y) * Side + x]) std::abort();
}

void Count(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * std::int64_t{Side} * Side);
}

template <class Body>
void WithThreads(benchmark::State& state, Body body) {
    KvTask::SetNThreads(static_cast<int>(state.range(0)));
    for (auto _ : state) body();
    Count(state);
    KvTask::SetNThreads(0);
}

void BM_QelReconsHMaxima(benchmark::State& state) {
    static const bool checked =
        (CheckAgainstReference<QelByte>(LandscapeMinus20(), Landscape()), true);
    benchmark::DoNotOptimize(checked);
    const auto& marker = Image<QelByte>(LandscapeMinus20());
    const auto& mask = Image<QelByte>(Landscape());
    WithThreads(state, [&] { benchmark::DoNotOptimize(QelRecons(marker, mask, QelCon8)); });
}
void BM_QelReconsBlobs(benchmark::State& state) {
    static const bool checked = (CheckAgainstReference<QelBool>(Seeds(), Blobs()), true);
    benchmark::DoNotOptimize(checked);
    const auto& marker = Image<QelBool>(Seeds());
    const auto& mask = Image<QelBool>(Blobs());
    WithThreads(state, [&] { benchmark::DoNotOptimize(QelRecons(marker, mask, QelCon8)); });
}
void BM_ReferenceReconsHMaxima(benchmark::State& state) {
    WithThreads(state, [] {
        benchmark::DoNotOptimize(HybridReference(LandscapeMinus20().data(), Landscape().data()));
    });
}
void BM_ReferenceReconsBlobs(benchmark::State& state) {
    WithThreads(state,
                [] { benchmark::DoNotOptimize(HybridReference(Seeds().data(), Blobs().data())); });
}

#define QEL_RECONS_BENCH(name) \
    BENCHMARK(name)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond)
QEL_RECONS_BENCH(BM_QelReconsHMaxima);
QEL_RECONS_BENCH(BM_ReferenceReconsHMaxima);
QEL_RECONS_BENCH(BM_QelReconsBlobs);
QEL_RECONS_BENCH(BM_ReferenceReconsBlobs);

void BM_QelHitOrMiss(benchmark::State& state) {
    const auto& blobs = Image<QelBool>(Blobs());
    WithThreads(state, [&] { benchmark::DoNotOptimize(QelHitOrMiss(blobs, QelThinningMasks[0])); });
}
void BM_QelThinning(benchmark::State& state) {
    const auto& blobs = Image<QelBool>(Blobs());
    WithThreads(state, [&] { benchmark::DoNotOptimize(QelThinning(blobs)); });
}
QEL_RECONS_BENCH(BM_QelHitOrMiss);
QEL_RECONS_BENCH(BM_QelThinning);

// The left column and the right one.
const std::vector<QelByte>& Column(int x) {
    static std::list<std::pair<int, std::vector<QelByte>>> made;
    for (const auto& [key, v] : made)
        if (key == x) return v;
    std::vector<QelByte> v(Plane, 0);
    for (int y = 0; y < Side; ++y) v[std::size_t(y) * Side + x] = 1;
    made.emplace_back(x, std::move(v));
    return made.back().second;
}

// Best-first flood from the sources at level 0 on a binary heap of (level, pixel), 8-neighbours.
int PathHeightReference(const QelByte* a, const QelByte* b, const QelByte* h) {
    using Entry = std::pair<int, std::int32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
    std::vector<QelByte> done(Plane, 0);
    for (std::size_t i = 0; i < Plane; ++i)
        if (a[i] && !b[i]) {
            done[i] = 1;
            heap.push({0, std::int32_t(i)});
        }
    while (!heap.empty()) {
        const auto [level, p] = heap.top();
        heap.pop();
        const int x = p % Side, y = p / Side;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int qx = x + dx, qy = y + dy;
                if ((dx == 0 && dy == 0) || qx < 0 || qy < 0 || qx >= Side || qy >= Side) continue;
                const std::int32_t q = qy * Side + qx;
                if (b[q]) return level;
                if (done[q]) continue;
                done[q] = 1;
                heap.push({std::max(level, int(h[q])), q});
            }
    }
    return -1;
}

void BM_QelMinimunPathHeigh(benchmark::State& state) {
    const auto& a = Image<QelBool>(Column(0));
    const auto& b = Image<QelBool>(Column(Side - 1));
    const auto& h = Image<QelByte>(Landscape());
    static const bool checked =
        (QelMinimunPathHeigh(a, b, h, QelCon8) !=
                 PathHeightReference(Column(0).data(), Column(Side - 1).data(), Landscape().data())
             ? (std::abort(), false)
             : true);
    benchmark::DoNotOptimize(checked);
    WithThreads(state, [&] { benchmark::DoNotOptimize(QelMinimunPathHeigh(a, b, h, QelCon8)); });
}
void BM_ReferencePathHeight(benchmark::State& state) {
    WithThreads(state, [] {
        benchmark::DoNotOptimize(
            PathHeightReference(Column(0).data(), Column(Side - 1).data(), Landscape().data()));
    });
}
QEL_RECONS_BENCH(BM_QelMinimunPathHeigh);
QEL_RECONS_BENCH(BM_ReferencePathHeight);

#if KV_BENCH_OPENCV
cv::Mat CvPlane(const std::vector<QelByte>& pixels) {
    return cv::Mat(Side, Side, CV_8UC1, const_cast<QelByte*>(pixels.data()));
}

// Dilate and cap until nothing changes.
void CvIterate(benchmark::State& state, const cv::Mat& marker, const cv::Mat& mask) {
    const int threads = cv::getNumThreads();
    cv::setNumThreads(static_cast<int>(state.range(0)));
    const cv::Mat element = cv::Mat::ones(3, 3, CV_8UC1);
    int rounds = 0;
    for (auto _ : state) {
        cv::Mat current, grown;
        cv::min(marker, mask, current);
        for (rounds = 0;; ++rounds) {
            cv::dilate(current, grown, element);
            cv::min(grown, mask, grown);
            const bool same = cv::norm(grown, current, cv::NORM_INF) == 0;
            cv::swap(current, grown);
            if (same) break;
        }
        benchmark::DoNotOptimize(current.data);
    }
    state.counters["rounds"] = rounds;
    Count(state);
    cv::setNumThreads(threads);
}
void BM_CvIterateHMaxima(benchmark::State& state) {
    CvIterate(state, CvPlane(LandscapeMinus20()), CvPlane(Landscape()));
}
void BM_CvIterateBlobs(benchmark::State& state) {
    CvIterate(state, CvPlane(Seeds()), CvPlane(Blobs()));
}
// The blobs as 0/255 bytes, which MORPH_HITMISS wants.
cv::Mat CvBlobs() {
    cv::Mat m = CvPlane(Blobs()).clone();
    m *= 255;
    return m;
}
// The first thinning mask as a MORPH_HITMISS kernel (2 -> 1, 1 -> -1).
cv::Mat CvKernel(int k) {
    cv::Mat kernel(3, 3, CV_32SC1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            const QelByte v = QelThinningMasks[k].GetPixel(x - 1, y - 1, 0, 0, 0);
            kernel.at<int>(y, x) = v == 2 ? 1 : v == 1 ? -1 : 0;
        }
    return kernel;
}
void BM_CvHitMiss(benchmark::State& state) {
    const cv::Mat blobs = CvBlobs(), kernel = CvKernel(0);
    const int threads = cv::getNumThreads();
    cv::setNumThreads(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        cv::Mat hit;
        cv::morphologyEx(blobs, hit, cv::MORPH_HITMISS, kernel);
        benchmark::DoNotOptimize(hit.data);
    }
    Count(state);
    cv::setNumThreads(threads);
}
void BM_CvThinningRounds(benchmark::State& state) {
    const cv::Mat blobs = CvBlobs();
    cv::Mat kernels[8];
    for (int k = 0; k < 8; ++k) kernels[k] = CvKernel(k);
    const int threads = cv::getNumThreads();
    cv::setNumThreads(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        cv::Mat src = blobs.clone(), hit;
        for (const cv::Mat& kernel : kernels) {
            cv::morphologyEx(src, hit, cv::MORPH_HITMISS, kernel);
            src &= ~hit;
        }
        benchmark::DoNotOptimize(src.data);
    }
    Count(state);
    cv::setNumThreads(threads);
}
QEL_RECONS_BENCH(BM_CvHitMiss);
QEL_RECONS_BENCH(BM_CvThinningRounds);

BENCHMARK(BM_CvIterateHMaxima)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvIterateBlobs)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace
