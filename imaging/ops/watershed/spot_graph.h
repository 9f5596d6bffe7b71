// Region-adjacency graphs of watershed labels with lines (regions 1..max, lines -1), as the
// spot operations of line_spots.h build them, reduce them and turn them into merge trees.
//
// An edge is not a stretch of line: it is the set of every line pixel whose positive
// 8-neighbours form one and the same set of regions (1 to 4, ascending label). Two regions that
// touch along several stretches share one edge; a pixel where three regions meet belongs to an
// edge of its own; line pixels that touch a single region make a one-region edge. Only
// two-region edges are joined: `Merge` makes the union U of the edge's two regions and folds
// their edges into U's, so {A, C}, {B, C} and {A, B, C} end as one edge {U, C}, a one-region
// edge stays the union's one-region edge, and the merged edge's pixels join U. Each merge makes
// the tree nodes of its two parts (`MakeNode`); the node of the last region is the root of a
// binary merge tree.
//
// Order decides every tie: the graph's region and edge lists take each new record at their head
// (the newest first), a region's edge list takes new edges at its tail, and unions are labelled
// -1, -2, ... in merge order.
//
// Ownership: the graph owns its regions and edges (`ReleaseGraph`, also on the way out of an
// exception); a region owns the cells of its edge list and the nodes of its two parts until a
// node is made from it, which takes them over; a node owns its children (`DeleteTree`). Trees
// are as deep as there are regions, so no walk recurses.
//
// Consistency checks report through `KvVerifyFun` (source "wshbrightspots") with the condition's
// text; the work goes on after the report.
#pragma once

#include <cstdint>
#include <source_location>
#include <utility>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/watershed/ref_dbl_list.h"
#include "services/kernel/exception.h"

struct CEdgeSpot;
struct CNodeSpot;

// A region: an input label, or the union made by a merge.
struct CRegionSpot {
    QelLong m_Label = 0;       // 1..max, or -1, -2, ... for unions (the newest the smallest)
    bool m_Marker = false;     // set by the operations; false for unions
    bool m_HasMaximum = true;  // a union holds one when either part does
    KvRefDblList<CEdgeSpot> m_Edges;
    CRegionSpot* m_pNext = nullptr;
    CRegionSpot* m_pPrevious = nullptr;
    CNodeSpot* m_pLeft = nullptr;  // a union's parts' nodes, until a node is made from it
    CNodeSpot* m_pRight = nullptr;
    QelLong m_Area = 0;
    double m_Sum = 0;  // grey values over the pixels
    double m_SqrSum = 0;
    double m_Mean = 0;
    double m_MergeGradSum = 0;  // the merged edge's, for a union
    QelLong m_MergeArea = 0;
    double m_MaxMergeGrad = 0;  // the largest merged-edge mean gradient inside
};

// An edge: the line pixels that see exactly the regions of m_Regions.
struct CEdgeSpot {
    CEdgeSpot* m_pNext = nullptr;
    CEdgeSpot* m_pPrevious = nullptr;
    QelLong m_NRegions = 0;
    CRegionSpot* m_Regions[4] = {};  // strictly ascending m_Label
    QelLong m_Area = 0;
    double m_GradSum = 0;  // gradient values over the pixels
    double m_GradSqrSum = 0;
    double m_MeanGrad = 0;
    double m_GreySum = 0;  // grey values over the pixels
    double m_GreySqrSum = 0;
};

// A node of the merge tree: a region's statistics when it was merged (or at the end).
struct CNodeSpot {
    QelLong m_Label = 0;  // > 0 leaves, < 0 unions, 0 joining nodes
    bool m_HasMaximum = false;
    bool m_Marker = false;
    QelLong m_OutLabel = 0;
    QelLong m_Level = 0;
    QelLong m_NTwoRegionEdges = 0;  // 0 when any edge has other than two regions
    QelLong m_FrontierArea = 0;
    double m_FrontierSum = 0;
    double m_MeanFrontierGrad = 0;
    double m_Contrast = 0;
    double m_Separation = 0;
    double m_MergeGradSum = 0;
    QelLong m_MergeArea = 0;
    double m_MergeGrad = 0;
    double m_MaxMergeGrad = 0;
    double m_MinEdgeGrad = 0;
    CNodeSpot* m_pFather = nullptr;
    CNodeSpot* m_pLeft = nullptr;  // both null (a leaf) or both set
    CNodeSpot* m_pRight = nullptr;
};

// The graph of one call.
struct CGraphSpot {
    CRegionSpot* m_pStartRegion = nullptr;
    CRegionSpot* m_pEndRegion = nullptr;
    CEdgeSpot* m_pStartEdge = nullptr;
    CEdgeSpot* m_pEndEdge = nullptr;
    QelLong m_NextMergedLabel = -1;
};

namespace detail {

// Reports a failed consistency check of the spot graphs.
inline bool SpotCheck(bool ok, const char* condition,
                      std::source_location where = std::source_location::current()) {
    if (!ok) KvVerifyFun(condition, "wshbrightspots", static_cast<int>(where.line()), nullptr);
    return ok;
}

// Pointers indexed by label 0..max, all null at first, in one counted block. The size is
// reckoned in 64 bits, so the largest label asks for 2^31 slots (and gets the allocator's
// out-of-memory exception where that is too much) instead of a wrapped size; a max below 0
// still gives slot 0.
class SpotTableBase {
public:
    explicit SpotTableBase(QelLong max);
    ~SpotTableBase();
    SpotTableBase(const SpotTableBase&) = delete;
    SpotTableBase& operator=(const SpotTableBase&) = delete;
    std::int64_t GetLength() const { return m_Length; }

protected:
    void** m_Slots;
    std::int64_t m_Length;
};
template <class T>
class SpotTable : public SpotTableBase {
public:
    using SpotTableBase::SpotTableBase;
    T*& operator[](std::int64_t label) { return reinterpret_cast<T*&>(m_Slots[label]); }
};

// The labels on the region, copied into a one-channel image whose raster adds one pixel in x
// and y around it, holding the frame value: every pixel of the region has its 8 neighbours in
// the raster.
QelImage<QelLong> FramedLabels(const QelRoDRef& region, const QelImage<QelLong>& labels,
                               QelLong frameValue = -2);

// The 8 neighbour offsets of `QelCon8` in the raster, in its raster order.
void NeighbourOffsets(const QelRaster& raster, std::int64_t (&offsets)[8]);

// Doubly linked record lists through m_pNext and m_pPrevious, with their first and last record.
template <class R>
void PushFront(R*& start, R*& end, R* record) {
    record->m_pPrevious = nullptr;
    record->m_pNext = start;
    if (start != nullptr)
        start->m_pPrevious = record;
    else
        end = record;
    start = record;
}

template <class R>
void Unlink(R*& start, R*& end, R* record) {
    (record->m_pPrevious != nullptr ? record->m_pPrevious->m_pNext : start) = record->m_pNext;
    (record->m_pNext != nullptr ? record->m_pNext->m_pPrevious : end) = record->m_pPrevious;
    record->m_pNext = record->m_pPrevious = nullptr;
}

// The output look-up of a call: labels first..max (max at least 0, since entry 0 is written),
// all 0 at first, in one counted block; a value outside relabels to 0.
class LabelLut {
public:
    LabelLut(QelLong first, QelLong max);
    ~LabelLut();
    LabelLut(const LabelLut&) = delete;
    LabelLut& operator=(const LabelLut&) = delete;

    QelLong& operator[](std::int64_t label) { return m_Entries[label - m_First]; }
    QelLong Get(QelLong label) const {
        const std::int64_t i = std::int64_t{label} - m_First;
        return i >= 0 && i < m_Length ? m_Entries[i] : 0;
    }
    bool InP(QelLong label) const {
        const std::int64_t i = std::int64_t{label} - m_First;
        return i >= 0 && i < m_Length;
    }

    // Every pixel of the image's region replaced by its entry.
    void Relabel(const QelImage<QelLong>& image) const;

private:
    std::int64_t m_First;
    std::int64_t m_Length;
    QelLong* m_Entries;
};

// True when the image's region holds the box of the region l.
bool Covers(const QelGenericImage& image, const QelRoDRef& l);

// Deletes the binary tree below a node (m_pLeft, m_pRight), children with their parents, without
// recursion: trees are as deep as there are regions.
template <class Node>
void DeleteBinaryTree(Node* node) {
    std::vector<Node*> stack;
    if (node != nullptr) stack.push_back(node);
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (n->m_pLeft != nullptr) stack.push_back(n->m_pLeft);
        if (n->m_pRight != nullptr) stack.push_back(n->m_pRight);
        delete n;
    }
}

// Sets m_pFather down the binary tree below a node (m_pLeft, m_pRight), without recursion.
template <class Node>
void SetBinaryFathers(Node* node, Node* father) {
    std::vector<std::pair<Node*, Node*>> stack{{node, father}};
    while (!stack.empty()) {
        auto [n, f] = stack.back();
        stack.pop_back();
        if (n == nullptr) continue;
        n->m_pFather = f;
        stack.push_back({n->m_pRight, n});
        stack.push_back({n->m_pLeft, n});
    }
}

// Releases the graph when the scope ends, by return or by exception.
class GraphGuard {
public:
    explicit GraphGuard(CGraphSpot& graph) : m_Graph(graph) {}
    ~GraphGuard();
    GraphGuard(const GraphGuard&) = delete;
    GraphGuard& operator=(const GraphGuard&) = delete;

private:
    CGraphSpot& m_Graph;
};

// Deletes the tree when the scope ends, unless it was deleted already (a null root).
class TreeGuard {
public:
    explicit TreeGuard(CNodeSpot*& root) : m_Root(root) {}
    ~TreeGuard();
    TreeGuard(const TreeGuard&) = delete;
    TreeGuard& operator=(const TreeGuard&) = delete;

private:
    CNodeSpot*& m_Root;
};

}  // namespace detail

// How `Build` makes the region records.
enum class CSpotBuild {
    // Every label 1..max first, ascending (so the list runs from max down to 1); any other
    // value than -1 or a label is reported and skipped.
    Strict,
    // A label when first met, as a pixel or as a line pixel's neighbour; other values skipped.
    Lenient,
};

// Fills the graph and the table from the framed working labels (`detail::FramedLabels`), the
// grey image and, on line pixels, the gradient, sweeping the working image's region; a true
// marker pixel (markers may be null) sets its region's m_Marker. The other images must hold
// that region. A line pixel's fifth region and a strict-variant pixel outside 1..max are
// skipped after their reports. Means are left to `SetEdgeMeans` and `SetRegionMeans`.
void Build(CGraphSpot& graph, detail::SpotTable<CRegionSpot>& labelReg,
           const QelImage<QelLong>& work, const QelImage<QelByte>& image,
           const QelImage<QelReal>& gradient, const QelImage<QelBool>* markers, CSpotBuild variant);

// m_MeanGrad of every edge.
void SetEdgeMeans(CGraphSpot& graph);
// m_Mean of every region; lenient: a region without pixels counts one first (strict leaves it
// 0/0, which `CheckGraph` reports).
void SetRegionMeans(CGraphSpot& graph, CSpotBuild variant);

// Joins the two regions of the two-region edge; returns the union, now first in the list.
CRegionSpot* Merge(CGraphSpot& graph, CEdgeSpot* edge);

// A node with the region's statistics; it takes over the region's part nodes.
CNodeSpot* MakeNode(CRegionSpot* region);

void CheckGraph(const CGraphSpot& graph);

// Frees every region (with its edge cells and any part nodes it still owns) and every edge.
void ReleaseGraph(CGraphSpot& graph);

// Tree walks.
void DeleteTree(CNodeSpot* node);
void SetFathers(CNodeSpot* node, CNodeSpot* father);
QelLong TreeHeight(const CNodeSpot* node);
void SetLevels(CNodeSpot* node, QelLong level);
QelLong CountNodes(const CNodeSpot* node);
// table[label] = leaf for every leaf below the node (labels outside the table left out).
void FillLeafTable(CNodeSpot* node, detail::SpotTable<CNodeSpot>& table);

// One-channel images on the label image's region (which must be framed as the working image
// is), 0 but on line pixels: the value of the lowest common ancestor of the leaves around the
// pixel (the leaf's own, or a union's larger child's, the left on ties): its level (the root
// at the tree's height), contrast or separation. Sets the tree's levels. A pixel whose leaves
// are not all in the tree keeps 0.
QelImage<QelLong> LineLevelImage(CNodeSpot* root, const QelImage<QelLong>& labels);
QelImage<QelReal> LineContrastImage(CNodeSpot* root, const QelImage<QelLong>& labels);
QelImage<QelReal> LineSeparationImage(CNodeSpot* root, const QelImage<QelLong>& labels);

// Closes lines in place: sweeping the image's region, a -1 pixel whose non-negative
// 8-neighbours all hold one value v (at least one of them) becomes v; pixels changed earlier in
// the sweep count with their new values. The raster must hold a frame of one pixel in x and y
// around the region (the working images of the spot operations hold -2 there).
void FillLines(const QelImage<QelLong>& work);
