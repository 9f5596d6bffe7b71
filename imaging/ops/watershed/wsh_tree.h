// The region graph and merge tree of the hierarchical watersheds (hierarchical_wsh.h), built on
// the partition that `QelWsh` leaves: regions 1..N and lines of -1.
//
// An edge is not a stretch of line: it is every line pixel whose neighbouring regions (under
// the connectivity) form one and the same set, so two regions touching along several stretches
// share one edge and junction pixels make edges of their own. A line pixel keeps the first four
// regions of its set; one without any region joins no edge. Only two-region edges are active:
// the lightest (mean relief) is merged again and again, its two regions becoming a union whose
// children they are, until none is left; the last union is the root.
//
// Order decides every tie, and it is creation order, never an address: regions 1..N by label,
// then unions as made, so an edge's regions, a union's children and every walk come out the
// same whatever the allocator does. New edges go to the front of the regions' edge lists and of
// the edge list; the active list is filled from the newest edge, and a new entry goes after
// equal weights.
//
// Ownership: the graph owns every record (regions in one counted block, unions, edges) for one
// call, released also when an exception leaves it. Trees are as deep as there are regions, so no
// walk recurses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

#include "imaging/core/image.h"

struct CEdgeWsh;

namespace detail::wsh_tree {

// A list that takes new items at its front and is walked from there.
template <class T>
class FrontList {
public:
    void PushFront(T* item) { m_Items.push_back(item); }
    void Reserve(std::size_t n) { m_Items.reserve(m_Items.size() + n); }
    // Empties the list and gives its room back.
    void Clear() { std::vector<T*>().swap(m_Items); }
    // Takes out the entry nearest the front holding item, if any.
    void Remove(const T* item);
    std::size_t Size() const { return m_Items.size(); }
    auto begin() const { return m_Items.rbegin(); }
    auto end() const { return m_Items.rend(); }

private:
    std::vector<T*> m_Items;  // the front last
};

}  // namespace detail::wsh_tree

// A region of the watershed (m_Label 1..N) or a union made by a merge (m_Label 0).
struct CRegionWsh {
    CRegionWsh* m_pFather = nullptr;  // set by the walks from the root down
    CRegionWsh* m_Children[2] = {};   // a union's, in its merged edge's order
    detail::wsh_tree::FrontList<CEdgeWsh> m_Edges;
    QelLong m_Height = 0;
    double m_Weight = 0;
    QelLong m_Area = 0;
    double m_GreySum = 0;
    double m_GreySqrSum = 0;
    bool m_Marked = false;
    QelLong m_Label = 0;
    // Our own: the creation number that orders regions, the covered flag of the last
    // `IsCovered` walk, and the edge {this, union} that the merge making the union of that
    // creation number has made so far.
    std::int64_t m_Order = 0;
    bool m_Covered = false;
    std::int64_t m_PairUnion = 0;
    CEdgeWsh* m_pPairEdge = nullptr;

    bool LeafP() const { return m_Children[0] == nullptr; }
};

// The line pixels around one set of regions.
struct CEdgeWsh {
    CRegionWsh* m_Regions[5] = {};  // ascending m_Order, ended by an empty slot
    QelLong m_Count = 0;
    double m_Sum = 0;  // relief
    double m_SqrSum = 0;
    double m_GreySum = 0;
    double m_GreySqrSum = 0;
    double m_Weight = 0;  // m_Sum / m_Count, set when it enters the active list
    // Our own: the active list's hold on the edge (whether it is in, when it came, and its
    // neighbours once the list is a linked one), so that taking it out needs no search.
    bool m_Active = false;
    std::uint64_t m_Arrival = 0;
    std::size_t m_HeapIndex = 0;
    CEdgeWsh* m_pActiveNext = nullptr;
    CEdgeWsh* m_pActivePrevious = nullptr;

    int NRegions() const;
    bool HoldsP(const CRegionWsh* region) const;
};

namespace detail::wsh_tree {

// Two-region edges by ascending weight, a new one after the equal ones.
//
// The order is that of a plain sorted list walked from its head: a new entry goes before the
// first of strictly greater weight. While every weight is a number that list stays sorted, and
// a heap on (weight, arrival), each edge knowing its place in it, serves the same order at
// logarithmic cost. A weight that is not a number stops such a walk wherever it
// is met, so from the first one on the entries move into a linked list, in order, and are walked
// as the plain list is.
class ActiveList {
public:
    bool EmptyP() const;
    CEdgeWsh* Front() const;
    // Links the edge in by its m_Weight.
    void InsertActiveEdge(CEdgeWsh* edge);
    // Takes the edge out, if it is in.
    void Remove(CEdgeWsh* edge);

private:
    struct Key {
        double weight;
        std::uint64_t arrival;
        CEdgeWsh* edge;
    };
    static bool EarlierP(const Key& a, const Key& b);
    void Place(std::size_t i, const Key& k);
    void SiftUp(std::size_t i);
    void SiftDown(std::size_t i);
    void Unsort();

    bool m_Sorted = true;
    std::vector<Key> m_Heap;     // while sorted
    CEdgeWsh* m_Head = nullptr;  // from the first weight that is not a number
    CEdgeWsh* m_Tail = nullptr;
    std::uint64_t m_Arrivals = 0;
};

// The mean relief over every line pixel that borders the region now (edges of one to four
// regions alike); a region without edges gives 0/0, not a number.
double RegionWeight(const CRegionWsh& region);

// Sets the father of every node below n and the height of every node of n's subtree (0 for a
// leaf, 1 + the largest child height); returns n's.
QelLong ComputeHeights(CRegionWsh* n);

// Writes n's subtree to the standard output: a leaf as its weight, a union as "[weight:height"
// then a blank and each child, then "]".
void PrintTree(const CRegionWsh* n);

// Clears the marks of the unions of n's subtree, sets their children's fathers, and from each
// leaf up to the root marks (weight >= threshold) every node whose weight is larger than the
// one below it on the way (0 below a leaf) and than its father's. Fathers above n must be set.
void MarkContrastRegions(CRegionWsh* n, double threshold);

// Whether every leaf under n lies below a marked node (false for a leaf). Sets m_Covered of
// every node of n's subtree on the way.
bool IsCovered(CRegionWsh* n);

// Hands labels out in pre-order: a marked node takes the counter's next value unless all its
// children are marked or covered; every region of the watershed (m_Label > 0) writes the label
// it holds or inherits at x = m_Label of the one-channel look-up image.
void AssignTreeLabels(CRegionWsh* n, QelLong label, QelLong& counter,
                      const QelImage<QelLong>& lookup);

// The records of one call.
class Graph {
public:
    // Regions 1..largest (none when largest < 1), in one counted block whose size is taken in
    // 64 bits. Prints "Regiones: " and largest.
    explicit Graph(QelLong largest);
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;
    ~Graph();

    CRegionWsh& Region(QelLong label) { return m_Initial[label - 1]; }

    // The regions (1 to 4, ascending creation order; the first four of more) whose labels the
    // pixel's neighbours hold, read at the offsets; returns how many.
    int Neighbours(const QelLong* pixel, const std::int64_t* offsets, int n, CRegionWsh* (&set)[4]);

    // Counts a region pixel.
    void AddRegionPixel(QelLong label, double grey);
    // Adds a line pixel of relief r and grey g to the edge of its neighbours' set.
    void AddLinePixel(const QelLong* pixel, const std::int64_t* offsets, int n, double r, double g);
    std::size_t EdgeCount() const { return m_Edges.size(); }

    // Every two-region edge into the active list, the newest first.
    void FillActiveList();
    // The weight of every region.
    void SetInitialWeights();
    // Merges until no edge is active, printing each merge; returns the root, or null when
    // nothing was merged.
    CRegionWsh* BuildTree();

private:
    CRegionWsh* NewUnion();
    CEdgeWsh* NewEdge(CRegionWsh* const* regions, int n);
    void Merge(CEdgeWsh* e);

    CRegionWsh* m_Initial = nullptr;  // regions 1..N
    QelLong m_NInitial = 0;
    std::deque<CRegionWsh> m_Unions;  // in creation order
    std::deque<CEdgeWsh> m_Edges;     // in creation order
    std::vector<CEdgeWsh*> m_Spare;   // records of replaced edges, to be made anew
    // A merge's new edges in the order made, and its junction edges by their other regions;
    // kept for their room.
    std::vector<CEdgeWsh*> m_Made;
    struct JunctionHash {
        std::size_t operator()(const std::array<CRegionWsh*, 3>& k) const;
    };
    std::unordered_map<std::array<CRegionWsh*, 3>, CEdgeWsh*, JunctionHash> m_Junctions;
    ActiveList m_Active;
};

}  // namespace detail::wsh_tree
