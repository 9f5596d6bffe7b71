// Printed-circuit-board fiducials on a 4096 x 4096 synthetic board
// (imaging/testing/pcb_board.h: three copper pours of about 1.7 M pixels each,
// 1,500 traces, 6,000 pads, 60 round fiducials of radius 12), on the calling
// thread, the pool set to 1 and to 8 threads, which the fills do not use:
//  - QelPCBFiducials/<f>/<threads>: PCBFiducials, PCBFiducials2 or
//  PCBFiducials3 (f = 1, 2, 3),
//    limits that keep the fiducials (area 380..520, extent 22..26, any border);
//  - CvPCBFiducials/0/<threads>: cv::connectedComponentsWithStats (connectivity
//  4, CV_32S labels,
//    its outputs kept across calls) and a loop that keeps the components by
//    area and bounding box, at OpenCV's thread count; checked once to give the
//    same regions and centres;
//  - QelPCBFiducialsSmall/<f>/<idle MiB>: the three on a 64 x 64 empty image,
//  so that what is
//    left is the fixed cost of a call: for PCBFiducials, its 40,000,000-entry
//    stack, taken from the store of idle blocks (idle cap 512 MiB) or from the
//    system at every call (0).
// The functions print their list capacities: standard output is muted while
// they run.
//
// Row alignment on the same board, window +-8 rows, +-16 columns, the target
// being the board moved by (3, 2) and the inspected image its bytes (255 on
// copper), with per-pixel costs copper = 255 - pixel, substrate = pixel as the
// maps' prefix sums:
//  - QelPCBCompare/<f>/<threads>: PCBCompare (f = 1), PCBCompare4 (4) or
//  PCBCompare6 (6);
//  - CvPCBCompare/<f>/<threads>: cv::matchTemplate per target row over its
//  candidate rows
//    (padded by the shifts): TM_SQDIFF of the 0/1 rows for f = 1, TM_CCORR of
//    the pattern row with copper - substrate plus the row's substrate for f
//    = 4. Checked once: on the rows where both minima are unique, the chosen
//    (y', dx) agree (counter "agree", a fraction).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "bench/peer_pair.h"
#include "bench/silence.h"
#include "imaging/core/image.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/inspection/pcb.h"
#include "imaging/ops/inspection/pcb_compare.h"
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

// The components of area and bounding box within the limits (the box one wider
// and higher than the extent), in label order.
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

// Ours and OpenCV's give the same centres (in raster order of the regions'
// first pixels for ours; sorted for the comparison).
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

// Row alignment inputs, made once.
constexpr int Side = 4096, ShiftX = 3, ShiftY = 2, WinX = 16, WinY = 8;
const QelRect Window{-WinX, -WinY, 0, 0, WinX, WinY, 0, 0};

struct CompareInputs {
    QelImage<QelBool> reference, target;
    QelImage<QelByte> inspected;
    QelImage<QelLong> copper, subs;
};

const CompareInputs& Compare() {
    static const CompareInputs in = [] {
        CompareInputs c;
        const QelImage<QelBool>& board = Board().image;
        c.reference = board;
        const QelRect box{0, 0, 0, 0, Side - 1, Side - 1, 0, 0};
        c.target = QelImage<QelBool>(box, 1, false);
        c.inspected = QelImage<QelByte>(box, 1, QelByte(0));
        c.copper = QelImage<QelLong>(box, 1, QelLong(0));
        c.subs = QelImage<QelLong>(box, 1, QelLong(0));
        for (int y = 0; y < Side; ++y) {
            QelLong sc = 0, ss = 0;
            for (int x = 0; x < Side; ++x) {
                const int sx = x - ShiftX, sy = y - ShiftY;
                const bool v = sx >= 0 && sy >= 0 && board(sx, sy, 0, 0, 0);
                c.target(x, y, 0, 0, 0) = v;
                const QelByte b = v ? 255 : 0;
                c.inspected(x, y, 0, 0, 0) = b;
                sc += 255 - b, ss += b;
                c.copper(x, y, 0, 0, 0) = sc;
                c.subs(x, y, 0, 0, 0) = ss;
            }
        }
        return c;
    }();
    return in;
}

void QelPCBCompare(benchmark::State& state) {
    kvbench::Threads threads(state);
    const CompareInputs& in = Compare();
    const std::int64_t f = state.range(0);
    for (auto _ : state) {
        if (f == 1) {
            benchmark::DoNotOptimize(PCBCompare(in.reference, in.target, Window).GetData());
        } else if (f == 4) {
            benchmark::DoNotOptimize(
                PCBCompare4(in.inspected, in.copper, in.subs, in.reference, Window).GetData());
        } else {
            benchmark::DoNotOptimize(
                PCBCompare6(in.inspected, in.copper, in.subs, in.reference, Window).GetData());
        }
    }
}

#if KV_BENCH_OPENCV
struct CvCompare {
    cv::Mat reference, target;  // 0/1 bytes; the reference padded by WinX columns
    cv::Mat pattern, delta,
        subsRow;  // floats: pattern 0/1, copper - substrate (padded), row sums
};

const CvCompare& CvInputs() {
    static const CvCompare cv = [] {
        CvCompare c;
        const CompareInputs& in = Compare();
        cv::Mat ref(Side, Side, CV_8UC1), tgt(Side, Side, CV_8UC1), delta(Side, Side, CV_32FC1);
        c.subsRow = cv::Mat(Side, 1, CV_32FC1);
        for (int y = 0; y < Side; ++y) {
            for (int x = 0; x < Side; ++x) {
                ref.at<unsigned char>(y, x) = in.reference(x, y, 0, 0, 0);
                tgt.at<unsigned char>(y, x) = in.target(x, y, 0, 0, 0);
                const int b = in.inspected(x, y, 0, 0, 0);
                delta.at<float>(y, x) = float((255 - b) - b);
            }
            c.subsRow.at<float>(y) = float(in.subs(Side - 1, y, 0, 0, 0));
        }
        cv::copyMakeBorder(ref, c.reference, 0, 0, WinX, WinX, cv::BORDER_CONSTANT, 0);
        cv::copyMakeBorder(delta, c.delta, 0, 0, WinX, WinX, cv::BORDER_CONSTANT, 0);
        c.target = tgt;
        ref.convertTo(c.pattern, CV_32FC1);
        return c;
    }();
    return cv;
}

struct Pick {
    int y = 0, dx = 0;
    bool unique = false;
};

// The first minimum of one row's candidates, and whether it is the only one.
Pick FirstMin(const cv::Mat& costs, int y0, const cv::Mat* rowSums) {
    Pick p;
    double best = 0;
    int count = 0;
    for (int r = 0; r < costs.rows; ++r) {
        for (int c = 0; c < costs.cols; ++c) {
            double v = costs.at<float>(r, c);
            if (rowSums) v += rowSums->at<float>(y0 + r);
            if (count == 0 || v < best) {
                best = v, p = {y0 + r, c - WinX, true}, count = 1;
            } else if (v == best) {
                ++count;
            }
        }
    }
    p.unique = count == 1;
    return p;
}

// One pass over every target row; the picks when asked.
void CvRows(const CvCompare& cv, std::int64_t f, std::vector<Pick>* picks) {
    cv::Mat costs;
    for (int y = 0; y < Side; ++y) {
        const int y0 = std::max(0, y - WinY), y1 = std::min(Side - 1, y + WinY);
        if (f == 1) {
            cv::matchTemplate(cv.reference.rowRange(y0, y1 + 1), cv.target.row(y), costs,
                              cv::TM_SQDIFF);
        } else {
            cv::matchTemplate(cv.delta.rowRange(y0, y1 + 1), cv.pattern.row(y), costs,
                              cv::TM_CCORR);
        }
        if (picks) (*picks)[y] = FirstMin(costs, y0, f == 1 ? nullptr : &cv.subsRow);
        benchmark::DoNotOptimize(costs.data);
    }
}

// The fraction of rows, among those whose minimum is unique on OpenCV's side,
// where our result row equals the candidate OpenCV chose (its row moved by its
// shift).
double Agreement(std::int64_t f) {
    const CompareInputs& in = Compare();
    std::vector<Pick> theirs(Side);
    CvRows(CvInputs(), f, &theirs);
    const QelImage<QelBool> ours1 =
        f == 1 ? PCBCompare(in.reference, in.target, Window) : QelImage<QelBool>();
    const QelImage<QelByte> ours4 =
        f == 4 ? PCBCompare4(in.inspected, in.copper, in.subs, in.reference, Window)
               : QelImage<QelByte>();
    int unique = 0, agree = 0;
    for (int y = 0; y < Side; ++y) {
        const Pick& p = theirs[y];
        if (!p.unique) continue;
        ++unique;
        bool same = true;
        for (int x = 0; x < Side && same; ++x) {
            const int sx = x + p.dx;
            if (sx < 0 || sx >= Side) continue;
            if (f == 1)
                same = ours1(x, y, 0, 0, 0) == in.reference(sx, p.y, 0, 0, 0);
            else
                same = ours4(x, y, 0, 0, 0) == in.inspected(sx, p.y, 0, 0, 0);
        }
        agree += same;
    }
    return unique ? double(agree) / unique : 1.0;
}

void CvPCBCompare(benchmark::State& state) {
    kvbench::Threads threads(state);
    const CvCompare& cv = CvInputs();
    const std::int64_t f = state.range(0);
    for (auto _ : state) CvRows(cv, f, nullptr);
    state.counters["agree"] = Agreement(f);
}
#endif

void RegisterCompare() {
    for (const auto& [f, threads] : {std::pair{1, 1}, std::pair{4, 1}, std::pair{6, 8}}) {
        benchmark::RegisterBenchmark("QelPCBCompare", QelPCBCompare)
            ->Args({f, threads})
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
#if KV_BENCH_OPENCV
        benchmark::RegisterBenchmark("CvPCBCompare", CvPCBCompare)
            ->Args({f == 6 ? 4 : f, threads})
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
#endif
    }
}

const int registeredCompare = (RegisterCompare(), 0);

}  // namespace
