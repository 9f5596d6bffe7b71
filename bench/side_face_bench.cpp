// The side-face segmentations on 2048 x 2048 pictures of horizontal stripes, without a display
// server (the windows are built and skipped):
//  - QelSegmentSideFace3 on three channels of stripes of 6 and 20 rows, and
//    QelSegmentSideFaceLiso1 on two channels where bands of 30 rows (channel 1 below channel 0,
//    channel 0 striped) alternate with 50 rows of channel 1 above channel 0;
//  - each at 1 and 8 threads beside a plain reference at the same thread count: the same
//    operators and windows, then the search as plain loops over the running column sums and the
//    derivative (or watershed) rasters, checked once to agree;
//  - the searches alone ("...Search", the operators' images made once, untimed), for the
//    search's share of the whole.
//
//   KvBench --benchmark_filter='SideFace'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "bench/no_display.h"
#include "bench/peer_pair.h"
#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/arith/compare.h"
#include "imaging/ops/drawing/compose.h"
#include "imaging/ops/drawing/display.h"
#include "imaging/ops/gaussian/gaussian_grad.h"
#include "imaging/ops/reflections/side_faces.h"
#include "imaging/ops/regions/region_label.h"

namespace {

// Width and height of both pictures. The checks compare Side * Side values starting at pixel (0,
// 0).
constexpr int Side = 2048;

// Channel values by row, the same in every column.
QelImage<QelByte> Rows(int channels, QelByte (*value)(int c, int y)) {
    // Channel-major layout: channel c's row y starts at (c * Side + y) * Side, so each row is a
    // single fill.
    std::vector<QelByte> p(std::size_t(channels) * Side * Side);
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < Side; ++y)
            std::fill_n(p.begin() + (std::size_t(c) * Side + y) * Side, Side, value(c, y));
    return QelImage<QelByte>(QelRect{0, 0, 0, 0, Side - 1, Side - 1, 0, 0}, channels, p.data());
}

// Every 48 rows: 6 dark, 20 bright, 6 dark, 16 bright, the chain of edges a face needs.
const QelImage<QelByte>& FacesPicture() {
    // Built on first use and shared, so the check and every benchmark read the same image.
    static const QelImage<QelByte> image = Rows(3, [](int, int y) -> QelByte {
        const int r = y % 48;
        // Rows 0 to 5 and 26 to 31 of every 48 are dark, with the same value in all three
        // channels.
        return r < 6 || (r >= 26 && r < 32) ? 40 : 180;
    });
    return image;
}

// Every 80 rows: 50 rows of channel 1 above channel 0, then a band of 30 rows where it is
// below and channel 0 holds dark and bright stretches.
const QelImage<QelByte>& BandsPicture() {
    // Built on first use and shared, like the faces picture.
    static const QelImage<QelByte> image = Rows(2, [](int c, int y) -> QelByte {
        const int r = y % 80;
        if (r < 50) return c == 0 ? 30 : 250;
        if (c == 1) return 10;
        // On rows 50 to 79, channel 1 is 10 and channel 0 is 200 on rows 54 to 61 and 66 to 73, 30
        // elsewhere.
        return (r >= 54 && r < 62) || (r >= 66 && r < 74) ? 200 : 30;
    });
    return image;
}

// Pixel (x, y) of one channel of an image, and its row step, for plain loops.
template <class T>
struct Plain {
    // Anchored at the raster pixel given by GetMPX and GetMPY, so At reaches any pixel by offsets
    // from it.
    explicit Plain(const QelImage<T>& image)
        : origin(&image(image.GetRaster().GetMPX(), image.GetRaster().GetMPY(), 0, 0, 0)),
          x0(image.GetRaster().GetMPX()),
          y0(image.GetRaster().GetMPY()),
          step(image.GetRaster().GetLineSz()) {}
    // The row difference is widened to 64 bits before it is multiplied by the step.
    T* At(int x, int y) const { return origin + (std::int64_t(y) - y0) * step + (x - x0); }
    T* origin;
    int x0, y0;
    std::int64_t step;
};

// Pixels coded 1 are first drawn in blue with factor 0.25. Pixels coded above 1, the edges, are
// then painted over in the caller's colour.
QelImage<QelByte> FacesOverlay(const QelImage<QelByte>& shown, const QelImage<QelLong>& result,
                               unsigned char r, unsigned char g, unsigned char b) {
    return QelOverlay<QelByte>(
        QelOverlay<QelByte>(shown, QelPointEqual<QelLong>(result, 1), 0, 0, 255, 0.25),
        result > QelLong(1), r, g, b);
}

// ---- QelSegmentSideFace3 ----

using detail::side_faces::BandImages;
using FaceImages = detail::side_faces::ScoredEdgeImages;

// Mean between edges a and b from running column sums: the difference of the values at rows b - 1
// and a, divided by b - a - 1. For a = 2 and b = 8 that is (y at 7 − y at 2) / 5. Callers keep b
// at least a + 2, so the divisor is never 0. The difference is taken modulo 2^32 before conversion
// back to QelLong.
double Mean(const QelLong* y, std::int64_t step, int a, int b) {
    return double(QelLong(std::uint32_t(y[(b - 1) * step]) - std::uint32_t(y[a * step]))) /
           double(b - a - 1);
}

// Rows from 0 up to the last edge get 1, row 0 then gets 2, and edge e gets 3 + e. Edge codes are
// written last so they win. With five edges the last is 7, which the check counts; when the last
// two edges share a row, 7 overwrites 6.
void WriteCodes(QelLong* out, std::int64_t step, const int* edges, int n) {
    for (int i = 0; i < edges[n - 1]; ++i) out[i * step] = 1;
    out[0] = 2;
    for (int e = 0; e < n; ++e) out[edges[e] * step] = 3 + e;
}

// The search as plain loops: the derivative frame covers every row read.
void PlainFaceSearch(const FaceImages& f, QelImage<QelLong>& result) {
    const Plain<QelReal> d(f.df);
    const Plain<QelLong> y(f.y), out(result);
    const QelRect box = result.GetRoD().Rect();
    // Rows run top down and a found chain writes codes below its start row. A later start row
    // therefore overwrites earlier codes in the same column, so the result depends on this order.
    for (int row = box.BeginY; row <= box.EndY; ++row)
        for (int x = box.BeginX; x <= box.EndX; ++x) {
            const QelReal* dp = d.At(x, row);
            const double d1 = dp[0];
            // A chain starts at a falling derivative. The negated tests also reject NaN.
            if (!(d1 < 0)) continue;
            const QelLong* yp = y.At(x, row);
            const std::int64_t ds = d.step, ys = y.step;
            double best = 0.0;
            int edges[5] = {};
            // Edges alternate in sign down the column: i1 rises 2 to 15 rows below the start, i2
            // falls 10 to 60 rows below i1, then i3, i4 and an optional i5 all lie within 35 rows
            // of i2.
            for (int i1 = 2; i1 <= 15; ++i1) {
                const double d2 = dp[i1 * ds];
                // The stretch from the start to i1 must average at most 200; so must i2 to i3 and
                // i4 to i5, while i3 to i4 must average at least 100.
                if (!(d2 > 0) || !(Mean(yp, ys, 0, i1) <= 200)) continue;
                for (int i2 = i1 + 10; i2 <= i1 + 60; ++i2) {
                    const double d3 = dp[i2 * ds];
                    if (!(d3 < 0)) continue;
                    for (int i3 = i2 + 2; i3 <= i2 + 35; ++i3) {
                        const double d4 = dp[i3 * ds];
                        if (!(d4 > 0) || !(Mean(yp, ys, i2, i3) <= 200)) continue;
                        for (int i4 = i3 + 2; i4 <= i2 + 35; ++i4) {
                            const double d5 = dp[i4 * ds];
                            if (!(d5 < 0) || !(Mean(yp, ys, i3, i4) >= 100)) continue;
                            // Sums the edge strengths with each falling one negated, so every term
                            // adds when the signs alternate as required.
                            const double five = d2 - d1 - d3 + d4 - d5;
                            // A chain ending at i4 needs i4 at least 10 rows below i2. Its last
                            // edge is stored twice so WriteCodes still gets five edges. Both chain
                            // lengths divide by 6.
                            if (i4 - i2 >= 10 && five / 6 > best) {
                                best = five / 6;
                                edges[0] = i1, edges[1] = i2, edges[2] = i3, edges[3] = i4;
                                edges[4] = i4;
                            }
                            // A sixth edge must also lie at least 10 rows below i2. It competes
                            // against the same best, so the longer chain wins only when it is
                            // strictly better.
                            for (int i5 = std::max(i4 + 2, i2 + 10); i5 <= i2 + 35; ++i5) {
                                const double d6 = dp[i5 * ds];
                                if (!(d6 > 0) || !(Mean(yp, ys, i4, i5) <= 200)) continue;
                                if ((five + d6) / 6 > best) {
                                    best = (five + d6) / 6;
                                    edges[0] = i1, edges[1] = i2, edges[2] = i3, edges[3] = i4;
                                    edges[4] = i5;
                                }
                            }
                        }
                    }
                }
            }
            // Columns where no chain scores above 0 are left untouched.
            if (best > 0) WriteCodes(out.At(x, row), out.step, edges, 5);
        }
}

QelImage<QelLong> RefSideFace3(const QelImage<QelByte>& img) {
    // The operator images come from the library itself, so only the search differs from
    // QelSegmentSideFace3.
    const FaceImages f = detail::side_faces::MakeScoredEdgeImages(img);
    QelImage<QelLong> result(img.GetRoD(), 1, QelLong{0});
    PlainFaceSearch(f, result);
    // The windows' images are built on every call, so their cost is part of this reference's
    // timing.
    QelDisplay("minMax", img, f.df, FacesOverlay(img, result, 255, 0, 255), f.s);
    return result;
}

void CheckSideFace3() {
    // Runs once per process, in the first benchmark that calls it.
    static const bool checked = [] {
        // The values are copied out because r ends with the lambda.
        const std::vector<QelLong> a = [] {
            const QelImage<QelLong> r = QelSegmentSideFace3(FacesPicture(), 0, 0, 0);
            return std::vector<QelLong>(&r(0, 0, 0, 0, 0), &r(0, 0, 0, 0, 0) + Side * Side);
        }();
        const QelImage<QelLong> b = RefSideFace3(FacesPicture());
        // 7 marks the last edge of each five-edge chain. A zero count means no face was found, in
        // which case agreement would prove nothing.
        const std::int64_t faces = std::count(a.begin(), a.end(), 7);
        if (!std::equal(a.begin(), a.end(), &b(0, 0, 0, 0, 0)) || faces == 0) {
            std::cerr << "QelSegmentSideFace3 and its reference disagree (" << faces << " faces)\n";
            std::abort();
        }
        return true;
    }();
    (void)checked;
}

void BM_QelSideFace3(benchmark::State& state) {
    // Set before the check, so the check's windows are skipped too.
    kvbench::NoDisplayServer();
    CheckSideFace3();
    // The thread setting comes after the check, so the check runs without it.
    const kvbench::Threads threads(state);
    for (auto _ : state) benchmark::DoNotOptimize(QelSegmentSideFace3(FacesPicture(), 0, 0, 0));
}

void BM_RefSideFace3(benchmark::State& state) {
    kvbench::NoDisplayServer();
    CheckSideFace3();
    const kvbench::Threads threads(state);
    for (auto _ : state) benchmark::DoNotOptimize(RefSideFace3(FacesPicture()));
}

const FaceImages& FaceImagesOnce() {
    // Made once and untimed, so the search benchmarks time the search alone.
    static const FaceImages f = detail::side_faces::MakeScoredEdgeImages(FacesPicture());
    return f;
}

void BM_QelSideFace3Search(benchmark::State& state) {
    const FaceImages& f = FaceImagesOnce();
    // Reused across iterations without being cleared.
    QelImage<QelLong> result(FacesPicture().GetRoD(), 1, QelLong{0});
    for (auto _ : state) detail::side_faces::SearchScoredEdges(f.df, f.y, result);
}

void BM_RefSideFace3Search(benchmark::State& state) {
    const FaceImages& f = FaceImagesOnce();
    QelImage<QelLong> result(FacesPicture().GetRoD(), 1, QelLong{0});
    for (auto _ : state) PlainFaceSearch(f, result);
}

// ---- QelSegmentSideFaceLiso1 ----

// The band search as plain loops: w's frame ends every band count.
void PlainBandSearch(const BandImages& b, QelImage<QelLong>& result) {
    const Plain<QelLong> w(b.w), y(b.y), out(result);
    const QelRect box = b.w.GetRoD().Rect();
    const std::int64_t ws = w.step, ys = y.step, os = out.step;
    for (int row = box.BeginY; row <= box.EndY; ++row)
        for (int x = box.BeginX; x <= box.EndX; ++x) {
            const QelLong* wp = w.At(x, row);
            // A run starts on a -1 row followed by a 2 row, and k then counts the 2 rows.
            if (wp[0] != -1 || wp[ws] != 2) continue;
            int k = 1;
            while (wp[(k + 1) * ws] == 2) ++k;
            // The run must close on -1 and hold 21 to 109 rows. A run broken by any other value is
            // skipped.
            if (wp[(k + 1) * ws] != -1 || k < 21 || k > 109) continue;
            QelLong* op = out.At(x, row);
            // Rows from the opening row through the last 2 row get 1, even when no cuts score
            // above 0.
            for (int i = 0; i <= k; ++i) op[i * os] = 1;
            const QelLong* yp = y.At(x, row);
            double best = 0.0;
            int c[4] = {};
            // i1 lies 2 to 15 rows in and at least 19 rows before k. i2 lies at least 10 rows
            // below i1 and between k - 34 and k - 9. i3 and i4 each lie at least 2 rows further
            // on, and before row k. For k = 30, i1 runs from 2 to 11, and i2 from i1 + 10 to 21.
            for (int i1 = std::max(2, k - 94); i1 <= std::min(15, k - 19); ++i1)
                for (int i2 = std::max(i1 + 10, k - 34); i2 <= std::min(i1 + 60, k - 9); ++i2)
                    for (int i3 = i2 + 2; i3 <= k - 1; ++i3)
                        for (int i4 = i3 + 2; i4 <= k - 1; ++i4) {
                            // The two stretches i1 to i2 and i3 to i4 score against the three
                            // around them, so the best cuts place two bright stretches between
                            // dark ones.
                            const double score = Mean(yp, ys, i1, i2) + Mean(yp, ys, i3, i4) -
                                                 Mean(yp, ys, 0, i1) - Mean(yp, ys, i2, i3) -
                                                 Mean(yp, ys, i4, k + 1);
                            // The strict comparison keeps the first cuts found among equal scores.
                            if (score > best) {
                                best = score;
                                c[0] = i1, c[1] = i2, c[2] = i3, c[3] = i4;
                            }
                        }
            if (best > 0) {
                op[0] = 2;
                for (int e = 0; e < 4; ++e) op[c[e] * os] = 3 + e;
                // The closing -1 row gets 7, which the check counts as one band.
                op[(k + 1) * os] = 7;
            }
        }
}

QelImage<QelLong> RefLiso1(const QelImage<QelByte>& img) {
    // The band images come from the library at scale 3.0, so only the band search differs.
    const BandImages b = detail::side_faces::MakeBandImages(img, 3.0);
    QelImage<QelLong> result(img.GetRoD(), 1, QelLong{0});
    PlainBandSearch(b, result);
    // Rows valued 2 are drawn in blue with factor 0.5 and -1 rows in magenta, over channel 0.
    const QelImage<QelByte> watershed = QelOverlay<QelByte>(
        QelOverlay<QelByte>(b.ch0, QelPointEqual<QelLong>(b.w, 2), 0, 0, 255, 0.5),
        QelPointEqual<QelLong>(b.w, -1), 255, 0, 255);
    // These images are built on every call, so their cost is part of this reference's timing.
    QelDisplay("QelSegmentSideFaceLiso", QelLabelColor(b.markers), b.mag, QelLabelColor(b.w),
               watershed, FacesOverlay(b.ch0, result, 255, 255, 0),
               QelGaussianGrad<QelByte>(b.ch0, 3.0, 12).Channel(1), img);
    return result;
}

void CheckLiso1() {
    static const bool checked = [] {
        const QelImage<QelLong> a = QelSegmentSideFaceLiso1(BandsPicture());
        const QelImage<QelLong> b = RefLiso1(BandsPicture());
        // Counts the closing rows coded 7. A zero count would mean agreement proves nothing.
        const std::int64_t bands =
            std::count(&a(0, 0, 0, 0, 0), &a(0, 0, 0, 0, 0) + Side * Side, 7);
        if (!std::equal(&a(0, 0, 0, 0, 0), &a(0, 0, 0, 0, 0) + Side * Side, &b(0, 0, 0, 0, 0)) ||
            bands == 0) {
            std::cerr << "QelSegmentSideFaceLiso1 and its reference disagree (" << bands
                      << " bands)\n";
            std::abort();
        }
        return true;
    }();
    (void)checked;
}

void BM_QelLiso1(benchmark::State& state) {
    kvbench::NoDisplayServer();
    CheckLiso1();
    const kvbench::Threads threads(state);
    for (auto _ : state) benchmark::DoNotOptimize(QelSegmentSideFaceLiso1(BandsPicture()));
}

void BM_RefLiso1(benchmark::State& state) {
    kvbench::NoDisplayServer();
    CheckLiso1();
    const kvbench::Threads threads(state);
    for (auto _ : state) benchmark::DoNotOptimize(RefLiso1(BandsPicture()));
}

const BandImages& BandImagesOnce() {
    static const BandImages b = detail::side_faces::MakeBandImages(BandsPicture(), 3.0);
    return b;
}

void BM_QelLiso1Search(benchmark::State& state) {
    const BandImages& b = BandImagesOnce();
    QelImage<QelLong> result(BandsPicture().GetRoD(), 1, QelLong{0});
    for (auto _ : state) detail::side_faces::SearchBandsLiso1(b.w, b.y, result);
}

void BM_RefLiso1Search(benchmark::State& state) {
    const BandImages& b = BandImagesOnce();
    QelImage<QelLong> result(BandsPicture().GetRoD(), 1, QelLong{0});
    for (auto _ : state) PlainBandSearch(b, result);
}

void Register(const char* name, kvbench::Bench f) {
    // Registers two runs per name, with second argument 1 and 8. UseRealTime reports wall time,
    // which includes work done on other threads.
    for (const int threads : {1, 8})
        benchmark::RegisterBenchmark(name, f)
            ->Args({0, threads})
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
}

const bool registered = [] {
    Register("QelSideFace3", BM_QelSideFace3);
    Register("RefSideFace3", BM_RefSideFace3);
    // The search benchmarks are registered once, with no arguments.
    benchmark::RegisterBenchmark("QelSideFace3Search", BM_QelSideFace3Search)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("RefSideFace3Search", BM_RefSideFace3Search)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    Register("QelSideFaceLiso1", BM_QelLiso1);
    Register("RefSideFaceLiso1", BM_RefLiso1);
    benchmark::RegisterBenchmark("QelSideFaceLiso1Search", BM_QelLiso1Search)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("RefSideFaceLiso1Search", BM_RefLiso1Search)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
