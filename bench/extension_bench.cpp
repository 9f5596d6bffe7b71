// Extension into undefined areas, on the calling thread (the pool at one thread, OpenCV too):
//  - QelExtendNearest<unsigned char> under QelCon8 and QelCon4 of a 4096 x 4096 smooth image
//    whose holes are 64 x 64 squares on a grid over its top-left quarter and one 2048 x 2048
//    square, beside a distance-transform fill: cv::distanceTransform with DIST_LABEL_PIXEL
//    (DIST_C for 8-, DIST_L1 for 4-connectivity, mask 3), then every filled pixel takes its
//    label's known value (ties may go elsewhere; the same cost class).
//  - QelExtendDiffuse<unsigned char> of a 2048 x 2048 smooth image, tolerance 0.5, over
//    scratches (lines 1 to 3 pixels wide, about 3 %) and one 64 x 64 hole; beside it the same
//    call at a tolerance that stops after the first pass (so the difference over the extra
//    passes is the time of a pass), a plain Jacobi pass over the same list of pixels written
//    here, and, for scale only, cv::inpaint radius 3 with INPAINT_NS and INPAINT_TELEA.
// Counters: the passes (from the plain iteration here, which computes the same values) and the
// nanoseconds per pass per filled pixel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/geometry/diffusion.h"
#include "imaging/ops/geometry/extension.h"
#include "services/kernel/task.h"

#if KV_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#if KV_BENCH_OPENCV_PHOTO
#include <opencv2/photo.hpp>
#endif
#endif

namespace {

// A smooth image of side n.
std::vector<QelByte> Smooth(int n) {
    std::vector<QelByte> v(std::size_t(n) * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            v[std::size_t(y) * n + x] =
                static_cast<QelByte>(128 + 60 * std::sin(x * 0.007) * std::cos(y * 0.005) +
                                     40 * std::sin((x + 2 * y) * 0.002));
    return v;
}

void Square(std::vector<QelByte>& mask, int n, int x0, int y0, int side) {
    for (int y = y0; y < std::min(n, y0 + side); ++y)
        for (int x = x0; x < std::min(n, x0 + side); ++x) mask[std::size_t(y) * n + x] = 1;
}

constexpr int NearSide = 4096;

struct NearestCase {
    std::vector<QelByte> image = Smooth(NearSide);
    std::vector<QelByte> mask = [] {
        std::vector<QelByte> m(std::size_t(NearSide) * NearSide, 0);
        for (int y = 32; y < NearSide / 2; y += 128)
            for (int x = 32; x < NearSide / 2; x += 128) Square(m, NearSide, x, y, 64);
        Square(m, NearSide, 2000, 2000, 2048);
        return m;
    }();
};
const NearestCase& Nearest() {
    static const NearestCase c;
    return c;
}

void QelNearest(benchmark::State& state) {
    KvTask::SetNThreads(1);
    const NearestCase& c = Nearest();
    const QelRect box{0, 0, 0, 0, NearSide - 1, NearSide - 1, 0, 0};
    const QelImage<QelByte> image(box, 1, c.image.data());
    const QelImage<QelBool> mask(box, 1, reinterpret_cast<const QelBool*>(c.mask.data()));
    const QelImage<QelBool>& con = state.range(0) == 8 ? QelCon8 : QelCon4;
    for (auto _ : state) benchmark::DoNotOptimize(QelExtendNearest(image, mask, con).GetData());
    KvTask::SetNThreads(0);
}

#if KV_BENCH_OPENCV
void CvNearest(benchmark::State& state) {
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    const NearestCase& c = Nearest();
    cv::Mat image(NearSide, NearSide, CV_8U, const_cast<QelByte*>(c.image.data()));
    cv::Mat holes(NearSide, NearSide, CV_8U);
    for (std::size_t i = 0; i < c.mask.size(); ++i) holes.data[i] = c.mask[i] ? 255 : 0;
    const int type = state.range(0) == 8 ? cv::DIST_C : cv::DIST_L1;
    cv::Mat dist, labels, out;
    std::vector<QelByte> value;
    for (auto _ : state) {
        cv::distanceTransform(holes, dist, labels, type, 3, cv::DIST_LABEL_PIXEL);
        value.assign(std::size_t(NearSide) * NearSide + 1, 0);
        out = image.clone();
        const std::int32_t* l = labels.ptr<std::int32_t>();
        const std::size_t n = c.mask.size();
        for (std::size_t i = 0; i < n; ++i)
            if (!c.mask[i]) value[l[i]] = image.data[i];
        for (std::size_t i = 0; i < n; ++i)
            if (c.mask[i]) out.data[i] = value[l[i]];
        benchmark::DoNotOptimize(out.data);
    }
    cv::setNumThreads(threads);
}
#endif

constexpr int DiffSide = 2048;

// Scratches: random segments 1 to 3 pixels wide up to about 3 % of the plane, and one hole.
struct DiffuseCase {
    std::vector<QelByte> image = Smooth(DiffSide);
    std::vector<QelByte> mask = [] {
        std::vector<QelByte> m(std::size_t(DiffSide) * DiffSide, 0);
        std::mt19937 rng(17);
        std::size_t marked = 0;
        while (marked < m.size() * 3 / 100) {
            const double x0 = rng() % DiffSide, y0 = rng() % DiffSide;
            const double a = (rng() % 6283) / 1000.0, len = 50 + rng() % 300;
            const int wide = 1 + rng() % 3;
            for (int s = 0; s < len; ++s) {
                const int x = int(x0 + s * std::cos(a)), y = int(y0 + s * std::sin(a));
                for (int k = 0; k < wide; ++k)
                    for (int j = 0; j < wide; ++j) {
                        const int u = x + k, v = y + j;
                        if (u < 1 || v < 1 || u >= DiffSide - 1 || v >= DiffSide - 1) continue;
                        QelByte& p = m[std::size_t(v) * DiffSide + u];
                        marked += !p;
                        p = 1;
                    }
            }
        }
        Square(m, DiffSide, 1000, 1000, 64);
        return m;
    }();
};
const DiffuseCase& Diffuse() {
    static const DiffuseCase c;
    return c;
}

// The plain iteration on a copy framed by one pixel: the list of pixels to fill, statuses 0 to
// fill, 2 filled, 3 known, 4 frame; the level wave, then Jacobi passes.
struct PlainJacobi {
    static constexpr int W = DiffSide + 2;
    std::vector<double> work = std::vector<double>(std::size_t(W) * W, 0);
    std::vector<QelByte> status = std::vector<QelByte>(std::size_t(W) * W, 4);
    std::vector<std::int32_t> list;
    std::vector<double> next;
    const std::ptrdiff_t off[8] = {-W - 1, -W, -W + 1, -1, 1, W - 1, W, W + 1};
    int passes = 0;

    explicit PlainJacobi(const DiffuseCase& c) {
        for (int y = 0; y < DiffSide; ++y)
            for (int x = 0; x < DiffSide; ++x) {
                const std::size_t s = std::size_t(y) * DiffSide + x,
                                  p = std::size_t(y + 1) * W + x + 1;
                work[p] = c.image[s];
                status[p] = c.mask[s] ? 0 : 3;
                if (c.mask[s]) list.push_back(std::int32_t(p));
            }
        next.resize(list.size());
        std::vector<std::int32_t> level, levelNext;
        for (std::int32_t p : list)
            for (auto d : off)
                if (status[p + d] == 3) {
                    status[p] = 1, level.push_back(p);
                    break;
                }
        std::vector<double> values;
        while (!level.empty()) {
            values.clear();
            levelNext.clear();
            for (std::int32_t p : level) {
                double sum = 0;
                int count = 0;
                for (auto d : off) {
                    const QelByte s = status[p + d];
                    if (s == 2 || s == 3)
                        sum += work[p + d], ++count;
                    else if (s == 0)
                        status[p + d] = 1, levelNext.push_back(std::int32_t(p + d));
                }
                values.push_back(sum / count);
            }
            for (std::size_t i = 0; i < level.size(); ++i)
                work[level[i]] = values[i], status[level[i]] = 2;
            level.swap(levelNext);
        }
        while (Pass() > 0.5) {
        }
    }
    double Pass() {
        double m = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::int32_t p = list[i];
            double sum = 0;
            int count = 0;
            for (auto d : off)
                if (QelByte(status[p + d] - 2) < 2) sum += work[p + d], ++count;
            const double v = count ? sum / count : work[p];
            m = std::max(m, std::fabs(work[p] - v));
            next[i] = v;
        }
        for (std::size_t i = 0; i < list.size(); ++i) work[list[i]] = next[i];
        ++passes;
        return m;
    }
};
PlainJacobi& Plain() {
    static PlainJacobi p(Diffuse());
    return p;
}

void Counters(benchmark::State& state, double passes) {
    state.counters["passes"] = passes;
    state.counters["filled"] = double(Plain().list.size());
}

// tolerance: the range's argument, 0 for 0.5, 1 for one pass only.
void QelDiffuse(benchmark::State& state) {
    KvTask::SetNThreads(1);
    const DiffuseCase& c = Diffuse();
    const QelRect box{0, 0, 0, 0, DiffSide - 1, DiffSide - 1, 0, 0};
    const QelImage<QelByte> image(box, 1, c.image.data());
    const QelImage<QelBool> mask(box, 1, reinterpret_cast<const QelBool*>(c.mask.data()));
    const double tolerance = state.range(0) ? 1e9 : 0.5;
    for (auto _ : state)
        benchmark::DoNotOptimize(QelExtendDiffuse(image, mask, tolerance).GetData());
    Counters(state, state.range(0) ? 1 : Plain().passes);
    KvTask::SetNThreads(0);
}

void PlainPass(benchmark::State& state) {
    PlainJacobi& p = Plain();
    const int passes = p.passes;
    for (auto _ : state) benchmark::DoNotOptimize(p.Pass());
    p.passes = passes;
    Counters(state, 1);
}

#if KV_BENCH_OPENCV_PHOTO
void CvInpaint(benchmark::State& state) {
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    const DiffuseCase& c = Diffuse();
    cv::Mat image(DiffSide, DiffSide, CV_8U, const_cast<QelByte*>(c.image.data()));
    cv::Mat mask(DiffSide, DiffSide, CV_8U, const_cast<QelByte*>(c.mask.data()));
    cv::Mat out;
    const int method = state.range(0) ? cv::INPAINT_TELEA : cv::INPAINT_NS;
    for (auto _ : state) {
        cv::inpaint(image, mask, out, 3, method);
        benchmark::DoNotOptimize(out.data);
    }
    cv::setNumThreads(threads);
}
#endif

void Register() {
    for (int con : {8, 4}) {
        benchmark::RegisterBenchmark("QelExtendNearest", QelNearest)
            ->Arg(con)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
#if KV_BENCH_OPENCV
        benchmark::RegisterBenchmark("CvDistanceLabelFill", CvNearest)
            ->Arg(con)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
#endif
    }
    for (int once : {0, 1})
        benchmark::RegisterBenchmark("QelExtendDiffuse", QelDiffuse)
            ->Arg(once)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PlainJacobiPass", PlainPass)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
#if KV_BENCH_OPENCV_PHOTO
    for (int telea : {0, 1})
        benchmark::RegisterBenchmark("CvInpaint", CvInpaint)
            ->Arg(telea)
            ->Iterations(1)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
#endif
}
const int registered = (Register(), 0);

}  // namespace
