// Region adjacency graphs over a watershed label image, on which the graph-growing reflection
// segmentations merge neighbouring regions greedily: `QelMRegionGraph` for one-channel byte
// images, `QelCRegionGraph` for three-channel double (colour) images.
//
// A region gathers the statistics that judge a merge and the labels it is made of; an edge joins
// two adjacent regions and keeps the step across their common boundary and its merge cost.
// Regions and edges live in the graph's lists and are addressed by their element addresses,
// which stay fixed until a merge deletes them. Callers `Create` once, then alternate reading the
// lists (in list order: their order breaks ties) with `Merge`, and finally read `m_Regions`.
//
// Invariants after `Create` and after every `Merge`:
//  - every positive label of the label image is in the `m_Labels` of exactly one region, and
//    the label index sends it to that region;
//  - an edge is in the graph's `m_Edges` and in the `m_Edges` of both its regions; no edge joins
//    a region to itself; two regions share at most one edge;
//  - a region's statistics are those of the union of its labels' pixels; an edge's count and sum
//    are those of every ordered pair of 8-neighbours across the boundary of its two regions, each
//    pair seen from both sides (so counts are even).
//
// Sums and counts are 64-bit integers and the square sums are exact per-label sums, so large
// bright regions neither wrap nor lose their square sums. Everything runs on the calling thread.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/image.h"
#include "services/kernel/simple_list.h"

struct QelMRegionEdge;
struct QelCRegionEdge;

struct QelMRegion {
    QelLong m_Area;
    std::int64_t m_Sum;
    double m_SqrSum;
    double m_Mean;
    double m_StdDev;  // population standard deviation
    QelLong m_Max;
    QelLong m_Min;
    // Its own label first, then those of absorbed regions in merge order.
    KvSimpleList<int> m_Labels;
    // Not owned: the edges belong to the graph's list.
    KvSimpleList<QelMRegionEdge*> m_Edges;

    // One line per edge on the standard output stream: the cost, " Area: ", the other region's
    // area, " <MREGION(" its labels joined by "," ")>", then " d=", " r1=", " r2=" and the
    // cross and within terms of the cost with this region first.
    void PrintNeighbours() const;
};

struct QelMRegionEdge {
    QelMRegion* m_pR1;
    QelMRegion* m_pR2;
    std::int64_t m_Count;       // ordered neighbour pairs across the boundary
    std::int64_t m_SumAbsDiff;  // sum of their absolute grey differences
    double m_MeanAbsDiff;
    double m_Cost;
};

struct QelCRegion {
    QelLong m_Area;
    double m_Sum[3];
    double m_SqrSum[3];
    double m_Mean[3];
    KvSimpleList<int> m_Labels;
    KvSimpleList<QelCRegionEdge*> m_Edges;
};

struct QelCRegionEdge {
    QelCRegion* m_pR1;
    QelCRegion* m_pR2;
    std::int64_t m_Count;
    double m_SumDist;  // sum of the Euclidean colour distances of the pairs
    double m_MeanDist;
    double m_Cost;
};

namespace detail {
// Label -> region, for the labels lo..hi of the label image the graph was built on; kept in step
// with the merges, so finding a region costs one look-up instead of a walk over every region's
// labels.
template <class Region>
class RegionIndex {
public:
    void Reset(QelLong lo, QelLong hi);
    void Set(int label, Region* region) { m_Regions[Slot(label)] = region; }
    // Null for a label that no region holds.
    Region* Find(int label) const {
        const std::int64_t i = std::int64_t(label) - m_Lo;
        return i >= 0 && i < std::int64_t(m_Regions.size()) ? m_Regions[std::size_t(i)] : nullptr;
    }

private:
    std::size_t Slot(int label) const { return std::size_t(std::int64_t(label) - m_Lo); }
    QelLong m_Lo = 1;
    std::vector<Region*> m_Regions;
};
}  // namespace detail

class QelMRegionGraph {
public:
    QelMRegionGraph() = default;
    QelMRegionGraph(const QelMRegionGraph&) = delete;
    QelMRegionGraph& operator=(const QelMRegionGraph&) = delete;
    // Frees the edges, then the regions.
    ~QelMRegionGraph();

    // Empties the graph and builds it over the labels. The image and the label image must each
    // have one channel ("QelMRegionGraph::Create only allows nonochrome images", the image tested
    // first); a refused call leaves the graph as it was. The pixels counted are those the two
    // regions share.
    void Create(const QelImage<QelByte>& image, const QelImage<QelLong>& labels);
    // The region holding the label; "QelMRegionGraph::GetRegion: Region with label &d not found"
    // when none does.
    QelMRegion* GetRegion(int label) const;
    // r2 is absorbed into r1, which survives; r2 and the edges made redundant are deleted, and
    // only r1's edges are re-costed.
    void Merge(QelMRegion* r1, QelMRegion* r2);
    // cross - min(within_1, within_2): the mean squared difference between the two regions'
    // pixels less the smaller mean squared difference inside one region.
    double MergeCost(const QelMRegionEdge* edge) const;

    // Boundary images on the label image's region: at each pixel with a differently labelled
    // neighbour, the largest `m_MeanAbsDiff` (`m_Cost`) of the edges to those neighbours, else 0.
    QelImage<QelReal> EdgesImage(const QelImage<QelLong>& labels) const;
    QelImage<QelReal> EdgesCostImage(const QelImage<QelLong>& labels) const;
    // Per region, over its edges: the mean `m_Cost` (0/0 without edges), the smallest `m_Cost`,
    // the smallest `m_MeanAbsDiff` (both 1e99 without edges); every pixel takes its label's value,
    // 0.0 for labels of no region.
    QelImage<QelReal> RegionsDiffImage(const QelImage<QelLong>& labels) const;
    QelImage<QelReal> RegionsMinDiffImage(const QelImage<QelLong>& labels) const;
    QelImage<QelReal> RegionsMinGradImage(const QelImage<QelLong>& labels) const;

    KvSimpleList<QelMRegion> m_Regions;
    KvSimpleList<QelMRegionEdge> m_Edges;

private:
    void Clear();
    QelImage<QelReal> BoundaryImage(const QelImage<QelLong>& labels, bool cost) const;
    template <class F>
    QelImage<QelReal> RegionImage(const QelImage<QelLong>& labels, F&& value) const;

    detail::RegionIndex<QelMRegion> m_Index;
};

class QelCRegionGraph {
public:
    QelCRegionGraph() = default;
    QelCRegionGraph(const QelCRegionGraph&) = delete;
    QelCRegionGraph& operator=(const QelCRegionGraph&) = delete;
    ~QelCRegionGraph();

    // As the grey graph's, over a three-channel image ("QelCRegionGraph::Create only allows color
    // images"), then a one-channel label image ("QelCRegionGraph::Create only allows monochrome
    // label images"); sums per channel, and the Euclidean colour distance per pair.
    void Create(const QelImage<QelReal>& image, const QelImage<QelLong>& labels);
    QelCRegion* GetRegion(int label) const;
    void Merge(QelCRegion* r1, QelCRegion* r2);
    // The grey cost with both terms summed over the three channels.
    double MergeCost(const QelCRegionEdge* edge) const;

    KvSimpleList<QelCRegion> m_Regions;
    KvSimpleList<QelCRegionEdge> m_Edges;

private:
    void Clear();

    detail::RegionIndex<QelCRegion> m_Index;
};
