#include "imaging/ops/watershed/pair_graph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/ops/stats/extrema.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Image;
using qel_test::Pixels;
using qel_test::Read;

// Records carrying one sum each, enough to follow where pixels and folds go.
struct TEdge;
struct TNode {
    QelLong m_Label = 0;
    QelLong m_OutLabel = 0;
    TNode* m_pLeft = nullptr;
    TNode* m_pRight = nullptr;
};
struct TRegion {
    QelLong m_Label = 0;
    CEdgeLinkList<TRegion, TEdge> m_Edges;
    TRegion* m_pNext = nullptr;
    TRegion* m_pPrevious = nullptr;
    TNode* m_pLeft = nullptr;
    TNode* m_pRight = nullptr;
    QelLong m_Area = 0;
    double m_Sum = 0;
};
struct TEdge {
    TEdge* m_pNext = nullptr;
    TEdge* m_pPrevious = nullptr;
    QelLong m_NRegions = 0;
    CEdgeLink<TRegion, TEdge> m_Links[4];
    QelLong m_Area = 0;
    double m_Sum = 0;
};
struct TOps {
    using Region = TRegion;
    using Edge = TEdge;
    using Node = TNode;
    static void AddRegionPixel(Region& r, double v, double, bool) { r.m_Sum += v; }
    static void AddLinePixel(Edge& e, double v, double) { e.m_Sum += v; }
    static Node* MakeNode(Region& r) {
        auto* n = new Node{r.m_Label, 0, r.m_pLeft, r.m_pRight};
        r.m_pLeft = r.m_pRight = nullptr;
        return n;
    }
    static void Join(Region& c, const Region& a, const Region& b, const Edge&) {
        c.m_Sum = a.m_Sum + b.m_Sum;
    }
    static void AddFrontier(Region& c, const Edge& e) { c.m_Sum += e.m_Sum; }
    static void Fold(Edge& into, const Edge& from) { into.m_Sum += from.m_Sum; }
    static void Finish(Region&) {}
    static void DeleteTree(Node* n) { detail::DeleteBinaryTree(n); }
};

// The graph of a label image whose line pixels hold 1 and region pixels 0 in the first image,
// so each edge's sum counts its pixels once more.
class Graph {
public:
    explicit Graph(const QelImage<QelLong>& labels)
        : table(QelMax(labels)), work(detail::FramedLabels(labels.GetRoD(), labels)) {
        Pixels<QelReal> ones;
        for (QelLong v : Read(labels)) ones.push_back(v == -1 ? 1.0 : 0.0);
        const QelImage<QelReal> first(labels.GetRoD().Rect(), 1, ones.data());
        BuildPairGraph<TOps>(graph, table, work, first, first, nullptr);
    }

    // "a,b:area" for each edge of a list, slots in order.
    static std::vector<std::string> Describe(const TEdge* start) {
        std::vector<std::string> out;
        for (const TEdge* e = start; e != nullptr; e = e->m_pNext) {
            std::string s;
            for (QelLong k = 0; k < e->m_NRegions; ++k)
                s += (k ? "," : "") + std::to_string(e->m_Links[k].m_pRegion->m_Label);
            out.push_back(s + ":" + std::to_string(e->m_Area));
            EXPECT_EQ(e->m_Sum, e->m_Area) << out.back();
        }
        return out;
    }
    std::vector<std::string> Pairs() const { return Describe(graph.m_pStartPair); }
    std::vector<std::string> Others() const { return Describe(graph.m_pStartOtherEdge); }
    std::vector<QelLong> Regions() const {
        std::vector<QelLong> out;
        for (const TRegion* r = graph.m_pStartRegion; r != nullptr; r = r->m_pNext)
            out.push_back(r->m_Label);
        return out;
    }
    TRegion* Region(QelLong label) const {
        for (TRegion* r = graph.m_pStartRegion; r != nullptr; r = r->m_pNext)
            if (r->m_Label == label) return r;
        return nullptr;
    }
    // The edges of a region's list in order, each link pointing back at the region.
    std::vector<std::string> EdgesOf(QelLong label) const {
        std::vector<std::string> out;
        const TRegion* r = Region(label);
        for (auto* l = r->m_Edges.First(); l != r->m_Edges.End(); l = l->m_pNext) {
            EXPECT_EQ(l->m_pRegion, r);
            const TEdge* e = l->m_pEdge;
            out.push_back(Describe(e)[0].substr(0, Describe(e)[0].find(':')));
        }
        return out;
    }
    TEdge* Pair(QelLong a, QelLong b) const {
        for (TEdge* e = graph.m_pStartPair; e != nullptr; e = e->m_pNext)
            if (e->m_Links[0].m_pRegion->m_Label == a && e->m_Links[1].m_pRegion->m_Label == b)
                return e;
        return nullptr;
    }

    detail::SpotTable<TRegion> table;
    QelImage<QelLong> work;
    CPairGraph<TRegion, TEdge> graph;
    detail::PairGraphGuard<TOps> guard{graph};
};

TEST(PairGraph, EdgesAreTheRegionSetsOfLinePixels) {
    // (1, 0) names region 3 and (2, 0) region 2 before any of their pixels is swept; (4, 2) sees
    // region 1 alone; the -2 pixels add nothing.
    const Graph g(Image<QelLong>(5, 3, 1,
                                 {1, -1, -1, 2, -1,  //
                                  3, 3, 3, -1, 1,    //
                                  -1, 4, -2, -2, -1}));
    EXPECT_EQ(g.Regions(), (std::vector<QelLong>{4, 2, 3, 1}));
    EXPECT_EQ(g.Pairs(), (std::vector<std::string>{"3,4:1", "1,2:1", "2,3:1", "1,3:1"}));
    EXPECT_EQ(g.Others(), (std::vector<std::string>{"1:1", "1,2,3:1"}));
    EXPECT_EQ(g.EdgesOf(1), (std::vector<std::string>{"1,3", "1,2", "1,2,3", "1"}));
    EXPECT_EQ(g.Region(3)->m_Area, 3);
    EXPECT_EQ(g.Region(2)->m_Area, 1);

    // Two stretches of one pair make one edge.
    const Graph twice(Image<QelLong>(5, 1, 1, {1, -1, 2, -1, 1}));
    EXPECT_EQ(twice.Pairs(), (std::vector<std::string>{"1,2:2"}));
    EXPECT_EQ(twice.Regions(), (std::vector<QelLong>{2, 1}));

    // Six regions around one line pixel: 5 and 6 are made there, but an edge holds the first
    // four met.
    const Graph crowded(Image<QelLong>(3, 3, 1,
                                       {1, 2, 3,   //
                                        4, -1, 5,  //
                                        6, 6, 6}));
    EXPECT_EQ(crowded.Regions(), (std::vector<QelLong>{6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(crowded.Others(), (std::vector<std::string>{"1,2,3,4:1"}));
    EXPECT_TRUE(crowded.Pairs().empty());
}

// Regions 1 and 2 above a line, 3 below: three pair edges of two pixels and the junction
// {1, 2, 3}.
const QelImage<QelLong> Junction = Image<QelLong>(5, 4, 1, {1,  1,  -1, 2,  2,   //
                                                            1,  1,  -1, 2,  2,   //
                                                            -1, -1, -1, -1, -1,  //
                                                            3,  3,  3,  3,  3});

TEST(PairGraph, ContractionFoldsEverySideOfTheThirdRegionIntoOnePair) {
    Graph g(Junction);
    ASSERT_EQ(g.Pairs(), (std::vector<std::string>{"2,3:2", "1,3:2", "1,2:2"}));
    ASSERT_EQ(g.Others(), (std::vector<std::string>{"1,2,3:1"}));
    TRegion* c = ContractEdge<TOps>(g.graph, g.Pair(1, 2));
    // A's walk gave C the pair {C, 3}: the junction and B's {2, 3} fold into it.
    EXPECT_EQ(c->m_Label, -1);
    EXPECT_EQ(g.graph.m_NextMergedLabel, -2);
    EXPECT_EQ(g.Pairs(), (std::vector<std::string>{"-1,3:5"}));
    EXPECT_TRUE(g.Others().empty());
    EXPECT_EQ(g.Regions(), (std::vector<QelLong>{-1, 3}));
    EXPECT_EQ(g.EdgesOf(3), (std::vector<std::string>{"-1,3"}));
    // The regions' pixels and the frontier's.
    EXPECT_EQ(c->m_Area, 10);
    EXPECT_EQ(c->m_Sum, 2);
    ASSERT_NE(c->m_pLeft, nullptr);
    EXPECT_EQ(c->m_pLeft->m_Label, 1);
    EXPECT_EQ(c->m_pRight->m_Label, 2);
}

TEST(PairGraph, JunctionWithoutAPairOnASideBecomesAPairAtTheFront) {
    // 1 meets 3 only at (2, 2): {1, 2, 3} turns into the pair {C, 3} at the front of the pair
    // list, and B's {2, 3} folds into it; {2, 3, 4} becomes {C, 3, 4}; moved edges keep their
    // place in the lists.
    Graph g(Image<QelLong>(7, 4, 1, {1,  1,  -1, 2,  2,  -1, 4,  //
                                     1,  1,  -1, 2,  2,  -1, 4,  //
                                     -1, -1, -1, -1, -1, -1, 4,  //
                                     -1, -1, -1, 3,  3,  -1, 4}));
    ASSERT_EQ(g.Regions(), (std::vector<QelLong>{3, 4, 2, 1}));
    ASSERT_EQ(g.Pairs(), (std::vector<std::string>{"3,4:1", "2,3:2", "2,4:2", "1,2:2"}));
    ASSERT_EQ(g.Others(), (std::vector<std::string>{"3:1", "2,3,4:1", "1,2,3:1", "1:2"}));
    ContractEdge<TOps>(g.graph, g.Pair(1, 2));
    EXPECT_EQ(g.Pairs(), (std::vector<std::string>{"-1,3:3", "3,4:1", "-1,4:2"}));
    EXPECT_EQ(g.Others(), (std::vector<std::string>{"3:1", "-1,3,4:1", "-1:2"}));
    EXPECT_EQ(g.Regions(), (std::vector<QelLong>{-1, 3, 4}));
    EXPECT_EQ(g.EdgesOf(-1), (std::vector<std::string>{"-1", "-1,3", "-1,4", "-1,3,4"}));
    EXPECT_EQ(g.EdgesOf(3), (std::vector<std::string>{"3", "3,4", "-1,3", "-1,3,4"}));
    EXPECT_EQ(g.EdgesOf(4), (std::vector<std::string>{"3,4", "-1,4", "-1,3,4"}));
}

TEST(PairGraph, FourRegionJunctionShrinksToNothing) {
    Graph g(Image<QelLong>(5, 5, 1, {1,  1,  -1, 2,  2,   //
                                     1,  1,  -1, 2,  2,   //
                                     -1, -1, -1, -1, -1,  //
                                     3,  3,  -1, 4,  4,   //
                                     3,  3,  -1, 4,  4}));
    ASSERT_EQ(g.Pairs(), (std::vector<std::string>{"3,4:2", "2,4:2", "1,3:2", "1,2:2"}));
    ASSERT_EQ(g.Others(), (std::vector<std::string>{"1,2,3,4:1"}));
    ContractEdge<TOps>(g.graph, g.graph.m_pStartPair);
    EXPECT_EQ(g.Pairs(), (std::vector<std::string>{"-1,2:2", "-1,1:2", "1,2:2"}));
    EXPECT_EQ(g.Others(), (std::vector<std::string>{"-1,1,2:1"}));
    ContractEdge<TOps>(g.graph, g.graph.m_pStartPair);
    EXPECT_EQ(g.Pairs(), (std::vector<std::string>{"-2,1:5"}));
    EXPECT_TRUE(g.Others().empty());
    TRegion* last = ContractEdge<TOps>(g.graph, g.graph.m_pStartPair);
    EXPECT_EQ(g.Regions(), (std::vector<QelLong>{-3}));
    EXPECT_TRUE(g.Pairs().empty());
    EXPECT_TRUE(last->m_Edges.EmptyP());
    // Every pixel, and each line pixel once.
    EXPECT_EQ(last->m_Area, 25);
    EXPECT_EQ(last->m_Sum, 9);
    EXPECT_EQ(last->m_pLeft->m_Label, -2);
    EXPECT_EQ(last->m_pRight->m_Label, 1);
    EXPECT_EQ(last->m_pLeft->m_pLeft->m_Label, -1);
    EXPECT_EQ(last->m_pLeft->m_pLeft->m_pLeft->m_Label, 3);
}

TEST(PairGraph, EachInitialRegionTakesItsOutermostNumber) {
    // -3 (none) over -1 (5) over 1 (7) and 2 (none); 3 under -3 alone; 9 is past the table.
    auto* root = new TNode{-3, 0, new TNode{-1, 5, new TNode{1, 7}, new TNode{2, 0}},
                           new TNode{0, 0, new TNode{3, 0}, new TNode{9, 4}}};
    detail::PairTreeGuard<TNode> guard(root);
    detail::LabelLut lut(-2, 4);
    InitLabelLut(lut);
    AssignTreeLabels(root, lut, 0);
    std::vector<QelLong> entries;
    for (QelLong v = -2; v <= 4; ++v) entries.push_back(lut.Get(v));
    EXPECT_EQ(entries, (std::vector<QelLong>{-2, -1, 0, 5, 5, 0, 0}));
    EXPECT_EQ(lut.Get(-3), 0);
}

}  // namespace
