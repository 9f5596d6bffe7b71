// Dilation and erosion of a 4096 x 4096 image beside OpenCV: by centred boxes (plain and
// region-keeping forms; OpenCV's default border ignores outside pixels as the region-keeping
// forms do), by structuring-element images (full squares and discs of MORPH_ELLIPSE's shape),
// and the 3 x 3 morphological gradient. Names: <operation>/<shape>/<type>/<Qel|Cv>/threads:<n>;
// the thread count goes to both libraries (KvTask::SetNThreads, cv::setNumThreads). Every call
// of ours makes a new result image (whose pages the library's block cache hands back); OpenCV
// writes into a result kept across calls, since a new one of 32 MiB and more would take fresh
// pages from the system on every call and time the page faults instead of the filter. One
// untimed call of each side comes first.
//
// With OpenCV the first call of each Qel case is compared with OpenCV's result (on the plain
// forms' smaller region); a difference stops that case with an error.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/morphology/box.h"
#include "imaging/ops/morphology/element.h"
#include "services/kernel/task.h"

#if KV_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int Side = 4096;

template <class T>
const QelImage<T>& Image() {
    static const QelImage<T> image = [] {
        std::vector<T> v(static_cast<std::size_t>(Side) * Side);
        std::mt19937 rng(7);
        for (T& p : v) {
            if constexpr (std::is_same_v<T, QelReal>)
                p = std::uniform_real_distribution<double>(-1000, 1000)(rng);
            else
                p = static_cast<T>(rng() >> 16);
        }
        return QelImage<T>(QelRect{0, 0, 0, 0, Side - 1, Side - 1, 0, 0}, 1, v.data());
    }();
    return image;
}

QelRect Centred(int side) {
    const int r = side / 2;
    return QelRect{-r, -r, 0, 0, r, r, 0, 0};
}

// The disc of MORPH_ELLIPSE's shape for an odd side, built the way OpenCV builds it.
std::vector<unsigned char> DiscBits(int side) {
    std::vector<unsigned char> bits(static_cast<std::size_t>(side) * side, 0);
    const int r = side / 2;
    const double inv = 1.0 / (double(r) * r);
    for (int i = 0; i < side; ++i) {
        const int dy = i - r;
        int j1 = 0, j2 = 0;
        if (std::abs(dy) <= r) {
            const int dx = static_cast<int>(std::lround(r * std::sqrt((r * r - dy * dy) * inv)));
            j1 = std::max(r - dx, 0);
            j2 = std::min(r + dx + 1, side);
        }
        for (int j = j1; j < j2; ++j) bits[i * side + j] = 1;
    }
    return bits;
}

QelImage<QelBool> Element(int side, bool disc) {
    const int r = side / 2;
    if (!disc) return QelImage<QelBool>(Centred(side), 1, true);
    const auto bits = DiscBits(side);
    return QelImage<QelBool>(QelRect{-r, -r, 0, 0, r, r, 0, 0}, 1,
                             reinterpret_cast<const bool*>(bits.data()));
}

void Count(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * std::int64_t{Side} * Side);
}

#if KV_BENCH_OPENCV

template <class T>
constexpr int CvType() {
    if constexpr (std::is_same_v<T, QelByte>)
        return CV_8UC1;
    else if constexpr (std::is_same_v<T, QelShort>)
        return CV_16SC1;
    else
        return CV_64FC1;
}

template <class T>
cv::Mat CvImage() {
    return cv::Mat(Side, Side, CvType<T>(), Image<T>().GetData());
}

cv::Mat CvElement(int side, bool disc) {
    return cv::getStructuringElement(disc ? cv::MORPH_ELLIPSE : cv::MORPH_RECT,
                                     cv::Size(side, side));
}

// OpenCV's counterpart of a case (op: 0 dilate, 1 erode, 2 gradient) into out.
void CvRun(int op, const cv::Mat& in, cv::Mat& out, const cv::Mat& e) {
    if (op == 2)
        cv::morphologyEx(in, out, cv::MORPH_GRADIENT, e);
    else if (op == 0)
        cv::dilate(in, out, e);
    else
        cv::erode(in, out, e);
}

// Our result equals OpenCV's on our result's region.
template <class T>
bool Agrees(const QelImage<T>& ours, const cv::Mat& theirs) {
    const QelRect r = ours.GetRoD().Rect();
    for (int y = r.BeginY; y <= r.EndY; ++y)
        if (std::memcmp(&ours(r.BeginX, y, 0, 0, 0), theirs.ptr<T>(y) + r.BeginX,
                        sizeof(T) * (r.EndX - r.BeginX + 1)) != 0)
            return false;
    return true;
}

#endif

// One case: our call and, with OpenCV, its counterpart (op: 0 dilate, 1 erode, 2 gradient).
template <class T>
void Register(const std::string& name, std::function<QelImage<T>()> ours, int op, int side,
              bool disc) {
    for (int threads : {1, 8}) {
        const std::string suffix = "/threads:" + std::to_string(threads);
        benchmark::RegisterBenchmark((name + "/Qel" + suffix).c_str(),
                                     [=](benchmark::State& state) {
                                         KvTask::SetNThreads(threads);
                                         {
                                             // Untimed: it takes the result's pages, which
                                             // later calls get back from the cache.
                                             const QelImage<T> first = ours();
#if KV_BENCH_OPENCV
                                             cv::Mat theirs;
                                             CvRun(op, CvImage<T>(), theirs, CvElement(side, disc));
                                             if (!Agrees(first, theirs))
                                                 state.SkipWithError("differs from OpenCV");
#endif
                                         }
                                         for (auto _ : state) benchmark::DoNotOptimize(ours());
                                         Count(state);
                                         KvTask::SetNThreads(0);
                                     })
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
#if KV_BENCH_OPENCV
        benchmark::RegisterBenchmark((name + "/Cv" + suffix).c_str(),
                                     [=](benchmark::State& state) {
                                         const int before = cv::getNumThreads();
                                         cv::setNumThreads(threads);
                                         const cv::Mat e = CvElement(side, disc);
                                         const cv::Mat in = CvImage<T>();
                                         cv::Mat out;
                                         CvRun(op, in, out, e);  // untimed: takes out's pages
                                         for (auto _ : state) {
                                             CvRun(op, in, out, e);
                                             benchmark::DoNotOptimize(out.data);
                                         }
                                         Count(state);
                                         cv::setNumThreads(before);
                                     })
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
#endif
    }
}

template <class T>
void RegisterBoxes(const char* type, std::initializer_list<int> sides) {
    for (int side : sides) {
        const std::string shape = "box" + std::to_string(side);
        const QelRect box = Centred(side);
        Register<T>(
            "Dilate/" + shape + "/" + type, [=] { return QelDilate(Image<T>(), box); }, 0, side,
            false);
        Register<T>(
            "Erode/" + shape + "/" + type, [=] { return QelErode(Image<T>(), box); }, 1, side,
            false);
        Register<T>(
            "DilateEx/" + shape + "/" + type, [=] { return QelDilateEx(Image<T>(), box); }, 0, side,
            false);
        Register<T>(
            "ErodeEx/" + shape + "/" + type, [=] { return QelErodeEx(Image<T>(), box); }, 1, side,
            false);
    }
}

const bool registered = [] {
    RegisterBoxes<QelByte>("byte", {3, 7, 31});
    RegisterBoxes<QelShort>("short", {7});
    RegisterBoxes<QelReal>("double", {7});
    for (const auto& [side, disc] : std::vector<std::pair<int, bool>>{
             {3, false}, {7, false}, {31, false}, {7, true}, {31, true}}) {
        const std::string shape = (disc ? "disc" : "square") + std::to_string(side);
        const QelImage<QelBool> e = Element(side, disc);
        Register<QelByte>(
            "Dilate/" + shape + "/byte", [=] { return QelDilate(Image<QelByte>(), e); }, 0, side,
            disc);
        Register<QelByte>(
            "Erode/" + shape + "/byte", [=] { return QelErode(Image<QelByte>(), e); }, 1, side,
            disc);
    }
    const QelImage<QelBool> disc31 = Element(31, true);
    Register<QelByte>(
        "DilateEx/disc31/byte", [=] { return QelDilateEx(Image<QelByte>(), disc31); }, 0, 31, true);
    Register<QelByte>(
        "RMGrad/box3/byte", [] { return QelRMGrad(Image<QelByte>()); }, 2, 3, false);
    return true;
}();

}  // namespace
