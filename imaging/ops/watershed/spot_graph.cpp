/*
 * Builds and edits a region-adjacency graph over a label image whose -1 pixels are lines, then
 * turns its merges into a binary tree and reads that tree back onto the line pixels. Build gives
 * each positive label a region that sums its area and grey values. Each line pixel joins the edge
 * whose region set is the ascending set of its distinct positive 8-neighbours, and the edge sums
 * gradient and grey. Merge needs edge means from SetEdgeMeans: it replaces the two regions of an
 * edge by a union, rebuilds their edges, and wraps the parts in tree nodes with frontier, contrast
 * and separation statistics. The line images lift leaves to their common ancestor through fathers
 * that SetFathers must already have set.
 */
#include "imaging/ops/watershed/spot_graph.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iostream>
#include <utility>
#include <vector>

#include "imaging/core/displacement.h"
#include "imaging/core/globals.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/drawing/paste.h"
#include "imaging/ops/stats/extrema.h"
#include "services/kernel/memory.h"

using detail::SpotCheck;

// Tables and working images ------------------------------------------------------------------

detail::SpotTableBase::SpotTableBase(QelLong max) {
    // Indices 0 to max are valid, so max 5 gives 6 slots; a negative max still gives the single
    // slot 0.
    m_Length = std::int64_t{max < 0 ? 0 : max} + 1;
    const std::size_t bytes = static_cast<std::size_t>(m_Length) * sizeof(void*);
    m_Slots = static_cast<void**>(KvMAlloc(bytes));
    // Every slot starts zeroed, so a label without an entry reads as empty.
    std::memset(m_Slots, 0, bytes);
}

detail::SpotTableBase::~SpotTableBase() {
    KvFree(m_Slots);
}

// The labels copied onto a work image with a frame of frameValue, so neighbour reads from the
// region's border pixels land on the frame and never leave the raster.
QelImage<QelLong> detail::FramedLabels(const QelRoDRef& region, const QelImage<QelLong>& labels,
                                       QelLong frameValue) {
    const QelRect frame{1, 1, 0, 0, 1, 1, 0, 0};
    QelImage<QelLong> work(region, frame, 1, QelUndefinedPixels<QelLong>());
    region.RoD().DrawOutFrame(work, frame, frameValue);
    QelDrawImage(work, labels, 0);
    return work;
}

// The eight neighbour offsets in this raster's own line and plane sizes, in the order the
// displacement array yields them; they are valid only for images sharing this raster layout.
void detail::NeighbourOffsets(const QelRaster& raster, std::int64_t (&offsets)[8]) {
    QelDisplacementArray around;
    around.FromNonZeroPixels(raster, QelCon8);
    const std::int64_t* d = around.GetStart();
    for (int k = 0; k < 8; ++k) offsets[k] = d[k];
}

// Releases the whole graph, regions with their subtrees and all edges, when the guard leaves
// scope, including on an exception.
detail::GraphGuard::~GraphGuard() {
    ReleaseGraph(m_Graph);
}

detail::TreeGuard::~TreeGuard() {
    DeleteTree(m_Root);
    m_Root = nullptr;
}

// One zeroed entry per label from first to max, with max below 0 taken as 0; first -1 and max 3
// give 5 entries.
detail::LabelLut::LabelLut(QelLong first, QelLong max) : m_First(first) {
    const std::int64_t last = std::max<QelLong>(max, 0);
    m_Length = last - first + 1;
    const std::size_t bytes = static_cast<std::size_t>(m_Length) * sizeof(QelLong);
    m_Entries = static_cast<QelLong*>(KvMAlloc(bytes));
    std::memset(m_Entries, 0, bytes);
}

detail::LabelLut::~LabelLut() {
    KvFree(m_Entries);
}

// Rewrites every pixel of the image's region in place with its looked-up value.
void detail::LabelLut::Relabel(const QelImage<QelLong>& image) const {
    for (QelGenericSweep1 s(image.GetRoD(), image.GetRaster()); s.GetStart1(); s.Next()) {
        QelLong* l = static_cast<QelLong*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(l, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n; ++i) l[i] = Get(l[i]);
    }
}

// True when l is empty, or when the image's region contains l in x, y, z and t; an empty image
// region covers only an empty l.
bool detail::Covers(const QelGenericImage& image, const QelRoDRef& l) {
    if (l.EmptyP()) return true;
    const QelRoDRef& v = image.GetRoD();
    return !v.EmptyP() && v.BeginX() <= l.BeginX() && l.EndX() <= v.EndX() &&
           v.BeginY() <= l.BeginY() && l.EndY() <= v.EndY() && v.BeginZ() <= l.BeginZ() &&
           l.EndZ() <= v.EndZ() && v.BeginT() <= l.BeginT() && l.EndT() <= v.EndT();
}

// Lists ---------------------------------------------------------------------------------------

namespace {

using detail::PushFront;
using detail::Unlink;

// The region goes to the front of the graph's list, so the list runs from the newest region to the
// oldest.
CRegionSpot* NewRegion(CGraphSpot& graph, QelLong label) {
    auto* r = new CRegionSpot;
    r->m_Label = label;
    PushFront(graph.m_pStartRegion, graph.m_pEndRegion, r);
    return r;
}

// The first edge of the region's list whose region set is the given one.
CEdgeSpot* FindEdge(const CRegionSpot* first, CRegionSpot* const* set, int n) {
    // Only the first region's list is searched: every edge is listed by each of its regions, and
    // sets are compared slot by slot, so both sides must be in the same ascending order.
    for (auto* c = first->m_Edges.First(); c != nullptr; c = c->next) {
        CEdgeSpot* e = c->ref;
        if (e->m_NRegions != n) continue;
        bool same = true;
        for (int i = 0; i < n && same; ++i) same = e->m_Regions[i] == set[i];
        if (same) return e;
    }
    return nullptr;
}

// A new edge with the region set, listed by each of its regions (in set order) and first in
// the graph's list.
CEdgeSpot* NewEdge(CGraphSpot& graph, CRegionSpot* const* set, int n) {
    auto* e = new CEdgeSpot;
    e->m_NRegions = n;
    for (int i = 0; i < n; ++i) e->m_Regions[i] = set[i];
    // Each region gets the edge at the tail of its list, which keeps the creation order that later
    // searches and merges walk.
    for (int i = 0; i < n; ++i) set[i]->m_Edges.PushBack(e);
    PushFront(graph.m_pStartEdge, graph.m_pEndEdge, e);
    return e;
}

void AddSums(CEdgeSpot* to, const CEdgeSpot* from) {
    to->m_Area += from->m_Area;
    to->m_GradSum += from->m_GradSum;
    to->m_GradSqrSum += from->m_GradSqrSum;
    to->m_GreySum += from->m_GreySum;
    to->m_GreySqrSum += from->m_GreySqrSum;
}

// Adds the region to the set kept in ascending label, once; at most four. False when the set
// is full (reported).
void AddToSet(CRegionSpot** set, int& n, CRegionSpot* r) {
    // An insertion into the sorted set. Adding label 5 to {3, 7} stops at i = 1, shifts 7 up and
    // gives {3, 5, 7}; a region already present is found at its own position and skipped.
    int i = 0;
    while (i < n && set[i]->m_Label < r->m_Label) ++i;
    if (i < n && set[i] == r) return;
    // A fifth distinct region is reported and left out, so the set never passes four entries.
    if (!SpotCheck(n < 4, "neigCnt<4")) return;
    for (int j = n; j > i; --j) set[j] = set[j - 1];
    set[i] = r;
    ++n;
}

// The graph's pixel loop.
class Builder {
public:
    Builder(CGraphSpot& graph, detail::SpotTable<CRegionSpot>& labelReg,
            const QelImage<QelLong>& work, CSpotBuild variant)
        : m_Graph(graph), m_LabelReg(labelReg), m_Strict(variant == CSpotBuild::Strict) {
        detail::NeighbourOffsets(work.GetRaster(), m_Around);
    }

    // Each pixel is a line pixel (-1) feeding an edge, or a positive label feeding its region's
    // area, sum and square sum. Labels at or past the table length are rejected. Strict reports
    // any other value and a label with no region; lenient creates that region on first sight.
    void Pixel(const QelLong* lab, double b, const double* g, bool marker) {
        const QelLong v = *lab;
        if (v == -1) {
            Line(lab, b, *g);
        } else if (v > 0) {
            if (!SpotCheck(v < m_LabelReg.GetLength(), "*pLab>0 && *pLab<labelReg.GetLength()"))
                return;
            CRegionSpot* r = m_LabelReg[v];
            if (m_Strict) {
                if (!SpotCheck(r != nullptr, "pReg!=NULL")) return;
            } else if (r == nullptr) {
                r = m_LabelReg[v] = NewRegion(m_Graph, v);
            }
            r->m_Area += 1;
            r->m_Sum += b;
            r->m_SqrSum += b * b;
            if (marker) r->m_Marker = true;
        } else if (m_Strict) {
            SpotCheck(false, "*pLab>0 && *pLab<labelReg.GetLength()");
        }
    }

private:
    // A line pixel with no positive neighbour belongs to no edge. Otherwise the pixel's area and
    // sums go to the edge of exactly its neighbour set, which is created when missing.
    void Line(const QelLong* lab, double b, double g) {
        CRegionSpot* set[4];
        int n = 0;
        for (std::int64_t d : m_Around) {
            const QelLong v = lab[d];
            if (v <= 0) continue;
            if (!SpotCheck(v < m_LabelReg.GetLength(),
                           "pLab[*pdLab]>0 && pLab[*pdLab]<labelReg.GetLength()"))
                continue;
            CRegionSpot* r = m_LabelReg[v];
            if (r == nullptr) {
                if (m_Strict) {
                    SpotCheck(false, "pNeig!=NULL");
                    continue;
                }
                r = m_LabelReg[v] = NewRegion(m_Graph, v);
            }
            AddToSet(set, n, r);
        }
        if (n == 0) return;
        CEdgeSpot* e = FindEdge(set[0], set, n);
        if (e == nullptr) e = NewEdge(m_Graph, set, n);
        e->m_Area += 1;
        e->m_GradSum += g;
        e->m_GradSqrSum += g * g;
        e->m_GreySum += b;
        e->m_GreySqrSum += b * b;
    }

    CGraphSpot& m_Graph;
    detail::SpotTable<CRegionSpot>& m_LabelReg;
    bool m_Strict;
    std::int64_t m_Around[8];
};

}  // namespace

// Strict creates every region up front, labels 1 upward. Each is pushed at the front, so the
// finished list runs from the highest label down to 1.
void Build(CGraphSpot& graph, detail::SpotTable<CRegionSpot>& labelReg,
           const QelImage<QelLong>& work, const QelImage<QelByte>& image,
           const QelImage<QelReal>& gradient, const QelImage<QelBool>* markers,
           CSpotBuild variant) {
    if (variant == CSpotBuild::Strict)
        for (std::int64_t label = 1; label < labelReg.GetLength(); ++label)
            labelReg[label] = NewRegion(graph, static_cast<QelLong>(label));
    Builder builder(graph, labelReg, work, variant);
    const QelRoDRef& region = work.GetRoD();
    // The two sweeps differ only in whether a marker raster is read. Without markers no region's
    // marker flag is set here.
    if (markers == nullptr) {
        for (QelGenericSweep3 s(region, work.GetRaster(), image.GetRaster(), gradient.GetRaster());
             s.GetStart1(); s.Next()) {
            const auto* l = static_cast<const QelLong*>(s.GetStart1());
            const auto* b = static_cast<const QelByte*>(s.GetStart2());
            const auto* g = static_cast<const double*>(s.GetStart3());
            const std::ptrdiff_t n = QelRunPixels<QelLong>(l, s.GetEnd1());
            for (std::ptrdiff_t i = 0; i < n; ++i) builder.Pixel(l + i, b[i], g + i, false);
        }
    } else {
        for (QelGenericSweep4 s(region, work.GetRaster(), image.GetRaster(), gradient.GetRaster(),
                                markers->GetRaster());
             s.GetStart1(); s.Next()) {
            const auto* l = static_cast<const QelLong*>(s.GetStart1());
            const auto* b = static_cast<const QelByte*>(s.GetStart2());
            const auto* g = static_cast<const double*>(s.GetStart3());
            const auto* m = static_cast<const QelBool*>(s.GetStart4());
            const std::ptrdiff_t n = QelRunPixels<QelLong>(l, s.GetEnd1());
            for (std::ptrdiff_t i = 0; i < n; ++i) builder.Pixel(l + i, b[i], g + i, m[i]);
        }
    }
}

// Edges made by Build have an area of at least 1, because the pixel that creates one is counted at
// once.
void SetEdgeMeans(CGraphSpot& graph) {
    for (CEdgeSpot* e = graph.m_pStartEdge; e != nullptr; e = e->m_pNext)
        e->m_MeanGrad = e->m_GradSum / e->m_Area;
}

// Under lenient a region seen only as a line neighbour has no pixels. Its area is raised to 1, so
// its mean comes out as its zero sum instead of a division by zero.
void SetRegionMeans(CGraphSpot& graph, CSpotBuild variant) {
    for (CRegionSpot* r = graph.m_pStartRegion; r != nullptr; r = r->m_pNext) {
        if (variant == CSpotBuild::Lenient && r->m_Area == 0) r->m_Area = 1;
        r->m_Mean = r->m_Sum / r->m_Area;
    }
}

// Merging -------------------------------------------------------------------------------------

namespace {

// Frees a region with its edge cells and the part nodes it still owns.
void FreeRegion(CRegionSpot* r) {
    DeleteTree(r->m_pLeft);
    DeleteTree(r->m_pRight);
    delete r;
}

}  // namespace

// Only the first two regions of the edge are merged. The union takes the next merged label, which
// counts down, so it is smaller than every label already in the graph.
CRegionSpot* Merge(CGraphSpot& graph, CEdgeSpot* edge) {
    CRegionSpot* const a = edge->m_Regions[0];
    CRegionSpot* const b = edge->m_Regions[1];

    // The union stays off the graph until it is complete: an exception before then frees it.
    struct Pending {
        CRegionSpot* r = new CRegionSpot;
        ~Pending() {
            if (r != nullptr) FreeRegion(r);
        }
    } pending;
    CRegionSpot* const u = pending.r;
    u->m_Label = graph.m_NextMergedLabel--;
    u->m_Marker = false;
    u->m_HasMaximum = a->m_HasMaximum || b->m_HasMaximum;
    u->m_Area = a->m_Area + b->m_Area;
    u->m_Sum = a->m_Sum + b->m_Sum;
    u->m_SqrSum = a->m_SqrSum + b->m_SqrSum;
    u->m_MergeArea = edge->m_Area;
    u->m_MergeGradSum = edge->m_GradSum;
    u->m_MaxMergeGrad = std::max(std::max(a->m_MaxMergeGrad, b->m_MaxMergeGrad), edge->m_MeanGrad);
    // MakeNode reads each part's edge list for its frontier statistics, so it must run before
    // those edges are collected below. It also takes the part's subtree, so deleting the part
    // later frees no nodes.
    u->m_pLeft = MakeNode(a);
    u->m_pRight = MakeNode(b);

    // A's edges, then B's, each taken out of all its regions' lists (so {A, B} comes once).
    KvRefDblList<CEdgeSpot> collected;
    // Taking each edge out of all its regions' lists drains B's list of the edges it shares with
    // A. Every edge is therefore collected once: A's in list order, then B's remaining ones.
    for (CRegionSpot* part : {a, b}) {
        while (!part->m_Edges.EmptyP()) {
            CEdgeSpot* x = part->m_Edges.First()->ref;
            for (int i = 0; i < x->m_NRegions; ++i) x->m_Regions[i]->m_Edges.Del(x);
            collected.PushBack(x);
        }
    }

    for (auto* c = collected.First(); c != nullptr; c = c->next) {
        CEdgeSpot* x = c->ref;
        // U first (its label is the graph's smallest), then X's other regions, still ascending.
        CRegionSpot* set[4] = {u};
        int n = 1;
        for (int i = 0; i < x->m_NRegions; ++i)
            if (x->m_Regions[i] != a && x->m_Regions[i] != b && n < 4) set[n++] = x->m_Regions[i];
        // Edges that map to the same new set are summed into one. If A-C and B-C both exist, the
        // first creates U-C and the second adds its sums to that edge, which the search finds
        // through U's list.
        if (n >= 2) {
            CEdgeSpot* e = FindEdge(u, set, n);
            if (e != nullptr)
                AddSums(e, x);
            else
                AddSums(NewEdge(graph, set, n), x);
        } else if (x->m_NRegions == 1) {
            CEdgeSpot* e = nullptr;
            for (auto* k = u->m_Edges.First(); k != nullptr && e == nullptr; k = k->next)
                if (k->ref->m_NRegions == 1) e = k->ref;
            AddSums(e != nullptr ? e : NewEdge(graph, set, 1), x);
        } else {
            // The merged edge itself: its line pixels become the union's.
            u->m_Area += x->m_Area;
            u->m_Sum += x->m_GreySum;
            u->m_SqrSum += x->m_GreySqrSum;
        }
        // Each collected edge is unlinked and freed once its sums have moved. The cell is nulled
        // so the collected list ends holding no freed pointer; clearing it frees only its cells.
        Unlink(graph.m_pStartEdge, graph.m_pEndEdge, x);
        delete x;
        c->ref = nullptr;
    }
    // Every edge of U was created or added to in this call, so each mean gradient is recomputed
    // from the new sums.
    for (auto* c = u->m_Edges.First(); c != nullptr; c = c->next)
        c->ref->m_MeanGrad = c->ref->m_GradSum / c->ref->m_Area;

    // A and B are deleted without FreeRegion: their subtrees now belong to the nodes, and their
    // edge lists are already empty.
    Unlink(graph.m_pStartRegion, graph.m_pEndRegion, a);
    delete a;
    Unlink(graph.m_pStartRegion, graph.m_pEndRegion, b);
    delete b;

    PushFront(graph.m_pStartRegion, graph.m_pEndRegion, u);
    // From here the union is on the graph's list, so the guard must no longer free it;
    // ReleaseGraph owns it instead.
    pending.r = nullptr;
    // The mean counts the merged line pixels too. Areas 10 and 5 with sums 100 and 50, plus a
    // merged edge of area 2 and grey sum 30, give 180 / 17.
    u->m_Mean = u->m_Sum / u->m_Area;
    return u;
}

// The node takes over the region's children and copies its merge statistics. The mean merge
// gradient is 0 for a region that was never a union.
CNodeSpot* MakeNode(CRegionSpot* region) {
    auto* n = new CNodeSpot;
    n->m_Label = region->m_Label;
    n->m_HasMaximum = region->m_HasMaximum;
    n->m_Marker = region->m_Marker;
    n->m_pLeft = region->m_pLeft;
    n->m_pRight = region->m_pRight;
    region->m_pLeft = region->m_pRight = nullptr;
    n->m_MergeGradSum = region->m_MergeGradSum;
    n->m_MergeArea = region->m_MergeArea;
    n->m_MaxMergeGrad = region->m_MaxMergeGrad;
    n->m_MergeGrad = region->m_MergeArea == 0 ? 0.0 : region->m_MergeGradSum / region->m_MergeArea;

    // This counts the edges only when all of them have two regions: edges of 2, 2 and 2 regions
    // give 3, but 2, 2 and 1 give 0.
    QelLong twoRegion = 0;
    for (auto* c = region->m_Edges.First(); c != nullptr; c = c->next) {
        if (c->ref->m_NRegions != 2) {
            twoRegion = 0;
            break;
        }
        ++twoRegion;
    }
    n->m_NTwoRegionEdges = twoRegion;

    // The frontier sums cover every edge. The minimum covers two-region edges only and stays
    // DBL_MAX when the region has frontier but no such edge.
    QelLong area = 0;
    double sum = 0, sqr = 0, minGrad = DBL_MAX;
    for (auto* c = region->m_Edges.First(); c != nullptr; c = c->next) {
        const CEdgeSpot* e = c->ref;
        area += e->m_Area;
        sum += e->m_GradSum;
        sqr += e->m_GradSqrSum;
        if (e->m_NRegions == 2 && e->m_MeanGrad < minGrad) minGrad = e->m_MeanGrad;
    }
    n->m_FrontierArea = area;
    n->m_FrontierSum = sum;
    n->m_MinEdgeGrad = minGrad;
    if (area > 0) {
        n->m_MeanFrontierGrad = sum / area;
        // A negative or NaN mean fails this test, and only then are diagnostics written to
        // standard output.
        if (!(n->m_MeanFrontierGrad >= 0)) {
            const double k = area;
            std::cout << "m_MeanFrontierGrad=" << n->m_MeanFrontierGrad
                      << " mean=" << n->m_MeanFrontierGrad
                      << " StdDev=" << std::sqrt(k * sqr - sum * sum) / k
                      << " meanDiff=" << std::sqrt(sqr - sum * sum / k) / k << std::endl;
        }
    } else {
        // A region with no edges, or edges of zero total area, gets zero frontier statistics.
        n->m_MeanFrontierGrad = 0;
        n->m_MinEdgeGrad = 0;
    }

    // The two-region neighbours, as one class against the region.
    double others = 0, otherSum = 0;
    for (auto* c = region->m_Edges.First(); c != nullptr; c = c->next) {
        const CEdgeSpot* e = c->ref;
        if (e->m_NRegions != 2) continue;
        const CRegionSpot* o = e->m_Regions[0] != region ? e->m_Regions[0] : e->m_Regions[1];
        others += o->m_Area;
        otherSum += o->m_Sum;
    }
    // Each two-region neighbour is counted once, since one edge exists per region set. The
    // contrast is the gap in means over the region's standard deviation plus 1.
    const double a = region->m_Area, s = region->m_Sum, q = region->m_SqrSum;
    if (others > 0) {
        SpotCheck(region->m_Area > 0, "pR->m_Area>0");
        SpotCheck(a * q - s * s >= 0.0, "pR->m_Area*pR->m_SqrSum- pR->m_Sum*pR->m_Sum>=0.0");
        // For area 4, sum 8 and square sum 20, the deviation is sqrt(80 - 64) / 4 = 1. With a
        // neighbour mean of 5 the contrast is |2 - 5| / 2 = 1.5.
        n->m_Contrast = std::fabs(s / a - otherSum / others) / (std::sqrt(a * q - s * s) / a + 1);
    }
    // Between-class variance of the region against its neighbours taken as one class. Area 4 with
    // mean 2 and others 4 with mean 5 give t = 8 and m = 3.5, so (4 * 2.25 + 4 * 2.25) / 8 = 2.25.
    // Without two-region neighbours both values keep the node's defaults.
    if (others >= 1) {
        const double t = a + others;
        const double m = (s + otherSum) / t;
        const double dOther = m - otherSum / others, dRegion = m - s / a;
        n->m_Separation = (others * dOther * dOther + a * dRegion * dRegion) / t;
    }
    return n;
}

// Each failure is reported through SpotCheck and the walk goes on. The membership test scans the
// whole region list for each edge slot, so the cost grows with regions times edges.
void CheckGraph(const CGraphSpot& graph) {
    for (const CRegionSpot* pR = graph.m_pStartRegion; pR != nullptr; pR = pR->m_pNext) {
        if (pR->m_pNext == nullptr)
            SpotCheck(pR == graph.m_pEndRegion, "pR==m_pEndRegion");
        else
            SpotCheck(pR->m_pNext->m_pPrevious == pR, "pR->m_pNext->m_pPrevious==pR");
        if (pR->m_pPrevious == nullptr)
            SpotCheck(pR == graph.m_pStartRegion, "pR==m_pStartRegion");
        else
            SpotCheck(pR->m_pPrevious->m_pNext == pR, "pR->m_pPrevious->m_pNext==pR");
        SpotCheck(pR->m_Area > 0, "pR->m_Area>0");
    }
    for (const CEdgeSpot* pE = graph.m_pStartEdge; pE != nullptr; pE = pE->m_pNext) {
        if (pE->m_pNext == nullptr)
            SpotCheck(pE == graph.m_pEndEdge, "pE==m_pEndEdge");
        else
            SpotCheck(pE->m_pNext->m_pPrevious == pE, "pE->m_pNext->m_pPrevious==pE");
        if (pE->m_pPrevious == nullptr)
            SpotCheck(pE == graph.m_pStartEdge, "pE==m_pStartEdge");
        else
            SpotCheck(pE->m_pPrevious->m_pNext == pE, "pE->m_pPrevious->m_pNext==pE");
        SpotCheck(pE->m_Area > 0, "pE->m_Area>0");
        for (int i = 1; i < pE->m_NRegions; ++i)
            SpotCheck(pE->m_Regions[i - 1]->m_Label < pE->m_Regions[i]->m_Label,
                      "pE->m_Regions[i-1]->m_Label<pE->m_Regions[i]->m_Label");
    }
    for (const CEdgeSpot* pE = graph.m_pStartEdge; pE != nullptr; pE = pE->m_pNext) {
        for (int i = 0; i < pE->m_NRegions; ++i) {
            bool listed = false;
            for (const CRegionSpot* r = graph.m_pStartRegion; r != nullptr && !listed;
                 r = r->m_pNext)
                listed = r == pE->m_Regions[i];
            SpotCheck(listed, "MemberP(pE->m_Regions[i])");
            SpotCheck(pE->m_Regions[i]->m_Edges.MemberP(pE),
                      "pE->m_Regions[i]->m_Edges.MemberP(pE)");
        }
    }
}

// Regions are freed first with their subtrees and edge cells; edge lists never own edges, so the
// edges are freed after. Resetting the ends makes a second call walk nothing.
void ReleaseGraph(CGraphSpot& graph) {
    for (CRegionSpot* r = graph.m_pStartRegion; r != nullptr;) {
        CRegionSpot* next = r->m_pNext;
        FreeRegion(r);
        r = next;
    }
    for (CEdgeSpot* e = graph.m_pStartEdge; e != nullptr;) {
        CEdgeSpot* next = e->m_pNext;
        delete e;
        e = next;
    }
    graph.m_pStartRegion = graph.m_pEndRegion = nullptr;
    graph.m_pStartEdge = graph.m_pEndEdge = nullptr;
}

// Tree walks, each with a stack of its own ---------------------------------------------------

void DeleteTree(CNodeSpot* node) {
    detail::DeleteBinaryTree(node);
}

void SetFathers(CNodeSpot* node, CNodeSpot* father) {
    detail::SetBinaryFathers(node, father);
}

// The number of nodes on the longest root-to-leaf path: 0 for null, 1 for a single leaf. A node
// with a left child but no right one is reported.
QelLong TreeHeight(const CNodeSpot* node) {
    QelLong height = 0;
    std::vector<std::pair<const CNodeSpot*, QelLong>> stack;
    if (node != nullptr) stack.push_back({node, 1});
    while (!stack.empty()) {
        auto [n, depth] = stack.back();
        stack.pop_back();
        height = std::max(height, depth);
        if (n->m_pLeft == nullptr) continue;
        stack.push_back({n->m_pLeft, depth + 1});
        if (SpotCheck(n->m_pRight != nullptr, "m_pRight!=NULL"))
            stack.push_back({n->m_pRight, depth + 1});
    }
    return height;
}

// Levels fall by one per step down the tree. LineImage gives the root the tree's height, so the
// deepest leaves reach 1 and shallower leaves stay higher.
void SetLevels(CNodeSpot* node, QelLong level) {
    std::vector<std::pair<CNodeSpot*, QelLong>> stack{{node, level}};
    while (!stack.empty()) {
        auto [n, l] = stack.back();
        stack.pop_back();
        if (n == nullptr) continue;
        n->m_Level = l;
        stack.push_back({n->m_pRight, l - 1});
        stack.push_back({n->m_pLeft, l - 1});
    }
}

// Counts every node; the right child is pushed before the left, so left subtrees are visited
// first.
QelLong CountNodes(const CNodeSpot* node) {
    QelLong count = 0;
    std::vector<const CNodeSpot*> stack{node};
    while (!stack.empty()) {
        const CNodeSpot* n = stack.back();
        stack.pop_back();
        if (n == nullptr) continue;
        ++count;
        stack.push_back(n->m_pRight);
        stack.push_back(n->m_pLeft);
    }
    return count;
}

// Only leaves, nodes without a left child, are entered; labels outside 1 to length - 1 are
// skipped.
void FillLeafTable(CNodeSpot* node, detail::SpotTable<CNodeSpot>& table) {
    std::vector<CNodeSpot*> stack{node};
    while (!stack.empty()) {
        CNodeSpot* n = stack.back();
        stack.pop_back();
        if (n == nullptr) continue;
        if (n->m_pLeft == nullptr) {
            if (n->m_Label > 0 && n->m_Label < table.GetLength()) table[n->m_Label] = n;
            continue;
        }
        stack.push_back(n->m_pRight);
        stack.push_back(n->m_pLeft);
    }
}

// Line images ---------------------------------------------------------------------------------

namespace {

// The lowest common ancestor of the leaves around each line pixel, handed with the pixel's
// result slot to `put`.
template <class T, class Value>
QelImage<T> LineImage(CNodeSpot* root, const QelImage<QelLong>& labels, Value value) {
    // A pixel gets 0 unless it is a line pixel whose neighbour leaves meet at one node. The leaf
    // table is sized by the image's largest label.
    QelImage<T> out(labels.GetRoD(), 1, T{0});
    if (root == nullptr) return out;
    detail::SpotTable<CNodeSpot> leaves(QelMax(labels));
    if (root->m_pLeft == nullptr) {
        if (root->m_Label > 0 && root->m_Label < leaves.GetLength()) leaves[root->m_Label] = root;
    } else {
        FillLeafTable(root->m_pLeft, leaves);
        FillLeafTable(root->m_pRight, leaves);
    }
    // The root gets the height and its subtrees one less, so levels agree with TreeHeight.
    const QelLong height = TreeHeight(root);
    root->m_Level = height;
    SetLevels(root->m_pLeft, height - 1);
    SetLevels(root->m_pRight, height - 1);

    std::int64_t around[8];
    detail::NeighbourOffsets(labels.GetRaster(), around);
    for (QelGenericSweep2 s(labels.GetRoD(), labels.GetRaster(), out.GetRaster()); s.GetStart1();
         s.Next()) {
        const auto* l = static_cast<const QelLong*>(s.GetStart1());
        T* o = static_cast<T*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(l, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            if (l[i] != -1) continue;
            CNodeSpot* set[4];
            int count = 0;
            bool whole = true;
            for (std::int64_t d : around) {
                const QelLong v = l[i + d];
                if (v <= 0) continue;
                if (!SpotCheck(v < leaves.GetLength(),
                               "pLab[*pdLab]>0 && pLab[*pdLab]<labelReg.GetLength()"))
                    continue;
                CNodeSpot* leaf = leaves[v];
                if (!SpotCheck(leaf != nullptr, "pNeig!=NULL")) {
                    whole = false;
                    continue;
                }
                // Repeated leaves are kept once, and at most four distinct ones are kept.
                int k = 0;
                while (k < count && set[k] != leaf) ++k;
                if (k < count) continue;
                if (!SpotCheck(count < 4, "neigCnt<4")) continue;
                set[count++] = leaf;
            }
            // A pixel next to a label that has no leaf is skipped as a whole, not read from its
            // other neighbours.
            if (count == 0 || !whole) continue;
            // Lift the lowest entry (the first of equal ones) until all are one node.
            for (;;) {
                bool one = true;
                int lowest = 0;
                for (int k = 1; k < count; ++k) {
                    one = one && set[k] == set[0];
                    if (set[k]->m_Level < set[lowest]->m_Level) lowest = k;
                }
                if (one) break;
                set[lowest] = set[lowest]->m_pFather;
                // Stepping past the root ends the lift; the check below then fails and the pixel
                // stays 0.
                if (set[lowest] == nullptr) break;
            }
            const CNodeSpot* a = set[0];
            bool found = a != nullptr;
            for (int k = 1; k < count && found; ++k) found = set[k] == a;
            if (!found) continue;
            // One neighbour leaf gives its own value. Otherwise the pixel gets the larger value of
            // the ancestor's two children.
            if (a->m_pLeft == nullptr) {
                o[i] = value(a);
            } else {
                const T left = value(a->m_pLeft), right = value(a->m_pRight);
                o[i] = right > left ? right : left;
            }
        }
    }
    return out;
}

}  // namespace

QelImage<QelLong> LineLevelImage(CNodeSpot* root, const QelImage<QelLong>& labels) {
    // The line pixel's level in the tree, from 1 for the deepest leaves up to the root's height.
    return LineImage<QelLong>(root, labels, [](const CNodeSpot* n) { return n->m_Level; });
}

QelImage<QelReal> LineContrastImage(CNodeSpot* root, const QelImage<QelLong>& labels) {
    return LineImage<QelReal>(root, labels, [](const CNodeSpot* n) { return n->m_Contrast; });
}

QelImage<QelReal> LineSeparationImage(CNodeSpot* root, const QelImage<QelLong>& labels) {
    return LineImage<QelReal>(root, labels, [](const CNodeSpot* n) { return n->m_Separation; });
}

// Closing lines -------------------------------------------------------------------------------

void FillLines(const QelImage<QelLong>& work) {
    // A line pixel whose non-negative neighbours all carry one label takes that label, 0 included;
    // neighbours 3 and 3 give 3, while 3 and 4 leave -1. The work is in place in raster order, so
    // a pixel filled earlier counts as a label for the pixels read after it.
    std::int64_t around[8];
    detail::NeighbourOffsets(work.GetRaster(), around);
    for (QelGenericSweep1 s(work.GetRoD(), work.GetRaster()); s.GetStart1(); s.Next()) {
        QelLong* l = static_cast<QelLong*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(l, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            if (l[i] != -1) continue;
            QelLong seen = -1;
            bool one = true;
            for (std::int64_t d : around) {
                const QelLong v = l[i + d];
                if (v < 0) continue;
                if (seen < 0)
                    seen = v;
                else if (v != seen)
                    one = false;
            }
            if (one && seen >= 0) l[i] = seen;
        }
    }
}
