/*
 * Implements the merge loops of the graph-growing members over QelMRegionGraph and
 * QelCRegionGraph. Every loop repeats one cycle. It scans the current edges or regions for the
 * best candidate under its own score. It stops when none exists or the score fails its limit;
 * otherwise it merges that edge's two regions and scans again, because a merge changes what the
 * next round reads. MergeBestEdges is driven by a BestEdgeRule picked by member number; the other
 * loops fix their scores and thresholds in code, and several write each round's score to standard
 * output.
 */
#include "imaging/ops/reflections/graph_growing_loops.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <map>
#include <vector>

#include "services/kernel/exception.h"

namespace detail {
namespace {

using Region = QelMRegion;
using Edge = QelMRegionEdge;

double Contrast(const Edge* e) {
    return e->m_MeanAbsDiff;
}
// Gives the end of e that is not r; when r is neither end, it gives m_pR1.
const Region* Other(const Edge* e, const Region* r) {
    return e->m_pR1 == r ? e->m_pR2 : e->m_pR1;
}
bool Touches(const Edge* e, const Region* r) {
    return e->m_pR1 == r || e->m_pR2 == r;
}
void MergeEdge(QelMRegionGraph& graph, Edge* e) {
    graph.Merge(e->m_pR1, e->m_pR2);
}
// Scores go out separated by spaces with no line end; GrowGrey's EndLine adds one after the loop.
void WriteScore(double score) {
    std::cout << score << " ";
}

bool Admitted(EdgeFilter filter, const Edge& e) {
    const Region &a = *e.m_pR1, &b = *e.m_pR2;
    switch (filter) {
        case EdgeFilter::None:
            return true;
        case EdgeFilter::ContrastBelow20:
            return e.m_MeanAbsDiff < 20;
        case EdgeFilter::DeviationsWithin10:
            return std::fabs(a.m_StdDev - b.m_StdDev) <= 10;
        case EdgeFilter::PeaksWithin20:
            // Cast to signed 64 bits so the difference of the peaks keeps its sign before abs.
            return std::abs(std::int64_t(a.m_Max) - b.m_Max) < 20;
        case EdgeFilter::CrossBelow100AndContrastBelow10:
            return CrossDifference(e) < 100 && e.m_MeanAbsDiff < 10;
        case EdgeFilter::ContrastAtMost12:
            return e.m_MeanAbsDiff <= 12;
    }
    return false;
}

// An unknown stop kind stops the loop.
bool Stops(const BestEdgeRule& rule, double score) {
    switch (rule.stop) {
        case StopTest::AtLeast:
            return score >= rule.limit;
        case StopTest::Above:
            return score > rule.limit;
        case StopTest::Never:
            return false;
    }
    return true;
}

// A region's root spread about u: sqrt of its squared deviations from u, over (not under the
// root) its count.
double RootSpread(const Region& r, double u) {
    // Uses Σx² − 2uΣx + u²n = Σ(x − u)². For values {1, 3} and u = 2 this gives 10 − 16 + 8 = 2,
    // and sqrt 2 / 2 ≈ 0.71.
    return std::sqrt(r.m_SqrSum - 2 * u * double(r.m_Sum) + u * u * r.m_Area) / r.m_Area;
}

template <class Graph>
bool FewerThanTwoRegions(const Graph& graph) {
    // Decides without counting the list, taking at most two steps along it.
    auto it = graph.m_Regions.begin();
    return it == graph.m_Regions.end() || ++it == graph.m_Regions.end();
}

}  // namespace

double CrossDifference(const Edge& e) {
    const Region &a = *e.m_pR1, &b = *e.m_pR2;
    const double na = a.m_Area, nb = b.m_Area;
    // Computes, from sums only, the mean of (x − y)² over every pair of a pixel x of a and a pixel
    // y of b. For a = {10} and b = {14}: (196 + 100 − 280) / 1 = 16 = 4².
    return (na * b.m_SqrSum + nb * a.m_SqrSum - 2 * double(a.m_Sum) * double(b.m_Sum)) / (na * nb);
}

double EdgeScoreOf(EdgeScore score, const Edge& e) {
    const Region &a = *e.m_pR1, &b = *e.m_pR2;
    switch (score) {
        case EdgeScore::MeanStep:
            return std::fabs(a.m_Mean - b.m_Mean);
        case EdgeScore::Contrast:
            return e.m_MeanAbsDiff;
        case EdgeScore::PeakStep:
            return double(std::abs(std::int64_t(a.m_Max) - b.m_Max));
        case EdgeScore::DeviationStep:
            // Negative when the two deviations together exceed the step between the means.
            return std::fabs(a.m_Mean - b.m_Mean) - (a.m_StdDev + b.m_StdDev);
        case EdgeScore::JointSpread: {
            // Sums and counts added as integers, divided in double.
            const double u = double(a.m_Sum + b.m_Sum) / double(std::int64_t(a.m_Area) + b.m_Area);
            // u is the mean of both regions together, and each term is one region's spread about
            // it.
            return RootSpread(a, u) + RootSpread(b, u);
        }
        case EdgeScore::HalfStep:
            // Half the absolute step between the means: for means 30 and 20, 30 − 25 = 5.
            return std::max(a.m_Mean, b.m_Mean) - 0.5 * (a.m_Mean + b.m_Mean);
        case EdgeScore::CrossDifference:
            return CrossDifference(e);
        case EdgeScore::Cost:
            return e.m_Cost;
    }
    return 0.0;
}

namespace {

// Fields in order: score, filter, stop test, limit, then whether two regions are needed and which
// scores are written. Rule1 merges the least mean step until that least is 37 or more.
constexpr BestEdgeRule Rule1{EdgeScore::MeanStep, EdgeFilter::None, StopTest::AtLeast, 37};
constexpr BestEdgeRule Rule2{EdgeScore::Contrast, EdgeFilter::None, StopTest::AtLeast, 10};
constexpr BestEdgeRule Rule3{EdgeScore::MeanStep, EdgeFilter::ContrastBelow20, StopTest::AtLeast,
                             40};
constexpr BestEdgeRule Rule4{EdgeScore::MeanStep, EdgeFilter::None, StopTest::AtLeast, 20};
constexpr BestEdgeRule Rule5{EdgeScore::PeakStep, EdgeFilter::None, StopTest::AtLeast, 10};
constexpr BestEdgeRule Rule6{EdgeScore::DeviationStep, EdgeFilter::None, StopTest::Above, 0};
constexpr BestEdgeRule Rule7{EdgeScore::MeanStep, EdgeFilter::DeviationsWithin10, StopTest::Above,
                             40};
constexpr BestEdgeRule Rule8{EdgeScore::JointSpread, EdgeFilter::None, StopTest::AtLeast, 10, false,
                             ScoreOutput::Merged};
constexpr BestEdgeRule Rule11{EdgeScore::HalfStep, EdgeFilter::None, StopTest::AtLeast, 5};
constexpr BestEdgeRule Rule14{EdgeScore::MeanStep, EdgeFilter::PeaksWithin20, StopTest::AtLeast,
                              15};
// Rule18 and Rule23 never stop on a score; they end only when no edge passes their filter.
constexpr BestEdgeRule Rule18{EdgeScore::CrossDifference,
                              EdgeFilter::CrossBelow100AndContrastBelow10,
                              StopTest::Never,
                              0,
                              false,
                              ScoreOutput::Negative};
constexpr BestEdgeRule Rule23{EdgeScore::Contrast, EdgeFilter::ContrastAtMost12, StopTest::Never};
// Rule24 stops above 250 and Rule25 at 250 or more; both also stop once fewer than two regions
// remain.
constexpr BestEdgeRule Rule24{EdgeScore::Cost,  EdgeFilter::None, StopTest::Above, 250, true,
                              ScoreOutput::Kept};
constexpr BestEdgeRule Rule25{EdgeScore::Cost, EdgeFilter::None, StopTest::AtLeast, 250, true};

}  // namespace

const BestEdgeRule& BestEdgeMember(int n) {
    switch (n) {
        case 1:
            return Rule1;
        case 2:
            return Rule2;
        case 3:
            return Rule3;
        case 4:
            return Rule4;
        case 5:
            return Rule5;
        case 6:
            return Rule6;
        case 7:
            return Rule7;
        case 8:
            return Rule8;
        case 11:
            return Rule11;
        case 14:
            return Rule14;
        case 18:
            return Rule18;
        case 23:
            return Rule23;
        case 24:
            return Rule24;
        case 25:
            return Rule25;
        case 27:
            // Members 25 and 27 share one rule.
            return Rule25;
    }
    // Every other number throws, including those of the members that have their own loops.
    throw KvException("No best-edge member %d", n);
}

void MergeBestEdges(QelMRegionGraph& graph, const BestEdgeRule& rule,
                    KvSimpleList<double>* scores) {
    // Each round scans every edge again. Ties keep the first edge met, and an edge scoring NaN, or
    // 1e99 and up, is never chosen.
    for (;;) {
        if (rule.needsTwoRegions && FewerThanTwoRegions(graph)) return;
        double best = 1e99;
        Edge* kept = nullptr;
        for (Edge& e : graph.m_Edges) {
            if (!Admitted(rule.filter, e)) continue;
            const double s = EdgeScoreOf(rule.score, e);
            if (s < best) best = s, kept = &e;
        }
        if (!kept) return;
        // Kept writes every round's least score, including the one that stops the loop. Negative
        // writes it only when it is below 0. Merged writes only scores that lead to a merge.
        if (rule.output == ScoreOutput::Kept || (rule.output == ScoreOutput::Negative && best < 0))
            WriteScore(best);
        // Rule1 example: a least mean step of 12 merges, while a later round whose least is 37
        // returns before merging.
        if (Stops(rule, best)) return;
        if (rule.output == ScoreOutput::Merged) WriteScore(best);
        // The list receives only merged scores, in merge order.
        if (scores) scores->Append(best);
        MergeEdge(graph, kept);
    }
}

void MergeBestColourEdges(QelCRegionGraph& graph, ColourScore score, double limit,
                          KvSimpleList<double>* scores) {
    // There is no filter and no two-region check; the loop ends when no edge remains or the least
    // score reaches the limit.
    for (;;) {
        double best = 1e99;
        QelCRegionEdge* kept = nullptr;
        for (QelCRegionEdge& e : graph.m_Edges) {
            double s = e.m_Cost;
            if (score == ColourScore::Step) {
                double sum = 0.0;
                for (int c = 0; c < 3; ++c) {
                    const double d = e.m_pR1->m_Mean[c] - e.m_pR2->m_Mean[c];
                    sum += d * d;
                }
                // The Step score is the Euclidean distance between the mean colours. Means (100,
                // 50, 20) and (130, 90, 20) give sqrt(900 + 1600) = 50, which meets a limit of 50
                // and stops.
                s = std::sqrt(sum);
            }
            if (s < best) best = s, kept = &e;
        }
        if (!kept || best >= limit) return;
        if (scores) scores->Append(best);
        graph.Merge(kept->m_pR1, kept->m_pR2);
    }
}

namespace {

// Spread loops: each region proposes its weakest edge and its spread; the largest spread above
// the threshold merges.
template <class Spread>
void MergeBySpread(QelMRegionGraph& graph, double threshold, Spread spread) {
    for (;;) {
        // best starts at 0, so only positive spreads compete, and the loop ends once the largest
        // is no more than the threshold.
        double best = 0;
        Edge* chosen = nullptr;
        for (Region& r : graph.m_Regions) {
            Edge* weakest = nullptr;
            const double s = spread(r, r.m_Edges.GetFront(), weakest);
            if (s > best) best = s, chosen = weakest;
        }
        if (!chosen || best <= threshold) return;
        MergeEdge(graph, chosen);
    }
}

// The regions relinked in the order that inserting each one before the first region it goes
// before leaves (see InsertionOrder).
template <class Key>
void SortByInsertion(QelMRegionGraph& graph, Key key, bool (*before)(double, double)) {
    std::vector<double> keys;
    for (const Region& r : graph.m_Regions) keys.push_back(key(r));
    graph.m_Regions.Reorder(InsertionOrder(keys, before));
}

// One pass over the regions in the order given: true when the pass merged (and must restart).
// `brightest` picks the key of a region; `merges` decides for R, its brightest neighbour N.
template <class Key, class Merges>
bool BrightestPass(QelMRegionGraph& graph, Key key, Merges merges) {
    for (Region& r : graph.m_Regions) {
        // value starts at −1, so with non-negative keys the first neighbour is taken until a
        // brighter one appears, and ties keep the earlier edge.
        Edge* choice = r.m_Edges.GetFront();
        double value = -1;
        for (Edge* e : r.m_Edges) {
            const double k = key(*Other(e, &r));
            if (k > value) value = k, choice = e;
        }
        if (merges(r, *Other(choice, &r))) {
            MergeEdge(graph, choice);
            // Returns at once after a merge, because the region list being iterated has changed;
            // the caller sorts again and starts over.
            return true;
        }
    }
    return false;
}

// The least and the largest value over a region's edges: the least from 1e99 with its edge
// (none without edges), the largest from -1.
struct EdgeRange {
    template <class Value>
    EdgeRange(Region& r, Value value) {
        for (Edge* e : r.m_Edges) {
            const double v = value(*e);
            if (v < least) least = v, weakest = e;
            most = std::max(v, most);
        }
    }
    // A region without edges keeps least 1e99, most −1 and no weakest edge.
    double least = 1e99, most = -1;
    Edge* weakest = nullptr;
};

template <class Value>
void MergeByRatio(QelMRegionGraph& graph, double threshold, Value value) {
    for (;;) {
        double best = 0;
        Edge* chosen = nullptr;
        for (Region& r : graph.m_Regions) {
            const EdgeRange range(r, value);
            // 0/0 (a region whose edges are all 0) is no number and never qualifies.
            const double ratio = range.most / range.least;
            // A zero least with a positive largest gives infinity, which beats every finite ratio.
            if (range.weakest && ratio > best) best = ratio, chosen = range.weakest;
        }
        // Written every round, including the round that stops the loop.
        WriteScore(best);
        if (!chosen || best <= threshold) return;
        MergeEdge(graph, chosen);
    }
}

double StrongestContrast(const Region& r) {
    double most = 0;
    // Gives 0 for a region without edges.
    for (const Edge* e : r.m_Edges) most = std::max(most, Contrast(e));
    return most;
}

// The ratio loop over edges shared by members 21 and 22: each edge's strength around it over its
// own contrast.
template <class Around>
void MergeWeakestAgainst(QelMRegionGraph& graph, double threshold, Around around) {
    for (;;) {
        double best = 0;
        Edge* chosen = nullptr;
        for (Edge& e : graph.m_Edges) {
            // around is the strength surrounding the edge; the ratio exceeds 1 when the edge's own
            // contrast is lower than that.
            const double r = around(e) / Contrast(&e);
            if (r > best) best = r, chosen = &e;
        }
        WriteScore(best);
        if (!chosen || best <= threshold) return;
        MergeEdge(graph, chosen);
    }
}

}  // namespace

// Gives the order a stable insertion sort leaves when each key in turn goes before the first
// listed key that it goes before, or at the end if there is none. With NaN keys, the list's
// InsertionSort does exactly that. Otherwise, because both callers' predicates hold for every key
// below some bound, the first such key is always a running minimum, and a map of those minima
// finds each place in logarithmic time. For r > c and keys [5, 7, 6], the result is [1, 2, 0].
std::vector<std::size_t> InsertionOrder(const std::vector<double>& keys,
                                        bool (*before)(double r, double c)) {
    const std::size_t n = keys.size();
    if (std::any_of(keys.begin(), keys.end(), [](double k) { return std::isnan(k); })) {
        KvSimpleList<std::size_t> list;
        for (std::size_t i = 0; i < n; ++i) list.Append(i);
        list.InsertionSort([&](std::size_t r, std::size_t c) { return before(keys[r], keys[c]); });
        return {list.begin(), list.end()};
    }
    // The new list, doubly linked through the positions, n standing for both of its ends.
    std::vector<std::size_t> next(n + 1, n), previous(n + 1, n);
    // Its running minima in list order, so by falling keys. The probe finds the first one that
    // the key goes before: those it does not go before (the larger keys) all come first.
    struct Probe {
        double key;
        bool (*before)(double, double);
    };
    struct Falling {
        using is_transparent = void;
        bool operator()(double a, double b) const { return a > b; }
        bool operator()(double minimum, const Probe& p) const { return !p.before(p.key, minimum); }
        bool operator()(const Probe& p, double minimum) const { return p.before(p.key, minimum); }
    };
    std::map<double, std::size_t, Falling> minima;
    for (std::size_t i = 0; i < n; ++i) {
        const double k = keys[i];
        // lower_bound uses Falling's mixed overloads to find the first minimum, in falling order,
        // that k goes before.
        const auto at = minima.lower_bound(Probe{k, before});
        // When c == n, i is appended at the end, since n stands for both ends of the ring.
        const std::size_t c = at == minima.end() ? n : at->second;
        previous[i] = previous[c], next[i] = c;
        next[previous[c]] = i, previous[c] = i;
        // A new running minimum when below every key ahead of it; those after it stay minima,
        // since it goes before the first of them.
        if (at == minima.begin() || k < std::prev(at)->first) minima.emplace_hint(at, k, i);
    }
    std::vector<std::size_t> order;
    order.reserve(n);
    // The walk starts at next[n], the list's head.
    for (std::size_t i = next[n]; i != n; i = next[i]) order.push_back(i);
    return order;
}

void MergeContrastSpread(QelMRegionGraph& graph) {
    // A region's spread is its strongest contrast minus its weakest. The loop merges that region's
    // weakest edge while the largest spread exceeds 40.
    MergeBySpread(graph, 40, [](Region& r, Edge* first, Edge*& weakest) {
        Edge *least = first, *most = first;
        for (Edge* e : r.m_Edges) {
            if (Contrast(e) < Contrast(least))
                least = e;
            else if (Contrast(e) > Contrast(most))
                most = e;
        }
        weakest = least;
        return Contrast(most) - Contrast(least);
    });
}

void MergeMeanStepSpread(QelMRegionGraph& graph) {
    // The spread is taken over the absolute mean steps of a region's edges, with least starting at
    // 255; the threshold is 75.
    MergeBySpread(graph, 75, [](Region& r, Edge* first, Edge*& weakest) {
        double least = 255, most = 0;
        weakest = first;
        for (Edge* e : r.m_Edges) {
            const double d = std::fabs(e->m_pR1->m_Mean - e->m_pR2->m_Mean);
            if (d < least) least = d, weakest = e;
            most = std::max(d, most);
        }
        return most - least;
    });
}

void MergeBrightestByMean(QelMRegionGraph& graph) {
    do {
        // A region goes ahead of one whose mean is at least 1 below its own.
        SortByInsertion(
            graph, [](const Region& r) { return r.m_Mean; },
            [](double r, double c) { return std::trunc(r - c) > 0; });
    } while (BrightestPass(
        graph, [](const Region& x) { return x.m_Mean; },
        [](const Region& r, const Region& n) {
            // R joins its brightest neighbour when R is at least as bright and less than 20 above
            // it.
            return r.m_Mean - n.m_Mean < 20 && r.m_Mean >= n.m_Mean;
        }));
}

void MergeBrightestByPeak(QelMRegionGraph& graph) {
    do {
        SortByInsertion(
            graph, [](const Region& r) { return double(r.m_Max); },
            [](double r, double c) { return r > c; });
    } while (BrightestPass(
        graph, [](const Region& x) { return double(x.m_Max); },
        [](const Region& r, const Region& n) {
            const std::int64_t diff = std::int64_t(r.m_Max) - n.m_Max;
            if (diff < 0) return false;
            // A negative peak step never merges, one under 20 always does, and one of 50 and up
            // never does. For R at 200 and N at 170 (a step of 30), a neighbour of N at 100 gives
            // 170 − 100 = 70 > 50, so the two merge.
            if (diff < 20) return true;
            if (diff >= 50) return false;
            // Within 50 when N itself stands more than 50 above one of its neighbours (R among
            // them).
            QelLong lowest = 256;
            for (const Edge* e : n.m_Edges) lowest = std::min(lowest, Other(e, &n)->m_Max);
            return std::int64_t(n.m_Max) - lowest > 50;
        }));
}

void MergeUnevenRegions(QelMRegionGraph& graph) {
    for (;;) {
        double best = 1e99;
        Edge* chosen = nullptr;
        for (Region& r : graph.m_Regions) {
            const EdgeRange range(r, [](const Edge& e) { return CrossDifference(e); });
            if (!range.weakest) continue;
            // A region qualifies when its largest cross difference is more than twice its least;
            // the smallest such least across all regions is merged.
            if (range.least < best && range.most / range.least > 2)
                best = range.least, chosen = range.weakest;
        }
        WriteScore(best);
        // With no qualifying region, 1e99 is written before returning.
        if (!chosen || best >= 700) return;
        MergeEdge(graph, chosen);
    }
}

void MergeCrossDifferenceRatio(QelMRegionGraph& graph) {
    // Merges a region's weakest edge while its largest-to-least cross-difference ratio exceeds 5.
    MergeByRatio(graph, 5, [](const Edge& e) { return CrossDifference(e); });
}

void MergeContrastRatio(QelMRegionGraph& graph) {
    // The same loop over mean absolute differences, with threshold 4.
    MergeByRatio(graph, 4, [](const Edge& e) { return e.m_MeanAbsDiff; });
}

void MergeWeakBoundaries(QelMRegionGraph& graph) {
    MergeWeakestAgainst(graph, 1.5, [](const Edge& e) {
        // The surrounding strength is the weaker of the two regions' strongest contrasts. An edge
        // of contrast 10 between regions whose strongest are 30 and 18 scores 18 / 10 = 1.8 > 1.5
        // and merges.
        return std::min(StrongestContrast(*e.m_pR1), StrongestContrast(*e.m_pR2));
    });
}

void MergeThroughThirdRegions(QelMRegionGraph& graph) {
    for (;;) {
        Edge* flat = nullptr;
        // First merges every edge of contrast 0 or less, one per scan, starting the scan again
        // after each merge.
        for (Edge& e : graph.m_Edges)
            if (e.m_MeanAbsDiff <= 0) {
                flat = &e;
                break;
            }
        if (!flat) break;
        MergeEdge(graph, flat);
    }
    // Then merges while the strongest path through a third region exceeds twice the edge's own
    // contrast.
    MergeWeakestAgainst(graph, 2, [](const Edge& e) {
        const Region *a = e.m_pR1, *b = e.m_pR2;
        double v = 0;
        // For each third region x next to a that also touches b, the path a–x–b counts with its
        // weaker contrast. v is the strongest such path, or 0 when there is none.
        for (const Edge* f : a->m_Edges) {
            const Region* x = Other(f, a);
            if (x == a || x == b) continue;
            for (const Edge* g : x->m_Edges)
                if (Touches(g, b)) {
                    v = std::max(v, std::min(Contrast(g), Contrast(f)));
                    break;
                }
        }
        return v;
    });
}

}  // namespace detail
