/*
 * Tests the spot graph of watershed lines and the tree built from it. LabelGraph builds the graph
 * from a label image with -1 on line pixels, a grey image and a gradient image, then sets edge and
 * region means; the tests read regions and edges back by walking the lists from the graph's start
 * pointers. Merge folds two regions into a union with a fresh negative label and joins the edges
 * they shared. MakeNode turns a region into a node tree carrying frontier, contrast and separation
 * statistics, and the line images read that tree once SetFathers has linked it. Check boxes from
 * Strict builds and CheckGraph are recorded and compared by their conditions, and FillLines and
 * KvRefDblList are tested on their own.
 */
#include "imaging/ops/watershed/spot_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/ops/stats/extrema.h"
#include "imaging/ops/watershed/tests/spot_test_util.h"
#include "imaging/testing/image_test_util.h"
#include "services/platform/box.h"
#include "services/testing/captured_stdout.h"

namespace {

using qel_test::Image;
using qel_test::Pixels;
using qel_test::Read;
using spot_test::Conditions;

// A graph built from the images, with its means, released at the end.
class LabelGraph {
public:
    // Members are built in declaration order, so the table, sized by the largest label, and the
    // framed work image exist before the body runs Build; the means are set only after Build has
    // filled the sums.
    LabelGraph(const QelImage<QelLong>& labels, const QelImage<QelByte>& grey,
               const QelImage<QelReal>& gradient, CSpotBuild variant = CSpotBuild::Lenient,
               const QelImage<QelBool>* markers = nullptr)
        : table(QelMax(labels)), work(detail::FramedLabels(labels.GetRoD(), labels)) {
        Build(graph, table, work, grey, gradient, markers, variant);
        SetEdgeMeans(graph);
        SetRegionMeans(graph, variant);
    }

    // Walks the list from its head and returns nullptr for an absent label, so callers that
    // dereference the result rely on the label being present.
    CRegionSpot* Region(QelLong label) const {
        for (CRegionSpot* r = graph.m_pStartRegion; r != nullptr; r = r->m_pNext)
            if (r->m_Label == label) return r;
        return nullptr;
    }
    // The edge whose regions carry these labels, in order.
    CEdgeSpot* Edge(const std::vector<QelLong>& labels) const {
        for (CEdgeSpot* e = graph.m_pStartEdge; e != nullptr; e = e->m_pNext) {
            // Order matters: {5, 3} does not find an edge stored as {3, 5}, and an edge with a
            // different region count is skipped before its labels are read.
            if (e->m_NRegions != static_cast<QelLong>(labels.size())) continue;
            bool same = true;
            for (std::size_t i = 0; i < labels.size(); ++i)
                same = same && e->m_Regions[i]->m_Label == labels[i];
            if (same) return e;
        }
        return nullptr;
    }
    // Edges come in list order and each keeps its stored label order, so comparing with a literal
    // pins both orders.
    std::vector<std::vector<QelLong>> Edges() const {
        std::vector<std::vector<QelLong>> out;
        for (CEdgeSpot* e = graph.m_pStartEdge; e != nullptr; e = e->m_pNext) {
            out.emplace_back();
            for (int i = 0; i < e->m_NRegions; ++i) out.back().push_back(e->m_Regions[i]->m_Label);
        }
        return out;
    }
    std::vector<QelLong> Regions() const {
        std::vector<QelLong> out;
        for (CRegionSpot* r = graph.m_pStartRegion; r != nullptr; r = r->m_pNext)
            out.push_back(r->m_Label);
        return out;
    }

    detail::SpotTable<CRegionSpot> table;
    QelImage<QelLong> work;
    CGraphSpot graph;
    // Declared after graph so that graph exists when it is built; as the last member it is
    // destroyed first.
    detail::GraphGuard guard{graph};
};

// Regions 3 (grey 10), 5 (20) and 7 (30); line pixels grey 1, their gradients numbered 1 to
// 10 in sweep order. (1, 1) sees only 3; (3, 3) sees 3, 5 and 7.
const QelImage<QelLong> JunctionLabels = Image<QelLong>(5, 6, 1, {3,  3,  3,  -1, 7,  //
                                                                  3,  -1, 3,  -1, 7,  //
                                                                  3,  3,  3,  -1, 7,  //
                                                                  -1, -1, -1, -1, 7,  //
                                                                  5,  5,  5,  -1, 7,  //
                                                                  5,  5,  5,  -1, 7});

// Labels other than -1, 3 and 5 get 30, which here means only 7.
QelImage<QelByte> JunctionGrey() {
    Pixels<QelByte> grey;
    for (QelLong v : Read(JunctionLabels))
        grey.push_back(v == -1 ? 1 : v == 3 ? 10 : v == 5 ? 20 : 30);
    return Image<QelByte>(5, 6, 1, grey);
}

QelImage<QelReal> JunctionGradient() {
    Pixels<QelReal> gradient;
    double k = 0;
    for (QelLong v : Read(JunctionLabels)) gradient.push_back(v == -1 ? ++k : 0.0);
    return Image<QelReal>(5, 6, 1, gradient);
}

TEST(SpotGraph, EdgesAreRegionSetsOfLinePixels) {
    KvRecordingBoxHandler boxes;
    LabelGraph g(JunctionLabels, JunctionGrey(), JunctionGradient());
    // Regions made as first met, each at the head; edges likewise.
    EXPECT_EQ(g.Regions(), (std::vector<QelLong>{5, 7, 3}));
    // Met in sweep order as {3, 7} at (3, 0), {3} at (1, 1), {3, 5} at (0, 3), the junction at (3,
    // 3) and {5, 7} at (3, 4); insertion at the head reverses that.
    EXPECT_EQ(g.Edges(),
              (std::vector<std::vector<QelLong>>{{5, 7}, {3, 5, 7}, {3, 5}, {3}, {3, 7}}));
    const CEdgeSpot* junction = g.Edge({3, 5, 7});
    EXPECT_EQ(junction->m_Area, 1);
    // The junction holds only (3, 3), whose gradient is 8.
    EXPECT_EQ(junction->m_GradSum, 8);
    const CEdgeSpot* e37 = g.Edge({3, 7});
    EXPECT_EQ(e37->m_Area, 3);
    EXPECT_EQ(e37->m_GradSum, 1 + 3 + 4);
    EXPECT_EQ(e37->m_GradSqrSum, 1 + 9 + 16);
    EXPECT_EQ(e37->m_GreySum, 3);
    EXPECT_DOUBLE_EQ(e37->m_MeanGrad, 8.0 / 3);
    const CRegionSpot* r3 = g.Region(3);
    // Region 3's 8 pixels all have grey 10, giving sum 80, squares 800 and mean 10; its line
    // pixels are not counted.
    EXPECT_EQ(r3->m_Area, 8);
    EXPECT_EQ(r3->m_Sum, 80);
    EXPECT_EQ(r3->m_SqrSum, 800);
    EXPECT_EQ(r3->m_Mean, 10);
    // A region lists its edges in the order they were made.
    std::vector<const CEdgeSpot*> listed;
    for (auto* c = r3->m_Edges.First(); c != nullptr; c = c->next) listed.push_back(c->ref);
    EXPECT_EQ(listed, (std::vector<const CEdgeSpot*>{e37, g.Edge({3}), g.Edge({3, 5}), junction}));
    CheckGraph(g.graph);
    // No box recorded means CheckGraph found the built graph consistent.
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(SpotGraph, MergeFoldsEdgesIntoTheUnion) {
    KvRecordingBoxHandler boxes;
    LabelGraph g(JunctionLabels, JunctionGrey(), JunctionGradient());
    // The union takes the next merged label, -1, and the counter drops to -2 for the following
    // merge.
    CRegionSpot* u = Merge(g.graph, g.Edge({3, 5}));
    EXPECT_EQ(u->m_Label, -1);
    EXPECT_EQ(g.graph.m_NextMergedLabel, -2);
    EXPECT_EQ(g.Regions(), (std::vector<QelLong>{-1, 7}));
    // {3, 7}, {3, 5, 7} and {5, 7} are one edge {U, 7} now; {3} is U's one-region edge.
    EXPECT_EQ(g.Edges(), (std::vector<std::vector<QelLong>>{{-1}, {-1, 7}}));
    const CEdgeSpot* e = g.Edge({-1, 7});
    // The folded edge adds {3, 7} (3 pixels, gradient 8), the junction (1, 8) and {5, 7} (2, 19):
    // 6 pixels, gradient 35.
    EXPECT_EQ(e->m_Area, 3 + 1 + 2);
    EXPECT_EQ(e->m_GradSum, 8 + 8 + 19);
    EXPECT_DOUBLE_EQ(e->m_MeanGrad, 35.0 / 6);
    EXPECT_EQ(g.Edge({-1})->m_Area, 1);
    EXPECT_EQ(g.Edge({-1})->m_GradSum, 2);
    // The merged edge's pixels are the union's.
    EXPECT_EQ(u->m_Area, 8 + 6 + 3);
    EXPECT_EQ(u->m_Sum, 80 + 120 + 3);
    EXPECT_DOUBLE_EQ(u->m_Mean, 203.0 / 17);
    // The merged edge's gradients 5, 6 and 7 give sum 18 and mean 6, which becomes the largest
    // merge gradient.
    EXPECT_EQ(u->m_MergeArea, 3);
    EXPECT_EQ(u->m_MergeGradSum, 18);
    EXPECT_EQ(u->m_MaxMergeGrad, 6);
    EXPECT_FALSE(u->m_Marker);
    EXPECT_EQ(u->m_pLeft->m_Label, 3);
    EXPECT_EQ(u->m_pRight->m_Label, 5);
    // Region 7 keeps only the edge {-1, 7}.
    EXPECT_EQ(g.Region(7)->m_Edges.Length(), 1);
    CheckGraph(g.graph);

    // The last merge: everything but the one-region edge's pixel is the union.
    CRegionSpot* last = Merge(g.graph, g.Edge({-1, 7}));
    EXPECT_EQ(g.Regions(), (std::vector<QelLong>{-2}));
    EXPECT_EQ(g.Edges(), (std::vector<std::vector<QelLong>>{{-2}}));
    // 29 is the union's 17, region 7's 6 and the 6 pixels of {-1, 7}; only (1, 1) lies outside.
    EXPECT_EQ(last->m_Area, 29);
    EXPECT_EQ(last->m_MaxMergeGrad, 6);  // the first merge's, above 35/6
    CheckGraph(g.graph);
    EXPECT_TRUE(boxes.Boxes().empty());

    CNodeSpot* root = MakeNode(last);
    detail::TreeGuard tree(root);
    EXPECT_EQ(last->m_pLeft, nullptr);  // the node owns them now
    // Leaves 3, 5 and 7 plus the two unions make 5 nodes; the height 3 runs root, union {3, 5},
    // leaf.
    EXPECT_EQ(CountNodes(root), 5);
    EXPECT_EQ(TreeHeight(root), 3);
    EXPECT_EQ(TreeHeight(root->m_pRight), 1);
    EXPECT_EQ(root->m_NTwoRegionEdges, 0);
    EXPECT_EQ(root->m_MinEdgeGrad, DBL_MAX);  // only a one-region edge
    // The one edge left is {-2}, holding only (1, 1) with gradient 2.
    EXPECT_EQ(root->m_MeanFrontierGrad, 2);
    // MergeGrad is the root merge's edge mean, 35/6, not the larger 6 carried from the first
    // merge.
    EXPECT_EQ(root->m_MergeGrad, 35.0 / 6);
}

TEST(SpotGraph, MakeNodeStatistics) {
    LabelGraph g(JunctionLabels, JunctionGrey(), JunctionGradient());
    // Region 3's frontier is {3, 7} (3 pixels) + {3} (1) + {3, 5} (3) + junction (1) = 8 pixels,
    // with gradients 8 + 2 + 18 + 8 = 36 and mean 4.5.
    CNodeSpot* n = MakeNode(g.Region(3));
    detail::TreeGuard tree(n);
    EXPECT_EQ(n->m_Label, 3);
    EXPECT_EQ(n->m_NTwoRegionEdges, 0);
    EXPECT_EQ(n->m_FrontierArea, 8);
    EXPECT_EQ(n->m_FrontierSum, 36);
    EXPECT_EQ(n->m_MeanFrontierGrad, 4.5);
    // The one-region edge {3} (mean 2) and the junction do not count; of {3, 7} at 8/3 and {3, 5}
    // at 6 the minimum is 8/3.
    EXPECT_DOUBLE_EQ(n->m_MinEdgeGrad, 8.0 / 3);
    // Against 7 and 5 together (12 pixels, mean 25), the region's spread being 0.
    EXPECT_EQ(n->m_Contrast, 15);
    EXPECT_EQ(n->m_Separation, 54);
    EXPECT_EQ(n->m_MergeGrad, 0);

    CNodeSpot* n7 = MakeNode(g.Region(7));
    detail::TreeGuard tree7(n7);
    EXPECT_EQ(n7->m_NTwoRegionEdges, 0);
    CNodeSpot* n5 = MakeNode(g.Region(5));
    detail::TreeGuard tree5(n5);
    EXPECT_EQ(n5->m_NTwoRegionEdges, 0);
    // Region 5 (mean 20) is set against 3 and 7 together: (80 + 180) / (8 + 6) = 260/14.
    EXPECT_DOUBLE_EQ(n5->m_Contrast, 20 - 260.0 / 14);

    // Only two-region edges.
    LabelGraph two(Image<QelLong>(3, 1, 1, {1, -1, 2}), Image<QelByte>(3, 1, 1, {0, 0, 0}),
                   Image<QelReal>(3, 1, 1, {0, 4, 0}));
    // One line pixel between 1 and 2 forms a plain two-region edge of gradient 4; with every grey
    // 0 the separation is 0.
    CNodeSpot* t = MakeNode(two.Region(1));
    detail::TreeGuard treeT(t);
    EXPECT_EQ(t->m_NTwoRegionEdges, 1);
    EXPECT_EQ(t->m_MinEdgeGrad, 4);
    EXPECT_EQ(t->m_Separation, 0);
}

TEST(SpotGraph, MakeNodeWithoutOrWithOnlyJunctionEdges) {
    LabelGraph alone(Image<QelLong>(2, 2, 1, {1, 1, 1, 1}), Image<QelByte>(2, 2, 1, {1, 2, 3, 4}),
                     Image<QelReal>(2, 2, 1, {0, 0, 0, 0}));
    // With no line pixels there are no edges, so the frontier mean, the minimum and the contrast
    // come out 0 rather than DBL_MAX, and the node is a lone leaf.
    CNodeSpot* n = MakeNode(alone.Region(1));
    detail::TreeGuard tree(n);
    EXPECT_EQ(n->m_MeanFrontierGrad, 0);
    EXPECT_EQ(n->m_MinEdgeGrad, 0);
    EXPECT_EQ(n->m_Contrast, 0);
    EXPECT_EQ(TreeHeight(n), 1);
    EXPECT_EQ(CountNodes(n), 1);

    // Labels 1, 2 and 3 around the one line pixel: a single junction edge.
    LabelGraph junction(Image<QelLong>(3, 2, 1, {1, -1, 2, 3, 3, 3}),
                        Image<QelByte>(3, 2, 1, {0, 0, 0, 0, 0, 0}),
                        Image<QelReal>(3, 2, 1, {0, 5, 0, 0, 0, 0}));
    ASSERT_EQ(junction.Edges(), (std::vector<std::vector<QelLong>>{{1, 2, 3}}));
    CNodeSpot* j = MakeNode(junction.Region(1));
    detail::TreeGuard treeJ(j);
    EXPECT_EQ(j->m_NTwoRegionEdges, 0);
    // A junction edge alone enters the frontier mean (5) but not the minimum, which stays at
    // DBL_MAX.
    EXPECT_EQ(j->m_MinEdgeGrad, DBL_MAX);
    EXPECT_EQ(j->m_MeanFrontierGrad, 5);
}

TEST(SpotGraph, NegativeFrontierGradientIsReported) {
    // Two line pixels around region 1 with gradients -1 and -3: S = -4, Q = 10, n = 2.
    LabelGraph g(Image<QelLong>(3, 1, 1, {-1, 1, -1}), Image<QelByte>(3, 1, 1, {0, 0, 0}),
                 Image<QelReal>(3, 1, 1, {-1, 0, -3}));
    kvtest::CapturedStdout out;
    CNodeSpot* n = MakeNode(g.Region(1));
    detail::TreeGuard tree(n);
    // Mean S/n = -2; StdDev sqrt(Q/n - mean²) = sqrt(5 - 4) = 1; 0.707107 equals StdDev/√n = 1/√2.
    EXPECT_EQ(out.Take(), "m_MeanFrontierGrad=-2 mean=-2 StdDev=1 meanDiff=0.707107\n");
}

TEST(SpotGraph, StrictBuildReports) {
    KvRecordingBoxHandler boxes;
    // Label 2 never occurs; a 0 pixel; the centre line pixel sees six regions.
    const QelImage<QelLong> labels = Image<QelLong>(4, 3, 1,
                                                    {1, 3, 4, 0,   //
                                                     5, -1, 6, 6,  //
                                                     7, 8, 9, 9});
    const QelImage<QelByte> grey(labels.GetRoD(), 1, QelByte{0});
    const QelImage<QelReal> gradient(labels.GetRoD(), 1, 0.0);
    LabelGraph g(labels, grey, gradient, CSpotBuild::Strict);
    EXPECT_EQ(Conditions(boxes), (std::vector<std::string>{
                                     "*pLab>0 && *pLab<labelReg.GetLength()",
                                     "neigCnt<4",
                                     "neigCnt<4",
                                     "neigCnt<4",
                                     "neigCnt<4",
                                 }));
    // Every label 1..max made first, so the list runs from max down; the first four regions
    // seen make the edge.
    EXPECT_EQ(g.Regions(), (std::vector<QelLong>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(g.Edges(), (std::vector<std::vector<QelLong>>{{1, 3, 4, 5}}));
    // Cleared so that only CheckGraph's boxes are compared next.
    boxes.Clear();
    CheckGraph(g.graph);
    // Region 2 is in the table but has no pixels, so its area of 0 is reported.
    EXPECT_EQ(Conditions(boxes), (std::vector<std::string>{"pR->m_Area>0"}));  // region 2
}

TEST(SpotGraph, CheckGraphReportsBrokenLinks) {
    KvRecordingBoxHandler boxes;
    LabelGraph g(JunctionLabels, JunctionGrey(), JunctionGradient());
    CEdgeSpot* e = g.Edge({5, 7});
    // The edge still names region 7 while region 7 no longer lists the edge: the one-sided link
    // CheckGraph reports.
    g.Region(7)->m_Edges.Del(e);
    CheckGraph(g.graph);
    EXPECT_EQ(Conditions(boxes),
              (std::vector<std::string>{"pE->m_Regions[i]->m_Edges.MemberP(pE)"}));
    // Restores the link before the LabelGraph is destroyed.
    g.Region(7)->m_Edges.PushBack(e);
}

TEST(KvRefDblList, DelOfAMissingReferenceThrows) {
    int a = 0, b = 0, c = 0;
    KvRefDblList<int> list;
    list.PushBack(&a);
    list.PushBack(&b);
    list.PushBack(&a);
    EXPECT_EQ(list.Length(), 3);
    // Del removes only the first matching reference; the later &a stays.
    list.Del(&a);  // the first one
    EXPECT_EQ(list.First()->ref, &b);
    EXPECT_EQ(list.First()->next->ref, &a);
    EXPECT_TRUE(list.MemberP(&a));
    char expected[64];
    std::snprintf(expected, sizeof expected, "No se ha podido borrar %" PRIxPTR,
                  reinterpret_cast<std::uintptr_t>(&c));
    // PRIxPTR writes the missing address in hexadecimal with no prefix.
    EXPECT_EQ(qel_test::ThrownMessage([&] { list.Del(&c); }), expected);
    // Together with the equality above, this shows the message carries an address wider than eight
    // hex digits in full.
    EXPECT_GT(std::string(expected).size(), std::string("No se ha podido borrar ffffffff").size());
    list.Del(&a);
    list.Del(&b);
    // Removing both remaining references empties the list, and PushBack works again afterwards.
    EXPECT_EQ(list.Length(), 0);
    EXPECT_EQ(list.First(), nullptr);
    list.PushBack(&c);
    EXPECT_EQ(list.First()->ref, &c);
}

TEST(SpotGraph, LineImagesReadTheLowestCommonAncestor) {
    KvRecordingBoxHandler boxes;
    LabelGraph g(JunctionLabels, JunctionGrey(), JunctionGradient());
    Merge(g.graph, g.Edge({3, 5}));
    CRegionSpot* last = Merge(g.graph, g.Edge({-1, 7}));
    CNodeSpot* root = MakeNode(last);
    detail::TreeGuard tree(root);
    // Both subtrees get the root as father before any line image is read.
    SetFathers(root->m_pLeft, root);
    SetFathers(root->m_pRight, root);
    // Levels: root 3, the union {3, 5} and leaf 7 2, leaves 3 and 5 1. {3, 7} and the junction
    // meet at the root (its children's larger level, 2), {3, 5} at the union, {3} is leaf 3.
    EXPECT_EQ(Read(LineLevelImage(root, g.work)), (Pixels<QelLong>{0, 0, 0, 2, 0,  //
                                                                   0, 1, 0, 2, 0,  //
                                                                   0, 0, 0, 2, 0,  //
                                                                   1, 1, 1, 2, 0,  //
                                                                   0, 0, 0, 2, 0,  //
                                                                   0, 0, 0, 2, 0}));
    EXPECT_EQ(root->m_Level, 3);
    EXPECT_EQ(root->m_pLeft->m_pLeft->m_Level, 1);
    const Pixels<QelReal> contrast = Read(LineContrastImage(root, g.work));
    EXPECT_EQ(contrast[6], root->m_pLeft->m_pLeft->m_Contrast);  // (1, 1): leaf 3
    EXPECT_EQ(contrast[15], 15);  // (0, 3): the larger of leaves 3 and 5
    const double top = std::max(root->m_pLeft->m_Separation, root->m_pRight->m_Separation);
    // Index 18 is (3, 3), the junction, which meets at the root.
    EXPECT_EQ(Read(LineSeparationImage(root, g.work))[18], top);  // (3, 3)
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(SpotGraph, DeepChainsAreWalkedWithoutRecursion) {
    // Regions 1..n in a row, the gradient growing along it: each merge takes the union and the
    // next region, a tree n deep.
    constexpr int n = 50000;
    // A row of 2n - 1 pixels alternates region k and a line of gradient k, so the edge between k
    // and k + 1 is weaker than every later one.
    Pixels<QelLong> labels;
    Pixels<QelReal> gradient;
    for (int k = 1; k <= n; ++k) {
        labels.push_back(k);
        gradient.push_back(0);
        if (k < n) {
            labels.push_back(-1);
            gradient.push_back(k);
        }
    }
    const int w = static_cast<int>(labels.size());
    // The grey image spans the same row 0 to w - 1, all zeros.
    LabelGraph g(Image<QelLong>(w, 1, 1, labels),
                 QelImage<QelByte>(QelRect{0, 0, 0, 0, w - 1, 0, 0, 0}, 1, QelByte{0}),
                 Image<QelReal>(w, 1, 1, gradient));
    // 256 KiB over 50000 levels leaves about 5 bytes a level, less than a call frame, so the tree
    // walks inside must not recurse.
    spot_test::OnSmallStack([&] {
        // The weakest edge is always the newest union's only one.
        Merge(g.graph, g.Edge({1, 2}));
        // m_pStartRegion is the newest union, since each merge puts its union at the head of the
        // list.
        for (int k = 2; k < n; ++k) Merge(g.graph, g.graph.m_pStartRegion->m_Edges.First()->ref);
        CNodeSpot* root = MakeNode(g.graph.m_pStartRegion);
        detail::TreeGuard tree(root);
        SetFathers(root->m_pLeft, root);
        SetFathers(root->m_pRight, root);
        // n leaves plus n - 1 unions.
        EXPECT_EQ(CountNodes(root), 2 * (n - 1) + 1);
        EXPECT_EQ(TreeHeight(root), n);
        const Pixels<QelLong> level = Read(LineLevelImage(root, g.work));
        EXPECT_EQ(level[1], 1);          // {1, 2}: the first union's leaves, level 1
        // w - 2 is the line between n - 1 and n, merged last at the root, whose children's larger
        // level is n - 1.
        EXPECT_EQ(level[w - 2], n - 1);  // the last union, just below the root
    });
}

TEST(FillLines, ClosesLinesBetweenEqualValues) {
    struct Case {
        const char* what;
        Pixels<QelLong> before, after;
    } cases[] = {
        {"between equal values", {2, -1, 2, 2, -1, 2}, {2, 2, 2, 2, 2, 2}},
        {"between different values", {2, -1, 3, 2, -1, 3}, {2, -1, 3, 2, -1, 3}},
        {"zeros count", {0, -1, 0, 0, -1, 0}, {0, 0, 0, 0, 0, 0}},
        {"only lines and frame", {-1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1}},
        // (2, 0) sees only (1, 0), which has just become 4.
        {"earlier changes count", {4, -1, -1, -1, -1, -1}, {4, 4, 4, 4, 4, 4}},
        // (1, 0) sees 4 and 5 and stays; below it, (1, 1) sees 4, 5 and that -1.
        {"two values", {4, -1, 5, -1, -1, -1}, {4, -1, 5, 4, -1, 5}},
    };
    // Each case is a 3 by 2 image framed by FramedLabels; FillLines changes work's pixels, and
    // Read shows them.
    for (const Case& c : cases) {
        const QelImage<QelLong> labels = Image<QelLong>(3, 2, 1, c.before);
        const QelImage<QelLong> work = detail::FramedLabels(labels.GetRoD(), labels);
        FillLines(work);
        EXPECT_EQ(Read(work), c.after) << c.what;
    }
}

}  // namespace
