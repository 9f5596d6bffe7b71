// Graph-growing reflection segmentations 1, 21 and 27 on a 256 x 256 landscape
// (kvbench::Landscape; the merge loops are quadratic in the region count, and 1024 x 1024 runs
// for minutes), at 1 and 8 threads, each beside a plain reference (Ref, one thread):
// the same watershed W from the same operators, then the same greedy merges over vectors of
// region and edge records with a label-to-region table and a full scan of the edges per merge,
// and the same relabelling. The reference is checked once to give the member's labels. A
// recording display server takes member 27's plot, so no window opens.
//
//   KvBench --benchmark_filter='GraphGrowing'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "bench/peer_pair.h"
#include "bench/silence.h"
#include "bench/smooth_pictures.h"
#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/arith/additive.h"
#include "imaging/ops/gaussian/gradient.h"
#include "imaging/ops/morphology/box.h"
#include "imaging/ops/pointwise/byte_norm.h"
#include "imaging/ops/pointwise/maxcon.h"
#include "imaging/ops/reflections/graph_growing.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/ops/stats/local_extrema.h"
#include "imaging/ops/watershed/wsh.h"
#include "imaging/testing/recording_display_server.h"
#include "services/kernel/display_link.h"

namespace {

// The side is also the per-iteration item count in Count: 256 x 256 = 65536 pixels.
constexpr int Side = 256;
// A 3 x 3 box centred on the origin, from -1 to 1 in x and y.
constexpr QelRect Box3{-1, -1, 0, 0, 1, 1, 0, 0};

// Built once on first call and shared; RefGraph reads grey values from it at the watershed's own
// coordinates.
const QelImage<QelByte>& Picture() {
    static const QelImage<QelByte> image(QelRect{0, 0, 0, 0, Side - 1, Side - 1, 0, 0}, 1,
                                         kvbench::Landscape(Side).data());
    return image;
}

// The member's watershed, as its pipeline makes it.
QelImage<QelLong> Watershed(int member) {
    const QelImage<QelByte>& image = Picture();
    QelImage<QelByte> g;
    QelImage<QelBool> seeds;
    // Member 1 floods the morphological gradient from its local minima; every other member floods
    // from the picture's local maxima, and any member other than 21 takes the
    // Sobel-norm-then-Maxcon branch.
    if (member == 1) {
        g = QelMorphGradientRect(image, Box3);
        seeds = QelLocalMin<QelByte>(g, QelCon8);
    } else {
        g = member == 21 ? QelDilate<QelByte>(image, Box3) - image
                         : QelMaxcon<QelReal>(QelNorm<QelLong>(QelSobel<QelLong, QelByte>(image)));
        seeds = QelLocalMax<QelByte>(image, QelCon8);
    }
    // The seeds are labelled 8-connected and become the watershed's starting labels; label 0 is
    // left for pixels outside every region.
    return QelWshRegions<QelByte>(g, QelRegionLabel(seeds, QelCon8), QelCon8);
}

// Grey-value totals of one region; labels lists every watershed label merged into it, and edges
// holds indices into RefGraph::edges; alive turns false once it is merged into another.
struct RefRegion {
    QelLong area;
    std::int64_t sum;
    double sqrSum, mean;
    std::vector<int> labels, edges;
    bool alive = true;
};
// A boundary between regions a and b: count of neighbouring pixel pairs across it, the sum of
// their absolute grey differences, and contrast as their mean.
struct RefEdge {
    int a, b;
    std::int64_t count = 0, sumAbsDiff = 0;
    double contrast = 0, cost = 0;
    bool alive = true;
};

class RefGraph {
public:
    // The one-pixel border of label 0 lets every neighbour lookup run without bounds checks, since
    // 0 is skipped like a watershed line.
    explicit RefGraph(const QelImage<QelLong>& w) {
        const QelRoDRef& rod = w.GetRoD();
        const int x0 = rod.BeginX(), y0 = rod.BeginY(), width = rod.EndX() - x0 + 1,
                  height = rod.EndY() - y0 + 1;
        // Labels padded by one pixel of 0, and the picture's values beside them.
        const int pw = width + 2;
        std::vector<QelLong> l(std::size_t(pw) * (height + 2), 0);
        std::vector<int> v(l.size(), 0);
        QelLong top = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::size_t i = std::size_t(y + 1) * pw + x + 1;
                l[i] = w(x0 + x, y0 + y, 0, 0, 0);
                v[i] = Picture()(x0 + x, y0 + y, 0, 0, 0);
                top = std::max(top, l[i]);
            }
        // Sized by the largest label; labels with no pixels keep -1.
        m_Region.assign(std::size_t(top) + 1, -1);
        std::vector<RefRegion> stats(std::size_t(top) + 1, RefRegion{0, 0, 0, 0, {}, {}});
        // Only labels above 0 are counted, so the padding and the watershed lines add nothing.
        for (std::size_t i = 0; i < l.size(); ++i)
            if (l[i] > 0) {
                RefRegion& r = stats[l[i]];
                ++r.area, r.sum += v[i], r.sqrSum += double(v[i]) * v[i];
            }
        // Regions are numbered in increasing label order, skipping empty labels: with labels 1 and
        // 3 present, m_Region[1] = 0 and m_Region[3] = 1.
        for (QelLong k = 1; k <= top; ++k) {
            RefRegion& r = stats[k];
            if (r.area == 0) continue;
            r.mean = double(r.sum) / r.area;
            r.labels.push_back(int(k));
            m_Region[k] = int(regions.size());
            regions.push_back(r);
        }
        const std::ptrdiff_t around[8] = {-pw - 1, -pw, -pw + 1, -1, 1, pw - 1, pw, pw + 1};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::size_t i = std::size_t(y + 1) * pw + x + 1;
                if (l[i] <= 0) continue;
                // The offsets are symmetric, so each pixel pair across a boundary is seen from
                // both sides; count and sumAbsDiff are both doubled, which leaves contrast
                // unchanged.
                for (const std::ptrdiff_t d : around) {
                    const QelLong o = l[i + d];
                    if (o <= 0 || o == l[i]) continue;
                    const int a = m_Region[l[i]], b = m_Region[o];
                    int e = Find(a, b);
                    if (e < 0) {
                        e = int(edges.size());
                        edges.push_back(RefEdge{a, b});
                        regions[a].edges.push_back(e), regions[b].edges.push_back(e);
                    }
                    ++edges[e].count;
                    edges[e].sumAbsDiff += std::abs(v[i] - v[i + d]);
                }
            }
        // Contrast and cost wait until every pair is counted.
        for (RefEdge& e : edges) {
            e.contrast = double(e.sumAbsDiff) / double(e.count);
            e.cost = Cost(e);
        }
    }

    // A linear scan of region a's edge list; returns the first edge whose other end is x, or -1.
    int Find(int a, int x) const {
        for (const int e : regions[a].edges)
            if (edges[e].a == x || edges[e].b == x) return e;
        return -1;
    }
    int Other(int e, int r) const { return edges[e].a == r ? edges[e].b : edges[e].a; }

    // cross is the mean squared difference between a value of a and a value of b; wA and wB are
    // the same within one region (twice its variance). Example: a = two pixels of 10, b = three of
    // 20 gives cross = (200*3 + 2*1200 - 2*20*60) / 6 = 100, wA = wB = 0, cost 100.
    double Cost(const RefEdge& e) const {
        const RefRegion &a = regions[e.a], &b = regions[e.b];
        const double nA = a.area, nB = b.area, sA = double(a.sum), sB = double(b.sum);
        const double cross = (a.sqrSum * nB + nA * b.sqrSum - 2 * sA * sB) / (nA * nB);
        const double wA = 2 * (nA * a.sqrSum - sA * sA) / (nA * nA);
        const double wB = 2 * (nB * b.sqrSum - sB * sB) / (nB * nB);
        return cross - std::min(wA, wB);
    }

    // Folds region b into a. An edge between a and b disappears; an edge from b to a region x that
    // a already borders is added into a's edge and dropped from x's list; any other edge of b is
    // handed to a by rewriting its b end.
    void Merge(int a, int b) {
        RefRegion &r1 = regions[a], &r2 = regions[b];
        for (const int label : r2.labels) r1.labels.push_back(label);
        r1.area += r2.area, r1.sum += r2.sum, r1.sqrSum += r2.sqrSum;
        r1.mean = double(r1.sum) * (1.0 / r1.area);
        for (const int e : r2.edges) {
            const int x = Other(e, b);
            if (x == a) {
                Drop(r1.edges, e);
                edges[e].alive = false;
            } else if (const int f = Find(a, x); f >= 0) {
                edges[f].count += edges[e].count;
                edges[f].sumAbsDiff += edges[e].sumAbsDiff;
                edges[f].contrast = double(edges[f].sumAbsDiff) / double(edges[f].count);
                Drop(regions[x].edges, e);
                edges[e].alive = false;
            } else {
                r1.edges.push_back(e);
                (edges[e].a == b ? edges[e].a : edges[e].b) = a;
            }
        }
        // Cost depends on both areas, so each edge of the grown region is recosted; edges not
        // touching a keep their cost.
        r2.alive = false;
        r2.edges.clear();
        for (const int e : r1.edges) edges[e].cost = Cost(edges[e]);
    }

    // The largest contrast among the region's live edges, or 0 if it has none.
    double Strongest(int r) const {
        double most = 0;
        for (const int e : regions[r].edges) most = std::max(most, edges[e].contrast);
        return most;
    }

    // Surviving regions are numbered from 1 in index order, every label of a region maps to its
    // number, and label 0 stays 0.
    QelImage<QelLong> Relabel(const QelImage<QelLong>& w) const {
        std::vector<QelLong> table(m_Region.size(), 0);
        QelLong k = 0;
        for (const RefRegion& r : regions)
            if (r.alive) {
                ++k;
                for (const int label : r.labels) table[label] = k;
            }
        QelImage<QelLong> out = QelCopy(w);
        const QelRoDRef& rod = out.GetRoD();
        for (int y = rod.BeginY(); y <= rod.EndY(); ++y)
            for (int x = rod.BeginX(); x <= rod.EndX(); ++x) {
                QelLong& p = out(x, y, 0, 0, 0);
                p = p > 0 ? table[p] : 0;
            }
        return out;
    }

    std::vector<RefRegion> regions;
    std::vector<RefEdge> edges;

private:
    // Expects e to be in the list.
    static void Drop(std::vector<int>& list, int e) {
        list.erase(std::find(list.begin(), list.end(), e));
    }
    // Left as built: merges never update it, and Relabel works from each region's labels instead.
    std::vector<int> m_Region;  // label -> region
};

// Greedy merging: each pass scans every live edge, picks the best by the member's rule, and stops
// at that member's threshold; comparisons are strict, so on ties the lowest edge index wins.
QelImage<QelLong> RefMember(int member, const QelImage<QelLong>& w) {
    RefGraph g(w);
    // Counts live regions; only member 27 reads it.
    std::size_t alive = g.regions.size();
    for (;;) {
        if (member == 27 && alive < 2) break;
        // Member 21 maximises its ratio, so it starts at 0; the others minimise.
        double best = member == 21 ? 0 : 1e99;
        int chosen = -1;
        for (std::size_t i = 0; i < g.edges.size(); ++i) {
            const RefEdge& e = g.edges[i];
            if (!e.alive) continue;
            if (member == 1) {
                const double s = std::fabs(g.regions[e.a].mean - g.regions[e.b].mean);
                if (s < best) best = s, chosen = int(i);
            } else if (member == 27) {
                if (e.cost < best) best = e.cost, chosen = int(i);
            } else {
                // Example: strongest contrasts 30 and 20 around an edge of contrast 10 give r = 2,
                // above 1.5, so that edge may be merged.
                const double r = std::min(g.Strongest(e.a), g.Strongest(e.b)) / e.contrast;
                if (r > best) best = r, chosen = int(i);
            }
        }
        // No live edge is left.
        if (chosen < 0) break;
        // Member 1 stops once the closest means differ by 37 or more, member 27 once the cheapest
        // cost reaches 250, member 21 once the best ratio is at most 1.5.
        if (member == 1 ? best >= 37 : member == 27 ? best >= 250 : best <= 1.5) break;
        g.Merge(g.edges[chosen].a, g.edges[chosen].b);
        --alive;
    }
    return g.Relabel(w);
}

// The library's member, run under kvbench::Silence.
QelImage<QelLong> Member(int member) {
    kvbench::Silence quiet;
    switch (member) {
        case 1:
            return QelReflectionsGraphGrowing1(Picture());
        case 21:
            return QelReflectionsGraphGrowing21(Picture());
        default:
            return QelReflectionsGraphGrowing27(Picture());
    }
}

// One server for the whole run, reconnected and emptied on each call so recordings from earlier
// iterations do not pile up.
qel_test::RecordingServer& Server() {
    static qel_test::RecordingServer server;
    KvConnectIOWinServer(&server);
    server.opened.clear(), server.others.clear();
    return server;
}

// Runs at most once per member per process; the 28 flags cover members 1, 21 and 27. Any pixel of
// ours that differs from the reference aborts the program.
void Check(int member) {
    static bool checked[28] = {};
    if (checked[member]) return;
    checked[member] = true;
    Server();
    const QelImage<QelLong> ours = Member(member), ref = RefMember(member, Watershed(member));
    const QelRoDRef& rod = ours.GetRoD();
    for (int y = rod.BeginY(); y <= rod.EndY(); ++y)
        for (int x = rod.BeginX(); x <= rod.EndX(); ++x)
            if (ours(x, y, 0, 0, 0) != ref(x, y, 0, 0, 0)) {
                std::cerr << "graph growing " << member << ": labels differ at " << x << ", " << y
                          << "\n";
                std::abort();
            }
}

void Count(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * std::int64_t(Side) * Side);
}

// The check runs before the thread count is set and outside timing; the server is reset every
// iteration.
template <int N>
void BM_QelMember(benchmark::State& state) {
    Check(N);
    kvbench::Threads threads(state);
    for (auto _ : state) {
        Server();
        benchmark::DoNotOptimize(Member(N));
    }
    Count(state);
}
// No Threads here: the reference runs on one thread, and its timing includes building the
// watershed.
template <int N>
void BM_RefMember(benchmark::State& state) {
    Check(N);
    for (auto _ : state) benchmark::DoNotOptimize(RefMember(N, Watershed(N)));
    Count(state);
}

// Each library member is registered beside its reference with the single argument 0.
const bool registered = [] {
    kvbench::Beside("GraphGrowing1", BM_QelMember<1>, BM_RefMember<1>, 0);
    kvbench::Beside("GraphGrowing21", BM_QelMember<21>, BM_RefMember<21>, 0);
    kvbench::Beside("GraphGrowing27", BM_QelMember<27>, BM_RefMember<27>, 0);
    return true;
}();

}  // namespace
