/*
 * Three watershed relabellings share one skeleton. OnPairGraph builds the region contraction graph
 * over a framed copy of the labels, with the BS3 or Cluster policy adding pixel sums to regions
 * and line edges, and hands the graph to a lambda for each operation. That lambda sets means and
 * then keys, contracts pair edges in its own order through ContractEdge with the same policy, and
 * builds a merge tree from the regions left. It then numbers the chosen nodes, which OnPairGraph
 * writes back as labels. Keys read means, MakeRoot needs contraction finished, and numbering must
 * come before the labels are written.
 */
#include "imaging/ops/watershed/contraction_spots.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "imaging/core/task_pattern.h"
#include "imaging/ops/arith/multiply.h"
#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/stats/extrema.h"
#include "imaging/ops/stats/sums.h"
#include "imaging/ops/watershed/pair_graph.h"
#include "services/kernel/exception.h"

using detail::SpotCheck;

namespace {

// Records of the bright spots --------------------------------------------------------------

struct CEdgeBS3;
struct CNodeBS3;

// Region of the bright-spot graph; m_pLeft and m_pRight point to the nodes it was joined from, if
// any, until MakeNode passes them to its own node.
struct CRegionBS3 {
    QelLong m_Label = 0;
    bool m_HasMarked = false;
    CEdgeLinkList<CRegionBS3, CEdgeBS3> m_Edges;
    CRegionBS3* m_pNext = nullptr;
    CRegionBS3* m_pPrevious = nullptr;
    CNodeBS3* m_pLeft = nullptr;
    CNodeBS3* m_pRight = nullptr;
    QelLong m_Area = 0;
    double m_Sum = 0;  // brightness over the pixels
    double m_Mean = 0;
    double m_MergeGradSum = 0;  // the contracted edge's, for a contracted region
    // With m_MergeGradSum gives the contracted edge's mean gradient; 0 for an initial region, so
    // MakeNode then gives a merge gradient of 0.
    QelLong m_MergeArea = 0;
};

struct CEdgeBS3 {
    CEdgeBS3* m_pNext = nullptr;
    CEdgeBS3* m_pPrevious = nullptr;
    // Set by SetKeyBS3 for pair edges; the greatest key is contracted first.
    double m_Key = 0;
    // Counts the used entries of m_Links, up to four; only edges with exactly two are keyed again
    // in Finish.
    QelLong m_NRegions = 0;
    CEdgeLink<CRegionBS3, CEdgeBS3> m_Links[4];
    QelLong m_Area = 0;
    double m_GradSum = 0;
    double m_GreySum = 0;
};

// A joining node has every number 0.
struct CNodeBS3 {
    QelLong m_Label = 0;
    bool m_HasMarked = false;
    // Stays 0 unless SelectNodesBS3 gives the node a number.
    QelLong m_OutLabel = 0;
    QelLong m_FrontierArea = 0;
    double m_FrontierSum = 0;
    double m_MeanFrontierGrad = 0;
    double m_MergeGradSum = 0;
    QelLong m_MergeArea = 0;
    // Mean gradient of the edge whose contraction made the node's region, 0 for an initial region.
    double m_MergeGrad = 0;
    CNodeBS3* m_pLeft = nullptr;
    CNodeBS3* m_pRight = nullptr;
};

// The darker side's mean first: the brightest pairs get the greatest keys.
void SetKeyBS3(CEdgeBS3* e) {
    const double m0 = e->m_Links[0].m_pRegion->m_Mean, m1 = e->m_Links[1].m_pRegion->m_Mean;
    // Means 10 and 20 give 10*255+20 = 2570; means 12 and 13 give 12*255+13 = 3073, so the 12/13
    // pair goes first although its brighter side is darker.
    e->m_Key = m0 <= m1 ? m0 * 255 + m1 : m1 * 255 + m0;
}

struct BS3 {
    using Region = CRegionBS3;
    using Edge = CEdgeBS3;
    using Node = CNodeBS3;

    // The gradient is not used; one marked pixel marks the region.
    static void AddRegionPixel(Region& r, double brightness, double, bool mark) {
        r.m_Sum += brightness;
        if (mark) r.m_HasMarked = true;
    }
    // A line keeps both sums: gradient for frontier strength, brightness so a contraction can add
    // its pixels to the joined region.
    static void AddLinePixel(Edge& e, double brightness, double gradient) {
        e.m_GradSum += gradient;
        e.m_GreySum += brightness;
    }
    // The frontier counts every edge the region holds now, of one to four regions.
    static Node* MakeNode(Region& r) {
        auto* n = new Node;
        n->m_Label = r.m_Label;
        n->m_HasMarked = r.m_HasMarked;
        for (auto* l = r.m_Edges.First(); l != r.m_Edges.End(); l = l->m_pNext) {
            n->m_FrontierArea += l->m_pEdge->m_Area;
            n->m_FrontierSum += l->m_pEdge->m_GradSum;
        }
        // Edges of area 3 and 1 with gradient sums 12 and 8 give 20/4 = 5; a region with no edge
        // pixels gets 0 instead of a division by zero.
        n->m_MeanFrontierGrad = n->m_FrontierArea < 1 ? 0.0 : n->m_FrontierSum / n->m_FrontierArea;
        n->m_MergeGradSum = r.m_MergeGradSum;
        n->m_MergeArea = r.m_MergeArea;
        n->m_MergeGrad = r.m_MergeArea == 0 ? 0.0 : r.m_MergeGradSum / r.m_MergeArea;
        n->m_pLeft = r.m_pLeft;
        n->m_pRight = r.m_pRight;
        // Clearing the region's child pointers leaves that subtree reachable only through the new
        // node.
        r.m_pLeft = r.m_pRight = nullptr;
        return n;
    }
    // The joined region records the contracted edge's area and gradient sum, so the node later
    // made from it has that edge's mean gradient as m_MergeGrad.
    static void Join(Region& c, const Region& a, const Region& b, const Edge& contracted) {
        c.m_HasMarked = a.m_HasMarked || b.m_HasMarked;
        c.m_Sum = a.m_Sum + b.m_Sum;
        c.m_MergeArea = contracted.m_Area;
        c.m_MergeGradSum = contracted.m_GradSum;
    }
    // The contracted line's brightness goes into the joined region, so its pixels count in the new
    // mean.
    static void AddFrontier(Region& c, const Edge& e) { c.m_Sum += e.m_GreySum; }
    // Two edges that become one after a contraction add their gradient and brightness sums.
    static void Fold(Edge& into, const Edge& from) {
        into.m_GradSum += from.m_GradSum;
        into.m_GreySum += from.m_GreySum;
    }
    // The mean uses the area the contraction leaves in c; every pair edge of c is keyed again
    // because one side's mean has changed.
    static void Finish(Region& c) {
        c.m_Mean = c.m_Sum / c.m_Area;
        for (auto* l = c.m_Edges.First(); l != c.m_Edges.End(); l = l->m_pNext)
            if (l->m_pEdge->m_NRegions == 2) SetKeyBS3(l->m_pEdge);
    }
    static void DeleteTree(Node* n) { detail::DeleteBinaryTree(n); }
};

// Records of the clusterings ---------------------------------------------------------------

struct CEdgeCluster;
struct CNodeCluster;

// Cluster region; m_Cluster makes NumberClusters number its node, and m_IsMax and m_IsMin mark
// regional extrema, ORed through each join.
struct CRegionCluster {
    QelLong m_Label = 0;
    bool m_Cluster = false;
    bool m_IsMax = false;
    bool m_IsMin = false;
    CEdgeLinkList<CRegionCluster, CEdgeCluster> m_Edges;
    CRegionCluster* m_pNext = nullptr;
    CRegionCluster* m_pPrevious = nullptr;
    CNodeCluster* m_pLeft = nullptr;
    CNodeCluster* m_pRight = nullptr;
    QelLong m_Area = 0;
    double m_Sum = 0;
    // With m_Sum and m_Area gives the mean square that QelWSHClustering1's difference needs.
    double m_SqrSum = 0;
    double m_Mean = 0;
};

struct CEdgeCluster {
    CEdgeCluster* m_pNext = nullptr;
    CEdgeCluster* m_pPrevious = nullptr;
    QelLong m_NRegions = 0;
    CEdgeLink<CRegionCluster, CEdgeCluster> m_Links[4];
    QelLong m_Area = 0;
    double m_GreySum = 0;
    double m_GreySqrSum = 0;
    double m_Key = 0;
};

struct CNodeCluster {
    QelLong m_Label = 0;
    bool m_Cluster = false;
    QelLong m_OutLabel = 0;
    // Copied from the region by MakeNode; QelWSHClustering1 prints the root's two sums.
    double m_Sum = 0;
    double m_SqrSum = 0;
    CNodeCluster* m_pLeft = nullptr;
    CNodeCluster* m_pRight = nullptr;
};

void SetKeyCluster(CEdgeCluster* e) {
    // Means 0.4 and 0.7 give 0.3 in either order.
    e->m_Key = std::fabs(e->m_Links[0].m_pRegion->m_Mean - e->m_Links[1].m_pRegion->m_Mean);
}

struct Cluster {
    using Region = CRegionCluster;
    using Edge = CEdgeCluster;
    using Node = CNodeCluster;

    // Only the value and its square are summed; gradient and mark are not used.
    static void AddRegionPixel(Region& r, double v, double, bool) {
        r.m_Sum += v;
        r.m_SqrSum += v * v;
    }
    static void AddLinePixel(Edge& e, double v, double) {
        e.m_GreySum += v;
        e.m_GreySqrSum += v * v;
    }
    static Node* MakeNode(Region& r) {
        auto* n = new Node;
        n->m_Label = r.m_Label;
        n->m_Cluster = r.m_Cluster;
        n->m_Sum = r.m_Sum;
        n->m_SqrSum = r.m_SqrSum;
        n->m_pLeft = r.m_pLeft;
        n->m_pRight = r.m_pRight;
        r.m_pLeft = r.m_pRight = nullptr;
        return n;
    }
    // Join leaves m_Cluster alone; callers set it on the region ContractEdge returns. ORing the
    // flags keeps a joined extremum an extremum, which UniteExtrema and the growing step rely on.
    static void Join(Region& c, const Region& a, const Region& b, const Edge&) {
        c.m_Sum = a.m_Sum + b.m_Sum;
        c.m_SqrSum = a.m_SqrSum + b.m_SqrSum;
        c.m_IsMax = a.m_IsMax || b.m_IsMax;
        c.m_IsMin = a.m_IsMin || b.m_IsMin;
    }
    // The contracted line's pixels enter both sums of the joined region.
    static void AddFrontier(Region& c, const Edge& e) {
        c.m_Sum += e.m_GreySum;
        c.m_SqrSum += e.m_GreySqrSum;
    }
    static void Fold(Edge& into, const Edge& from) {
        into.m_GreySum += from.m_GreySum;
        into.m_GreySqrSum += from.m_GreySqrSum;
    }
    static void Finish(Region& c) {
        c.m_Mean = c.m_Sum / c.m_Area;
        for (auto* l = c.m_Edges.First(); l != c.m_Edges.End(); l = l->m_pNext)
            if (l->m_pEdge->m_NRegions == 2) SetKeyCluster(l->m_pEdge);
    }
    static void DeleteTree(Node* n) { detail::DeleteBinaryTree(n); }
};

// The steps every operation shares ---------------------------------------------------------

// W: the labels' box where both double images meet it.
QelRoDRef WorkRegion(const QelImage<QelLong>& labels, const QelImage<QelReal>& first,
                     const QelImage<QelReal>& second) {
    // W is the labels' box cut by the first image, then cut by the second image's domain.
    const QelRoDRef common(labels.GetRoD().RoD().Intersection(first.GetRoD().RoD()));
    return QelRoDIntersection(common, second.GetRoD());
}

// Builds the graph on the work copy of the labels over W and hands it to `run`, which contracts
// it, reports an empty graph, makes the tree into the root it is given (none without regions)
// and numbers it; then each initial region takes the number of its outermost numbered node.
template <class Ops, class Run>
QelImage<QelLong> OnPairGraph(const QelImage<QelLong>& labels, const QelRoDRef& region,
                              const QelImage<QelReal>& first, const QelImage<QelReal>& second,
                              const QelImage<QelBool>* marks, Run run) {
    // The largest label sizes both the spot table and the label table.
    const QelLong max = QelMax(labels);
    detail::SpotTable<typename Ops::Region> table(max);
    std::cout << "Contar los píxeles de las regiones y crear los Edges " << std::string(43, '-')
              << std::endl;
    // The graph is built from this copy, and LabelOutput writes the result into it before it is
    // returned.
    const QelImage<QelLong> work = detail::FramedLabels(region, labels);
    CPairGraph<typename Ops::Region, typename Ops::Edge> graph;
    detail::PairGraphGuard<Ops> release(graph);
    BuildPairGraph<Ops>(graph, table, work, first, second, marks);

    // `run` sets root only when a region remains, so without one it stays null and the table keeps
    // its initial values.
    typename Ops::Node* root = nullptr;
    detail::PairTreeGuard deleteTree(root);
    run(graph, root);

    // The table spans labels -2 to max.
    detail::LabelLut lut(-2, max);
    InitLabelLut(lut);
    if (root != nullptr) AssignTreeLabels(root, lut, 0);
    LabelOutput(work, lut);
    return work;
}

// The tree's root at first: the node of the newest region.
template <class Ops>
void MakeRoot(CPairGraph<typename Ops::Region, typename Ops::Edge>& graph,
              typename Ops::Node*& root) {
    root = Ops::MakeNode(*graph.m_pStartRegion);
}

// Hangs every further region (those no line joins to the newest one) on a chain of joining
// nodes above the root, the newest region deepest. Built into the guarded root as it grows.
template <class Ops>
void HangApartRegions(CPairGraph<typename Ops::Region, typename Ops::Edge>& graph,
                      typename Ops::Node*& root) {
    // With regions R0 (newest), R1 and R2 this gives J2(left J1(left R0, right R1), right R2);
    // each joining node takes the current root as its left child.
    for (auto* r = graph.m_pStartRegion->m_pNext; r != nullptr; r = r->m_pNext) {
        auto* joining = new typename Ops::Node;
        joining->m_pLeft = root;
        root = joining;
        joining->m_pRight = Ops::MakeNode(*r);
    }
}

// The pair edge of the greatest or least key that `key` gives, the one nearest the front on
// ties; edges for which `key` returns false are passed over. Null when none is left.
template <class Edge, class Key>
Edge* BestPair(Edge* start, Key key, bool greatest) {
    Edge* best = nullptr;
    double bestKey = 0;
    for (Edge* e = start; e != nullptr; e = e->m_pNext) {
        double k;
        if (!key(e, k)) continue;
        // The strict comparison keeps the earlier edge on equal keys; bestKey's start value is
        // never compared because best is null until the first accepted edge.
        if (best == nullptr || (greatest ? k > bestKey : k < bestKey)) {
            best = e;
            bestKey = k;
        }
    }
    return best;
}

// Bright spots ------------------------------------------------------------------------------

// Numbers the marked nodes whose parts' frontiers are at least as strong as every edge
// contracted inside them, in post-order; returns the highest such merge gradient of the tree.
double SelectNodesBS3(CNodeBS3* root, QelLong& counter) {
    // stage 0 is the first visit, 1 means the left child is done, 2 the right; `left` keeps the
    // left child's result.
    struct Frame {
        CNodeBS3* n;
        int stage;
        double left;
    };
    std::vector<Frame> stack{{root, 0, 0.0}};
    double result = 0;  // what the last finished node returned
    while (!stack.empty()) {
        // f refers into the vector; each branch finishes with f before push_back, which can
        // reallocate.
        Frame& f = stack.back();
        CNodeBS3* n = f.n;
        if (f.stage == 0) {
            n->m_OutLabel = 0;
            // A leaf has no children; every joining or contracted node has both, so testing the
            // left one is enough.
            if (n->m_pLeft == nullptr) {
                if (n->m_HasMarked) n->m_OutLabel = counter++;
                // A leaf contracted no edge, so it passes 0 up.
                result = 0;
                stack.pop_back();
                continue;
            }
            f.stage = 1;
            stack.push_back({n->m_pLeft, 0, 0.0});
        } else if (f.stage == 1) {
            f.left = result;
            f.stage = 2;
            stack.push_back({n->m_pRight, 0, 0.0});
        } else {
            // s is the highest merge gradient in this subtree: children give 3 and 4, this node 2,
            // so s = 4.
            double s = result > f.left ? result : f.left;
            if (n->m_MergeGrad > s) s = n->m_MergeGrad;
            const double weaker =
                std::min(n->m_pLeft->m_MeanFrontierGrad, n->m_pRight->m_MeanFrontierGrad);
            // With frontier means 5 and 8 and s = 4, weaker = 5 >= 4, so a marked node is
            // numbered; with s = 6 it is not. Joining nodes are unmarked and get no number.
            if (n->m_HasMarked && weaker >= s) n->m_OutLabel = counter++;
            result = s;
            stack.pop_back();
        }
    }
    return result;
}

// Clusters ------------------------------------------------------------------------------------

// Flags every regional maximum (`flag` m_IsMax) or minimum (m_IsMin): every region at first,
// then cleared from each region that sees a greater (smaller) mean across one of its edges,
// flooding from it over the flagged regions whose means are not above (below) the mean they
// are reached from.
void MarkRegionalExtrema(CPairGraph<CRegionCluster, CEdgeCluster>& graph,
                         bool CRegionCluster::*flag, bool maxima) {
    // For maxima, `beyond` finds a greater neighbour mean and `within` accepts a neighbour not
    // above the mean it is reached from; for minima both turn round.
    const auto beyond = [maxima](double s, double r) { return maxima ? s > r : s < r; };
    const auto within = [maxima](double y, double x) { return maxima ? y <= x : y >= x; };
    for (CRegionCluster* r = graph.m_pStartRegion; r != nullptr; r = r->m_pNext) r->*flag = true;
    QelWorkStack<CRegionCluster*> stack(10000);
    QelWorkGuard guard(stack);
    const auto seesBeyond = [&](CRegionCluster* r) {
        for (auto* l = r->m_Edges.First(); l != r->m_Edges.End(); l = l->m_pNext)
            for (QelLong k = 0; k < l->m_pEdge->m_NRegions; ++k)
                if (beyond(l->m_pEdge->m_Links[k].m_pRegion->m_Mean, r->m_Mean)) return true;
        return false;
    };
    // For maxima, A = 5 touching B = 7 and D = 3, with B touching C = 7: A sees 7 and is cleared,
    // the flood clears D since 3 <= 5, and B and C see nothing above 7 and stay maxima.
    for (CRegionCluster* r = graph.m_pStartRegion; r != nullptr; r = r->m_pNext) {
        if (!(r->*flag) || !seesBeyond(r)) continue;
        r->*flag = false;
        stack.Push(r);
        while (!stack.EmptyP()) {
            CRegionCluster* x = stack.Pop();
            // The edge lists include x itself, which is already cleared and so is not pushed
            // again.
            for (auto* l = x->m_Edges.First(); l != x->m_Edges.End(); l = l->m_pNext)
                for (QelLong k = 0; k < l->m_pEdge->m_NRegions; ++k) {
                    CRegionCluster* y = l->m_pEdge->m_Links[k].m_pRegion;
                    if (y->*flag && within(y->m_Mean, x->m_Mean)) {
                        y->*flag = false;
                        stack.Push(y);
                    }
                }
        }
    }
}

bool ExtremumP(const CRegionCluster* r) {
    return r->m_IsMax || r->m_IsMin;
}

// Contracts touching maxima and touching minima, the first such pair edge from the front each
// time, until none is left.
void UniteExtrema(CPairGraph<CRegionCluster, CEdgeCluster>& graph) {
    for (;;) {
        // The scan starts at the front again after each contraction, since ContractEdge changes
        // the pair list.
        CEdgeCluster* e = graph.m_pStartPair;
        while (e != nullptr) {
            const CRegionCluster *a = e->m_Links[0].m_pRegion, *b = e->m_Links[1].m_pRegion;
            if ((a->m_IsMax && b->m_IsMax) || (a->m_IsMin && b->m_IsMin)) break;
            e = e->m_pNext;
        }
        if (e == nullptr) return;
        // The joined region keeps its flag through Join and becomes a cluster.
        ContractEdge<Cluster>(graph, e)->m_Cluster = true;
    }
}

// Means, clusters and keys after the building.
void StartClusters(CPairGraph<CRegionCluster, CEdgeCluster>& graph) {
    for (CRegionCluster* r = graph.m_pStartRegion; r != nullptr; r = r->m_pNext) {
        // A region with no pixels in W gets mean 0 instead of a division by zero.
        r->m_Mean = r->m_Area == 0 ? 0.0 : r->m_Sum / r->m_Area;
        // Every initial region starts as a cluster, so QelWSHClustering1 numbers each leaf.
        r->m_Cluster = true;
    }
    // Keys are set only after every mean, since each key reads both sides.
    for (CEdgeCluster* e = graph.m_pStartPair; e != nullptr; e = e->m_pNext) SetKeyCluster(e);
}

// Unlike the loops in the callers, this sets no cluster flag on what it joins.
void ContractAll(CPairGraph<CRegionCluster, CEdgeCluster>& graph) {
    while (graph.m_pStartPair != nullptr) ContractEdge<Cluster>(graph, graph.m_pStartPair);
}

// Gives each cluster node the next number, in pre-order; every other node 0.
void NumberClusters(CNodeCluster* root, QelLong& counter) {
    std::vector<CNodeCluster*> stack{root};
    while (!stack.empty()) {
        CNodeCluster* n = stack.back();
        stack.pop_back();
        if (n == nullptr) continue;
        n->m_OutLabel = n->m_Cluster ? counter++ : 0;
        // The right child is pushed before the left, so the left is numbered first; null children
        // of leaves are popped and skipped.
        stack.push_back(n->m_pRight);
        stack.push_back(n->m_pLeft);
    }
}

void SelectClusters(CNodeCluster* root) {
    std::cout << "Seleccionar las regiones" << std::endl;
    // Numbers start at 1, so 0 is left for nodes that are not clusters.
    QelLong counter = 1;
    if (root != nullptr) NumberClusters(root, counter);
}

void CheckChannels(const char* name, const QelImage<QelLong>& labels,
                   const QelImage<QelReal>& first, const QelImage<QelReal>& second) {
    if (labels.GetCSz() != first.GetCSz() || labels.GetCSz() != second.GetCSz())
        throw KvException("%s: Images with different number of channels", name);
}

}  // namespace

QelImage<QelLong> QelWSHBrightSpots3(const QelImage<QelLong>& labels,
                                     const QelImage<QelReal>& brightness,
                                     const QelImage<QelReal>& gradient,
                                     const QelImage<QelBool>& marks) {
    CheckChannels("QelWSHBrightSpots3", labels, brightness, gradient);
    const QelRoDRef region = WorkRegion(labels, brightness, gradient);
    // The marks are read at every pixel of W, so they must cover it before the graph is built.
    if (!detail::Covers(marks, region))
        throw KvException("QelWSHBrightSpots3: The mark image does not cover the work region");
    return OnPairGraph<BS3>(
        labels, region, brightness, gradient, &marks, [](auto& graph, CNodeBS3*& root) {
            for (CRegionBS3* r = graph.m_pStartRegion; r != nullptr; r = r->m_pNext) {
                // A region without pixels in W counts one pixel, so its mean is its sum.
                if (r->m_Area == 0) r->m_Area = 1;
                r->m_Mean = r->m_Sum / r->m_Area;
            }
            for (CEdgeBS3* e = graph.m_pStartPair; e != nullptr; e = e->m_pNext) SetKeyBS3(e);

            std::cout << "Union de regiones" << std::endl;
            // BestPair cannot return null here: the key accepts every edge and the pair list is
            // not empty.
            while (graph.m_pStartPair != nullptr) {
                const auto key = [](CEdgeBS3* e, double& k) {
                    k = e->m_Key;
                    return true;
                };
                ContractEdge<BS3>(graph, BestPair(graph.m_pStartPair, key, true));
            }
            // SpotCheck reports a graph with no regions and returns false, leaving root null.
            if (SpotCheck(graph.m_pStartRegion != nullptr, "graph.m_pStartRegion!=NULL")) {
                MakeRoot<BS3>(graph, root);
                HangApartRegions<BS3>(graph, root);
            }

            std::cout << "Seleccionar las regiones" << std::endl;
            QelLong counter = 1;
            if (root != nullptr) SelectNodesBS3(root, counter);
            // Numbers start at 1, so counter - 1 is the number of spots.
            std::cout << "Regiones de salida: " << counter - 1 << std::endl;
        });
}

QelImage<QelLong> QelWSHClustering1(const QelImage<QelLong>& labels,
                                    const QelImage<QelReal>& values,
                                    const QelImage<QelReal>& second, const QelImage<QelBool>&) {
    CheckChannels("QelWSHClustering1", labels, values, second);
    const QelRoDRef region = WorkRegion(labels, values, second);
    return OnPairGraph<Cluster>(
        labels, region, values, second, nullptr, [&](auto& graph, CNodeCluster*& root) {
            StartClusters(graph);
            std::cout << "Union de regiones" << std::endl;
            // d: the mean of (a - b)^2 over every pixel pair a of A, b of B, 0 at least.
            const auto difference = [](CEdgeCluster* e, double& d) {
                const CRegionCluster *a = e->m_Links[0].m_pRegion, *b = e->m_Links[1].m_pRegion;
                // t - u is E[a^2] + E[b^2] - 2E[a]E[b]. For A two pixels of 1 and B one pixel of
                // 1.1: t = 1.21 + 1 = 2.21, u = 4 * 1.1 / 2 = 2.2, d = 0.01.
                const double t = b->m_SqrSum / b->m_Area + a->m_SqrSum / a->m_Area;
                const double u = (a->m_Sum + a->m_Sum) * b->m_Sum /
                                 (static_cast<double>(b->m_Area) * static_cast<double>(a->m_Area));
                // Rounding can make t - u slightly negative; it is clamped to 0.
                d = t - u < 0 ? 0.0 : t - u;
                return true;
            };
            while (graph.m_pStartPair != nullptr) {
                CEdgeCluster* best = BestPair(graph.m_pStartPair, difference, false);
                double d;
                // BestPair returns only the edge, so its difference is worked out again.
                difference(best, d);
                // Contraction stops at the first least difference of 0.03 or more; ContractAll
                // then joins the rest without making clusters.
                if (d >= 0.03) break;
                ContractEdge<Cluster>(graph, best)->m_Cluster = true;
            }
            ContractAll(graph);
            if (SpotCheck(graph.m_pStartRegion != nullptr, "graph.m_pStartRegion != NULL")) {
                MakeRoot<Cluster>(graph, root);
                // The first region's sums beside those of the values over W: they only report.
                const QelImage<QelReal> cut(region, values.GetRaster());
                std::cout << root->m_Sum << ' ' << QelSum<QelReal>(cut) << std::endl;
                std::cout << root->m_SqrSum << ' ' << QelSum<QelReal>(cut * cut) << std::endl;
                HangApartRegions<Cluster>(graph, root);
            }
            SelectClusters(root);
        });
}

QelImage<QelLong> QelWSHClustering2(const QelImage<QelLong>& labels,
                                    const QelImage<QelReal>& values,
                                    const QelImage<QelReal>& second, const QelImage<QelBool>&) {
    CheckChannels("QelWSHClustering2", labels, values, second);
    const QelRoDRef region = WorkRegion(labels, values, second);
    return OnPairGraph<Cluster>(
        labels, region, values, second, nullptr, [](auto& graph, CNodeCluster*& root) {
            StartClusters(graph);
            std::cout << "Union de los máximos y mínimos locales" << std::endl;
            // Maxima are flagged first and minima next; each pass clears only its own flag.
            MarkRegionalExtrema(graph, &CRegionCluster::m_IsMax, true);
            MarkRegionalExtrema(graph, &CRegionCluster::m_IsMin, false);
            for (CRegionCluster* r = graph.m_pStartRegion; r != nullptr; r = r->m_pNext)
                r->m_Cluster = ExtremumP(r);
            UniteExtrema(graph);

            std::cout << "Extension de máximos y mínimos locales" << std::endl;
            // Only edges with an extremum on exactly one side qualify; the joined region inherits
            // the flag, so the extremum keeps growing until no such edge is left.
            const auto growing = [](CEdgeCluster* e, double& k) {
                k = e->m_Key;
                return ExtremumP(e->m_Links[0].m_pRegion) != ExtremumP(e->m_Links[1].m_pRegion);
            };
            while (CEdgeCluster* e = BestPair(graph.m_pStartPair, growing, false))
                ContractEdge<Cluster>(graph, e)->m_Cluster = true;

            std::cout << "Union de los máximos y mínimos locales 2" << std::endl;
            // Grown extrema of one kind may touch now, so they are joined again.
            UniteExtrema(graph);
            std::cout << "Unir hasta obtener una única region" << std::endl;
            ContractAll(graph);
            // Regions no line joins to the newest one stay out of the tree, and so become 0.
            if (SpotCheck(graph.m_pStartRegion != nullptr, "graph.m_pStartRegion != NULL"))
                MakeRoot<Cluster>(graph, root);
            SelectClusters(root);
        });
}
