// The level-limited seeded reflections 6, 7 and 8 on Landscape(256) (smooth_pictures.h),
// maxSize 2000, at 1 and 8 threads; variant 7 beside a plain reference of it (Ref, one thread: a
// framed int grid, plateau maxima by a plain flood, a stable sort of the seeds, 256 vector
// buckets, the split rescanned at every step), checked once to give the same labels and records.
// No peer computes them. The watched label's books and pictures go to a recording server.
//
//   KvBench --benchmark_filter='SeedReflections[678]'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "bench/framed_grid.h"
#include "bench/peer_pair.h"
#include "bench/recorded_display.h"
#include "bench/silence.h"
#include "bench/smooth_pictures.h"
#include "imaging/core/image.h"
#include "imaging/ops/reflections/level_limited_reflections.h"
#include "imaging/testing/recording_display_server.h"
#include "services/book/kvdisplay.h"
#include "services/kernel/display_link.h"

namespace {

// Side of the square Landscape picture that every benchmark here and the reference grid use.
constexpr int SeededSide = 256;
// Passed as maxSize to each variant. The reference's stop test also holds a literal 2000 that does
// not follow this constant.
constexpr int SeededMaxSize = 2000;

// One record per grown seed. cut is how many members, in growth order, kept the label. grey is the
// seed's grey. level is the running minimum at the last kept member. mean is the average of those
// minima. best is the largest split score seen.
struct RefRecord {
    int cut, grey, level;
    double mean, best;
};

// Variant 7 written out: labels on a grid framed by one cell, and one record per grown seed.
struct RefSeven : kvbench::FramedGrid {
    std::vector<RefRecord> records;

    RefSeven(int side, const std::vector<std::uint8_t>& g) : FramedGrid(side, g, INT32_MAX) {}

    // Finds plateau maxima, then grows each seed of grey 40 or above, brightest first. At every
    // step it picks the split of the growth sequence that best separates its levels, and it keeps
    // the part before the best split seen. Cells that an earlier seed kept are not taken again.
    void Run(int maxSize) {
        // These offsets are added to a cell index with no bounds check. Every neighbour loop below
        // skips any cell whose label is nonzero.
        const std::ptrdiff_t step[8] = {-s - 1, -s, -s + 1, -1, 1, s - 1, s, s + 1};
        // Regional maxima: plateaus with no brighter neighbour.
        std::vector<char> seen(lab.size(), 0), seed(lab.size(), 0);
        // Cells of the plateau being flooded, read as a queue by index.
        std::vector<std::size_t> plateau;
        for (int y = 0; y < w; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t c0 = Cell(x, y);
                // Every cell of a flooded plateau is marked seen, so each plateau is flooded once,
                // from its first cell in raster order.
                if (seen[c0]) continue;
                plateau.assign(1, c0);
                seen[c0] = 1;
                bool top = true;
                // The flood goes on after a brighter neighbour is found, so the whole plateau is
                // marked seen and none of its cells starts a second flood.
                for (std::size_t i = 0; i < plateau.size(); ++i)
                    for (const std::ptrdiff_t d : step) {
                        const std::size_t n = plateau[i] + d;
                        if (lab[n] != 0) continue;
                        if (grey[n] > grey[c0]) top = false;
                        if (grey[n] == grey[c0] && !seen[n]) {
                            seen[n] = 1;
                            plateau.push_back(n);
                        }
                    }
                // Every cell of a maximal plateau becomes a seed. Later ones are skipped if an
                // earlier growth kept them.
                if (top)
                    for (const std::size_t c : plateau) seed[c] = 1;
            }
        std::vector<std::size_t> seeds;
        for (int y = 0; y < w; ++y)
            for (int x = 0; x < w; ++x)
                if (seed[Cell(x, y)]) seeds.push_back(Cell(x, y));
        // The sort is stable, so seeds of equal grey stay in raster order; which seed takes shared
        // cells depends on that order.
        std::stable_sort(seeds.begin(), seeds.end(),
                         [&](std::size_t a, std::size_t b) { return grey[a] > grey[b]; });

        // A bucket queue by grey. head[v] is the next unread entry of bucket v, so popped cells
        // stay in their bucket until the queue is cleared for the next seed.
        std::vector<std::vector<std::size_t>> bucket(256);
        std::vector<std::size_t> head(256, 0), members;
        std::vector<int> levels;
        int label = 1;
        for (const std::size_t sc : seeds) {
            // Seeds are sorted by falling grey, so the first seed below 40 ends the loop for all
            // the rest.
            if (grey[sc] < 40) break;
            // A nonzero label here means an earlier seed kept this cell. Rejected cells were reset
            // to 0 and can be grown again.
            if (lab[sc] != 0) continue;
            for (int v = 0; v < 256; ++v) bucket[v].clear(), head[v] = 0;
            members.clear();
            levels.clear();
            int top = grey[sc], m = grey[sc];
            // Growth stops once the running minimum falls to 40% of the seed's grey or below. A
            // seed of 200 stops when m reaches 80, since 80 > 80 fails.
            const double limit = 0.4 * grey[sc];
            bucket[top].push_back(sc);
            std::int64_t count = 0;
            double sum = 0.0, best = -1.0, kept = 0.0;
            int cut = 0;
            while (maxSize > 0 && m > limit) {
                while (top > 0 && head[top] == bucket[top].size()) --top;
                if (head[top] == bucket[top].size()) break;
                const std::size_t e = bucket[top][head[top]++];
                // levels never rises along the growth order, so the split below separates a
                // brighter early part from a darker late part.
                m = std::min(m, grey[e]);
                sum += m;
                ++count;
                members.push_back(e);
                levels.push_back(m);
                // -2 marks members and -1 marks queued cells. Both are nonzero, so neither is
                // queued twice.
                lab[e] = -2;
                for (const std::ptrdiff_t d : step) {
                    const std::size_t n = e + d;
                    if (lab[n] != 0) continue;
                    lab[n] = -1;
                    bucket[grey[n]].push_back(n);
                    // A neighbour brighter than the current bucket is popped next, while its level
                    // is still capped by m.
                    top = std::max(top, grey[n]);
                }
                // Rescans every k from 0 to count at each step, so a growth of n members costs
                // about n squared. b1 is the between-class variance of the levels split after k.
                // For example, levels 200, 200, 100, 100 give 833 at k = 1, 2500 at k = 2 and 833
                // at k = 3, so arg1 is 2.
                double sA = 0.0, max1 = 0.0, sAt = 0.0;
                int arg1 = 0;
                for (std::int64_t k = 0; k <= count; ++k) {
                    if (k > 0) sA += levels[k - 1];
                    const double nA = double(k), nB = double(count) - nA, sB = sum - sA;
                    double b1 = 0.0;
                    if (nA != 0.0 && nB != 0.0) {
                        const double d = sA / nA - sB / nB;
                        b1 = d * d * nA * nB / ((nA + nB) * (nA + nB));
                    }
                    // The strict comparison keeps the smallest k among equal scores.
                    if (b1 > max1) max1 = b1, arg1 = int(k), sAt = sA;
                }
                // Keeps the best split over all steps rather than the last one; an earlier step
                // wins ties.
                if (max1 > best) best = max1, cut = arg1, kept = sAt;
                // Stops when growth has run past the cut by at least the larger of 2000 and the
                // cut, or when count reaches maxSize.
                if (count - cut >= std::max(2000, cut) || count >= maxSize) break;
            }
            // Members before the cut take the label and the rest return to 0. A seed with cut 0
            // labels nothing but still uses up a label and a record.
            for (std::size_t i = 0; i < members.size(); ++i)
                lab[members[i]] = int(i) < cut ? label : 0;
            // Cells still queued past each head were marked -1, and they go back to 0 as well.
            for (int v = 0; v < 256; ++v)
                for (std::size_t i = head[v]; i < bucket[v].size(); ++i) lab[bucket[v][i]] = 0;
            // Both level and mean are 0 when nothing was kept.
            records.push_back(
                {cut, grey[sc], cut > 0 ? levels[cut - 1] : 0, cut > 0 ? kept / cut : 0.0, best});
            ++label;
        }
    }
};

// Built on the first call and then shared by every benchmark and thread here.
const QelImage<QelByte>& SeededPicture() {
    static const QelImage<QelByte> picture(
        QelRect{0, 0, 0, 0, SeededSide - 1, SeededSide - 1, 0, 0}, 1,
        kvbench::Landscape(SeededSide).data());
    return picture;
}

using kvbench::Recorded;

void BM_QelSeedReflections7(benchmark::State& state) {
    kvbench::Threads threads(state);
    kvbench::Silence quiet;
    Recorded display;
    QelImage<QelReal> features;
    for (auto _ : state)
        benchmark::DoNotOptimize(QelSeedReflections7(SeededPicture(), SeededMaxSize, features));
    // The feature image's last x is what the reference's check compares with its record count.
    state.counters["labels"] = double(features.GetRoD().EndX());
}

// The check runs on each call of this function, outside the timed loop. The loop then times the
// reference with no thread setting.
void BM_RefSeedReflections7(benchmark::State& state) {
    {
        // Once: the same labels and records as ours.
        kvbench::Silence quiet;
        Recorded display;
        RefSeven ref(SeededSide, kvbench::Landscape(SeededSide));
        ref.Run(SeededMaxSize);
        QelImage<QelReal> features;
        const QelImage<QelLong> ours =
            QelSeedReflections7(SeededPicture(), SeededMaxSize, features);
        // Feature x index k holds label k's record, so the last x must equal the record count.
        bool same = features.GetRoD().EndX() == int(ref.records.size());
        for (int y = 0; same && y < SeededSide; ++y)
            for (int x = 0; x < SeededSide; ++x)
                same = same && ours(x, y, 0, 0, 0) == ref.lab[ref.Cell(x, y)];
        for (int k = 1; same && k <= int(ref.records.size()); ++k) {
            const RefRecord& r = ref.records[std::size_t(k - 1)];
            // Fields 0, 2, 3 and 4 are compared, and the doubles are compared exactly, so
            // reordering the sums here can make the check fail.
            same = features(k, 0, 0, 0, 0) == r.cut && features(k, 2, 0, 0, 0) == r.level &&
                   features(k, 3, 0, 0, 0) == r.mean && features(k, 4, 0, 0, 0) == r.best;
        }
        if (!same) {
            std::cerr << "RefSeedReflections7 differs from QelSeedReflections7\n";
            // Ends the whole benchmark run instead of timing a reference that disagrees.
            std::abort();
        }
    }
    const std::vector<std::uint8_t>& picture = kvbench::Landscape(SeededSide);
    for (auto _ : state) {
        // A fresh grid is needed each iteration, because Run leaves its labels in lab and a second
        // Run would find the kept cells taken.
        RefSeven ref(SeededSide, picture);
        ref.Run(SeededMaxSize);
        benchmark::DoNotOptimize(ref.lab.data());
    }
}

void BM_QelSeedReflections6(benchmark::State& state) {
    kvbench::Threads threads(state);
    kvbench::Silence quiet;
    Recorded display;
    for (auto _ : state)
        benchmark::DoNotOptimize(QelSeedReflections6(SeededPicture(), SeededMaxSize));
}

void BM_QelSeedReflections8(benchmark::State& state) {
    kvbench::Threads threads(state);
    // Filled by the call and never read.
    QelImage<QelReal> unused;
    for (auto _ : state)
        benchmark::DoNotOptimize(QelSeedReflections8(SeededPicture(), SeededMaxSize, unused));
}

// Runs during static initialisation, before the benchmark main reads its registrations.
const bool registered = [] {
    kvbench::Beside("SeedReflections7", BM_QelSeedReflections7, BM_RefSeedReflections7, 0);
    kvbench::Register("QelSeedReflections6", BM_QelSeedReflections6, {0});
    kvbench::Register("QelSeedReflections8", BM_QelSeedReflections8, {0});
    return true;
}();

}  // namespace
