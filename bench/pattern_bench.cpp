// Pattern maps and searches on a 2048 x 2048 unsigned char picture (SmoothPicture), with the
// s x s pattern (s = 16, 64) cut from its middle; the second argument is the thread count, given
// to both libraries.
//  - PatternCmpL2/<s>: QelPatternCmpL2<long, unsigned char> beside cv::matchTemplate TM_SQDIFF
//    (the same costs, exact in float below 2^24).
//  - PatternLUTCmp/<s>: QelPatternLUTCmp<long> with table(q, g) = g v(q) beside TM_CCORR.
//  - No peer, beside a plain coordinate loop of the same sums ("Ref", one thread):
//    PatternCmpL1/<s>, PatternCmpMax/<s>, SearchPatternL1/<s> (bound 2147483647) and
//    SearchPatternLUT/<s> (the table |image - pattern|); the loops of the searches give up a
//    placement after a pattern row whose partial cost reached the best.
//  - For scale beside the searches: TM_SQDIFF and TM_CCOEFF_NORMED, each with cv::minMaxLoc.
// Each pair is checked once before timing; a disagreement fails the benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "bench/peer_pair.h"
#include "bench/smooth_pictures.h"
#include "imaging/core/image.h"
#include "imaging/ops/gaussian/canny2.h"
#include "imaging/ops/gaussian/gaussian_grad.h"
#include "imaging/ops/pattern/acum_circles.h"
#include "imaging/ops/pattern/circles.h"
#include "imaging/ops/pattern/compare.h"
#include "imaging/ops/pattern/hough.h"
#include "imaging/ops/pattern/local_difference.h"
#include "imaging/ops/pattern/local_thresholds.h"
#include "imaging/ops/pattern/lut_search.h"
#include "imaging/ops/pattern/partial_binary.h"
#include "imaging/ops/pattern/pattern_distance.h"
#include "imaging/ops/pattern/search.h"
#include "services/kernel/memory.h"

#if KV_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using kvbench::Threads;

constexpr int Side = 2048;

const std::vector<std::uint8_t>& Picture() {
    return kvbench::SmoothPicture<std::uint8_t>(Side);
}

const QelImage<QelByte>& Image() {
    static const QelImage<QelByte> image(QelRect{0, 0, 0, 0, Side - 1, Side - 1, 0, 0}, 1,
                                         Picture().data());
    return image;
}

// Where the pattern of side s is cut.
int Corner(int s) {
    return Side / 2 - s / 2;
}

// The pattern of side s, at its own coordinates in the picture, and its pixels row by row.
const QelImage<QelByte>& Pattern(int s) {
    static const QelImage<QelByte> p16 = QelCopy(
        Image().Cut(QelRect{Corner(16), Corner(16), 0, 0, Corner(16) + 15, Corner(16) + 15, 0, 0}));
    static const QelImage<QelByte> p64 = QelCopy(
        Image().Cut(QelRect{Corner(64), Corner(64), 0, 0, Corner(64) + 63, Corner(64) + 63, 0, 0}));
    return s == 16 ? p16 : p64;
}
std::vector<std::uint8_t> PatternPixels(int s) {
    std::vector<std::uint8_t> v;
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x)
            v.push_back(Picture()[std::size_t(Corner(s) + y) * Side + Corner(s) + x]);
    return v;
}

// table(q, g) = g v(q).
const QelImage<QelLong>& ProductTable(int s) {
    static QelImage<QelLong> tables[2];
    QelImage<QelLong>& t = tables[s == 16 ? 0 : 1];
    if (t.GetRoD().EmptyP()) {
        const QelImage<QelByte>& p = Pattern(s);
        const QelRect b = p.GetRoD().Rect();
        t = QelImage<QelLong>(QelRect{b.BeginX, b.BeginY, 0, 0, b.EndX, b.EndY, 0, 255}, 1, 0);
        for (int g = 0; g < 256; ++g)
            for (int y = b.BeginY; y <= b.EndY; ++y)
                for (int x = b.BeginX; x <= b.EndX; ++x) t(x, y, 0, g, 0) = g * p(x, y, 0, 0, 0);
    }
    return t;
}

const QelImage<QelLong>& AbsTable() {
    static const QelImage<QelLong> t = [] {
        QelImage<QelLong> t(QelRect{-255, 0, 0, 0, 255, 0, 0, 0}, 1, 0);
        for (int d = -255; d <= 255; ++d) t(d, 0, 0, 0, 0) = std::abs(d);
        return t;
    }();
    return t;
}

// Runs body until the state ends, after the one check and a run outside the timing.
void Timed(benchmark::State& state, bool agree, const std::function<void()>& body) {
    if (!agree) {
        state.SkipWithError("the pair disagrees");
        return;
    }
    body();
    for (auto _ : state) body();
    const std::int64_t s = state.range(0), placements = (Side - s + 1) * (Side - s + 1);
    // Differences (table reads) per second.
    state.SetItemsProcessed(state.iterations() * placements * s * s);
}

// The map's pixels row by row.
std::vector<QelLong> Pixels(const QelImage<QelLong>& map) {
    const QelRect r = map.GetRoD().Rect();
    std::vector<QelLong> v;
    for (int y = r.BeginY; y <= r.EndY; ++y)
        for (int x = r.BeginX; x <= r.EndX; ++x) v.push_back(map(x, y, 0, 0, 0));
    return v;
}

// The plain coordinate loops.
enum class Sum { L1, Max };
std::vector<QelLong> RefMap(int s, Sum sum) {
    const auto& img = Picture();
    const auto pat = PatternPixels(s);
    const int n = Side - s + 1;
    std::vector<QelLong> out(std::size_t(n) * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            int c = 0;
            for (int qy = 0; qy < s; ++qy) {
                const std::uint8_t* row = img.data() + std::size_t(y + qy) * Side + x;
                const std::uint8_t* p = pat.data() + qy * s;
                for (int qx = 0; qx < s; ++qx) {
                    const int d = std::abs(int(row[qx]) - int(p[qx]));
                    c = sum == Sum::L1 ? c + d : std::max(c, d);
                }
            }
            out[std::size_t(y) * n + x] = c;
        }
    return out;
}

// The first least placement, its cost from a table of differences (or the plain |d|).
struct Found {
    int x = 0, y = 0;
    std::int64_t cost = 2147483647;
};
Found RefSearch(int s, const QelLong* table) {
    const auto& img = Picture();
    const auto pat = PatternPixels(s);
    const int n = Side - s + 1;
    Found best;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            std::int64_t c = 0;
            for (int qy = 0; qy < s && c < best.cost; ++qy) {
                const std::uint8_t* row = img.data() + std::size_t(y + qy) * Side + x;
                const std::uint8_t* p = pat.data() + qy * s;
                int r = 0;
                if (table)
                    for (int qx = 0; qx < s; ++qx) r += table[int(row[qx]) - int(p[qx])];
                else
                    for (int qx = 0; qx < s; ++qx) r += std::abs(int(row[qx]) - int(p[qx]));
                c += r;
            }
            if (c < best.cost) best = {x, y, c};
        }
    return best;
}
const QelLong* AbsRow() {
    static const std::vector<QelLong> row = [] {
        std::vector<QelLong> v;
        for (int d = -255; d <= 255; ++d) v.push_back(std::abs(d));
        return v;
    }();
    return row.data() + 255;
}

void CmpL1(benchmark::State& state) {
    const Threads threads(state);
    const int s = int(state.range(0));
    const auto run = [&] { return QelPatternCmpL1<QelLong>(Image(), Pattern(s)); };
    Timed(state, Pixels(run()) == RefMap(s, Sum::L1),
          [&] { benchmark::DoNotOptimize(run().GetData()); });
}
void RefCmpL1(benchmark::State& state) {
    const int s = int(state.range(0));
    Timed(state, true, [&] { benchmark::DoNotOptimize(RefMap(s, Sum::L1).data()); });
}
void CmpMax(benchmark::State& state) {
    const Threads threads(state);
    const int s = int(state.range(0));
    const auto run = [&] { return QelPatternCmpMax<QelLong>(Image(), Pattern(s)); };
    Timed(state, Pixels(run()) == RefMap(s, Sum::Max),
          [&] { benchmark::DoNotOptimize(run().GetData()); });
}
void RefCmpMax(benchmark::State& state) {
    const int s = int(state.range(0));
    Timed(state, true, [&] { benchmark::DoNotOptimize(RefMap(s, Sum::Max).data()); });
}

void SearchL1(benchmark::State& state) {
    const Threads threads(state);
    const int s = int(state.range(0));
    QelLong bound = 2147483647;
    const QelBasePoint<int> at = QelSearchPatternL1(Image(), Pattern(s), bound);
    const Found ref = RefSearch(s, nullptr);
    Timed(state, bound == ref.cost && at.x == ref.x - Corner(s) && at.y == ref.y - Corner(s), [&] {
        QelLong b = 2147483647;
        benchmark::DoNotOptimize(QelSearchPatternL1(Image(), Pattern(s), b));
    });
}
void RefSearchL1(benchmark::State& state) {
    const int s = int(state.range(0));
    Timed(state, true, [&] { benchmark::DoNotOptimize(RefSearch(s, nullptr)); });
}
void SearchLUT(benchmark::State& state) {
    const Threads threads(state);
    const int s = int(state.range(0));
    QelLong bound = 2147483647;
    const QelBasePoint<int> at = QelSearchPatternLUT(Image(), Pattern(s), AbsTable(), bound);
    const Found ref = RefSearch(s, AbsRow());
    Timed(state, bound == ref.cost && at.x == ref.x - Corner(s) && at.y == ref.y - Corner(s), [&] {
        QelLong b = 2147483647;
        benchmark::DoNotOptimize(QelSearchPatternLUT(Image(), Pattern(s), AbsTable(), b));
    });
}
void RefSearchLUT(benchmark::State& state) {
    const int s = int(state.range(0));
    Timed(state, true, [&] { benchmark::DoNotOptimize(RefSearch(s, AbsRow())); });
}

void CmpL2(benchmark::State& state) {
    const Threads threads(state);
    const int s = int(state.range(0));
    Timed(state, true, [&] {
        benchmark::DoNotOptimize(QelPatternCmpL2<QelLong>(Image(), Pattern(s)).GetData());
    });
}
void LUTCmp(benchmark::State& state) {
    const Threads threads(state);
    const int s = int(state.range(0));
    const auto& table = ProductTable(s);
    Timed(state, true,
          [&] { benchmark::DoNotOptimize(QelPatternLUTCmp(Image(), table).GetData()); });
}

#if KV_BENCH_OPENCV
cv::Mat CvImage() {
    return cv::Mat(Side, Side, CV_8UC1, const_cast<std::uint8_t*>(Picture().data()));
}
cv::Mat CvPattern(int s) {
    return CvImage()(cv::Rect(Corner(s), Corner(s), s, s)).clone();
}

// Ours and OpenCV's costs agree within float rounding of sums of s x s terms up to 255 x 255
// (OpenCV correlates in float, by the DFT for the larger patterns).
bool SameCosts(const QelImage<QelLong>& ours, const cv::Mat& cv, int s) {
    const std::vector<QelLong> v = Pixels(ours);
    if (v.size() != std::size_t(cv.rows) * cv.cols) return false;
    const double tolerance = 1e-6 * s * s * 65025.0 + 1;
    for (int y = 0; y < cv.rows; ++y)
        for (int x = 0; x < cv.cols; ++x)
            if (std::fabs(v[std::size_t(y) * cv.cols + x] - cv.at<float>(y, x)) > tolerance)
                return false;
    return true;
}

void CvMatch(benchmark::State& state, int method, bool check) {
    const Threads threads(state);
    const int s = int(state.range(0));
    const cv::Mat image = CvImage(), pattern = CvPattern(s);
    cv::Mat result;
    bool agree = true;
    if (check) {
        cv::matchTemplate(image, pattern, result, method);
        agree = method == cv::TM_SQDIFF
                    ? SameCosts(QelPatternCmpL2<QelLong>(Image(), Pattern(s)), result, s)
                    : SameCosts(QelPatternLUTCmp(Image(), ProductTable(s)), result, s);
    }
    Timed(state, agree, [&] {
        cv::matchTemplate(image, pattern, result, method);
        benchmark::DoNotOptimize(result.data);
    });
}
void CvSqDiff(benchmark::State& state) {
    CvMatch(state, cv::TM_SQDIFF, true);
}
void CvCcorr(benchmark::State& state) {
    CvMatch(state, cv::TM_CCORR, true);
}

// The best match by a cost map and cv::minMaxLoc.
void CvMatchLoc(benchmark::State& state, int method) {
    const Threads threads(state);
    const int s = int(state.range(0));
    const cv::Mat image = CvImage(), pattern = CvPattern(s);
    cv::Mat result;
    Timed(state, true, [&] {
        cv::matchTemplate(image, pattern, result, method);
        double lo, hi;
        cv::Point at, at2;
        cv::minMaxLoc(result, &lo, &hi, &at, &at2);
        benchmark::DoNotOptimize(at);
    });
}
void CvSqDiffMinLoc(benchmark::State& state) {
    CvMatchLoc(state, cv::TM_SQDIFF);
}
void CvCcoeffNormedMaxLoc(benchmark::State& state) {
    CvMatchLoc(state, cv::TM_CCOEFF_NORMED);
}
#endif

void Register(const std::string& name, kvbench::Bench f, int s,
              std::initializer_list<int> threads) {
    for (const int t : threads)
        benchmark::RegisterBenchmark(name.c_str(), f)
            ->Args({s, t})
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
}

const int registered = [] {
    kvbench::Pair("PatternCmpL2", CmpL2, KV_PEER(CvSqDiff), {16, 64});
    kvbench::Pair("PatternLUTCmp", LUTCmp, KV_PEER(CvCcorr), {16, 64});
    for (const int s : {16, 64}) {
        Register("QelPatternCmpL1", CmpL1, s, {1, 8});
        Register("RefPatternCmpL1", RefCmpL1, s, {1});
        Register("QelPatternCmpMax", CmpMax, s, {1, 8});
        Register("RefPatternCmpMax", RefCmpMax, s, {1});
        Register("QelSearchPatternL1", SearchL1, s, {1, 8});
        Register("RefSearchPatternL1", RefSearchL1, s, {1});
        Register("QelSearchPatternLUT", SearchLUT, s, {1, 8});
        Register("RefSearchPatternLUT", RefSearchLUT, s, {1});
#if KV_BENCH_OPENCV
        Register("CvSqDiffMinLoc", CvSqDiffMinLoc, s, {1, 8});
        Register("CvCcoeffNormedMaxLoc", CvCcoeffNormedMaxLoc, s, {1, 8});
#endif
    }
    return 0;
}();

}  // namespace

// Minimum local differences on 4096 x 4096 pictures (b: a moved one pixel right with a little
// noise) with a 3 x 3 neighbourhood of true pixels; the second argument is the thread count.
//  - MinLocalDifferenceByte/3: QelMinLocalDifference<long, unsigned char> beside OpenCV forming
//    the same minima: for each of the nine offsets cv::absdiff of a and b's shifted ROI, then
//    cv::min into the result (bytes).
//  - MinLocalDifferenceReal/3: the same for double pictures.
//  - No peer, beside a plain coordinate loop of the same minima ("Ref", one thread):
//    MinLocalDifferenceMask1/3 (half the mask true, at random) and MinLocalDifference3C/3 (three
//    channels of bytes).
// Each pair is checked once before timing; a disagreement fails the benchmark.
namespace {

constexpr int LocalSide = 4096;

template <class T>
const std::vector<T>& LocalPicture(int channel, bool moved) {
    static std::vector<T> pictures[3][2];
    std::vector<T>& v = pictures[channel][moved];
    if (v.empty()) {
        const std::vector<T>& base = kvbench::SmoothPicture<T>(LocalSide);
        std::mt19937 gen(11 + channel);
        v.resize(base.size());
        for (int y = 0; y < LocalSide; ++y)
            for (int x = 0; x < LocalSide; ++x) {
                // Each channel its own rows; the moved picture a pixel right, plus noise.
                const int sy = (y + 97 * channel) % LocalSide;
                const int sx = moved ? (x + LocalSide - 1) % LocalSide : x;
                T p = base[std::size_t(sy) * LocalSide + sx];
                if (moved) p = static_cast<T>(std::clamp(int(p) + int(gen() % 5) - 2, 0, 255));
                v[std::size_t(y) * LocalSide + x] = p;
            }
    }
    return v;
}

template <class T>
const QelImage<T>& LocalImage(int channels, bool moved) {
    static QelImage<T> images[4][2];
    QelImage<T>& image = images[channels][moved];
    if (image.GetRoD().EmptyP()) {
        std::vector<T> data;
        for (int c = 0; c < channels; ++c) {
            const auto& p = LocalPicture<T>(c, moved);
            data.insert(data.end(), p.begin(), p.end());
        }
        image = QelImage<T>(QelRect{0, 0, 0, 0, LocalSide - 1, LocalSide - 1, 0, 0}, channels,
                            data.data());
    }
    return image;
}

const QelImage<QelBool>& Square3() {
    static const QelImage<QelBool> n(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, true);
    return n;
}

const QelImage<QelBool>& HalfMask() {
    static const QelImage<QelBool> mask = [] {
        QelImage<QelBool> m(QelRect{0, 0, 0, 0, LocalSide - 1, LocalSide - 1, 0, 0}, 1, false);
        std::mt19937 gen(5);
        for (int y = 0; y < LocalSide; ++y)
            for (int x = 0; x < LocalSide; ++x) m(x, y, 0, 0, 0) = gen() & 1;
        return m;
    }();
    return mask;
}

// The minima of the interior (1 .. side - 2 on both axes), row by row.
template <class R>
std::vector<R> Interior(const QelImage<R>& map) {
    std::vector<R> v;
    for (int y = 1; y < LocalSide - 1; ++y)
        for (int x = 1; x < LocalSide - 1; ++x) v.push_back(map(x, y, 0, 0, 0));
    return v;
}

// The plain coordinate loop: every interior pixel, its nine neighbours, the channels summed;
// 0 where the mask (when given) is false.
std::vector<QelLong> RefMinima(int channels, const QelImage<QelBool>* mask) {
    const QelImage<QelByte>& a = LocalImage<QelByte>(channels, false);
    const QelImage<QelByte>& b = LocalImage<QelByte>(channels, true);
    std::vector<QelLong> out;
    out.reserve(std::size_t(LocalSide - 2) * (LocalSide - 2));
    for (int y = 1; y < LocalSide - 1; ++y)
        for (int x = 1; x < LocalSide - 1; ++x) {
            if (mask && !(*mask)(x, y, 0, 0, 0)) {
                out.push_back(0);
                continue;
            }
            QelLong m = 0;
            bool first = true;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    QelLong d = 0;
                    for (int c = 0; c < channels; ++c)
                        d += std::abs(int(a(x, y, 0, 0, c)) - int(b(x + dx, y + dy, 0, 0, c)));
                    if (first || d < m) m = d, first = false;
                }
            out.push_back(m);
        }
    return out;
}

void LocalTimed(benchmark::State& state, bool agree, const std::function<void()>& body) {
    if (!agree) {
        state.SkipWithError("the pair disagrees");
        return;
    }
    body();
    for (auto _ : state) body();
    // Result pixels per second.
    state.SetItemsProcessed(state.iterations() * std::int64_t(LocalSide - 2) * (LocalSide - 2));
}

template <class T>
void MinLocal(benchmark::State& state) {
    using R = QelLocalDifferenceCost<T>;
    const Threads threads(state);
    const auto& a = LocalImage<T>(1, false);
    const auto& b = LocalImage<T>(1, true);
    LocalTimed(state, true, [&] {
        benchmark::DoNotOptimize(QelMinLocalDifference<R>(a, b, Square3()).GetData());
    });
}
void MinLocalMask1(benchmark::State& state) {
    const Threads threads(state);
    const auto& a = LocalImage<QelByte>(1, false);
    const auto& b = LocalImage<QelByte>(1, true);
    const auto run = [&] {
        return QelMinLocalDifferenceMask1<QelLong>(a, b, Square3(), HalfMask());
    };
    LocalTimed(state, Interior(run()) == RefMinima(1, &HalfMask()),
               [&] { benchmark::DoNotOptimize(run().GetData()); });
}
void RefMinLocalMask1(benchmark::State& state) {
    LocalTimed(state, true, [] { benchmark::DoNotOptimize(RefMinima(1, &HalfMask()).data()); });
}
void MinLocal3C(benchmark::State& state) {
    const Threads threads(state);
    const auto& a = LocalImage<QelByte>(3, false);
    const auto& b = LocalImage<QelByte>(3, true);
    const auto run = [&] { return QelMinLocalDifference<QelLong>(a, b, Square3()); };
    LocalTimed(state, Interior(run()) == RefMinima(3, nullptr),
               [&] { benchmark::DoNotOptimize(run().GetData()); });
}
void RefMinLocal3C(benchmark::State& state) {
    LocalTimed(state, true, [] { benchmark::DoNotOptimize(RefMinima(3, nullptr).data()); });
}

#if KV_BENCH_OPENCV
template <class T>
void CvMinLocal(benchmark::State& state) {
    using R = QelLocalDifferenceCost<T>;
    const Threads threads(state);
    const int type = std::is_same_v<T, QelByte> ? CV_8UC1 : CV_64FC1;
    const cv::Mat a(LocalSide, LocalSide, type, const_cast<T*>(LocalPicture<T>(0, false).data()));
    const cv::Mat b(LocalSide, LocalSide, type, const_cast<T*>(LocalPicture<T>(0, true).data()));
    const int n = LocalSide - 2;
    const cv::Mat centre = a(cv::Rect(1, 1, n, n));
    cv::Mat result, d;
    const auto run = [&] {
        bool first = true;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                cv::absdiff(centre, b(cv::Rect(1 + dx, 1 + dy, n, n)), first ? result : d);
                if (!first) cv::min(result, d, result);
                first = false;
            }
    };
    run();
    const std::vector<R> ours = Interior(
        QelMinLocalDifference<R>(LocalImage<T>(1, false), LocalImage<T>(1, true), Square3()));
    bool agree = true;
    for (int y = 0; y < n && agree; ++y)
        for (int x = 0; x < n && agree; ++x)
            agree = ours[std::size_t(y) * n + x] == R(result.at<T>(y, x));
    LocalTimed(state, agree, [&] {
        run();
        benchmark::DoNotOptimize(result.data);
    });
}
#endif

const int localRegistered = [] {
    kvbench::Pair("MinLocalDifferenceByte", MinLocal<QelByte>, KV_PEER(CvMinLocal<QelByte>), {3});
    kvbench::Pair("MinLocalDifferenceReal", MinLocal<QelReal>, KV_PEER(CvMinLocal<QelReal>), {3});
    kvbench::Beside("MinLocalDifferenceMask1", MinLocalMask1, RefMinLocalMask1, 3);
    kvbench::Beside("MinLocalDifference3C", MinLocal3C, RefMinLocal3C, 3);
    return 0;
}();

}  // namespace

// Pattern distances on 2048 x 2048 distance maps (D1 from the smooth picture, D2 its
// complement), patterns of s x s (s = 9, 31) with about half their pixels true, the origin at
// the box's corner; the second argument is the thread count.
//  - PatternDistance/<s>: QelPatternDistance<double> beside two cv::filter2D (CV_64F, anchor at
//    the origin, the true mask over D1, the false mask over D2) and cv::add.
//  - PatternDistanceThr/9: QelPatternDistanceThr<long> with a threshold above every value,
//    beside a plain coordinate loop of the same sums ("Ref", one thread).
// Generalised Hough transform: a 200-edge pattern (on a circle of radius 40, its gradient
// along the radius) over a 1024 x 1024 field holding 2,000 edge pixels (ten copies of the
// circle and 0 more at random), 36 bins, beside a plain loop of the same votes; for scale only,
// cv::GeneralizedHoughBallard (translation votes by gradient angle) on the same edges.
namespace {

constexpr int DistanceSide = 2048;

template <class T>
const QelImage<T>& DistanceMap(bool second) {
    static const auto make = [](bool complement) {
        const auto& picture = kvbench::SmoothPicture<std::uint8_t>(DistanceSide);
        std::vector<T> v(picture.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = complement ? T(255 - picture[i]) : T(picture[i]);
        return QelImage<T>(QelRect{0, 0, 0, 0, DistanceSide - 1, DistanceSide - 1, 0, 0}, 1,
                           v.data());
    };
    static const QelImage<T> first = make(false), other = make(true);
    return second ? other : first;
}

const QelImage<QelBool>& DistancePattern(int s) {
    static std::map<int, QelImage<QelBool>> patterns;
    auto it = patterns.find(s);
    if (it == patterns.end()) {
        std::mt19937 rng{unsigned(s)};
        std::vector<unsigned char> v(std::size_t(s) * s);
        for (auto& b : v) b = rng() % 2;
        it = patterns
                 .emplace(s, QelImage<QelBool>(QelRect{0, 0, 0, 0, s - 1, s - 1, 0, 0}, 1,
                                               reinterpret_cast<const QelBool*>(v.data())))
                 .first;
    }
    return it->second;
}

void DistanceTimed(benchmark::State& state, bool agree, const std::function<void()>& body) {
    if (!agree) {
        state.SkipWithError("the pair disagrees");
        return;
    }
    body();
    for (auto _ : state) body();
    const std::int64_t s = state.range(0), n = DistanceSide - s + 1;
    // Map reads per second.
    state.SetItemsProcessed(state.iterations() * n * n * s * s);
}

void PatternDistance(benchmark::State& state) {
    const Threads threads(state);
    const int s = int(state.range(0));
    const auto run = [&] {
        return QelPatternDistance<QelReal>(DistanceMap<QelReal>(false), DistanceMap<QelReal>(true),
                                           DistancePattern(s));
    };
    DistanceTimed(state, true, [&] { benchmark::DoNotOptimize(run().GetData()); });
}

// The plain loop of the thresholded sums.
std::vector<QelLong> RefDistanceThr(int s, QelLong threshold) {
    const auto& d1 = DistanceMap<QelLong>(false);
    const auto& d2 = DistanceMap<QelLong>(true);
    const auto& pattern = DistancePattern(s);
    const int n = DistanceSide - s + 1;
    std::vector<QelLong> out(std::size_t(n) * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            std::uint32_t sum = 0;
            bool rejected = false;
            for (int qy = 0; qy < s && !rejected; ++qy)
                for (int qx = 0; qx < s; ++qx) {
                    const QelLong v = pattern(qx, qy, 0, 0, 0) ? d1(x + qx, y + qy, 0, 0, 0)
                                                               : d2(x + qx, y + qy, 0, 0, 0);
                    if (v > threshold) {
                        rejected = true;
                        break;
                    }
                    sum += std::uint32_t(v);
                }
            out[std::size_t(y) * n + x] = rejected ? 268435455 : QelLong(sum);
        }
    return out;
}

void PatternDistanceThr(benchmark::State& state) {
    const Threads threads(state);
    const int s = int(state.range(0));
    const auto run = [&] {
        return QelPatternDistanceThr<QelLong>(DistanceMap<QelLong>(false),
                                              DistanceMap<QelLong>(true), DistancePattern(s), 1000);
    };
    DistanceTimed(state, Pixels(run()) == RefDistanceThr(s, 1000),
                  [&] { benchmark::DoNotOptimize(run().GetData()); });
}
void RefPatternDistanceThr(benchmark::State& state) {
    const int s = int(state.range(0));
    DistanceTimed(state, true, [&] { benchmark::DoNotOptimize(RefDistanceThr(s, 1000).data()); });
}

#if KV_BENCH_OPENCV
void CvPatternDistance(benchmark::State& state) {
    const Threads threads(state);
    const int s = int(state.range(0));
    const auto& d1 = DistanceMap<QelReal>(false);
    const auto& d2 = DistanceMap<QelReal>(true);
    const cv::Mat m1(DistanceSide, DistanceSide, CV_64F, d1.GetData());
    const cv::Mat m2(DistanceSide, DistanceSide, CV_64F, d2.GetData());
    cv::Mat trueMask(s, s, CV_64F), falseMask(s, s, CV_64F);
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x) {
            const bool t = DistancePattern(s)(x, y, 0, 0, 0);
            trueMask.at<double>(y, x) = t, falseMask.at<double>(y, x) = !t;
        }
    cv::Mat a, b, sum;
    const auto run = [&] {
        cv::filter2D(m1, a, CV_64F, trueMask, cv::Point(0, 0), 0, cv::BORDER_CONSTANT);
        cv::filter2D(m2, b, CV_64F, falseMask, cv::Point(0, 0), 0, cv::BORDER_CONSTANT);
        cv::add(a, b, sum);
    };
    run();
    const auto ours = QelPatternDistance<QelReal>(d1, d2, DistancePattern(s));
    const int n = DistanceSide - s + 1;
    bool agree = true;
    for (int y = 0; y < n && agree; y += 7)
        for (int x = 0; x < n && agree; x += 3)
            agree = std::abs(ours(x, y, 0, 0, 0) - sum.at<double>(y, x)) <= 1e-6;
    DistanceTimed(state, agree, [&] {
        run();
        benchmark::DoNotOptimize(sum.data);
    });
}
#endif

// Hough fields: the circle's edge pixels with their radial gradients.
constexpr int HoughSide = 1024, HoughRadius = 40, HoughBins = 36;

struct Edge {
    int x, y;
    double g0, g1;
};

const std::vector<Edge>& CircleEdges() {
    static const std::vector<Edge> edges = [] {
        std::vector<Edge> e;
        for (int i = 0; i < 200; ++i) {
            const double a = 2 * M_PI * i / 200;
            e.push_back({int(std::lround(HoughRadius * std::cos(a))),
                         int(std::lround(HoughRadius * std::sin(a))), std::cos(a), std::sin(a)});
        }
        return e;
    }();
    return edges;
}

const QelImage<QelReal>& HoughPattern() {
    static const QelImage<QelReal> pattern = [] {
        QelImage<QelReal> p(
            QelRect{-HoughRadius, -HoughRadius, 0, 0, HoughRadius, HoughRadius, 0, 0}, 2, 0.0);
        for (const Edge& e : CircleEdges())
            p(e.x, e.y, 0, 0, 0) = e.g0, p(e.x, e.y, 0, 0, 1) = e.g1;
        return p;
    }();
    return pattern;
}

// 2,000 edge pixels: the circle at ten places, the rest random.
const QelImage<QelReal>& HoughField() {
    static const QelImage<QelReal> field = [] {
        QelImage<QelReal> f(QelRect{0, 0, 0, 0, HoughSide - 1, HoughSide - 1, 0, 0}, 2, 0.0);
        int count = 0;
        const auto put = [&](int x, int y, double g0, double g1) {
            if (f(x, y, 0, 0, 0) == 0 && f(x, y, 0, 0, 1) == 0) ++count;
            f(x, y, 0, 0, 0) = g0, f(x, y, 0, 0, 1) = g1;
        };
        for (int c = 0; c < 10; ++c)
            for (const Edge& e : CircleEdges())
                put(100 + 90 * c + e.x, 100 + 80 * c + e.y, e.g0, e.g1);
        std::mt19937 rng(7);
        while (count < 2000) {
            const double a = (rng() % 3600) * M_PI / 1800;
            put(int(rng() % HoughSide), int(rng() % HoughSide), std::cos(a), std::sin(a));
        }
        return f;
    }();
    return field;
}

// The plain loop of the votes.
std::vector<QelLong> RefHough() {
    struct Entry {
        double e0, e1, a;
    };
    std::vector<Entry> table;
    const auto& p = HoughPattern();
    for (int y = -HoughRadius; y <= HoughRadius; ++y)
        for (int x = -HoughRadius; x <= HoughRadius; ++x) {
            const double g0 = p(x, y, 0, 0, 0), g1 = p(x, y, 0, 0, 1);
            if (g0 == 0 && g1 == 0) continue;
            const double a = -std::atan2(g1, g0), s = std::sin(a), c = std::cos(a);
            table.push_back({y * s - x * c, -(y * c + x * s), a});
        }
    std::vector<QelLong> votes(std::size_t(HoughSide) * HoughSide * HoughBins, 0);
    const auto& f = HoughField();
    for (int y = 0; y < HoughSide; ++y)
        for (int x = 0; x < HoughSide; ++x) {
            const double g0 = f(x, y, 0, 0, 0), g1 = f(x, y, 0, 0, 1);
            if (g0 == 0 && g1 == 0) continue;
            const double m = std::sqrt(g0 * g0 + g1 * g1), cb = g0 / m, sb = g1 / m;
            const double beta = std::atan2(g1, g0);
            for (const Entry& e : table) {
                const double vx = e.e0 * cb + x - e.e1 * sb, vy = e.e0 * sb + y + e.e1 * cb;
                if (!(vx > -1 && vx < HoughSide && vy > -1 && vy < HoughSide)) continue;
                const int X = int(vx), Y = int(vy);
                const int k =
                    int(((beta + e.a) * 0.15915494309189535 + 1.0) * HoughBins) % HoughBins;
                ++votes[(std::size_t(k) * HoughSide + Y) * HoughSide + X];
            }
        }
    return votes;
}

void Hough(benchmark::State& state) {
    const auto run = [] {
        return GeneralizedHoughTransform(HoughField(), HoughPattern(), HoughBins);
    };
    const auto first = run();
    const bool agree =
        std::vector<QelLong>(static_cast<const QelLong*>(first.GetData()),
                             static_cast<const QelLong*>(first.GetData()) +
                                 std::size_t(HoughSide) * HoughSide * HoughBins) == RefHough();
    if (!agree) return state.SkipWithError("the pair disagrees");
    for (auto _ : state) benchmark::DoNotOptimize(run().GetData());
    state.SetItemsProcessed(state.iterations() * 200 * 2000);
}
void RefHoughVotes(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(RefHough().data());
    state.SetItemsProcessed(state.iterations() * 200 * 2000);
}

#if KV_BENCH_OPENCV
void CvBallard(benchmark::State& state) {
    const Threads threads(state);
    const int t = 2 * HoughRadius + 1;
    cv::Mat tplEdges(t, t, CV_8U, cv::Scalar(0)), tplDx(t, t, CV_32F, cv::Scalar(0)),
        tplDy(t, t, CV_32F, cv::Scalar(0));
    for (const Edge& e : CircleEdges()) {
        tplEdges.at<std::uint8_t>(e.y + HoughRadius, e.x + HoughRadius) = 255;
        tplDx.at<float>(e.y + HoughRadius, e.x + HoughRadius) = float(e.g0);
        tplDy.at<float>(e.y + HoughRadius, e.x + HoughRadius) = float(e.g1);
    }
    cv::Mat edges(HoughSide, HoughSide, CV_8U, cv::Scalar(0)),
        dx(HoughSide, HoughSide, CV_32F, cv::Scalar(0)),
        dy(HoughSide, HoughSide, CV_32F, cv::Scalar(0));
    const auto& f = HoughField();
    for (int y = 0; y < HoughSide; ++y)
        for (int x = 0; x < HoughSide; ++x) {
            const double g0 = f(x, y, 0, 0, 0), g1 = f(x, y, 0, 0, 1);
            if (g0 == 0 && g1 == 0) continue;
            edges.at<std::uint8_t>(y, x) = 255;
            dx.at<float>(y, x) = float(g0), dy.at<float>(y, x) = float(g1);
        }
    auto ballard = cv::createGeneralizedHoughBallard();
    ballard->setLevels(HoughBins);
    ballard->setVotesThreshold(100);
    ballard->setTemplate(tplEdges, tplDx, tplDy, cv::Point(HoughRadius, HoughRadius));
    std::vector<cv::Vec4f> positions;
    for (auto _ : state) {
        ballard->detect(edges, dx, dy, positions);
        benchmark::DoNotOptimize(positions.data());
    }
    state.SetItemsProcessed(state.iterations() * 200 * 2000);
}
#endif

const int distanceRegistered = [] {
    kvbench::Pair("PatternDistance", PatternDistance, KV_PEER(CvPatternDistance), {9, 31});
    kvbench::Beside("PatternDistanceThr", PatternDistanceThr, RefPatternDistanceThr, 9);
    benchmark::RegisterBenchmark("QelGeneralizedHoughTransform", Hough)
        ->Args({0, 1})
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("RefGeneralizedHoughTransform", RefHoughVotes)
        ->Args({0, 1})
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
#if KV_BENCH_OPENCV
    for (const int t : {1, 8})
        benchmark::RegisterBenchmark("CvGeneralizedHoughBallard", CvBallard)
            ->Args({0, t})
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
#endif
    return 0;
}();

}  // namespace

// Local difference thresholds on the 4096 x 4096 byte pictures of the minimum local differences
// (3 x 3 neighbourhood of true pixels); the second argument is the thread count.
//  - MinLocalDifferenceThr/3: QelMinLocalDifferenceThr<long, unsigned char> at threshold 3
//    beside OpenCV's minima (absdiff and min over the nine offsets) and cv::compare CMP_GE.
//  - MinLocalDifferenceL2Weighted/3: QelMinLocalDifferenceL2Weighted<unsigned char, long,
//    unsigned char> with thresholds 2 and 3 (t0 4, t1 9) and values 0 and 200, beside OpenCV's
//    squared differences (absdiff, multiply to 16 bits) and min, then the ramp by max, min,
//    subtract and a scaling by 200 / 5 = 40 (exact, so both truncate alike).
// Each pair is checked once before timing; a disagreement fails the benchmark.
namespace {

constexpr QelLong LocalThreshold = 3;

void MinLocalThr(benchmark::State& state) {
    const Threads threads(state);
    const auto& a = LocalImage<QelByte>(1, false);
    const auto& b = LocalImage<QelByte>(1, true);
    LocalTimed(state, true, [&] {
        benchmark::DoNotOptimize(
            QelMinLocalDifferenceThr<QelLong>(a, b, Square3(), LocalThreshold).GetData());
    });
}
void MinLocalWeighted(benchmark::State& state) {
    const Threads threads(state);
    const auto& a = LocalImage<QelByte>(1, false);
    const auto& b = LocalImage<QelByte>(1, true);
    LocalTimed(state, true, [&] {
        benchmark::DoNotOptimize(QelMinLocalDifferenceL2Weighted<QelByte, QelLong>(
                                     a, b, Square3(), 2, 3, QelByte(0), QelByte(200))
                                     .GetData());
    });
}

#if KV_BENCH_OPENCV
// OpenCV's minima over the nine offsets of per-offset terms made by term(a, b shifted, out).
template <class Term>
void CvMinima(const cv::Mat& centre, const cv::Mat& b, int n, cv::Mat& result, cv::Mat& d,
              const Term& term) {
    bool first = true;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            term(centre, b(cv::Rect(1 + dx, 1 + dy, n, n)), first ? result : d);
            if (!first) cv::min(result, d, result);
            first = false;
        }
}

// The byte pictures as OpenCV sees them: b whole, a's interior.
struct BytePictures {
    const int n = LocalSide - 2;
    const cv::Mat a{LocalSide, LocalSide, CV_8UC1,
                    const_cast<QelByte*>(LocalPicture<QelByte>(0, false).data())};
    const cv::Mat b{LocalSide, LocalSide, CV_8UC1,
                    const_cast<QelByte*>(LocalPicture<QelByte>(0, true).data())};
    const cv::Mat centre = a(cv::Rect(1, 1, n, n));
};

void CvMinLocalThr(benchmark::State& state) {
    const Threads threads(state);
    const BytePictures pictures;
    const cv::Mat &b = pictures.b, &centre = pictures.centre;
    const int n = pictures.n;
    cv::Mat minima, d, decided;
    const auto run = [&] {
        CvMinima(centre, b, n, minima, d,
                 [](const cv::Mat& x, const cv::Mat& y, cv::Mat& out) { cv::absdiff(x, y, out); });
        cv::compare(minima, cv::Scalar(double(LocalThreshold)), decided, cv::CMP_GE);
    };
    run();
    const auto ours = QelMinLocalDifferenceThr<QelLong>(
        LocalImage<QelByte>(1, false), LocalImage<QelByte>(1, true), Square3(), LocalThreshold);
    bool agree = true;
    for (int y = 0; y < n && agree; ++y)
        for (int x = 0; x < n && agree; ++x)
            agree = bool(ours(x + 1, y + 1, 0, 0, 0)) == (decided.at<std::uint8_t>(y, x) != 0);
    LocalTimed(state, agree, [&] {
        run();
        benchmark::DoNotOptimize(decided.data);
    });
}

void CvMinLocalWeighted(benchmark::State& state) {
    const Threads threads(state);
    const BytePictures pictures;
    const cv::Mat &b = pictures.b, &centre = pictures.centre;
    const int n = pictures.n;
    cv::Mat minima, d, diff, ramp;
    const auto run = [&] {
        CvMinima(centre, b, n, minima, d, [&](const cv::Mat& x, const cv::Mat& y, cv::Mat& out) {
            cv::absdiff(x, y, diff);
            cv::multiply(diff, diff, out, 1.0, CV_16U);
        });
        cv::max(minima, cv::Scalar(4), ramp);
        cv::min(ramp, cv::Scalar(9), ramp);
        cv::subtract(ramp, cv::Scalar(4), ramp);
        ramp.convertTo(ramp, CV_8U, 40.0);
    };
    run();
    const auto ours = QelMinLocalDifferenceL2Weighted<QelByte, QelLong>(
        LocalImage<QelByte>(1, false), LocalImage<QelByte>(1, true), Square3(), 2, 3, QelByte(0),
        QelByte(200));
    bool agree = true;
    for (int y = 0; y < n && agree; ++y)
        for (int x = 0; x < n && agree; ++x)
            agree = ours(x + 1, y + 1, 0, 0, 0) == ramp.at<std::uint8_t>(y, x);
    LocalTimed(state, agree, [&] {
        run();
        benchmark::DoNotOptimize(ramp.data);
    });
}
#endif

const int thresholdsRegistered = [] {
    kvbench::Pair("MinLocalDifferenceThr", MinLocalThr, KV_PEER(CvMinLocalThr), {3});
    kvbench::Pair("MinLocalDifferenceL2Weighted", MinLocalWeighted, KV_PEER(CvMinLocalWeighted),
                  {3});
    return 0;
}();

}  // namespace

// Circles on a 1024 x 1024 picture of 20 dark discs of radii 10 to 60 on a light ground, blurred
// by a 5 x 5 box; edges by QelCanny (sigma 1.5), the gradient by QelGaussianGrad (sigma 1.5)
// scaled to unit vectors. One thread (the operations run on the calling thread).
//  - SearchCircles/36: QelSearchCircles (rmin 8, fraction 0.3, step 2 pi / 36) beside a plain
//    loop of its own votes ("Ref"): every ordered pair of edge points whose sectors the search
//    pairs, the same tests, votes in a std::map, the same acceptance; the circles must agree.
//  - SearchAcumCircles/10: QelSearchAcumCircles (minValue 0.5, fraction 0.5, R1 10, R2 60,
//    maxDeviation 2) beside a plain loop by coordinates of the same ring and choices ("Ref").
//  - CvHoughCircles/8: cv::HoughCircles (HOUGH_GRADIENT, dp 1, min distance 20, radii 8..64) on the
//    blurred picture, for scale.
namespace {

constexpr int CircleSide = 1024;

const std::vector<std::uint8_t>& DiscPicture() {
    static const std::vector<std::uint8_t> picture = [] {
        std::vector<float> v(std::size_t(CircleSide) * CircleSide, 200.0f);
        std::mt19937 gen(17);
        for (int i = 0; i < 20; ++i) {
            const int r = 10 + int(gen() % 51);
            const int cx = 70 + int(gen() % (CircleSide - 140));
            const int cy = 70 + int(gen() % (CircleSide - 140));
            for (int y = cy - r; y <= cy + r; ++y)
                for (int x = cx - r; x <= cx + r; ++x)
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                        v[std::size_t(y) * CircleSide + x] = 50.0f;
        }
        kvbench::BoxBlur(v, CircleSide, 2);
        std::vector<std::uint8_t> bytes(v.size());
        for (std::size_t k = 0; k < v.size(); ++k) bytes[k] = std::uint8_t(v[k]);
        return bytes;
    }();
    return picture;
}

struct CircleInputs {
    QelImage<QelBool> edges;
    QelImage<QelReal> gradient;  // unit vectors, 0 where the gradient is 0
};
const CircleInputs& Circles() {
    static const CircleInputs inputs = [] {
        const QelImage<QelByte> picture(QelRect{0, 0, 0, 0, CircleSide - 1, CircleSide - 1, 0, 0},
                                        1, DiscPicture().data());
        CircleInputs in{QelCanny(picture, 1.5, 10, 30), QelGaussianGrad(picture, 1.5, 4)};
        const QelRoDRef& g = in.gradient.GetRoD();
        for (int y = g.BeginY(); y <= g.EndY(); ++y)
            for (int x = g.BeginX(); x <= g.EndX(); ++x) {
                double& gx = in.gradient(x, y, 0, 0, 0);
                double& gy = in.gradient(x, y, 0, 0, 1);
                const double m = std::sqrt(gx * gx + gy * gy);
                if (m > 0) gx /= m, gy /= m;
            }
        return in;
    }();
    return inputs;
}

constexpr double CircleStep = 2 * 3.141592653589793 / 36;

// The plain loop of the circle votes: sectors as the search files them, every pair of a point of
// sector s < half with a point of the six sectors from s + half - 2, the search's tests.
struct RefVotes {
    std::vector<std::vector<int>> passing, strongest;  // sorted
};
RefVotes RefCircles(double rmin, double fraction, double step) {
    const auto& in = Circles();
    struct EdgePoint {
        int x, y, sector;
        double gx, gy;
    };
    const int n = int(2 * 3.141592653589793 / step + 1);
    std::vector<EdgePoint> points;
    const QelRoDRef& g = in.gradient.GetRoD();
    for (int y = g.BeginY(); y <= g.EndY(); ++y)
        for (int x = g.BeginX(); x <= g.EndX(); ++x) {
            if (!in.edges(x, y, 0, 0, 0)) continue;
            const double gx = in.gradient(x, y, 0, 0, 0), gy = in.gradient(x, y, 0, 0, 1);
            int s = int((std::atan2(gy, gx) * 0.15915494309189535 + 0.5) * n);
            if (s == n) s = 0;
            points.push_back({x, y, s, gx, gy});
        }
    std::map<std::tuple<int, int, int>, int> votes;
    const double cosStep = std::cos(step);
    for (const EdgePoint& p : points) {
        if (p.sector >= n / 2) continue;
        for (const EdgePoint& q : points) {
            const int k = ((q.sector - (p.sector + n / 2 - 2)) % n + n) % n;
            if (k >= 6) continue;
            const double dx = double(q.x) - p.x, dy = double(q.y) - p.y;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d >= 2 * rmin && -(dx * p.gx + dy * p.gy) >= d * cosStep &&
                dx * q.gx + dy * q.gy >= d * cosStep)
                ++votes[{(p.x + q.x) / 2, (p.y + q.y) / 2, int(d * 0.5)}];
        }
    }
    // Those above the threshold, and those of them no neighbour outvotes: the search's list lies
    // between the two (a dropped circle counts 0 to the later ones, which may then stay).
    RefVotes out;
    for (const auto& [c, v] : votes) {
        const auto [cx, cy, r] = c;
        if (!(double(v) >= double(r) * fraction * 3.141592653589793)) continue;
        out.passing.push_back({cx, cy, r});
        bool strongest = true;
        for (int i = -1; i <= 1 && strongest; ++i)
            for (int j = -1; j <= 1 && strongest; ++j)
                for (int k = -1; k <= 1 && strongest; ++k) {
                    const auto o = votes.find({cx + i, cy + j, r + k});
                    strongest = o == votes.end() || o->second <= v;
                }
        if (strongest) out.strongest.push_back({cx, cy, r});
    }
    return out;
}

std::vector<std::vector<int>> OurCircles(double rmin, double fraction, double step) {
    std::vector<std::vector<int>> circles;
    for (QelCircle* c = QelSearchCircles(Circles().edges, Circles().gradient, rmin, fraction, step);
         c;) {
        circles.push_back({c->x, c->y, c->r});
        QelCircle* next = c->next;
        KvFree(c);
        c = next;
    }
    std::sort(circles.begin(), circles.end());
    return circles;
}

void CircleTimed(benchmark::State& state, bool agree, const std::function<void()>& body) {
    if (!agree) {
        state.SkipWithError("the pair disagrees");
        return;
    }
    for (auto _ : state) body();
}

void SearchCircles(benchmark::State& state) {
    const auto ours = OurCircles(8, 0.3, CircleStep);
    const RefVotes ref = RefCircles(8, 0.3, CircleStep);
    const bool agree =
        std::includes(ours.begin(), ours.end(), ref.strongest.begin(), ref.strongest.end()) &&
        std::includes(ref.passing.begin(), ref.passing.end(), ours.begin(), ours.end());
    CircleTimed(state, agree,
                [] { benchmark::DoNotOptimize(OurCircles(8, 0.3, CircleStep).size()); });
    state.counters["circles"] = double(ours.size());
}
void RefSearchCircles(benchmark::State& state) {
    CircleTimed(state, true,
                [] { benchmark::DoNotOptimize(RefCircles(8, 0.3, CircleStep).strongest.size()); });
}

// The accumulated-circle search by coordinates: per pixel, per ring position in dy-then-dx
// order, its sector, the outward projection, the best of each sector; then the same set rule.
std::vector<std::vector<double>> RefAcumCircles(int R1, int R2, double minValue, double fraction,
                                                double maxDeviation) {
    const QelImage<QelReal>& g = Circles().gradient;
    const int nSectors = int(R1 * 6.283185307179586);
    const int minCount = int(nSectors * fraction);
    struct Ring {
        int dx, dy, sector;
        double d, ux, uy;
    };
    std::vector<Ring> ring;
    for (int dy = -R2; dy <= R2; ++dy)
        for (int dx = -R2; dx <= R2; ++dx) {
            const double d = std::sqrt(double(dx * dx + dy * dy));
            if (d < R1 || d > R2) continue;
            const double ux = dx * (1 / d), uy = dy * (1 / d);
            ring.push_back(
                {dx, dy, std::min(int(R1 * (std::atan2(uy, ux) + 3.141592653589793)), nSectors - 1),
                 d, ux, uy});
        }
    std::vector<std::vector<double>> circles;
    std::vector<double> best(nSectors), dist(nSectors);
    const QelRoDRef& r = g.GetRoD();
    for (int y = r.BeginY() + R2; y <= r.EndY() - R2; ++y)
        for (int x = r.BeginX() + R2; x <= r.EndX() - R2; ++x) {
            std::fill(best.begin(), best.end(), -1e99);
            std::fill(dist.begin(), dist.end(), 0.0);
            for (const Ring& e : ring) {
                const double v =
                    g(x + e.dx, y + e.dy, 0, 0, 0) * e.ux + g(x + e.dx, y + e.dy, 0, 0, 1) * e.uy;
                if (v > best[e.sector]) best[e.sector] = v, dist[e.sector] = e.d;
            }
            std::vector<int> set;
            int sum = 0;
            for (int s = 0; s < nSectors; ++s)
                if (best[s] >= minValue) set.push_back(s), sum = int(sum + dist[s]);
            while (int(set.size()) >= minCount) {
                const double mean = sum * (1.0 / set.size());
                std::size_t worst = 0;
                for (std::size_t i = 1; i < set.size(); ++i)
                    if (std::fabs(dist[set[i]] - mean) > std::fabs(dist[set[worst]] - mean))
                        worst = i;
                if (std::fabs(dist[set[worst]] - mean) <= maxDeviation) {
                    circles.push_back({double(x), double(y), mean});
                    break;
                }
                sum = int(sum - dist[set[worst]]);
                set.erase(set.begin() + std::ptrdiff_t(worst));
            }
        }
    return circles;
}

std::vector<std::vector<double>> OurAcumCircles(int R1, int R2, double minValue, double fraction,
                                                double maxDeviation) {
    std::vector<std::vector<double>> circles;
    std::streambuf* out = std::cout.rdbuf(nullptr);
    const auto list =
        QelSearchAcumCircles(Circles().gradient, minValue, fraction, R1, R2, maxDeviation);
    std::cout.rdbuf(out);
    std::cout.clear();
    for (const QelAcumCircle& c : list) circles.push_back({double(c.x), double(c.y), c.radius});
    return circles;
}

void SearchAcumCircles(benchmark::State& state) {
    const int R1 = int(state.range(0));
    CircleTimed(state,
                OurAcumCircles(R1, 60, 0.5, 0.5, 2.0) == RefAcumCircles(R1, 60, 0.5, 0.5, 2.0),
                [&] { benchmark::DoNotOptimize(OurAcumCircles(R1, 60, 0.5, 0.5, 2.0).size()); });
}
void RefSearchAcumCircles(benchmark::State& state) {
    const int R1 = int(state.range(0));
    CircleTimed(state, true,
                [&] { benchmark::DoNotOptimize(RefAcumCircles(R1, 60, 0.5, 0.5, 2.0).size()); });
}

#if KV_BENCH_OPENCV
void CvHoughCircles(benchmark::State& state) {
    const cv::Mat picture(CircleSide, CircleSide, CV_8UC1,
                          const_cast<std::uint8_t*>(DiscPicture().data()));
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    std::vector<cv::Vec3f> found;
    for (auto _ : state) {
        cv::HoughCircles(picture, found, cv::HOUGH_GRADIENT, 1, 20, 100, 30, 8, 64);
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["circles"] = double(found.size());
    cv::setNumThreads(threads);
}
#endif

const int circlesRegistered = [] {
    const auto one = [](const char* name, kvbench::Bench f, int arg, int iterations) {
        auto* b = benchmark::RegisterBenchmark(name, f)->Args({arg, 1})->UseRealTime()->Unit(
            benchmark::kMillisecond);
        if (iterations) b->Iterations(iterations);
    };
    one("QelSearchCircles", SearchCircles, 36, 0);
    one("RefSearchCircles", RefSearchCircles, 36, 0);
    one("QelSearchAcumCircles", SearchAcumCircles, 10, 1);
    one("RefSearchAcumCircles", RefSearchAcumCircles, 10, 1);
#if KV_BENCH_OPENCV
    one("CvHoughCircles", CvHoughCircles, 8, 0);
#endif
    return 0;
}();

// Partial binary patterns: the edges of the 2048 x 2048 smooth picture (QelCanny, sigma 1),
// a 64 x 64 pattern cut from its middle with an 8 x 8 no-pattern zone at its centre, maximum
// distance 1; the fast form may miss a tenth of the pattern's points. One thread. The fast
// form's ratio to the plain one is its speed-up.
constexpr int PartialSide = 2048;

struct PartialInputs {
    QelImage<QelBool> edges, pattern, zone;
    int points = 0;
};
const PartialInputs& Partial() {
    static const PartialInputs inputs = [] {
        const QelImage<QelByte> picture(QelRect{0, 0, 0, 0, PartialSide - 1, PartialSide - 1, 0, 0},
                                        1,
                                        kvbench::SmoothPicture<std::uint8_t>(PartialSide).data());
        PartialInputs in;
        in.edges = QelCanny(picture, 1.0, 40, 80);
        const int c = PartialSide / 2 - 32;
        const QelRect box{c, c, 0, 0, c + 63, c + 63, 0, 0};
        in.pattern = QelCopy(in.edges.Cut(box));
        in.zone = QelImage<QelBool>(box, 1, false);
        for (int y = c + 28; y < c + 36; ++y)
            for (int x = c + 28; x < c + 36; ++x)
                in.zone(x, y, 0, 0, 0) = true, in.pattern(x, y, 0, 0, 0) = false;
        for (int y = c; y < c + 64; ++y)
            for (int x = c; x < c + 64; ++x) in.points += in.pattern(x, y, 0, 0, 0) ? 1 : 0;
        return in;
    }();
    return inputs;
}

void PartialPlain(benchmark::State& state) {
    const auto& in = Partial();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            QelSearchParcialBinaryPattern(in.edges, in.pattern, in.zone, 1).GetData());
}
void PartialFast(benchmark::State& state) {
    const auto& in = Partial();
    const auto plain = QelSearchParcialBinaryPattern(in.edges, in.pattern, in.zone, 1);
    const auto fast =
        QelFastSearchParcialBinaryPattern(in.edges, in.pattern, in.zone, 1, in.points / 10, 0);
    // Accepted placements agree with the plain form.
    std::int64_t accepted = 0;
    bool agree = true;
    const QelRoDRef& r = fast.GetRoD();
    for (int y = r.BeginY(); y <= r.EndY() && agree; ++y)
        for (int x = r.BeginX(); x <= r.EndX(); ++x)
            if (fast(x, y, 0, 0, 1) != -1) {
                ++accepted;
                for (int ch = 0; ch < 4; ++ch)
                    agree &= fast(x, y, 0, 0, ch) == plain(x, y, 0, 0, ch);
            }
    if (!agree) {
        state.SkipWithError("the fast form disagrees");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(
            QelFastSearchParcialBinaryPattern(in.edges, in.pattern, in.zone, 1, in.points / 10, 0)
                .GetData());
    state.counters["accepted"] = double(accepted);
    state.counters["points"] = in.points;
}

const int partialRegistered = [] {
    benchmark::RegisterBenchmark("QelSearchParcialBinaryPattern", PartialPlain)
        ->Args({64, 1})
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("QelFastSearchParcialBinaryPattern", PartialFast)
        ->Args({64, 1})
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    return 0;
}();

}  // namespace
