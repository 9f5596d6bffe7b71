// The merge loops of the graph-growing segmentations (graph_growing.h), on a graph the caller
// built: the pipeline runs them on its watershed graph, tests on hand-made ones.
//
// Every loop scans lists in order and replaces a candidate only by a strictly better one, so of
// equal candidates the first met wins; every merge is `Merge` (edge's `m_pR1`, edge's `m_pR2`).
// Edge notation: A = `m_pR1`, B = `m_pR2`, contrast = `m_MeanAbsDiff`.
#pragma once

#include <cstddef>
#include <vector>

#include "imaging/ops/reflections/region_graph.h"
#include "services/kernel/simple_list.h"

namespace detail {

// Best edge: each pass merges the admitted edge of least score over the whole edge list.
enum class EdgeScore {
    MeanStep,         // |m_A - m_B|
    Contrast,         // the edge's contrast
    PeakStep,         // |max_A - max_B|, in integers
    DeviationStep,    // |m_A - m_B| - (s_A + s_B)
    JointSpread,      // each region's root spread about the joint mean, over its count
    HalfStep,         // max(m_A, m_B) - (m_A + m_B) / 2
    CrossDifference,  // mean squared difference between a pixel of A and one of B
    Cost,             // the edge's merge cost
};
enum class EdgeFilter {
    None,
    ContrastBelow20,
    DeviationsWithin10,  // |s_A - s_B| <= 10
    PeaksWithin20,       // |max_A - max_B| < 20, in integers
    CrossBelow100AndContrastBelow10,
    ContrastAtMost12,
};
enum class StopTest { AtLeast, Above, Never };
// What the loop writes to the standard output stream, each score followed by " ".
enum class ScoreOutput {
    None,
    Merged,    // the score of each merge, just before it
    Kept,      // every kept score, before the stop test (so the stopping one too)
    Negative,  // a kept score below 0
};

struct BestEdgeRule {
    EdgeScore score;
    EdgeFilter filter = EdgeFilter::None;
    StopTest stop = StopTest::AtLeast;
    double limit = 0.0;
    bool needsTwoRegions = false;  // stop at once on fewer than two regions
    ScoreOutput output = ScoreOutput::None;
};

// The rule of the best-edge member whose export ends in n (1 to 8, 11, 14, 18, 23, 24, 25, 27).
const BestEdgeRule& BestEdgeMember(int n);

double EdgeScoreOf(EdgeScore score, const QelMRegionEdge& edge);
// (n_A q_B + n_B q_A - 2 S_A S_B) / (n_A n_B), all in double.
double CrossDifference(const QelMRegionEdge& edge);

// Merges until no edge is admitted or the kept score meets the stop test; appends each merge's
// score to `scores` when given.
void MergeBestEdges(QelMRegionGraph& graph, const BestEdgeRule& rule,
                    KvSimpleList<double>* scores = nullptr);

// Colour best edge: the distance between the channel means, or the merge cost; stops at a kept
// score >= limit.
enum class ColourScore { Step, Cost };
void MergeBestColourEdges(QelCRegionGraph& graph, ColourScore score, double limit,
                          KvSimpleList<double>* scores = nullptr);

// Region and neighbourhood rules. The first four read each region's first edge with
// `GetFront`, so a region without edges throws "GetFront: List empty".
//
// The weakest edge of the region whose edges differ most, while that spread is above the
// threshold: by contrast (spread > 40) or by mean step (spread > 75).
void MergeContrastSpread(QelMRegionGraph& graph);
void MergeMeanStepSpread(QelMRegionGraph& graph);
// Passes over the regions sorted by brightness (mean, or peak), each region absorbing its
// brightest neighbour when close enough; a pass without a merge ends the loop.
//
// The sort is `KvSimpleList::InsertionSort`'s order, which walks the new list for every region
// and so costs the square of the regions on every pass. `InsertionOrder` finds the same order in
// n log n: with a `before(r, c)` that holds exactly for the keys of c below a bound set by r, the
// first c that r goes before is always a running minimum of the keys met from the front, and
// those minima fall strictly, so they can be searched. It gives the positions of the keys in
// their new order; keys that are no numbers (no bound) take the plain insertion walk.
std::vector<std::size_t> InsertionOrder(const std::vector<double>& keys,
                                        bool (*before)(double r, double c));
void MergeBrightestByMean(QelMRegionGraph& graph);
void MergeBrightestByPeak(QelMRegionGraph& graph);
// The least cross difference of a region whose cross differences span a ratio above 2, while
// below 700; writes the best value each pass.
void MergeUnevenRegions(QelMRegionGraph& graph);
// The weakest edge of the region with the largest max / min ratio of its edges' cross
// differences (above 5) or contrasts (above 4); writes the best ratio each pass.
void MergeCrossDifferenceRatio(QelMRegionGraph& graph);
void MergeContrastRatio(QelMRegionGraph& graph);
// The edge weakest against the strongest edges of its two regions (ratio above 1.5).
void MergeWeakBoundaries(QelMRegionGraph& graph);
// Every zero-contrast edge first, then the edge weakest against a path through a third region
// (ratio above 2).
void MergeThroughThirdRegions(QelMRegionGraph& graph);

}  // namespace detail
