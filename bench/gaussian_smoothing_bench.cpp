// Gaussian smoothing and derivatives, gradients, the structure-tensor measure and averaging, each
// beside its OpenCV peer in the same run (ours first), on 4096 x 4096 images; the second
// argument is the thread count, given to both libraries. Ours makes a new result each call;
// OpenCV writes into a result kept across calls. Each checked pair is compared once on its common
// area before timing (within a relative 1e-12 for doubles unless noted); a disagreement fails that
// benchmark. All names start with QelFilter or CvFilter.
//  - Smooth<Double|Byte>/<sigma>: QelGaussianSmooth (radius 0: r = 2, 3, 8 for sigma 1, 2, 5)
//    beside cv::GaussianBlur CV_64F (ksize 2r + 1) or cv::sepFilter2D 8U -> 64F with
//    cv::getGaussianKernel's kernels. Reported beside them: cv::GaussianBlur CV_8U and CV_32F
//    (CvBlur<8U|32F>) and WriteBound (a fresh 4096 x 4096 double image written once, in parts).
//  - Derive/<sigma>, Grad/<sigma>, GradModule/<sigma>: QelGaussianDerive (1, 0),
//    QelGaussianGrad, QelGaussianGradModule on doubles beside cv::GaussianBlur then cv::Sobel
//    (ksize 3, CV_64F) per component, then cv::magnitude (not checked: other kernels).
//  - MLSECST: sigmaD 1, sigmaI 2, c 1 beside cv::cornerEigenValsAndVecs (CV_32F, block 13,
//    ksize 3) (not checked).
//  - Mean/<n>, MeanEx/<n>: QelSmooth and QelSmoothEx<unsigned char> with an all-true n x n mask
//    beside cv::boxFilter 8U -> 64F normalised (MeanEx checked inside only, where both are the
//    plain mean); CvBlur8U/<n>: cv::blur CV_8U reported. SmoothEx/2: QelGaussianSmoothEx beside
//    cv::GaussianBlur CV_64F (checked inside only).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench/peer_pair.h"
#include "bench/smooth_pictures.h"
#include "imaging/core/image.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/gaussian/gaussian_filters.h"
#include "imaging/ops/gaussian/gaussian_grad.h"
#include "imaging/ops/gaussian/mlsec.h"
#include "imaging/ops/gaussian/smooth.h"
#include "imaging/ops/gaussian/smooth_ex.h"
#include "services/kernel/task.h"

#if KV_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int Side = 4096;

template <class T>
const std::vector<T>& Pixels() {
    return kvbench::SmoothPicture<T>(Side);
}

template <class T>
QelImage<T> Image() {
    return QelImage<T>(QelRect{0, 0, 0, 0, Side - 1, Side - 1, 0, 0}, 1, Pixels<T>().data());
}

using kvbench::Threads;

void Count(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * std::int64_t{Side} * Side);
}

template <class F>
void Ours(benchmark::State& state, const F& f) {
    const Threads threads(state);
    f();
    for (auto _ : state) benchmark::DoNotOptimize(f());
    Count(state);
}

double Sigma(const benchmark::State& state) {
    return static_cast<double>(state.range(0));
}

QelImage<QelBool> FullMask(int n) {
    const int h = n / 2;
    return QelImage<QelBool>(QelRect{-h, -h, 0, 0, h, h, 0, 0}, 1, QelBool(1));
}

template <class T>
void Smooth(benchmark::State& state) {
    const QelImage<T> image = Image<T>();
    Ours(state, [&] { return QelGaussianSmooth(image, Sigma(state), 0).GetData(); });
}
void WriteBound(benchmark::State& state) {
    Ours(state, [] {
        QelImage<QelReal> out(QelRect{0, 0, 0, 0, Side - 1, Side - 1, 0, 0}, 1,
                              QelUndefinedPixels<QelReal>());
        QelRunParts(out.GetRoD(), [&](const QelRoDRef& part) {
            for (QelGenericSweep1 s(part, out.GetRaster()); s.GetStart1(); s.Next()) {
                auto* o = static_cast<QelReal*>(s.GetStart1());
                const std::ptrdiff_t n = QelRunPixels<QelReal>(o, s.GetEnd1());
                for (std::ptrdiff_t i = 0; i < n; ++i) o[i] = 1.0;
            }
        });
        return out.GetData();
    });
}
void Derive(benchmark::State& state) {
    const QelImage<QelReal> image = Image<QelReal>();
    Ours(state, [&] { return QelGaussianDerive(image, Sigma(state), 1, 0, 0).GetData(); });
}
void Grad(benchmark::State& state) {
    const QelImage<QelReal> image = Image<QelReal>();
    Ours(state, [&] { return QelGaussianGrad(image, Sigma(state), 0).GetData(); });
}
void GradModule(benchmark::State& state) {
    const QelImage<QelReal> image = Image<QelReal>();
    Ours(state, [&] { return QelGaussianGradModule(image, Sigma(state), 0).GetData(); });
}
void Mlsecst(benchmark::State& state) {
    QelImage<QelReal> image = Image<QelReal>();
    Ours(state, [&] { return QelMLSECST(image, 1.0, 2.0, 1.0).GetData(); });
}
void Mean(benchmark::State& state) {
    const QelImage<QelByte> image = Image<QelByte>();
    const QelImage<QelBool> mask = FullMask(static_cast<int>(state.range(0)));
    Ours(state, [&] { return QelSmooth(image, mask).GetData(); });
}
void MeanEx(benchmark::State& state) {
    const QelImage<QelByte> image = Image<QelByte>();
    const QelImage<QelBool> mask = FullMask(static_cast<int>(state.range(0)));
    Ours(state, [&] { return QelSmoothEx(image, mask).GetData(); });
}
void SmoothEx(benchmark::State& state) {
    const QelImage<QelReal> image = Image<QelReal>();
    Ours(state, [&] { return QelGaussianSmoothEx(image, Sigma(state), 0).GetData(); });
}

#if KV_BENCH_OPENCV
template <class T>
cv::Mat CvImage() {
    const int type = std::is_same_v<T, QelByte> ? CV_8U : CV_64F;
    return cv::Mat(Side, Side, type, const_cast<T*>(Pixels<T>().data()));
}
// Ours against OpenCV's matrix on box (ours inside, theirs at the same indices).
bool Agree(const QelImage<QelReal>& ours, const cv::Mat& theirs, const QelRect& box) {
    for (int y = box.BeginY; y <= box.EndY; ++y)
        for (int x = box.BeginX; x <= box.EndX; ++x) {
            const double a = ours(x, y, 0, 0, 0), b = theirs.at<double>(y, x);
            if (!(std::abs(a - b) <= 1e-12 * std::max(1.0, std::abs(b)))) return false;
        }
    return true;
}
bool Agree(const QelImage<QelReal>& ours, const cv::Mat& theirs) {
    return Agree(ours, theirs, ours.GetRoD().Rect());
}
QelRect Inside(int r) {
    return QelRect{r, r, 0, 0, Side - 1 - r, Side - 1 - r, 0, 0};
}
void Timed(benchmark::State& state, bool agree, const std::function<void()>& body) {
    if (!agree) {
        state.SkipWithError("OpenCV disagrees on the common area");
        return;
    }
    body();
    for (auto _ : state) body();
    Count(state);
}
int Radius(double sigma) {
    return static_cast<int>(1.5 * sigma + 0.5);
}
void CvSmoothDouble(benchmark::State& state) {
    const Threads threads(state);
    const int k = 2 * Radius(Sigma(state)) + 1;
    const cv::Mat src = CvImage<QelReal>();
    cv::Mat dst;
    cv::GaussianBlur(src, dst, cv::Size(k, k), Sigma(state), Sigma(state));
    Timed(state, Agree(QelGaussianSmooth(Image<QelReal>(), Sigma(state), 0), dst),
          [&] { cv::GaussianBlur(src, dst, cv::Size(k, k), Sigma(state), Sigma(state)); });
}
void CvSmoothByte(benchmark::State& state) {
    const Threads threads(state);
    const int k = 2 * Radius(Sigma(state)) + 1;
    const cv::Mat g = cv::getGaussianKernel(k, Sigma(state), CV_64F);
    const cv::Mat src = CvImage<QelByte>();
    cv::Mat dst;
    cv::sepFilter2D(src, dst, CV_64F, g, g);
    Timed(state, Agree(QelGaussianSmooth(Image<QelByte>(), Sigma(state), 0), dst),
          [&] { cv::sepFilter2D(src, dst, CV_64F, g, g); });
}
template <int Depth>
void CvBlur(benchmark::State& state) {
    const Threads threads(state);
    const int k = 2 * Radius(Sigma(state)) + 1;
    cv::Mat src = CvImage<QelByte>();
    if (Depth != CV_8U) src.convertTo(src, Depth);
    cv::Mat dst;
    Timed(state, true,
          [&] { cv::GaussianBlur(src, dst, cv::Size(k, k), Sigma(state), Sigma(state)); });
}
// Blur, then the Sobel components asked for, then the magnitude.
void CvGradients(benchmark::State& state, bool dy, bool magnitude) {
    const Threads threads(state);
    const int k = 2 * Radius(Sigma(state)) + 1;
    const cv::Mat src = CvImage<QelReal>();
    cv::Mat blurred, gx, gy, m;
    Timed(state, true, [&] {
        cv::GaussianBlur(src, blurred, cv::Size(k, k), Sigma(state), Sigma(state));
        cv::Sobel(blurred, gx, CV_64F, 1, 0, 3);
        if (dy) cv::Sobel(blurred, gy, CV_64F, 0, 1, 3);
        if (magnitude) cv::magnitude(gx, gy, m);
    });
}
void CvDerive(benchmark::State& state) {
    CvGradients(state, false, false);
}
void CvGrad(benchmark::State& state) {
    CvGradients(state, true, false);
}
void CvGradModule(benchmark::State& state) {
    CvGradients(state, true, true);
}
void CvMlsecst(benchmark::State& state) {
    const Threads threads(state);
    cv::Mat src;
    CvImage<QelReal>().convertTo(src, CV_32F);
    cv::Mat dst;
    Timed(state, true, [&] { cv::cornerEigenValsAndVecs(src, dst, 13, 3); });
}
void CvMean(benchmark::State& state) {
    const Threads threads(state);
    const int n = static_cast<int>(state.range(0));
    const cv::Mat src = CvImage<QelByte>();
    cv::Mat dst;
    cv::boxFilter(src, dst, CV_64F, cv::Size(n, n));
    // Ours lies on the region less n / 2 pixels each side, at the same indices.
    Timed(state, Agree(QelSmooth(Image<QelByte>(), FullMask(n)), dst),
          [&] { cv::boxFilter(src, dst, CV_64F, cv::Size(n, n)); });
}
void CvMeanEx(benchmark::State& state) {
    const Threads threads(state);
    const int n = static_cast<int>(state.range(0));
    const cv::Mat src = CvImage<QelByte>();
    cv::Mat dst;
    cv::boxFilter(src, dst, CV_64F, cv::Size(n, n));
    Timed(state, Agree(QelSmoothEx(Image<QelByte>(), FullMask(n)), dst, Inside(n / 2)),
          [&] { cv::boxFilter(src, dst, CV_64F, cv::Size(n, n)); });
}
void CvBlurMean(benchmark::State& state) {
    const Threads threads(state);
    const int n = static_cast<int>(state.range(0));
    const cv::Mat src = CvImage<QelByte>();
    cv::Mat dst;
    Timed(state, true, [&] { cv::blur(src, dst, cv::Size(n, n)); });
}
void CvSmoothEx(benchmark::State& state) {
    const Threads threads(state);
    const int r = Radius(Sigma(state)), k = 2 * r + 1;
    const cv::Mat src = CvImage<QelReal>();
    cv::Mat dst;
    cv::GaussianBlur(src, dst, cv::Size(k, k), Sigma(state), Sigma(state));
    Timed(state, Agree(QelGaussianSmoothEx(Image<QelReal>(), Sigma(state), 0), dst, Inside(r)),
          [&] { cv::GaussianBlur(src, dst, cv::Size(k, k), Sigma(state), Sigma(state)); });
}
#endif

using kvbench::Register;

using kvbench::Pair;

const bool registered = [] {
    Pair("FilterSmoothDouble", Smooth<QelReal>, KV_PEER(CvSmoothDouble), {1, 2, 5});
    Pair("FilterSmoothByte", Smooth<QelByte>, KV_PEER(CvSmoothByte), {1, 2, 5});
#if KV_BENCH_OPENCV
    Register("CvFilterBlur8U", CvBlur<CV_8U>, {1, 2, 5});
    Register("CvFilterBlur32F", CvBlur<CV_32F>, {1, 2, 5});
#endif
    Register("QelFilterWriteBound", WriteBound, {0});
    Pair("FilterDerive", Derive, KV_PEER(CvDerive), {1, 2});
    Pair("FilterGrad", Grad, KV_PEER(CvGrad), {1, 2});
    Pair("FilterGradModule", GradModule, KV_PEER(CvGradModule), {1, 2});
    Pair("FilterMLSECST", Mlsecst, KV_PEER(CvMlsecst), {0});
    Pair("FilterMean", Mean, KV_PEER(CvMean), {3, 7, 31});
    Pair("FilterMeanEx", MeanEx, KV_PEER(CvMeanEx), {3, 7, 31});
#if KV_BENCH_OPENCV
    Register("CvFilterBlurMean8U", CvBlurMean, {3, 7, 31});
#endif
    Pair("FilterSmoothEx", SmoothEx, KV_PEER(CvSmoothEx), {2});
    return true;
}();

}  // namespace
