// The region contraction graph of watershed labels with lines (regions > 0, lines -1, 0 and -2
// no region), on which the bright-spot and clustering operations of contraction_spots.h
// contract region pairs one by one into a merge tree.
//
// An edge is the set of every line pixel whose positive 8-neighbours form one and the same set
// of 1 to 4 regions: two regions touching along several stretches share one edge, the pixels
// where three or four regions meet form edges of their own. Each edge holds its regions through
// `CEdgeLink` slots that are at the same time the cells of the regions' edge lists, so a
// contraction moves and folds the existing edges rather than rebuilding them. Only pair edges
// (two regions) are contracted; a contraction turns the three-region edges around its pair into
// pair edges and the four-region ones into three-region edges.
//
// Order decides every tie and is kept exactly: the region list and both edge lists take new
// members at the front; a region's edge list takes new links at its end; an edge's slots hold
// its regions in ascending label when it is built, and a contraction puts the new region in
// slot 0 with the others after it in their old order, so every look-up compares slot by slot.
// Contracted regions are labelled -1, -2, ... in contraction order.
//
// The records are the operation's own; `Ops` supplies what differs between operations (the
// sums a pixel adds, the statistics of a contraction, the tree node made from a region):
//   using Region, Edge, Node;
//   static void AddRegionPixel(Region&, double first, double second, bool mark);
//   static void AddLinePixel(Edge&, double first, double second);
//   static Node* MakeNode(Region&);            // takes over the region's m_pLeft, m_pRight
//   static void Join(Region& c, const Region& a, const Region& b, const Edge& contracted);
//   static void AddFrontier(Region& c, const Edge& e);   // beyond m_Area
//   static void Fold(Edge& into, const Edge& from);      // beyond m_Area
//   static void Finish(Region& c);             // statistics and keys once c holds its edges
//   static void DeleteTree(Node*);
//
// Ownership: the graph owns its regions and edges (`ReleasePairGraph`, also on the way out of
// an exception); a region owns the nodes of its two parts until a node is made from it. Trees
// are as deep as there are regions, so no walk here recurses.
#pragma once

#include <cstdint>
#include <iostream>
#include <utility>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/watershed/spot_graph.h"

// Ties an edge to one of its regions; the cell of that region's edge list.
template <class Region, class Edge>
struct CEdgeLink {
    Region* m_pRegion = nullptr;
    Edge* m_pEdge = nullptr;
    CEdgeLink* m_pNext = nullptr;
    CEdgeLink* m_pPrevious = nullptr;
};

// A region's edge links, between a head and a tail sentinel. Records holding it stay put.
template <class Region, class Edge>
class CEdgeLinkList {
public:
    using Link = CEdgeLink<Region, Edge>;

    CEdgeLinkList() {
        m_Head.m_pNext = &m_Tail;
        m_Tail.m_pPrevious = &m_Head;
    }
    CEdgeLinkList(const CEdgeLinkList&) = delete;
    CEdgeLinkList& operator=(const CEdgeLinkList&) = delete;

    // The first link; End() when the list is empty.
    Link* First() const { return m_Head.m_pNext; }
    const Link* End() const { return &m_Tail; }
    bool EmptyP() const { return m_Head.m_pNext == &m_Tail; }

    void Append(Link* link) {
        link->m_pPrevious = m_Tail.m_pPrevious;
        link->m_pNext = &m_Tail;
        m_Tail.m_pPrevious->m_pNext = link;
        m_Tail.m_pPrevious = link;
    }
    // Takes a listed link out of whichever list holds it.
    static void Remove(Link* link) {
        link->m_pPrevious->m_pNext = link->m_pNext;
        link->m_pNext->m_pPrevious = link->m_pPrevious;
        link->m_pNext = link->m_pPrevious = nullptr;
    }

private:
    Link m_Head;
    Link m_Tail;
};

// The graph of one call.
template <class Region, class Edge>
struct CPairGraph {
    Region* m_pStartRegion = nullptr;  // the newest region
    Region* m_pEndRegion = nullptr;
    QelLong m_NextMergedLabel = -1;
    Edge* m_pStartPair = nullptr;  // edges of two regions
    Edge* m_pEndPair = nullptr;
    Edge* m_pStartOtherEdge = nullptr;  // edges of one, three or four regions
    Edge* m_pEndOtherEdge = nullptr;
};

namespace detail {

// The edge list that an edge of n regions belongs to.
template <class Region, class Edge>
void PushEdge(CPairGraph<Region, Edge>& graph, Edge* e, QelLong n) {
    if (n == 2)
        PushFront(graph.m_pStartPair, graph.m_pEndPair, e);
    else
        PushFront(graph.m_pStartOtherEdge, graph.m_pEndOtherEdge, e);
}

template <class Region, class Edge>
void UnlinkEdge(CPairGraph<Region, Edge>& graph, Edge* e, QelLong n) {
    if (n == 2)
        Unlink(graph.m_pStartPair, graph.m_pEndPair, e);
    else
        Unlink(graph.m_pStartOtherEdge, graph.m_pEndOtherEdge, e);
}

// Frees a region and the part nodes it still owns.
template <class Ops>
void FreePairRegion(typename Ops::Region* r) {
    Ops::DeleteTree(r->m_pLeft);
    Ops::DeleteTree(r->m_pRight);
    delete r;
}

template <class Ops>
typename Ops::Region* MakePairRegion(CPairGraph<typename Ops::Region, typename Ops::Edge>& graph,
                                     detail::SpotTable<typename Ops::Region>& table,
                                     QelLong label) {
    auto* r = new typename Ops::Region;
    r->m_Label = label;
    PushFront(graph.m_pStartRegion, graph.m_pEndRegion, r);
    table[label] = r;
    return r;
}

// The first edge of the region's list with n regions whose slots from `from` on hold set[0..].
template <class Region, class Edge>
Edge* FindPairEdge(const Region* region, QelLong n, int from, Region* const* set) {
    for (auto* l = region->m_Edges.First(); l != region->m_Edges.End(); l = l->m_pNext) {
        Edge* e = l->m_pEdge;
        if (e->m_NRegions != n) continue;
        bool same = true;
        for (int k = from; k < n && same; ++k) same = e->m_Links[k].m_pRegion == set[k - from];
        if (same) return e;
    }
    return nullptr;
}

// The line pixel's neighbouring regions, made when first seen, in ascending label; a fifth and
// further distinct region is left out (an edge holds four).
template <class Ops>
class PairBuilder {
public:
    using Region = typename Ops::Region;
    using Edge = typename Ops::Edge;

    PairBuilder(CPairGraph<Region, Edge>& graph, SpotTable<Region>& table,
                const QelImage<QelLong>& work)
        : m_Graph(graph), m_Table(table) {
        NeighbourOffsets(work.GetRaster(), m_Around);
    }

    void Pixel(const QelLong* lab, double first, double second, bool mark) {
        const QelLong v = *lab;
        if (v == -1) {
            Line(lab, first, second);
        } else if (v > 0) {
            Region* r = m_Table[v];
            if (r == nullptr) r = MakePairRegion<Ops>(m_Graph, m_Table, v);
            r->m_Area += 1;
            Ops::AddRegionPixel(*r, first, second, mark);
        }
    }

private:
    void Line(const QelLong* lab, double first, double second) {
        Region* set[4];
        int n = 0;
        for (std::int64_t d : m_Around) {
            const QelLong w = lab[d];
            if (w <= 0) continue;
            Region* r = m_Table[w];
            if (r == nullptr) r = MakePairRegion<Ops>(m_Graph, m_Table, w);
            int i = 0;
            while (i < n && set[i]->m_Label < w) ++i;
            if ((i < n && set[i] == r) || n == 4) continue;
            for (int j = n; j > i; --j) set[j] = set[j - 1];
            set[i] = r;
            ++n;
        }
        if (n == 0) return;
        Edge* e = FindPairEdge<Region, Edge>(set[0], n, 0, set);
        if (e == nullptr) {
            e = new Edge;
            e->m_NRegions = n;
            for (int k = 0; k < n; ++k) {
                e->m_Links[k].m_pEdge = e;
                e->m_Links[k].m_pRegion = set[k];
                set[k]->m_Edges.Append(&e->m_Links[k]);
            }
            PushEdge(m_Graph, e, n);
        }
        e->m_Area += 1;
        Ops::AddLinePixel(*e, first, second);
    }

    CPairGraph<Region, Edge>& m_Graph;
    SpotTable<Region>& m_Table;
    std::int64_t m_Around[8];
};

}  // namespace detail

// Makes the regions and edges from the framed work copy (`detail::FramedLabels`), sweeping its
// region with the two double images and the marks (null: not swept, every mark false). The
// table has an entry for every label of the work copy.
template <class Ops>
void BuildPairGraph(CPairGraph<typename Ops::Region, typename Ops::Edge>& graph,
                    detail::SpotTable<typename Ops::Region>& table, const QelImage<QelLong>& work,
                    const QelImage<QelReal>& first, const QelImage<QelReal>& second,
                    const QelImage<QelBool>* marks) {
    detail::PairBuilder<Ops> builder(graph, table, work);
    const QelRoDRef& region = work.GetRoD();
    if (marks == nullptr) {
        for (QelGenericSweep3 s(region, work.GetRaster(), first.GetRaster(), second.GetRaster());
             s.GetStart1(); s.Next()) {
            const auto* l = static_cast<const QelLong*>(s.GetStart1());
            const auto* a = static_cast<const double*>(s.GetStart2());
            const auto* b = static_cast<const double*>(s.GetStart3());
            const std::ptrdiff_t n = QelRunPixels<QelLong>(l, s.GetEnd1());
            for (std::ptrdiff_t i = 0; i < n; ++i) builder.Pixel(l + i, a[i], b[i], false);
        }
        return;
    }
    for (QelGenericSweep4 s(region, work.GetRaster(), first.GetRaster(), second.GetRaster(),
                            marks->GetRaster());
         s.GetStart1(); s.Next()) {
        const auto* l = static_cast<const QelLong*>(s.GetStart1());
        const auto* a = static_cast<const double*>(s.GetStart2());
        const auto* b = static_cast<const double*>(s.GetStart3());
        const auto* m = static_cast<const QelBool*>(s.GetStart4());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(l, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n; ++i) builder.Pixel(l + i, a[i], b[i], m[i]);
    }
}

// Contracts the pair edge: the new region C joins its two regions A (slot 0) and B (slot 1),
// takes over every edge of the two, moved or folded into an equal one, and replaces them at the
// front of the region list. Returns C.
template <class Ops>
typename Ops::Region* ContractEdge(CPairGraph<typename Ops::Region, typename Ops::Edge>& graph,
                                   typename Ops::Edge* e) {
    using Region = typename Ops::Region;
    using Edge = typename Ops::Edge;
    using List = CEdgeLinkList<Region, Edge>;
    using Link = typename List::Link;
    Region* const a = e->m_Links[0].m_pRegion;
    Region* const b = e->m_Links[1].m_pRegion;

    // Everything that may fail comes first: C stays off the graph (and is freed on the way out)
    // until the graph's records are touched.
    struct Pending {
        Region* r = new Region;
        ~Pending() {
            if (r != nullptr) detail::FreePairRegion<Ops>(r);
        }
    } pending;
    Region* const c = pending.r;
    c->m_Label = graph.m_NextMergedLabel;
    c->m_Area = a->m_Area + b->m_Area;
    Ops::Join(*c, *a, *b, *e);
    c->m_pLeft = Ops::MakeNode(*a);
    c->m_pRight = Ops::MakeNode(*b);
    std::size_t shared = 0;
    for (Link* l = a->m_Edges.First(); l != a->m_Edges.End(); l = l->m_pNext)
        if (l->m_pEdge->m_NRegions >= 3) ++shared;
    std::vector<Edge*> pendingPairs, pendingTriples;
    pendingPairs.reserve(shared);
    pendingTriples.reserve(shared);
    pending.r = nullptr;
    --graph.m_NextMergedLabel;

    const auto fold = [&](Edge* into, Edge* from) {
        into->m_Area += from->m_Area;
        Ops::Fold(*into, *from);
        detail::UnlinkEdge(graph, from, from->m_NRegions);
        delete from;
    };
    // Links the slots of an edge whose slot 0 is C and whose other slots hold their regions.
    const auto relink = [&](Edge* x, QelLong n) {
        x->m_Links[0].m_pRegion = c;
        for (QelLong k = 0; k < n; ++k) x->m_Links[k].m_pRegion->m_Edges.Append(&x->m_Links[k]);
    };
    // The regions of x other than r, in slot order.
    const auto others = [](Edge* x, Region* r, Region** out) {
        int n = 0;
        for (QelLong k = 0; k < x->m_NRegions; ++k)
            if (x->m_Links[k].m_pRegion != r) out[n++] = x->m_Links[k].m_pRegion;
        return n;
    };
    const auto takeOut = [](Edge* x) {
        for (QelLong k = 0; k < x->m_NRegions; ++k) List::Remove(&x->m_Links[k]);
    };

    // A's edges. The next link is read first: the current one may move.
    for (Link *l = a->m_Edges.First(), *next; l != a->m_Edges.End(); l = next) {
        next = l->m_pNext;
        Edge* x = l->m_pEdge;
        Region* o[3];
        switch (x->m_NRegions) {
            case 1:
                List::Remove(l);
                relink(x, 1);
                break;
            case 2:
                takeOut(x);
                others(x, a, o);
                if (o[0] == b) {
                    // The frontier between A and B (the contracted edge among it).
                    c->m_Area += x->m_Area;
                    Ops::AddFrontier(*c, *x);
                    detail::UnlinkEdge(graph, x, 2);
                    delete x;
                } else {
                    x->m_Links[1].m_pRegion = o[0];
                    relink(x, 2);
                }
                break;
            case 3:
            case 4: {
                takeOut(x);
                const int n = others(x, a, o);
                int held = 0;
                for (int k = 0; k < n; ++k)
                    if (o[k] != b) o[held++] = o[k];
                if (held < n) {
                    // B is among them: the edge loses a region once B's side is known.
                    for (int k = 0; k < held; ++k) x->m_Links[k + 1].m_pRegion = o[k];
                    (n == 2 ? pendingPairs : pendingTriples).push_back(x);
                } else {
                    for (int k = 0; k < n; ++k) x->m_Links[k + 1].m_pRegion = o[k];
                    relink(x, n + 1);
                }
                break;
            }
            default:
                break;
        }
    }

    for (Edge* x : pendingPairs) {
        Region* other = x->m_Links[1].m_pRegion;
        if (Edge* f = detail::FindPairEdge<Region, Edge>(c, 2, 1, &other)) {
            fold(f, x);
        } else {
            detail::UnlinkEdge(graph, x, 3);
            x->m_NRegions = 2;
            detail::PushEdge(graph, x, 2);
            relink(x, 2);
        }
    }
    for (Edge* x : pendingTriples) {
        Region* pair[2] = {x->m_Links[1].m_pRegion, x->m_Links[2].m_pRegion};
        if (Edge* f = detail::FindPairEdge<Region, Edge>(c, 3, 1, pair)) {
            fold(f, x);
        } else {
            x->m_NRegions = 3;
            relink(x, 3);
        }
    }

    // B's edges, now free of A.
    for (Link *l = b->m_Edges.First(), *next; l != b->m_Edges.End(); l = next) {
        next = l->m_pNext;
        Edge* x = l->m_pEdge;
        const QelLong n = x->m_NRegions;
        if (n < 1 || n > 4) continue;
        takeOut(x);
        Region* o[3];
        others(x, b, o);
        if (Edge* f = detail::FindPairEdge<Region, Edge>(c, n, 1, o)) {
            fold(f, x);
        } else {
            for (QelLong k = 1; k < n; ++k) x->m_Links[k].m_pRegion = o[k - 1];
            relink(x, n);
        }
    }

    Ops::Finish(*c);
    detail::Unlink(graph.m_pStartRegion, graph.m_pEndRegion, a);
    delete a;
    detail::Unlink(graph.m_pStartRegion, graph.m_pEndRegion, b);
    delete b;
    detail::PushFront(graph.m_pStartRegion, graph.m_pEndRegion, c);
    return c;
}

// Deletes every region (with the part nodes it still owns), then every pair edge, then every
// other edge.
template <class Ops>
void ReleasePairGraph(CPairGraph<typename Ops::Region, typename Ops::Edge>& graph) {
    for (auto* r = graph.m_pStartRegion; r != nullptr;) {
        auto* next = r->m_pNext;
        detail::FreePairRegion<Ops>(r);
        r = next;
    }
    for (auto* start : {graph.m_pStartPair, graph.m_pStartOtherEdge})
        for (auto* e = start; e != nullptr;) {
            auto* next = e->m_pNext;
            delete e;
            e = next;
        }
    graph = {};
}

namespace detail {

// Releases the graph when the scope ends, by return or by exception.
template <class Ops>
class PairGraphGuard {
public:
    explicit PairGraphGuard(CPairGraph<typename Ops::Region, typename Ops::Edge>& graph)
        : m_Graph(graph) {}
    ~PairGraphGuard() { ReleasePairGraph<Ops>(m_Graph); }
    PairGraphGuard(const PairGraphGuard&) = delete;
    PairGraphGuard& operator=(const PairGraphGuard&) = delete;

private:
    CPairGraph<typename Ops::Region, typename Ops::Edge>& m_Graph;
};

// Deletes the tree when the scope ends.
template <class Node>
class PairTreeGuard {
public:
    explicit PairTreeGuard(Node*& root) : m_Root(root) {}
    ~PairTreeGuard() {
        DeleteBinaryTree(m_Root);
        m_Root = nullptr;
    }
    PairTreeGuard(const PairTreeGuard&) = delete;
    PairTreeGuard& operator=(const PairTreeGuard&) = delete;

private:
    Node*& m_Root;
};

}  // namespace detail

// Writes into the look-up the number of every initial region below the node: that of its
// outermost numbered node (m_OutLabel), k when one above it was numbered already.
template <class Node>
void AssignTreeLabels(Node* node, detail::LabelLut& lut, QelLong k) {
    std::vector<std::pair<Node*, QelLong>> stack{{node, k}};
    while (!stack.empty()) {
        auto [n, from] = stack.back();
        stack.pop_back();
        if (n == nullptr) continue;
        if (from == 0 && n->m_OutLabel != 0) from = n->m_OutLabel;
        if (from != 0 && n->m_Label > 0 && lut.InP(n->m_Label)) lut[n->m_Label] = from;
        stack.push_back({n->m_pRight, from});
        stack.push_back({n->m_pLeft, from});
    }
}

// The look-up of labels -2 .. max: -2, -1 and 0 kept, every label 0 until a tree numbers it.
inline void InitLabelLut(detail::LabelLut& lut) {
    lut[-2] = -2;
    lut[-1] = -1;
    lut[0] = 0;
}

// Replaces every label of the work copy by its look-up entry (0 for values below -2), then
// closes the lines inside the output regions.
inline void LabelOutput(const QelImage<QelLong>& work, const detail::LabelLut& lut) {
    lut.Relabel(work);
    std::cout << "Tapar los contornos internos de las regiones" << std::endl;
    FillLines(work);
}
