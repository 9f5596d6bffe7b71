// Gaussian smoothing, small gradients, the correlation-coefficient map and the Canny detectors,
// each beside its OpenCV peer in the same run (ours first), on 4096 x 4096 images (2048 x 2048
// for the correlation map). The second argument is the thread count, given to both libraries.
// Ours makes a new result each call; OpenCV writes into a result kept across calls. Each pair
// is checked once on its common area before timing (exactly for integer results, within a
// relative 1e-12 for doubles); a disagreement fails that benchmark. The Canny pairs report the
// share of edge pixels that differ ("differ"). Report-only peers (Roberts and compass beside
// cv::Scharr, the correlation map with 32 and 64 pixel patterns, where OpenCV correlates through a
// DFT) are not checked.
//  - GaussSmooth<Double|Byte>/<sigma>: QelGaussianSmooth beside cv::GaussianBlur (CV_64F, ksize
//    2r + 1) or cv::sepFilter2D 8U -> CV_64F with cv::getGaussianKernel's kernels;
//    GaussKernel/<sigma>: QelGaussianX beside cv::getGaussianKernel.
//  - Sobel<Long|Double>: QelSobel beside cv::Sobel dx and dy (CV_32F from bytes, CV_64F);
//    Prewitt, Laplacian, Smooth (doubles; Smooth from bytes to long) beside cv::filter2D;
//    Roberts, Compass beside cv::Scharr dx and dy.
//  - CorCoef/<n>: QelCorCoef<unsigned char> with an n x n pattern beside cv::matchTemplate
//    TM_CCOEFF_NORMED.
//  - Canny/<sigma>, FastCanny/1: bytes, low 40 and high 100, beside cv::Canny with the L2 (L1
//    for FastCanny) gradient after cv::GaussianBlur 5 x 5 for sigma 1; CannyStage/<k> times
//    QelCanny's stages at sigma 1 one by one (smoothing, Sobel, module, suppression, threshold,
//    hysteresis as the reconstruction, hysteresis on the pool).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench/peer_pair.h"
#include "bench/smooth_pictures.h"
#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/gaussian/canny2.h"
#include "imaging/ops/gaussian/canny2_hysteresis.h"
#include "imaging/ops/gaussian/corcoef.h"
#include "imaging/ops/gaussian/gaussian_filters.h"
#include "imaging/ops/gaussian/gradient.h"
#include "imaging/ops/gaussian/kernels.h"
#include "imaging/ops/pointwise/byte_norm.h"
#include "imaging/ops/reconstruction/reconstruction.h"
#include "imaging/ops/watershed/thresholds.h"
#include "services/kernel/task.h"

#if KV_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int Side = 4096;

template <class T>
const std::vector<T>& Pixels(int side) {
    return kvbench::SmoothPicture<T>(side);
}

template <class T>
QelImage<T> Image(int side = Side) {
    return QelImage<T>(QelRect{0, 0, 0, 0, side - 1, side - 1, 0, 0}, 1, Pixels<T>(side).data());
}

using kvbench::Threads;

void Count(benchmark::State& state, int side = Side) {
    state.SetItemsProcessed(state.iterations() * std::int64_t{side} * side);
}

template <class F>
void Ours(benchmark::State& state, const F& f, int side = Side) {
    const Threads threads(state);
    f();
    for (auto _ : state) benchmark::DoNotOptimize(f());
    Count(state, side);
}

double Sigma(const benchmark::State& state) {
    return static_cast<double>(state.range(0));
}

template <class T>
void GaussSmooth(benchmark::State& state) {
    const QelImage<T> image = Image<T>();
    Ours(state, [&] { return QelGaussianSmooth(image, Sigma(state), 0).GetData(); });
}
void GaussKernel(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(QelGaussianX(Sigma(state), 0).GetData());
}

template <class R, class T>
void Sobel(benchmark::State& state) {
    const QelImage<T> image = Image<T>();
    Ours(state, [&] { return QelSobel<R, T>(image).GetData(); });
}
void Prewitt(benchmark::State& state) {
    const QelImage<QelReal> image = Image<QelReal>();
    Ours(state, [&] { return QelPrewitt<QelReal, QelReal>(image).GetData(); });
}
void Laplacian(benchmark::State& state) {
    const QelImage<QelReal> image = Image<QelReal>();
    Ours(state, [&] { return QelLaplacian<QelReal, QelReal>(image).GetData(); });
}
void Smooth(benchmark::State& state) {
    const QelImage<QelByte> image = Image<QelByte>();
    Ours(state, [&] { return QelSmooth<QelLong, QelByte>(image).GetData(); });
}
void Roberts(benchmark::State& state) {
    const QelImage<QelReal> image = Image<QelReal>();
    Ours(state, [&] { return QelRoberts<QelReal, QelReal>(image).GetData(); });
}
void Compass(benchmark::State& state) {
    const QelImage<QelReal> image = Image<QelReal>();
    Ours(state, [&] { return QelCompassFilter<QelReal, QelReal>(image, nullptr).GetData(); });
}

constexpr int CorSide = 2048;
QelImage<QelByte> CorPattern(int n) {
    const QelImage<QelByte> image = Image<QelByte>(CorSide);
    return QelCopy(image.Cut(QelRect{900, 700, 0, 0, 900 + n - 1, 700 + n - 1, 0, 0}));
}
void CorCoef(benchmark::State& state) {
    const QelImage<QelByte> image = Image<QelByte>(CorSide);
    const QelImage<QelByte> pattern = CorPattern(static_cast<int>(state.range(0)));
    Ours(
        state, [&] { return QelCorCoef(image, pattern).GetData(); }, CorSide);
}

void Canny(benchmark::State& state) {
    const QelImage<QelByte> image = Image<QelByte>();
    Ours(state, [&] { return QelCanny(image, Sigma(state), 40, 100).GetData(); });
}
void FastCanny(benchmark::State& state) {
    const QelImage<QelByte> image = Image<QelByte>();
    Ours(state, [&] { return QelFastCanny(image, Sigma(state), 40, 100).GetData(); });
}

// QelCanny's stages at sigma 1, each timed alone on its real input.
void CannyStage(benchmark::State& state) {
    const QelImage<QelByte> image = Image<QelByte>();
    const QelImage<QelReal> smoothed = QelGaussianSmooth(image, 1.0, 0);
    const QelImage<QelReal> gradient = QelSobel<QelReal, QelReal>(smoothed);
    const QelImage<QelReal> module = QelSqrNorm<QelReal, QelReal>(gradient);
    const QelImage<QelBool> candidates = QelSuppressNonMaxima(gradient, module, 1600.0);
    const QelImage<QelBool> seeds = QelThr(module, 10000.0);
    const std::function<const void*()> stages[] = {
        [&] { return QelGaussianSmooth(image, 1.0, 0).GetData(); },
        [&] { return QelSobel<QelReal, QelReal>(smoothed).GetData(); },
        [&] { return QelSqrNorm<QelReal, QelReal>(gradient).GetData(); },
        [&] { return QelSuppressNonMaxima(gradient, module, 1600.0).GetData(); },
        [&] { return QelThr(module, 10000.0).GetData(); },
        [&] { return QelRecons(seeds, candidates, QelCon8).GetData(); },
        [&] { return detail::CannyHysteresis(seeds, candidates).GetData(); },
    };
    Ours(state, stages[state.range(0)]);
}

#if KV_BENCH_OPENCV

template <class T>
constexpr int CvType() {
    return std::is_same_v<T, QelByte>    ? CV_8U
           : std::is_same_v<T, QelLong>  ? CV_32S
           : std::is_same_v<T, QelSReal> ? CV_32F
           : std::is_same_v<T, QelBool>  ? CV_8U
                                         : CV_64F;
}

template <class T>
cv::Mat CvImage(int side = Side) {
    return cv::Mat(side, side, CvType<T>(), const_cast<T*>(Pixels<T>(side).data()));
}

// One channel of ours against OpenCV's matrix on our region (OpenCV's indices), theirs read as
// M.
template <class M, class O>
bool Agree(const QelImage<O>& ours, int c, const cv::Mat& theirs, double tolerance) {
    const QelRect r = ours.GetRoD().Rect();
    for (int y = r.BeginY; y <= r.EndY; ++y)
        for (int x = r.BeginX; x <= r.EndX; ++x) {
            const double a = static_cast<double>(ours(x, y, 0, 0, c));
            const double b = static_cast<double>(theirs.at<M>(y, x));
            if (!(std::abs(a - b) <= tolerance * std::max(1.0, std::abs(b)))) return false;
        }
    return true;
}

void Timed(benchmark::State& state, bool agree, const std::function<void()>& body,
           int side = Side) {
    if (!agree) {
        state.SkipWithError("OpenCV disagrees on the common area");
        return;
    }
    for (auto _ : state) body();
    Count(state, side);
}

int Radius(double sigma) {
    return static_cast<int>(1.5 * sigma + 0.5);
}

void CvGaussSmoothDouble(benchmark::State& state) {
    const Threads threads(state);
    const int k = 2 * Radius(Sigma(state)) + 1;
    const cv::Mat src = CvImage<QelReal>();
    cv::Mat dst;
    cv::GaussianBlur(src, dst, cv::Size(k, k), Sigma(state), Sigma(state));
    const bool agree =
        Agree<double>(QelGaussianSmooth(Image<QelReal>(), Sigma(state), 0), 0, dst, 1e-12);
    Timed(state, agree, [&] {
        cv::GaussianBlur(src, dst, cv::Size(k, k), Sigma(state), Sigma(state));
        benchmark::DoNotOptimize(dst.data);
    });
}

void CvGaussSmoothByte(benchmark::State& state) {
    const Threads threads(state);
    const int k = 2 * Radius(Sigma(state)) + 1;
    const cv::Mat g = cv::getGaussianKernel(k, Sigma(state), CV_64F);
    const cv::Mat src = CvImage<QelByte>();
    cv::Mat dst;
    cv::sepFilter2D(src, dst, CV_64F, g, g);
    const bool agree =
        Agree<double>(QelGaussianSmooth(Image<QelByte>(), Sigma(state), 0), 0, dst, 1e-12);
    Timed(state, agree, [&] {
        cv::sepFilter2D(src, dst, CV_64F, g, g);
        benchmark::DoNotOptimize(dst.data);
    });
}

void CvGaussKernel(benchmark::State& state) {
    const int k = 2 * Radius(Sigma(state)) + 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(cv::getGaussianKernel(k, Sigma(state), CV_64F).data);
}

template <class R, class T>
void CvSobel(benchmark::State& state) {
    const Threads threads(state);
    const int depth = std::is_same_v<R, QelLong> ? CV_32F : CV_64F;
    const cv::Mat src = CvImage<T>();
    cv::Mat dx, dy;
    cv::Sobel(src, dx, depth, 1, 0);
    cv::Sobel(src, dy, depth, 0, 1);
    const QelImage<R> ours = QelSobel<R, T>(Image<T>());
    using M = std::conditional_t<std::is_same_v<R, QelLong>, float, double>;
    const double tolerance = std::is_same_v<R, QelLong> ? 0 : 1e-12;
    const bool agree = Agree<M>(ours, 0, dx, tolerance) && Agree<M>(ours, 1, dy, tolerance);
    Timed(state, agree, [&] {
        cv::Sobel(src, dx, depth, 1, 0);
        cv::Sobel(src, dy, depth, 0, 1);
        benchmark::DoNotOptimize(dx.data);
        benchmark::DoNotOptimize(dy.data);
    });
}

// Correlation masks for cv::filter2D (it correlates, and so are these tabled).
cv::Mat Mask(std::initializer_list<double> w) {
    cv::Mat m(3, 3, CV_64F);
    auto it = w.begin();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) m.at<double>(y, x) = *it++;
    return m;
}

void CvPrewitt(benchmark::State& state) {
    const Threads threads(state);
    const cv::Mat kx = Mask({-1, 0, 1, -1, 0, 1, -1, 0, 1});
    const cv::Mat ky = Mask({-1, -1, -1, 0, 0, 0, 1, 1, 1});
    const cv::Mat src = CvImage<QelReal>();
    cv::Mat dx, dy;
    cv::filter2D(src, dx, CV_64F, kx);
    cv::filter2D(src, dy, CV_64F, ky);
    const auto ours = QelPrewitt<QelReal, QelReal>(Image<QelReal>());
    const bool agree = Agree<double>(ours, 0, dx, 1e-12) && Agree<double>(ours, 1, dy, 1e-12);
    Timed(state, agree, [&] {
        cv::filter2D(src, dx, CV_64F, kx);
        cv::filter2D(src, dy, CV_64F, ky);
        benchmark::DoNotOptimize(dx.data);
        benchmark::DoNotOptimize(dy.data);
    });
}

void CvLaplacian(benchmark::State& state) {
    const Threads threads(state);
    const cv::Mat k = Mask({1, 1, 1, 1, -8, 1, 1, 1, 1});
    const cv::Mat src = CvImage<QelReal>();
    cv::Mat dst;
    cv::filter2D(src, dst, CV_64F, k);
    const bool agree =
        Agree<double>(QelLaplacian<QelReal, QelReal>(Image<QelReal>()), 0, dst, 1e-12);
    Timed(state, agree, [&] {
        cv::filter2D(src, dst, CV_64F, k);
        benchmark::DoNotOptimize(dst.data);
    });
}

void CvSmooth(benchmark::State& state) {
    const Threads threads(state);
    const cv::Mat k = Mask({1, 2, 1, 2, 4, 2, 1, 2, 1});
    const cv::Mat src = CvImage<QelByte>();
    cv::Mat dst;
    cv::filter2D(src, dst, CV_32F, k);
    const bool agree = Agree<float>(QelSmooth<QelLong, QelByte>(Image<QelByte>()), 0, dst, 0);
    Timed(state, agree, [&] {
        cv::filter2D(src, dst, CV_32F, k);
        benchmark::DoNotOptimize(dst.data);
    });
}

void CvScharr(benchmark::State& state) {
    const Threads threads(state);
    const cv::Mat src = CvImage<QelReal>();
    cv::Mat dx, dy;
    Timed(state, true, [&] {
        cv::Scharr(src, dx, CV_64F, 1, 0);
        cv::Scharr(src, dy, CV_64F, 0, 1);
        benchmark::DoNotOptimize(dx.data);
        benchmark::DoNotOptimize(dy.data);
    });
}

void CvCorCoef(benchmark::State& state) {
    const Threads threads(state);
    const int n = static_cast<int>(state.range(0));
    const cv::Mat src = CvImage<QelByte>(CorSide);
    const QelImage<QelByte> pattern = CorPattern(n);
    const cv::Mat templ = cv::Mat(src, cv::Rect(900, 700, n, n)).clone();
    cv::Mat dst;
    cv::matchTemplate(src, templ, dst, cv::TM_CCOEFF_NORMED);
    bool agree = true;
    if (n <= 16) {
        // Ours is anchored at the pattern's first pixel (900, 700): placement p is OpenCV's
        // (p + (900, 700)); single-precision sums in OpenCV: 1e-4 absolute.
        const QelImage<QelReal> ours = QelCorCoef(Image<QelByte>(CorSide), pattern);
        for (int y = 0; y < dst.rows && agree; y += 7)
            for (int x = 0; x < dst.cols && agree; x += 7)
                agree = std::abs(ours(x - 900, y - 700, 0, 0, 0) - dst.at<float>(y, x)) < 1e-4 ||
                        ours(x - 900, y - 700, 0, 0, 0) == -1.0;
    }
    Timed(
        state, agree,
        [&] {
            cv::matchTemplate(src, templ, dst, cv::TM_CCOEFF_NORMED);
            benchmark::DoNotOptimize(dst.data);
        },
        CorSide);
}

// The share of our edge region where OpenCV's map (255 for an edge) differs from ours.
double DifferentEdges(const QelImage<QelBool>& ours, const cv::Mat& theirs) {
    const QelRect r = ours.GetRoD().Rect();
    std::int64_t differ = 0;
    for (int y = r.BeginY; y <= r.EndY; ++y)
        for (int x = r.BeginX; x <= r.EndX; ++x)
            differ += (ours(x, y, 0, 0, 0) != 0) != (theirs.at<unsigned char>(y, x) != 0);
    return double(differ) / ours.GetRoD().NPixels();
}

void CvCanny(benchmark::State& state) {
    const Threads threads(state);
    const cv::Mat src = CvImage<QelByte>();
    const bool smooth = state.range(0) > 0;
    cv::Mat blurred, dst;
    const auto run = [&] {
        if (smooth) {
            cv::GaussianBlur(src, blurred, cv::Size(5, 5), 1.0, 1.0);
            cv::Canny(blurred, dst, 40, 100, 3, true);
        } else {
            cv::Canny(src, dst, 40, 100, 3, true);
        }
    };
    run();
    // Reported, not checked: OpenCV blurs into bytes, and its suppression rounds the sector
    // bounds and breaks ties its own way.
    const double differ =
        DifferentEdges(QelCanny(Image<QelByte>(), smooth ? 1.0 : 0.0, 40, 100), dst);
    Timed(state, true, [&] {
        run();
        benchmark::DoNotOptimize(dst.data);
    });
    state.counters["differ"] = differ;
}

void CvFastCanny(benchmark::State& state) {
    const Threads threads(state);
    const cv::Mat src = CvImage<QelByte>();
    cv::Mat blurred, dst;
    Timed(state, true, [&] {
        cv::GaussianBlur(src, blurred, cv::Size(5, 5), 1.0, 1.0);
        cv::Canny(blurred, dst, 40, 100, 3, false);
        benchmark::DoNotOptimize(dst.data);
    });
}

#endif

using kvbench::Register;

using kvbench::Pair;

const bool registered = [] {
    Pair("GaussSmoothDouble", GaussSmooth<QelReal>, KV_PEER(CvGaussSmoothDouble), {1, 3});
    Pair("GaussSmoothByte", GaussSmooth<QelByte>, KV_PEER(CvGaussSmoothByte), {1, 3});
    benchmark::RegisterBenchmark("QelGaussKernel", GaussKernel)->Arg(1)->Arg(3);
#if KV_BENCH_OPENCV
    benchmark::RegisterBenchmark("CvGaussKernel", CvGaussKernel)->Arg(1)->Arg(3);
#endif
    Pair("SobelLong", Sobel<QelLong, QelByte>, KV_PEER((CvSobel<QelLong, QelByte>)), {0});
    Pair("SobelDouble", Sobel<QelReal, QelReal>, KV_PEER((CvSobel<QelReal, QelReal>)), {0});
    Pair("Prewitt", Prewitt, KV_PEER(CvPrewitt), {0});
    Pair("Laplacian", Laplacian, KV_PEER(CvLaplacian), {0});
    Pair("Smooth", Smooth, KV_PEER(CvSmooth), {0});
    Register("QelRoberts", Roberts, {0});
    Register("QelCompass", Compass, {0});
#if KV_BENCH_OPENCV
    Register("CvScharr", CvScharr, {0});
#endif
    Pair("CorCoef", CorCoef, KV_PEER(CvCorCoef), {8, 16, 32, 64});
    Pair("Canny", Canny, KV_PEER(CvCanny), {0, 1});
    Pair("FastCanny", FastCanny, KV_PEER(CvFastCanny), {1});
    Register("QelCannyStage", CannyStage, {0, 1, 2, 3, 4, 5, 6});
    return true;
}();

}  // namespace
