// The seed-flood reflections on Landscape(2048) (smooth_pictures.h), beside plain references
// written here ("Ref", one thread): the same rules on a std::priority_queue keyed by grey value
// and push order, with their own regional maxima and 3 x 3 contrast.
//  - QelReflectionsGrowing10 (maxStep 8, maxSeedDiff 40)
//  - QelReflections2 (minContrast 10, maxSize 400)
// Each pair is checked once before timing (same labels; a disagreement fails the benchmark).
// Ours alone, on Landscape(512): QelReflections9 (minStep 5, maxSize 100) and QelMinMaxGradient
// (maxSize 100), whose every step rescans the queue. The seeded reflections 1 and 3 below. The
// second argument is the thread count; the floods themselves run on the calling thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <queue>
#include <random>
#include <tuple>
#include <vector>

#include "bench/peer_pair.h"
#include "bench/silence.h"
#include "bench/smooth_pictures.h"
#include "imaging/core/image.h"
#include "imaging/ops/reflections/local_sort.h"
#include "imaging/ops/reflections/seed_reflections.h"
#include "imaging/ops/reflections/seeded_growth.h"
#include "imaging/ops/reflections/seeded_reflections.h"
#include "imaging/testing/recording_display_server.h"
#include "services/kernel/display_link.h"

namespace {

using kvbench::Threads;

constexpr int Side = 2048;

// Any side other than Side selects the 512 image; each image is built on the first call.
const QelImage<QelByte>& Picture(int side) {
    static const QelImage<QelByte> big(QelRect{0, 0, 0, 0, Side - 1, Side - 1, 0, 0}, 1,
                                       kvbench::Landscape(Side).data());
    static const QelImage<QelByte> small(QelRect{0, 0, 0, 0, 511, 511, 0, 0}, 1,
                                         kvbench::Landscape(512).data());
    return side == Side ? big : small;
}

// The plain side: a label grid framed by one cell, the 8 neighbour steps in the library's order.
struct Plain {
    int w, h, s;
    // Only a reference is held, so the grey vector must outlive the Plain.
    const std::vector<std::uint8_t>& grey;
    std::vector<int> lab;
    int step[8];

    Plain(int side, const std::vector<std::uint8_t>& g, int frame)
        : w(side), h(side), s(side + 2), grey(g), lab(std::size_t(s) * (h + 2), frame) {
        for (int y = 0; y < h; ++y) std::fill_n(&lab[Cell(0, y)], w, 0);
        const int st[8] = {-s - 1, -s, -s + 1, -1, 1, s - 1, s, s + 1};
        std::copy(st, st + 8, step);
    }
    // Maps (x, y) to the framed index. Example: side 4 gives s = 6, so Cell(0, 0) = 7.
    int Cell(int x, int y) const { return (y + 1) * s + x + 1; }
    // The inverse of Cell: cell 7 with s = 6 and w = 4 gives (1 - 1) * 4 + 1 - 1 = 0.
    int Pixel(int c) const { return (c / s - 1) * w + c % s - 1; }
    int Grey(int c) const { return grey[Pixel(c)]; }
    // Frame cells give x or y of -1 or of the side, so they are rejected.
    bool Inside(int c) const {
        const int x = c % s - 1, y = c / s - 1;
        return x >= 0 && y >= 0 && x < w && y < h;
    }

    // Regional maxima, sorted by decreasing grey value, raster order among equals.
    std::vector<int> Seeds() const {
        // Each unseen pixel floods its plateau of equal grey over 8 neighbours; the plateau is a
        // maximum when no plateau cell has a brighter neighbour, and then every cell of it becomes
        // a seed. The seen flags put each pixel in exactly one plateau.
        std::vector<char> seen(lab.size(), 0);
        std::vector<int> seeds, plateau, stack;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int c0 = Cell(x, y);
                if (seen[c0]) continue;
                plateau.assign(1, c0);
                stack.assign(1, c0);
                seen[c0] = 1;
                bool top = true;
                const int v = Grey(c0);
                while (!stack.empty()) {
                    const int c = stack.back();
                    stack.pop_back();
                    for (int k = 0; k < 8; ++k) {
                        const int n = c + step[k];
                        if (!Inside(n)) continue;
                        const int g = Grey(n);
                        if (g > v) top = false;
                        if (g == v && !seen[n]) {
                            seen[n] = 1;
                            plateau.push_back(n);
                            stack.push_back(n);
                        }
                    }
                }
                if (top) seeds.insert(seeds.end(), plateau.begin(), plateau.end());
            }
        // Cell indices grow in raster order, so sorting them and then stable-sorting by grey
        // leaves raster order among equal greys.
        std::sort(seeds.begin(), seeds.end());  // raster order
        std::stable_sort(seeds.begin(), seeds.end(),
                         [&](int a, int b) { return Grey(a) > Grey(b); });
        return seeds;
    }

    // The region's labels, rows one after the other.
    std::vector<QelLong> Labels() const {
        // Drops the frame and returns the labels as a plain raster.
        std::vector<QelLong> out;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) out.push_back(lab[Cell(x, y)]);
        return out;
    }
};

using Heap = std::priority_queue<std::tuple<int, std::int64_t, int>>;

// Heap pops the highest grey first; order decreases with each push, so among equal greys the
// earlier push has the larger key and pops first. A neighbour joins when it is within maxStep of
// the popped cell and within maxSeedDiff of the seed. Example: seed 200, popped 195, neighbour 188
// joins, with steps of 7 and 12. Cells are labelled on push, so each is pushed once, and the frame
// value -100 is never 0 and never joins.
std::vector<QelLong> Growing10Ref(int side, double maxStep, double maxSeedDiff) {
    Plain p(side, kvbench::Landscape(side), -100);
    Heap heap;
    std::int64_t order = 0;
    int label = 1;
    for (const int s : p.Seeds()) {
        if (p.lab[s] != 0) continue;
        const int gs = p.Grey(s);
        p.lab[s] = label;
        heap.push({gs, order--, s});
        while (!heap.empty()) {
            const int e = std::get<2>(heap.top());
            heap.pop();
            const int ge = p.Grey(e);
            for (int k = 0; k < 8; ++k) {
                const int n = e + p.step[k];
                if (p.lab[n] != 0) continue;
                const int g = p.Grey(n);
                if (std::abs(ge - g) <= maxStep && std::abs(gs - g) <= maxSeedDiff) {
                    p.lab[n] = label;
                    heap.push({g, order--, n});
                }
            }
        }
        ++label;
    }
    return p.Labels();
}

std::vector<QelLong> Reflections2Ref(int side, double minContrast, int maxSize) {
    Plain p(side, kvbench::Landscape(side), -1);
    // Contrast is the 3 x 3 maximum over inside cells minus the cell's own grey, so it is never
    // negative.
    std::vector<int> contrast(p.lab.size(), 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int c = p.Cell(x, y);
            int best = p.Grey(c);
            for (int k = 0; k < 8; ++k)
                if (p.Inside(c + p.step[k])) best = std::max(best, p.Grey(c + p.step[k]));
            contrast[c] = best - p.Grey(c);
        }
    Heap heap;
    std::int64_t order = 0;
    std::vector<int> members;
    int label = 1;
    for (const int s : p.Seeds()) {
        if (p.lab[s] != 0) continue;
        const int gs = p.Grey(s);
        p.lab[s] = -1;
        heap.push({gs, order--, s});
        // c and q track the summed contrast and the size of the queue, the region's current
        // boundary.
        std::int64_t c = contrast[s], q = 1, m = 0, bestM = 0, bestCnt = 0;
        double best = 0;
        bool accepted = false;
        while (maxSize > 0 && !heap.empty()) {
            const int e = std::get<2>(heap.top());
            heap.pop();
            c -= contrast[e];
            --q;
            for (int k = 0; k < 8; ++k) {
                const int n = e + p.step[k];
                // Only cells no brighter than the seed are queued.
                if (p.lab[n] != 0 || p.Grey(n) > gs) continue;
                p.lab[n] = -1;
                heap.push({p.Grey(n), order--, n});
                ++q;
                c += contrast[n];
            }
            members.push_back(e);
            ++m;
            const double M = double(c) / double(q);
            // A new best mean boundary contrast records the member count and queue size at that
            // point. The region is accepted once best reaches minContrast and at least bestCnt
            // members have joined since then without improving it. Example: a best at 50 members
            // with 30 queued accepts at 80.
            if (M > best) {
                best = M, bestM = m, bestCnt = q;
            } else if (best >= minContrast && m - bestM >= bestCnt) {
                accepted = true;
                break;
            }
            if (m >= maxSize) break;
        }
        // Only the first bestM members of an accepted region are labelled; the rest, and every
        // member of a rejected region, return to 0 for later seeds, and a rejected region uses no
        // label.
        for (std::int64_t j = 0; j < m; ++j) p.lab[members[j]] = accepted && j < bestM ? label : 0;
        if (accepted) ++label;
        members.clear();
        // Cells still queued are reset to 0 as well.
        while (!heap.empty()) {
            p.lab[std::get<2>(heap.top())] = 0;
            heap.pop();
        }
    }
    return p.Labels();
}

// Reads our image into the same raster order that Plain::Labels returns.
std::vector<QelLong> Dense(const QelImage<QelLong>& lab, int side) {
    std::vector<QelLong> out;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) out.push_back(lab(x, y, 0, 0, 0));
    return out;
}

// Runs f once and checks it against the reference before timing.
template <class Ours, class Ref>
void Checked(benchmark::State& state, Ours ours, Ref ref) {
    const Threads threads(state);
    static bool checked = false;
    if (!checked) {
        checked = true;
        if (Dense(ours(), Side) != ref()) {
            state.SkipWithError("labels differ from the reference");
            return;
        }
    }
    for (auto _ : state) benchmark::DoNotOptimize(ours().GetRaster().GetData());
}

void Growing10Ours(benchmark::State& state) {
    Checked(
        state, [] { return QelReflectionsGrowing10(Picture(Side), 8, 40, 0); },
        [] { return Growing10Ref(Side, 8, 40); });
}
void Growing10Plain(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Growing10Ref(Side, 8, 40).data());
}

void Reflections2Ours(benchmark::State& state) {
    // Its acceptance lines go to stdout: keep them out of the report.
    std::streambuf* old = std::cout.rdbuf(nullptr);
    Checked(
        state, [] { return QelReflections2(Picture(Side), 10, 400); },
        [] { return Reflections2Ref(Side, 10, 400); });
    std::cout.rdbuf(old);
}
void Reflections2Plain(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Reflections2Ref(Side, 10, 400).data());
}

void Reflections9Ours(benchmark::State& state) {
    const Threads threads(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(QelReflections9(Picture(512), 5, 0, 100).GetRaster().GetData());
}
void MinMaxGradientOurs(benchmark::State& state) {
    const Threads threads(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(QelMinMaxGradient(Picture(512), 100).GetRaster().GetData());
}

// ---------------------------------------------------------------------------------------------
// Seeded reflections at maxSize 2000 on SmoothPicture(1024) (argument 0) and on bright blobs
// (argument 1): QelSeedReflections1 beside a plain loop of the same rule written out here (the
// same seeds, a bucket queue of 256 vectors, the split), and QelSeedReflections3 alone. Their
// watched seed and difference image go to a recording display server bound in-process.

constexpr int SeededSide = 1024;
// Passed as maxSize to both the library call and the reference.
constexpr int SeededMax = 2000;

// Argument 0 selects the smooth picture; any other value selects the domes.
const std::vector<std::uint8_t>& SeededPixels(int which) {
    return which == 0 ? kvbench::SmoothPicture<std::uint8_t>(SeededSide)
                      : kvbench::BrightDomes(SeededSide);
}
const QelImage<QelByte>& SeededPicture(int which) {
    static const QelImage<QelByte> smooth(QelRect{0, 0, 0, 0, SeededSide - 1, SeededSide - 1, 0, 0},
                                          1, SeededPixels(0).data());
    static const QelImage<QelByte> blobs(QelRect{0, 0, 0, 0, SeededSide - 1, SeededSide - 1, 0, 0},
                                         1, SeededPixels(1).data());
    return which == 0 ? smooth : blobs;
}

// Each popped cell becomes a member, and every unvisited neighbour is queued whatever its grey,
// until maxSize members are reached or the queue empties. Drained buckets are cleared and their
// head reset so their storage is reused.
std::vector<QelLong> Seeded1Ref(int which, int maxSize) {
    Plain p(SeededSide, SeededPixels(which), -100);
    std::vector<int> level[256];
    std::size_t head[256] = {};
    int top = 0;
    auto push = [&](int c) {
        const int g = p.Grey(c);
        level[g].push_back(c);
        top = std::max(top, g);
    };
    auto empty = [&] {
        while (top > 0 && head[top] == level[top].size()) --top;
        return head[top] == level[top].size();
    };
    auto pop = [&] {
        const int c = level[top][head[top]++];
        if (head[top] == level[top].size()) level[top].clear(), head[top] = 0;
        return c;
    };
    std::vector<int> members;
    int label = 1;
    for (const int s : p.Seeds()) {
        if (p.lab[s] != 0) continue;
        push(s);
        p.lab[s] = -2;
        members.clear();
        while (int(members.size()) < maxSize && !empty()) {
            const int e = pop();
            p.lab[e] = -2;
            members.push_back(e);
            for (int k = 0; k < 8; ++k) {
                const int n = e + p.step[k];
                if (p.lab[n] != 0) continue;
                p.lab[n] = -1;
                push(n);
            }
        }
        const std::int64_t count = std::int64_t(members.size());
        double sum = 0, sq = 0, sA = 0, qA = 0, best = -1.0;
        for (const int m : members) sum += p.Grey(m), sq += double(p.Grey(m)) * p.Grey(m);
        std::int64_t cut = 0;
        // The prefix of i members is compared with the rest through QelPopulationContrast; the
        // scan stops at the first drop, or at a NaN, which fails c >= best. cut ends at 0 when
        // there is no second class or the first score is already NaN, which labels no pixel but
        // still uses a label.
        for (std::int64_t i = 1; i < count; ++i) {
            const double g = p.Grey(members[i - 1]);
            sA += g, qA += g * g, sum -= g, sq -= g * g;
            const double c = QelPopulationContrast(double(i), sA, qA, double(count - i), sum, sq);
            if (!(c >= best)) break;
            best = c, cut = i;
        }
        for (std::int64_t i = 0; i < count; ++i) p.lab[members[i]] = i < cut ? label : 0;
        while (!empty()) p.lab[pop()] = 0;
        ++label;
    }
    return p.Labels();
}

// The same static server is bound again on every call and its recorded lists are emptied, so
// recordings do not pile up over iterations.
qel_test::RecordingServer& SeededServer() {
    static qel_test::RecordingServer server;
    KvConnectIOWinServer(&server);
    server.opened.clear(), server.others.clear();
    return server;
}

void Seeded1Ours(benchmark::State& state) {
    const Threads threads(state);
    const int which = int(state.range(0));
    // The server is bound before the check as well, so the one-time check also reports to it.
    SeededServer();
    static bool checked[2] = {};
    if (!checked[which]) {
        checked[which] = true;
        if (Dense(QelSeedReflections1(SeededPicture(which), SeededMax), SeededSide) !=
            Seeded1Ref(which, SeededMax)) {
            state.SkipWithError("labels differ from the reference");
            return;
        }
    }
    for (auto _ : state) {
        // Rebinding and clearing happen inside the timed loop, so their cost is part of the
        // reported time.
        SeededServer();
        benchmark::DoNotOptimize(
            QelSeedReflections1(SeededPicture(which), SeededMax).GetRaster().GetData());
    }
}
void Seeded1Plain(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Seeded1Ref(int(state.range(0)), SeededMax).data());
}
void Seeded3Ours(benchmark::State& state) {
    const Threads threads(state);
    const kvbench::Silence silence;
    for (auto _ : state) {
        SeededServer();
        benchmark::DoNotOptimize(QelSeedReflections3(SeededPicture(int(state.range(0))), SeededMax)
                                     .GetRaster()
                                     .GetData());
    }
}

// The first two pairs take Side as their argument; the seeded pair is registered once per picture.
const bool registered = [] {
    kvbench::Beside("ReflectionsGrowing10", Growing10Ours, Growing10Plain, Side);
    kvbench::Beside("Reflections2", Reflections2Ours, Reflections2Plain, Side);
    kvbench::Register("QelReflections9", Reflections9Ours, {512});
    kvbench::Register("QelMinMaxGradient", MinMaxGradientOurs, {512});
    kvbench::Beside("SeedReflections1", Seeded1Ours, Seeded1Plain, 0);
    kvbench::Beside("SeedReflections1", Seeded1Ours, Seeded1Plain, 1);
    kvbench::Register("QelSeedReflections3", Seeded3Ours, {0, 1});
    return true;
}();

}  // namespace
