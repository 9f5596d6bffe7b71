// The rim-cut seeded reflections 9, 10 and 11 at maxSize 2000, debugLabel 0, at 1 and 8 threads,
// on SmoothPicture(1024) (argument 0) and 400 bright domes (argument 1); 9 and 11 read the
// picture as channel 2 of a three-channel image (all three channels alike). Variant 10 beside a
// plain loop of it written out here (Ref, one thread: a framed int grid, the library's seeds
// sorted by qsort, 256 vector buckets, the rim counts by the neighbour rules, the cut in plain
// loops), checked once to give the same labels and records. No peer computes them. Variant 9 walks
// its whole queue after every step (quadratic in the region size), as its rule says.
//
//   KvBench --benchmark_filter='SeedReflections(9|10|11)/'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench/framed_grid.h"
#include "bench/peer_pair.h"
#include "bench/recorded_display.h"
#include "bench/silence.h"
#include "bench/smooth_pictures.h"
#include "imaging/core/image.h"
#include "imaging/ops/reflections/rim_reflections.h"
#include "imaging/ops/stats/local_extrema.h"
#include "imaging/testing/recording_display_server.h"
#include "services/kernel/display_link.h"
#include "services/platform/box.h"

namespace {

using kvbench::Threads;

// Each picture is Side x Side bytes.
constexpr int Side = 1024;
constexpr int MaxSize = 2000;
// Seeds are visited in decreasing grey, so the first seed below this threshold ends the whole run.
constexpr int SeedThreshold = 40;
// Growth stops once the running minimum falls to grey(seed) * LimitRatio or below: a seed of 200
// stops at 80.
constexpr double LimitRatio = 0.4;

const std::vector<std::uint8_t>& Pixels(int which) {
    return which == 0 ? kvbench::SmoothPicture<std::uint8_t>(Side) : kvbench::BrightDomes(Side);
}
const QelImage<QelByte>& Grey(int which) {
    static const QelImage<QelByte> pictures[2] = {
        QelImage<QelByte>(QelRect{0, 0, 0, 0, Side - 1, Side - 1, 0, 0}, 1, Pixels(0).data()),
        QelImage<QelByte>(QelRect{0, 0, 0, 0, Side - 1, Side - 1, 0, 0}, 1, Pixels(1).data())};
    return pictures[which];
}
// The three planes are identical copies of the picture, concatenated one after another.
QelImage<QelByte> MakeColour(int which) {
    std::vector<std::uint8_t> planes;
    for (int c = 0; c < 3; ++c)
        planes.insert(planes.end(), Pixels(which).begin(), Pixels(which).end());
    return QelImage<QelByte>(QelRect{0, 0, 0, 0, Side - 1, Side - 1, 0, 0}, 3, planes.data());
}
const QelImage<QelByte>& Colour(int which) {
    static const QelImage<QelByte> pictures[2] = {MakeColour(0), MakeColour(1)};
    return pictures[which];
}

// The fields follow the order of the eight rows that SameAsReference compares.
struct RefRecord {
    int area, grey, level;
    double mean, iv, contrast, nIv, nC;
};

// Variant 10 written out: labels on a grid framed by one cell (INT32_MAX), members -2 - k.
struct RefTen : kvbench::FramedGrid {
    std::vector<RefRecord> records;

    // The grid is built with its frame value INT32_MAX; the grey values are those of the picture
    // passed in.
    RefTen(int side, const std::vector<std::uint8_t>& g) : FramedGrid(side, g, INT32_MAX) {}

    // Returns a * b / (a + b)^2 times the squared difference of the class means, and 0 when either
    // class is empty. Example: a = 1, sa = 10, b = 1, sb = 0 give d = 10 and 100 * 1 / 4 = 25.
    static double BetweenClass(double a, double sa, double b, double sb) {
        if (a == 0.0 || b == 0.0) return 0.0;
        const double d = sa / a - sb / b;
        return d * d * a * b / ((a + b) * (a + b));
    }
    // The largest non-NaN value (NaN when there is none).
    static double Max(const std::vector<double>& v, int n) {
        double m = NAN;
        for (int t = 1; t <= n; ++t)
            if (!std::isnan(v[t]) && (std::isnan(m) || v[t] > m)) m = v[t];
        return m;
    }

    void Run(const QelImage<QelBool>& seedImage, int maxSize, int threshold, double ratio) {
        // The order of these offsets sets the push order within a bucket, and so the pop order
        // among equal greys.
        const std::ptrdiff_t step[8] = {-s - 1, -s, -s + 1, -1, 1, s - 1, s, s + 1};
        // Sorted by the C library's qsort, as the operation's rule says (equal greys then come
        // in the same order on both sides).
        struct Seed {
            std::size_t cell;
            int grey;
        };
        std::vector<Seed> sorted;
        for (int y = 0; y < w; ++y)
            for (int x = 0; x < w; ++x)
                if (seedImage(x, y, 0, 0, 0)) sorted.push_back({Cell(x, y), grey[Cell(x, y)]});
        // The comparator b - a sorts by decreasing grey; with byte greys the difference cannot
        // overflow.
        std::qsort(sorted.data(), sorted.size(), sizeof(Seed), [](const void* a, const void* b) {
            return static_cast<const Seed*>(b)->grey - static_cast<const Seed*>(a)->grey;
        });
        std::vector<std::size_t> seeds;
        for (const Seed& e : sorted) seeds.push_back(e.cell);

        // A bucket queue: one vector per grey, head[v] the next unread entry, top the highest grey
        // that may still hold entries; entries of one grey pop first in, first out.
        std::vector<std::vector<std::size_t>> bucket(256);
        std::vector<std::size_t> head(256, 0), members;
        std::vector<int> levels;
        // The tallies are indexed 1 to n with n <= maxSize, hence one extra slot.
        const std::size_t room = std::size_t(maxSize) + 1;
        std::vector<double> S(room), ic(room), is(room), oc(room), os(room);
        std::vector<double> iv(room), c(room), niv(room), nc(room);
        int label = 1;
        for (const std::size_t sc : seeds) {
            if (grey[sc] < threshold) break;
            // Cells claimed by an earlier region are skipped, so each pixel carries at most one
            // label.
            if (lab[sc] != 0) continue;
            members.clear();
            levels.clear();
            int top = grey[sc], m = grey[sc];
            const double limit = grey[sc] * ratio;
            // The seed starts as the only queued cell, so the outer tally begins at one cell of
            // the seed's grey.
            std::int64_t outerCount = 1, outerSum = grey[sc], innerCount = 0, innerSum = 0;
            double sum = 0.0;
            bucket[top].push_back(sc);
            int n = 0;
            // At least one cell is always popped; after that, growth continues while the running
            // minimum m stays above the limit. The cell that brings m down to the limit is still
            // counted.
            while (n < maxSize && (n == 0 || double(m) > limit)) {
                while (top > 0 && head[top] == bucket[top].size()) --top;
                // When even bucket 0 is drained, the queue is empty and growth ends early.
                if (head[top] == bucket[top].size()) break;
                const std::size_t e = bucket[top][head[top]++];
                const int v = grey[e];
                --outerCount;
                outerSum -= v;
                m = std::min(m, v);
                ++n;
                sum += m;
                int k = 0;
                for (const std::ptrdiff_t d : step) {
                    const std::size_t j = e + d;
                    int& l = lab[j];
                    if (l == 0) {
                        // Marking the cell -1 on push keeps it from being queued twice within one
                        // region.
                        l = -1, ++k, ++outerCount, outerSum += grey[j];
                        bucket[grey[j]].push_back(j);
                        top = std::max(top, grey[j]);
                    } else if (l == -1) {
                        ++k;
                    } else if (l <= -3 && ++l == -2) {
                        --innerCount, innerSum -= grey[j];
                    }
                }
                lab[e] = -2 - k;
                ++innerCount, innerSum += v;
                // Row n holds the tallies after n pops: S is the running sum of the running
                // minimum.
                S[n] = sum, ic[n] = double(innerCount), is[n] = double(innerSum);
                oc[n] = double(outerCount), os[n] = double(outerSum);
                members.push_back(e);
                levels.push_back(m);
            }
            // Entry n is never computed by the loop below, so these fills leave iv[n] and c[n] at
            // 0.
            std::fill(iv.begin(), iv.begin() + n + 1, 0.0);
            std::fill(c.begin(), c.begin() + n + 1, 0.0);
            for (int t = 1; t < n; ++t) {
                // The second class runs from t to mm = min(trunc(t + max(t, outer count)), n).
                // Example: t = 10 with 25 cells queued gives mm = 35 when n >= 35.
                const double k = std::max(double(t), oc[t]);
                const int mm = int(std::min<double>(std::trunc(t + k), n));
                iv[t] = BetweenClass(t, S[t], mm - t, S[mm] - S[t]);
                c[t] = is[t] / ic[t] - os[t] / oc[t];
            }
            const double ivMax = Max(iv, n), cMax = Max(c, n);
            int cut = 1;
            double best = NAN;
            // The cut maximises the smaller of the two normalised scores; NaN scores are skipped,
            // ties keep the earliest t, and the cut stays 1 when every score is NaN.
            for (int t = 1; t <= n; ++t) {
                niv[t] = iv[t] / ivMax * 100.0;
                nc[t] = c[t] / cMax * 100.0;
                const double q = niv[t] < nc[t] ? niv[t] : nc[t];
                if (!std::isnan(q) && (std::isnan(best) || q > best)) best = q, cut = t;
            }
            // The record keeps the cut size, the seed grey, the running minimum at the cut, and
            // the mean of the running minimum over the cut.
            records.push_back({cut, grey[sc], levels[std::size_t(cut - 1)], S[cut] / cut, iv[cut],
                               c[cut], niv[cut], nc[cut]});
            // Members past the cut return to 0, so later seeds can claim them.
            for (int i = 0; i < n; ++i) lab[members[std::size_t(i)]] = i < cut ? label : 0;
            for (int v = 0; v < 256; ++v) {
                // Entries from head onward were queued but never popped; they are reset to 0, and
                // the buckets are emptied for the next seed.
                for (std::size_t i = head[v]; i < bucket[v].size(); ++i) lab[bucket[v][i]] = 0;
                bucket[v].clear(), head[v] = 0;
            }
            // Every seed that reaches this point yields at least one labelled cell, so labels run
            // 1, 2, ... and record i belongs to label i + 1.
            ++label;
        }
    }
};

// The reference takes its seeds from QelLocalMax under 8 neighbours, with the same parameters as
// the library call.
RefTen Ten(int which) {
    RefTen ref(Side, Pixels(which));
    ref.Run(QelLocalMax<QelByte>(Grey(which), QelCon8), MaxSize, SeedThreshold, LimitRatio);
    return ref;
}

using kvbench::Recorded;

bool SameAsReference(int which) {
    QelImage<QelReal> out;
    const QelImage<QelLong> labels =
        QelSeedReflections10(Grey(which), out, MaxSize, SeedThreshold, LimitRatio, 0);
    const RefTen ref = Ten(which);
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x)
            if (labels(x, y, 0, 0, 0) != ref.lab[ref.Cell(x, y)]) return false;
    // The records are stored one per column starting at x = 1, so the last column's index equals
    // the record count.
    if (out.GetRoD().EndX() != int(ref.records.size())) return false;
    // NaN fields count as equal when both sides are NaN.
    auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    for (std::size_t i = 0; i < ref.records.size(); ++i) {
        const RefRecord& r = ref.records[i];
        const double fields[8] = {double(r.area), double(r.grey), double(r.level), r.mean,
                                  r.iv,           r.contrast,     r.nIv,           r.nC};
        for (int y = 0; y < 8; ++y)
            if (!same(out(int(i) + 1, y, 0, 0, 0), fields[y])) return false;
    }
    return true;
}

void Ten(benchmark::State& state) {
    const Threads threads(state);
    const Recorded recorded;
    const int which = int(state.range(0));
    // Each picture is checked once per process; on a mismatch the benchmark returns before its
    // loop, as SkipWithError requires.
    static bool checked[2] = {};
    if (!checked[which]) {
        checked[which] = true;
        if (!SameAsReference(which)) {
            state.SkipWithError("labels or records differ from the reference");
            return;
        }
    }
    // out is reused across iterations.
    QelImage<QelReal> out;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            QelSeedReflections10(Grey(which), out, MaxSize, SeedThreshold, LimitRatio, 0)
                .GetRaster()
                .GetData());
}
void TenPlain(benchmark::State& state) {
    // Times building the framed grid and running the reference, on one thread.
    for (auto _ : state) benchmark::DoNotOptimize(Ten(int(state.range(0))).lab.data());
}
void Nine(benchmark::State& state) {
    const Threads threads(state);
    const Recorded recorded;
    const kvbench::Silence silence;     // labels 1 to 8 print their lines
    const KvRecordingBoxHandler boxes;  // and show their boxes, answered at once
    QelImage<QelReal> out;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            QelSeedReflections9(Colour(int(state.range(0))), MaxSize, out).GetRaster().GetData());
}
void Eleven(benchmark::State& state) {
    const Threads threads(state);
    const Recorded recorded;
    QelImage<QelReal> out;
    for (auto _ : state)
        benchmark::DoNotOptimize(QelSeedReflections11(Colour(int(state.range(0))), out, MaxSize,
                                                      SeedThreshold, LimitRatio, 0)
                                     .GetRaster()
                                     .GetData());
}

// Beside is called once per picture argument; variants 9 and 11 have no reference and are
// registered alone.
const bool registered = [] {
    kvbench::Beside("SeedReflections10", Ten, TenPlain, 0);
    kvbench::Beside("SeedReflections10", Ten, TenPlain, 1);
    kvbench::Register("QelSeedReflections9", Nine, {0, 1});
    kvbench::Register("QelSeedReflections11", Eleven, {0, 1});
    return true;
}();

}  // namespace
