// Quarter turns, transposition, binning, zoom and the warps, each beside its OpenCV peer in the
// same run (ours first), on 4096 x 4096 images. The second argument is the thread count, given
// to both libraries. Ours makes a new result each call; OpenCV writes into a result kept across
// calls. Pairs whose results must agree bit for bit are checked once before timing (a
// disagreement fails that benchmark); the others report the share of pixels that differ by more
// than one grey level ("differ").
//  - RotateZ90<Byte|Double>, Transpose<Byte|Double>: QelRotateZ 90 beside cv::rotate
//    ROTATE_90_CLOCKWISE, QelTranspose beside cv::transpose (both checked).
//  - RotateZByte/<angle>: QelRotateZ 180 and 270 beside cv::rotate ROTATE_180 and
//    ROTATE_90_COUNTERCLOCKWISE (checked).
//  - Binning<Byte|Float>/<n>: QelBinning2D n x n beside cv::resize INTER_AREA (it rounds, we
//    truncate: reported).
//  - Zoom/<k>: bytes, QelZoom2D 2 x 2 (k = 0), 3 x 3 (1), 2 x 3 (2) beside cv::resize
//    INTER_NEAREST (checked).
//  - WarpXLut: bytes, a mirroring table, beside cv::remap INTER_NEAREST with an integer map
//    (checked).
//  - WarpAffine<Byte|Double>/<rule>: a turn by 10 degrees and a scale of 1.2 about the centre,
//    nearest (0) or linear (1), beside cv::warpAffine WARP_INVERSE_MAP, BORDER_CONSTANT.
//  - Warp2D/<rule>: bytes, a second-order map, beside cv::remap with float maps built once.
//  - ToPolar/<rule>, FromPolar/<rule>: bytes, R = 1024 about the centre, default steps, beside
//    cv::warpPolar WARP_FILL_OUTLIERS (and WARP_INVERSE_MAP).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/peer_pair.h"
#include "imaging/core/image.h"
#include "imaging/ops/geometry/binning.h"
#include "imaging/ops/geometry/polar.h"
#include "imaging/ops/geometry/rotate.h"
#include "imaging/ops/geometry/warp.h"
#include "imaging/ops/geometry/warp_lut.h"
#include "imaging/ops/geometry/zoom.h"

#if KV_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int Side = 4096;
constexpr int PolarR = 1024;

// Smooth random pictures: noise averaged over four columns, so that interpolation matters.
template <class T>
const std::vector<T>& Pixels() {
    static std::vector<T> v;
    if (v.empty()) {
        v.resize(std::size_t(Side) * Side);
        std::mt19937 rng(11);
        std::vector<double> raw(v.size());
        for (double& p : raw) p = std::uniform_real_distribution<double>(0, 255)(rng);
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x) {
                double s = 0;
                for (int k = 0; k < 4; ++k) s += raw[std::size_t(y) * Side + (x + k) % Side];
                v[std::size_t(y) * Side + x] = static_cast<T>(s / 4);
            }
    }
    return v;
}

template <class T>
QelImage<T> Image() {
    return QelImage<T>(QelRect{0, 0, 0, 0, Side - 1, Side - 1, 0, 0}, 1, Pixels<T>().data());
}

using kvbench::Threads;

template <class F>
void Ours(benchmark::State& state, const F& f) {
    const Threads threads(state);
    f();
    for (auto _ : state) benchmark::DoNotOptimize(f());
    state.SetItemsProcessed(state.iterations() * std::int64_t{Side} * Side);
}

// The affine map of the benchmarks: result (x, y) reads the input at M (x, y, 1).
struct Affine {
    double m[2][3];
    Affine() {
        const double a = 10.0 * 3.141592653589793 / 180.0, s = 1.2, c = Side / 2.0;
        m[0][0] = s * std::cos(a), m[0][1] = -s * std::sin(a);
        m[1][0] = s * std::sin(a), m[1][1] = s * std::cos(a);
        m[0][2] = c - (m[0][0] * c + m[0][1] * c);
        m[1][2] = c - (m[1][0] * c + m[1][1] * c);
    }
};

// The second-order map: a mild barrel about the centre.
struct Quadratic {
    double m[2][6];
    Quadratic() {
        const double k = 2e-5, c = Side / 2.0;
        // X = x + k (x - c)^2 - ..., written in the six terms of each row.
        m[0][0] = k, m[0][1] = 0, m[0][2] = 0, m[0][3] = 1 - 2 * k * c, m[0][4] = 0,
        m[0][5] = k * c * c;
        m[1][0] = 0, m[1][1] = 0, m[1][2] = k, m[1][3] = 0, m[1][4] = 1 - 2 * k * c,
        m[1][5] = k * c * c;
    }
};

QelInterpolation Rule(const benchmark::State& state) {
    return state.range(0) ? QelLinear : QelNearest;
}

template <class T>
void RotateZ90(benchmark::State& state) {
    const QelImage<T> image = Image<T>();
    Ours(state, [&] { return QelRotateZ(image, 90).GetData(); });
}
void RotateZByte(benchmark::State& state) {
    const QelImage<QelByte> image = Image<QelByte>();
    const int angle = static_cast<int>(state.range(0));
    Ours(state, [&] { return QelRotateZ(image, angle).GetData(); });
}
template <class T>
void Transpose(benchmark::State& state) {
    const QelImage<T> image = Image<T>();
    Ours(state, [&] { return QelTranspose(image).GetData(); });
}
template <class T>
void Binning(benchmark::State& state) {
    const QelImage<T> image = Image<T>();
    const int n = static_cast<int>(state.range(0));
    Ours(state, [&] { return QelBinning2D(image, n, n).GetData(); });
}
constexpr int ZoomFactors[3][2] = {{2, 2}, {3, 3}, {2, 3}};
void Zoom(benchmark::State& state) {
    const QelImage<QelByte> image = Image<QelByte>();
    const auto& f = ZoomFactors[state.range(0)];
    Ours(state, [&] { return QelZoom2D(image, f[0], f[1]).GetData(); });
}
QelImage<QelLong> Mirror() {
    std::vector<QelLong> lut(Side);
    for (int x = 0; x < Side; ++x) lut[std::size_t(x)] = Side - 1 - x;
    return QelImage<QelLong>(QelRect{0, 0, 0, 0, Side - 1, 0, 0, 0}, 1, lut.data());
}
void WarpXLut(benchmark::State& state) {
    const QelImage<QelByte> image = Image<QelByte>();
    const QelImage<QelLong> lut = Mirror();
    Ours(state, [&] { return QelWarpXLut(image, lut).GetData(); });
}
template <class T>
void WarpAffine(benchmark::State& state) {
    const QelImage<T> image = Image<T>();
    Affine a;
    Ours(state,
         [&] { return QelWarpAffine2D(image, image.GetRoD(), a.m, Rule(state), T(0)).GetData(); });
}
void Warp2D(benchmark::State& state) {
    const QelImage<QelByte> image = Image<QelByte>();
    Quadratic q;
    Ours(state,
         [&] { return QelWarp2D(image, image.GetRoD(), q.m, Rule(state), QelByte(0)).GetData(); });
}
void ToPolar(benchmark::State& state) {
    const QelImage<QelByte> image = Image<QelByte>();
    Ours(state, [&] {
        return QelCartesianToPolarIm(image, {Side / 2, Side / 2, 0, 0}, PolarR, 0.0, Rule(state),
                                     QelByte(0))
            .GetData();
    });
}
void FromPolar(benchmark::State& state) {
    const QelImage<QelByte> polar = QelCartesianToPolarIm(
        Image<QelByte>(), {Side / 2, Side / 2, 0, 0}, PolarR, 0.0, QelLinear, QelByte(0));
    Ours(state,
         [&] { return QelPolarToCartesianIm(polar, 0.0, Rule(state), QelByte(0)).GetData(); });
}

#if KV_BENCH_OPENCV

template <class T>
constexpr int CvType() {
    return std::is_same_v<T, QelByte> ? CV_8U : std::is_same_v<T, QelSReal> ? CV_32F : CV_64F;
}

template <class T>
cv::Mat CvImage() {
    return cv::Mat(Side, Side, CvType<T>(), const_cast<T*>(Pixels<T>().data()));
}

int Flags(const benchmark::State& state) {
    return state.range(0) ? cv::INTER_LINEAR : cv::INTER_NEAREST;
}

// The share of our image's pixels that differ from OpenCV's at (x - dx, y - dy) by more than
// tolerance, theirs read as M.
template <class M, class T>
double Differ(const QelImage<T>& ours, const cv::Mat& theirs, double tolerance = 0, int dx = 0,
              int dy = 0) {
    const QelRect r = ours.GetRoD().Rect();
    std::int64_t differ = 0;
    for (int y = r.BeginY; y <= r.EndY; ++y)
        for (int x = r.BeginX; x <= r.EndX; ++x)
            differ += std::abs(static_cast<double>(ours(x, y, 0, 0, 0)) -
                               static_cast<double>(theirs.at<M>(y - dy, x - dx))) > tolerance;
    return double(differ) / ours.GetRoD().NPixels();
}

void Timed(benchmark::State& state, const std::function<void()>& body) {
    for (auto _ : state) body();
    state.SetItemsProcessed(state.iterations() * std::int64_t{Side} * Side);
}
void Checked(benchmark::State& state, double differ, const std::function<void()>& body) {
    if (differ != 0) {
        state.SkipWithError("OpenCV disagrees");
        return;
    }
    Timed(state, body);
}

template <class T>
void CvRotateZ90(benchmark::State& state) {
    const Threads threads(state);
    const cv::Mat src = CvImage<T>();
    cv::Mat dst;
    const auto run = [&] { cv::rotate(src, dst, cv::ROTATE_90_CLOCKWISE); };
    run();
    // Ours lies on (-(Side - 1), 0) - (0, Side - 1): OpenCV's column c is our Side - 1 - c.
    Checked(state, Differ<T>(QelRotateZ(Image<T>(), 90), dst, 0, -(Side - 1), 0), [&] {
        run();
        benchmark::DoNotOptimize(dst.data);
    });
}
// 180: ours lies on (-(Side - 1), -(Side - 1)) - (0, 0); 270: on (0, -(Side - 1)) - (Side - 1, 0).
void CvRotateZByte(benchmark::State& state) {
    const Threads threads(state);
    const cv::Mat src = CvImage<QelByte>();
    const int angle = static_cast<int>(state.range(0));
    const int code = angle == 180 ? cv::ROTATE_180 : cv::ROTATE_90_COUNTERCLOCKWISE;
    cv::Mat dst;
    const auto run = [&] { cv::rotate(src, dst, code); };
    run();
    const int dx = angle == 180 ? -(Side - 1) : 0;
    Checked(state, Differ<QelByte>(QelRotateZ(Image<QelByte>(), angle), dst, 0, dx, -(Side - 1)),
            [&] {
                run();
                benchmark::DoNotOptimize(dst.data);
            });
}
template <class T>
void CvTranspose(benchmark::State& state) {
    const Threads threads(state);
    const cv::Mat src = CvImage<T>();
    cv::Mat dst;
    cv::transpose(src, dst);
    Checked(state, Differ<T>(QelTranspose(Image<T>()), dst), [&] {
        cv::transpose(src, dst);
        benchmark::DoNotOptimize(dst.data);
    });
}
template <class T>
void CvBinning(benchmark::State& state) {
    const Threads threads(state);
    const int n = static_cast<int>(state.range(0));
    const cv::Mat src = CvImage<T>();
    cv::Mat dst;
    const auto run = [&] {
        cv::resize(src, dst, cv::Size(Side / n, Side / n), 0, 0, cv::INTER_AREA);
    };
    run();
    state.counters["differ"] = Differ<T>(QelBinning2D(Image<T>(), n, n), dst, 1);
    Timed(state, [&] {
        run();
        benchmark::DoNotOptimize(dst.data);
    });
}
void CvZoom(benchmark::State& state) {
    const Threads threads(state);
    const auto& f = ZoomFactors[state.range(0)];
    const cv::Mat src = CvImage<QelByte>();
    cv::Mat dst;
    const auto run = [&] {
        cv::resize(src, dst, cv::Size(Side * f[0], Side * f[1]), 0, 0, cv::INTER_NEAREST);
    };
    run();
    Checked(state, Differ<QelByte>(QelZoom2D(Image<QelByte>(), f[0], f[1]), dst), [&] {
        run();
        benchmark::DoNotOptimize(dst.data);
    });
}
void CvWarpXLut(benchmark::State& state) {
    const Threads threads(state);
    const cv::Mat src = CvImage<QelByte>();
    cv::Mat map(Side, Side, CV_16SC2), dst;
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x)
            map.at<cv::Vec2s>(y, x) = cv::Vec2s(short(Side - 1 - x), short(y));
    const auto run = [&] { cv::remap(src, dst, map, cv::Mat(), cv::INTER_NEAREST); };
    run();
    Checked(state, Differ<QelByte>(QelWarpXLut(Image<QelByte>(), Mirror()), dst), [&] {
        run();
        benchmark::DoNotOptimize(dst.data);
    });
}
template <class T>
void CvWarpAffine(benchmark::State& state) {
    const Threads threads(state);
    const cv::Mat src = CvImage<T>();
    Affine a;
    const cv::Mat m = (cv::Mat_<double>(2, 3) << a.m[0][0], a.m[0][1], a.m[0][2], a.m[1][0],
                       a.m[1][1], a.m[1][2]);
    cv::Mat dst;
    const auto run = [&] {
        cv::warpAffine(src, dst, m, src.size(), Flags(state) | cv::WARP_INVERSE_MAP,
                       cv::BORDER_CONSTANT, cv::Scalar(0));
    };
    run();
    const QelImage<T> image = Image<T>();
    state.counters["differ"] =
        Differ<T>(QelWarpAffine2D(image, image.GetRoD(), a.m, Rule(state), T(0)), dst, 1);
    Timed(state, [&] {
        run();
        benchmark::DoNotOptimize(dst.data);
    });
}
void CvWarp2D(benchmark::State& state) {
    const Threads threads(state);
    const cv::Mat src = CvImage<QelByte>();
    Quadratic q;
    cv::Mat mx(Side, Side, CV_32F), my(Side, Side, CV_32F), dst;
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x) {
            const double xx = double(x) * x, xy = double(x) * y, yy = double(y) * y;
            mx.at<float>(y, x) = float(q.m[0][0] * xx + q.m[0][1] * xy + q.m[0][2] * yy +
                                       q.m[0][3] * x + q.m[0][4] * y + q.m[0][5]);
            my.at<float>(y, x) = float(q.m[1][0] * xx + q.m[1][1] * xy + q.m[1][2] * yy +
                                       q.m[1][3] * x + q.m[1][4] * y + q.m[1][5]);
        }
    const auto run = [&] {
        cv::remap(src, dst, mx, my, Flags(state), cv::BORDER_CONSTANT, cv::Scalar(0));
    };
    run();
    const QelImage<QelByte> image = Image<QelByte>();
    state.counters["differ"] =
        Differ<QelByte>(QelWarp2D(image, image.GetRoD(), q.m, Rule(state), QelByte(0)), dst, 1);
    Timed(state, [&] {
        run();
        benchmark::DoNotOptimize(dst.data);
    });
}
// OpenCV's polar image has the radius along x and the angle along y: ours transposed.
void CvToPolar(benchmark::State& state) {
    const Threads threads(state);
    const cv::Mat src = CvImage<QelByte>();
    const QelImage<QelByte> ours = QelCartesianToPolarIm(
        Image<QelByte>(), {Side / 2, Side / 2, 0, 0}, PolarR, 0.0, Rule(state), QelByte(0));
    const QelRect r = ours.GetRoD().Rect();
    const cv::Size size(r.EndY + 1, r.EndX + 1);
    cv::Mat dst;
    const auto run = [&] {
        cv::warpPolar(src, dst, size, cv::Point2f(Side / 2, Side / 2), PolarR,
                      Flags(state) | cv::WARP_FILL_OUTLIERS | cv::WARP_POLAR_LINEAR);
    };
    run();
    Timed(state, [&] {
        run();
        benchmark::DoNotOptimize(dst.data);
    });
}
void CvFromPolar(benchmark::State& state) {
    const Threads threads(state);
    // Ours transposed: radius along x, angle along y.
    const QelImage<QelByte> t = QelTranspose(QelCartesianToPolarIm(
        Image<QelByte>(), {Side / 2, Side / 2, 0, 0}, PolarR, 0.0, QelLinear, QelByte(0)));
    const QelRect r = t.GetRoD().Rect();
    cv::Mat src(r.EndY + 1, r.EndX + 1, CV_8U);
    for (int y = 0; y < src.rows; ++y)
        for (int x = 0; x < src.cols; ++x) src.at<unsigned char>(y, x) = t(x, y, 0, 0, 0);
    cv::Mat dst;
    const auto run = [&] {
        cv::warpPolar(
            src, dst, cv::Size(2 * PolarR + 1, 2 * PolarR + 1), cv::Point2f(PolarR, PolarR), PolarR,
            Flags(state) | cv::WARP_FILL_OUTLIERS | cv::WARP_POLAR_LINEAR | cv::WARP_INVERSE_MAP);
    };
    run();
    Timed(state, [&] {
        run();
        benchmark::DoNotOptimize(dst.data);
    });
}

#endif

using kvbench::Pair;

const bool registered = [] {
    Pair("RotateZ90Byte", RotateZ90<QelByte>, KV_PEER(CvRotateZ90<QelByte>), {0});
    Pair("RotateZ90Double", RotateZ90<QelReal>, KV_PEER(CvRotateZ90<QelReal>), {0});
    Pair("RotateZByte", RotateZByte, KV_PEER(CvRotateZByte), {180, 270});
    Pair("TransposeByte", Transpose<QelByte>, KV_PEER(CvTranspose<QelByte>), {0});
    Pair("TransposeDouble", Transpose<QelReal>, KV_PEER(CvTranspose<QelReal>), {0});
    Pair("BinningByte", Binning<QelByte>, KV_PEER(CvBinning<QelByte>), {2, 3, 4});
    Pair("BinningFloat", Binning<QelSReal>, KV_PEER(CvBinning<QelSReal>), {2, 3, 4});
    Pair("Zoom", Zoom, KV_PEER(CvZoom), {0, 1, 2});
    Pair("WarpXLut", WarpXLut, KV_PEER(CvWarpXLut), {0});
    Pair("WarpAffineByte", WarpAffine<QelByte>, KV_PEER(CvWarpAffine<QelByte>), {0, 1});
    Pair("WarpAffineDouble", WarpAffine<QelReal>, KV_PEER(CvWarpAffine<QelReal>), {0, 1});
    Pair("Warp2D", Warp2D, KV_PEER(CvWarp2D), {0, 1});
    Pair("ToPolar", ToPolar, KV_PEER(CvToPolar), {0, 1});
    Pair("FromPolar", FromPolar, KV_PEER(CvFromPolar), {0, 1});
    return true;
}();

}  // namespace
