/*
 * Tests the grey region graph (QelMRegionGraph) and the colour one (QelCRegionGraph). Each graph
 * is built from an image and a label image with Create, is merged one region pair at a time with
 * Merge, and is read back through per-pixel images. Small hand-made label images pin exact areas,
 * sums, edge counts and costs, and a 60,000-region strip exercises building and merging at scale.
 * Random scenes are merged edge by edge until no edge is left, and after every merge each region
 * and edge statistic is recounted from the pixels. Refused calls and failed internal checks are
 * matched by their messages.
 */
#include "imaging/ops/reflections/region_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "imaging/testing/image_test_util.h"
#include "services/platform/box.h"
#include "services/testing/captured_stdout.h"

namespace {
namespace region_graph_test {

using qel_test::Image;

// One-channel byte image of w by h, filled row by row from the ints.
QelImage<QelByte> Bytes(int w, int h, const std::vector<int>& v) {
    return Image<QelByte>(w, h, 1, qel_test::Pixels<QelByte>(v.begin(), v.end()));
}
// One-channel label image; in these tests 0 marks background and gets no region.
QelImage<QelLong> Labels(int w, int h, const std::vector<QelLong>& v) {
    return Image<QelLong>(w, h, 1, v);
}

// An edge may hold its two regions in either order, so both orders are accepted. Only a's own list
// is walked, and nullptr means the two regions do not touch.
template <class Edge, class Region>
Edge* EdgeBetween(const Region* a, const Region* b) {
    for (Edge* e : a->m_Edges)
        if ((e->m_pR1 == a && e->m_pR2 == b) || (e->m_pR1 == b && e->m_pR2 == a)) return e;
    return nullptr;
}

template <class T>
std::size_t Count(const KvSimpleList<T>& list) {
    return list.Size();
}

// Region 1 holds the left column (10, 20) and region 2 the right (30, 40), so every pixel touches
// the other region.
TEST(QelMRegionGraph, TwoRegionsSideBySide) {
    QelMRegionGraph g;
    g.Create(Bytes(2, 2, {10, 30, 20, 40}), Labels(2, 2, {1, 2, 1, 2}));
    ASSERT_EQ(Count(g.m_Regions), 2u);
    ASSERT_EQ(Count(g.m_Edges), 1u);
    const QelMRegionEdge& e = g.m_Edges.GetFront();
    const QelMRegion* r1 = g.GetRegion(1);
    EXPECT_EQ(e.m_pR1, r1);
    EXPECT_EQ(e.m_pR2, g.GetRegion(2));
    // Each left pixel meets both right pixels, which makes 4 pairs; each pair is counted from both
    // sides, giving 8. The differences 20, 30, 10 and 20 sum to 80, doubled to 160, and the mean
    // is 20.
    EXPECT_EQ(e.m_Count, 8);
    EXPECT_EQ(e.m_SumAbsDiff, 160);
    EXPECT_EQ(e.m_MeanAbsDiff, 20.0);
    // Region 1 has mean 15 and square sum 500; region 2 has mean 35 and square sum 2500. The cross
    // term is 250 + 1250 - 2·15·35 = 450, each 2·variance is 50, and 450 - 50 = 400 (see Cost
    // below).
    EXPECT_EQ(e.m_Cost, 400.0);
    EXPECT_EQ(r1->m_Area, 2);
    EXPECT_EQ(r1->m_Sum, 30);
    EXPECT_EQ(r1->m_SqrSum, 500.0);
    EXPECT_EQ(r1->m_Mean, 15.0);
    EXPECT_EQ(r1->m_StdDev, 5.0);
    EXPECT_EQ(r1->m_Max, 20);
    EXPECT_EQ(r1->m_Min, 10);
    // The printed d, r1 and r2 are the cross term 450 and the two 2·variance terms 50 from which
    // the cost 400 is taken.
    EXPECT_EQ(kvtest::StdoutOf([&] { r1->PrintNeighbours(); }),
              "400 Area: 2 <MREGION(2)> d=450 r1=50 r2=50\n");

    // Region and boundary images: each pixel borders the other region.
    const QelImage<QelLong> labels = Labels(2, 2, {1, 2, 1, 2});
    // With one edge, every pixel shows that edge's mean difference 20 or its cost 400.
    EXPECT_EQ(qel_test::Read(g.EdgesImage(labels)), (std::vector<double>(4, 20.0)));
    EXPECT_EQ(qel_test::Read(g.EdgesCostImage(labels)), (std::vector<double>(4, 400.0)));
    EXPECT_EQ(qel_test::Read(g.RegionsDiffImage(labels)), (std::vector<double>(4, 400.0)));
    EXPECT_EQ(qel_test::Read(g.RegionsMinGradImage(labels)), (std::vector<double>(4, 20.0)));
}

TEST(QelMRegionGraph, ConstantRegionsCostTheSquaredStep) {
    struct Case {
        int a, b;
    };
    // Flat regions have no variance, so the cost is just the squared step: 0, 65025 and 100.
    for (const Case c : {Case{7, 7}, Case{0, 255}, Case{200, 190}}) {
        QelMRegionGraph g;
        g.Create(Bytes(3, 2, {c.a, c.a, c.b, c.a, c.a, c.b}), Labels(3, 2, {4, 4, 9, 4, 4, 9}));
        ASSERT_EQ(Count(g.m_Edges), 1u);
        const QelMRegionEdge& e = g.m_Edges.GetFront();
        EXPECT_EQ(e.m_Cost, double(c.a - c.b) * (c.a - c.b)) << c.a << " " << c.b;
        EXPECT_EQ(e.m_Count, 8);  // 2 x 2 pairs across, seen from both sides
        EXPECT_EQ(g.GetRegion(4)->m_StdDev, 0.0);
    }
}

// Labels 5, 0, 2, 2: a background pixel separates the two regions, so they share no edge.
TEST(QelMRegionGraph, OneLabelGapsAndBackground) {
    // Label 3 is missing and 0 is background: regions 2 and 5 only, in ascending order.
    const QelImage<QelLong> labels = Labels(4, 1, {5, 0, 2, 2});
    QelMRegionGraph g;
    g.Create(Bytes(4, 1, {1, 2, 3, 4}), labels);
    std::vector<int> own;
    for (const QelMRegion& r : g.m_Regions) own.push_back(r.m_Labels.GetFront());
    // Regions come out in ascending label order, whatever order the labels appear in the image.
    EXPECT_EQ(own, (std::vector<int>{2, 5}));
    EXPECT_TRUE(g.m_Edges.EmptyP());  // 0 separates them
    EXPECT_EQ(ThrownMessage([&] { g.GetRegion(3); }),
              "QelMRegionGraph::GetRegion: Region with label &d not found");
    EXPECT_EQ(ThrownMessage([&] { g.GetRegion(0); }),
              "QelMRegionGraph::GetRegion: Region with label &d not found");

    // A region without edges reads as not-a-number here, while background reads 0.
    const std::vector<double> diff = qel_test::Read(g.RegionsDiffImage(labels));
    EXPECT_TRUE(std::isnan(diff[0]) && diff[1] == 0.0 && std::isnan(diff[2]));
    // The minimum images start from 1e99 and keep it when a region has no edge to lower it;
    // background stays 0.
    EXPECT_EQ(qel_test::Read(g.RegionsMinDiffImage(labels)),
              (std::vector<double>{1e99, 0.0, 1e99, 1e99}));
    EXPECT_EQ(qel_test::Read(g.RegionsMinGradImage(labels)),
              (std::vector<double>{1e99, 0.0, 1e99, 1e99}));
    EXPECT_EQ(qel_test::Read(g.EdgesImage(labels)), (std::vector<double>(4, 0.0)));
}

// Edges before the merge are A-B, A-C, B-C and C-D.
TEST(QelMRegionGraph, MergeFoldsTheSharedNeighboursEdge) {
    // A and B both border C; D borders C only.
    const QelImage<QelLong> labels = Labels(3, 4,
                                            {1, 1, 2,  //
                                             1, 1, 2,  //
                                             3, 3, 3,  //
                                             4, 4, 4});
    const QelImage<QelByte> image = Bytes(3, 4, {10, 12, 50, 14, 16, 60, 90, 95, 99, 0, 3, 5});
    QelMRegionGraph g;
    g.Create(image, labels);
    QelMRegion *a = g.GetRegion(1), *b = g.GetRegion(2), *c = g.GetRegion(3), *d = g.GetRegion(4);
    ASSERT_EQ(Count(g.m_Edges), 4u);
    QelMRegionEdge* ac = EdgeBetween<QelMRegionEdge>(a, c);
    QelMRegionEdge* bc = EdgeBetween<QelMRegionEdge>(b, c);
    QelMRegionEdge* cd = EdgeBetween<QelMRegionEdge>(c, d);
    const std::int64_t count = ac->m_Count + bc->m_Count, sum = ac->m_SumAbsDiff + bc->m_SumAbsDiff;
    cd->m_Cost = -1.0;  // a cost the merge must not recompute

    // a survives and takes b's labels and statistics. The A-B edge goes away, and B-C folds into
    // A-C, so its count and absolute-difference sum become the sums of both. Only the survivor's
    // edges get a new cost, which the -1 on C-D shows.
    g.Merge(a, b);
    EXPECT_EQ(Count(g.m_Regions), 3u);
    EXPECT_EQ(Count(g.m_Edges), 2u);
    EXPECT_EQ(g.GetRegion(2), a);
    EXPECT_EQ(std::vector<int>(a->m_Labels.begin(), a->m_Labels.end()), (std::vector<int>{1, 2}));
    ASSERT_EQ(Count(a->m_Edges), 1u);
    EXPECT_EQ(a->m_Edges.GetFront(), ac);
    EXPECT_EQ(ac->m_Count, count);
    EXPECT_EQ(ac->m_SumAbsDiff, sum);
    EXPECT_EQ(ac->m_MeanAbsDiff, double(sum) / double(count));
    EXPECT_EQ(ac->m_Cost, g.MergeCost(ac));
    // C's list loses the folded B-C edge and keeps A-C ahead of C-D.
    EXPECT_EQ(std::vector<QelMRegionEdge*>(c->m_Edges.begin(), c->m_Edges.end()),
              (std::vector<QelMRegionEdge*>{ac, cd}));
    EXPECT_EQ(cd->m_Cost, -1.0);
    EXPECT_EQ(a->m_Area, 6);
    // Area 4 + 2 = 6, and the sum and extremes span the values of both labels.
    EXPECT_EQ(a->m_Sum, 10 + 12 + 14 + 16 + 50 + 60);
    EXPECT_EQ(a->m_Max, 60);
    EXPECT_EQ(a->m_Min, 10);
}

// Middle pixel x has value x % 200 and label 3 + x, so neighbouring middle regions differ in
// value.
TEST(QelMRegionGraph, LongRimsCostTheirLengthNotItsSquare) {
    // Region 1 (row 0, 10) and region 2 (row 2, 30) each border the 60,000 one-pixel regions of
    // row 1. Finding an edge by walking a region's list made building this graph, merging 1 and
    // 2, and drawing its boundaries take minutes.
    const int n = 60000;
    std::vector<int> values(3 * std::size_t(n));
    std::vector<QelLong> labels(values.size());
    for (int x = 0; x < n; ++x) {
        values[x] = 10, labels[x] = 1;
        values[n + x] = x % 200, labels[n + x] = 3 + x;
        values[2 * n + x] = 30, labels[2 * n + x] = 2;
    }
    const QelImage<QelLong> l = Labels(n, 3, labels);
    QelMRegionGraph g;
    g.Create(Bytes(n, 3, values), l);
    QelMRegion *a = g.GetRegion(1), *b = g.GetRegion(2);
    ASSERT_EQ(Count(a->m_Edges), std::size_t(n));
    g.Merge(a, b);
    ASSERT_EQ(Count(a->m_Edges), std::size_t(n));
    // After the merge, each middle region has one edge to the joined rows: n edges, plus the n - 1
    // edges between horizontally adjacent middle regions.
    ASSERT_EQ(Count(g.m_Edges), std::size_t(n + n - 1));
    // Each middle pixel met 3 pixels of each row (2 at the ends), every pair counted twice.
    for (const int x : {0, 1, 777, n - 1}) {
        const QelMRegionEdge* e = EdgeBetween<QelMRegionEdge>(a, g.GetRegion(3 + x));
        ASSERT_NE(e, nullptr);
        const int v = x % 200, pairs = x == 0 || x == n - 1 ? 2 : 3;
        // Each row pair is counted from both sides, and both rows now feed one edge, so the count
        // is 2·2·pairs (12 for a middle pixel).
        EXPECT_EQ(e->m_Count, 4 * pairs);
        EXPECT_EQ(e->m_SumAbsDiff, 2 * pairs * (std::abs(v - 10) + std::abs(v - 30)));
    }
    // Row 0 shows the strongest of its three boundaries below.
    const QelImage<QelReal> edges = g.EdgesImage(l);
    // A merged edge counts equally many pairs against 10 and against 30, so its mean is the
    // average of the two differences. Row-0 pixel x touches middle regions x-1, x and x+1 through
    // three edges, and the edges image shows the largest.
    const auto mean = [](int v) { return (std::abs(v - 10) + std::abs(v - 30)) / 2.0; };
    for (const int x : {1, 150, 40001})
        EXPECT_EQ(edges(x, 0, 0, 0, 0),
                  std::max({mean((x - 1) % 200), mean(x % 200), mean((x + 1) % 200)}))
            << x;
}

// A refused Create leaves the graph exactly as the previous successful Create built it.
TEST(QelMRegionGraph, RefusedCallsSayWhyAndChangeNothing) {
    QelMRegionGraph g;
    const QelImage<QelLong> labels = Labels(2, 1, {1, 2});
    g.Create(Bytes(2, 1, {1, 2}), labels);
    const QelImage<QelByte> twoChannels = Image<QelByte>(2, 1, 2, {1, 2, 3, 4});
    const QelImage<QelLong> twoLabelChannels = Image<QelLong>(2, 1, 2, {1, 2, 1, 2});
    const std::string grey = "QelMRegionGraph::Create only allows nonochrome images";
    EXPECT_EQ(ThrownMessage([&] { g.Create(twoChannels, labels); }), grey);
    EXPECT_EQ(ThrownMessage([&] { g.Create(Bytes(2, 1, {1, 2}), twoLabelChannels); }), grey);
    EXPECT_EQ(Count(g.m_Regions), 2u);
    EXPECT_EQ(Count(g.m_Edges), 1u);
    // EdgesCostImage reports under EdgesImage's name, and the three region images share
    // RegionsDiffImage's message.
    EXPECT_EQ(ThrownMessage([&] { g.EdgesImage(twoLabelChannels); }),
              "QelMRegionGraph::EdgesImage only allows nonochrome images");
    EXPECT_EQ(ThrownMessage([&] { g.EdgesCostImage(twoLabelChannels); }),
              "QelMRegionGraph::EdgesImage only allows nonochrome images");
    for (auto f : {&QelMRegionGraph::RegionsDiffImage, &QelMRegionGraph::RegionsMinDiffImage,
                   &QelMRegionGraph::RegionsMinGradImage})
        EXPECT_EQ(ThrownMessage([&] { (g.*f)(twoLabelChannels); }),
                  "QelMRegionGraph::RegionsDiffImage only allows nonochrome images");

    // The colour graph needs three channels in the image and one in the labels.
    QelCRegionGraph c;
    const QelImage<QelReal> colour = Image<QelReal>(2, 1, 3, {1, 2, 3, 4, 5, 6});
    c.Create(colour, labels);
    EXPECT_EQ(ThrownMessage([&] {
                  // Both images are wrong here, and the colour message wins, so the image is
                  // checked before the labels.
                  c.Create(Image<QelReal>(2, 1, 1, {1, 2}), twoLabelChannels);
              }),
              "QelCRegionGraph::Create only allows color images");
    EXPECT_EQ(ThrownMessage([&] { c.Create(colour, twoLabelChannels); }),
              "QelCRegionGraph::Create only allows monochrome label images");
    EXPECT_EQ(Count(c.m_Regions), 2u);
    EXPECT_EQ(Count(c.m_Edges), 1u);
    EXPECT_EQ(ThrownMessage([&] { c.GetRegion(7); }),
              "QelCRegionGraph::GetRegion: Region with label &d not found");
}

// Values 10, 20, 40 in one row under labels 1, 2, 3.
TEST(QelMRegionGraph, ChecksReportAndTheWorkGoesOn) {
    KvRecordingBoxHandler boxes;
    const QelImage<QelLong> labels = Labels(3, 1, {1, 2, 3});
    QelMRegionGraph g;
    g.Create(Bytes(3, 1, {10, 20, 40}), labels);
    QelMRegion *r1 = g.GetRegion(1), *r2 = g.GetRegion(2);
    // Labels 1 and 2 now form one region, which has no edge to itself: reported, and their
    // pixels show only the boundary with 3.
    g.Merge(r1, r2);
    const double step = g.m_Edges.GetFront().m_MeanAbsDiff;
    // Pixel 0 now touches only its own region, so it reads 0. Pixels 1 and 2 touch across the one
    // remaining edge.
    EXPECT_EQ(qel_test::Read(g.EdgesImage(labels)), (std::vector<double>{0.0, step, step}));
    // The missing self-edge is reported once for each direction, and the merge still completes.
    ASSERT_EQ(boxes.Boxes().size(), 2u);  // 1 -> 2 and 2 -> 1
    EXPECT_NE(boxes.Boxes()[0].text.find("pEdge"), std::string::npos);
    EXPECT_NE(boxes.Boxes()[0].text.find("reflectionsregiongrowing"), std::string::npos);

    boxes.Clear();
    // The failed condition shows up in a box, yet the merge runs through and leaves one region
    // with no edges.
    r1->m_SqrSum = -1e9;  // only a broken graph gets here: the sums of bytes are exact
    g.Merge(r1, g.GetRegion(3));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("pR1->m_SqrSum>=0"), std::string::npos);
    EXPECT_EQ(Count(g.m_Regions), 1u);
    EXPECT_TRUE(g.m_Edges.EmptyP());
}

TEST(QelMRegionGraph, LargeBrightRegionsKeepExactSums) {
    // Two flat halves of 255 whose merged sum passes 2^31 and whose square sums pass 2^32.
    const int w = 3000, h = 2900;
    // A flat 255 image covering w by h. The label image starts at 1, and SetPixels on the cut
    // relabels the right half as 2.
    const QelImage<QelByte> image(QelRect{0, 0, 0, 0, w - 1, h - 1, 0, 0}, 1, QelByte(255));
    QelImage<QelLong> labels(QelRect{0, 0, 0, 0, w - 1, h - 1, 0, 0}, 1, 1);
    labels.Cut(QelRect{w / 2, 0, 0, 0, w - 1, h - 1, 0, 0}).SetPixels(2);
    QelMRegionGraph g;
    g.Create(image, labels);
    // half = 1500·2900 = 4,350,000 pixels. The merged sum 255·8,700,000 = 2,218,500,000 passes
    // 2^31.
    const std::int64_t half = std::int64_t(w / 2) * h;
    QelMRegion* r = g.GetRegion(1);
    EXPECT_EQ(r->m_SqrSum, 65025.0 * double(half));
    // Both halves are flat at 255, so their means match and neither has variance.
    EXPECT_EQ(g.m_Edges.GetFront().m_Cost, 0.0);
    g.Merge(r, g.GetRegion(2));
    EXPECT_EQ(r->m_Sum, 255 * 2 * half);
    EXPECT_EQ(r->m_SqrSum, 65025.0 * double(2 * half));
    EXPECT_DOUBLE_EQ(r->m_Mean, 255.0);
    EXPECT_EQ(r->m_StdDev, 0.0);
}

// --- random graphs against a recount from the pixels ---

struct Recount {
    // Grey area, sum and square sum, plus per-channel colour sums. max starts below 0 and min
    // above 255, so the first byte replaces both.
    std::int64_t area = 0, sum = 0;
    double sqrSum = 0, colour[3] = {}, colourSqr[3] = {};
    int max = -1, min = 256;
};
// Pairs of 8-neighbours in two distinct regions, with their grey absolute-difference sum and
// Euclidean colour distance sum.
struct PairRecount {
    std::int64_t count = 0, sumAbsDiff = 0;
    double sumDist = 0;
};

// A random label image of labels 1..k with gaps and background, and the pixels' region ids
// under a label -> region map.
struct Scene {
    int w, h;
    std::vector<QelLong> labels;
    std::vector<int> grey;
    std::vector<double> colour;  // channel by channel

    Scene(unsigned seed, int w_, int h_) : w(w_), h(h_) {
        // Seeded, so every run builds the same scene for a given seed.
        std::mt19937 rng(seed);
        // Blobs: a coarse grid of labels, each cell copied to 3 x 3 pixels, then noise.
        std::uniform_int_distribution<int> label(0, 9), value(0, 255), flip(0, 9);
        // One coarse label per 3 by 3 block; the +1 covers the partial blocks at the right and
        // bottom edges, and 625 reads with that row stride.
        std::vector<int> coarse((w / 3 + 1) * (h / 3 + 1));
        // A draw of 7 makes a background cell; otherwise a second draw gives a label from 1 to 10.
        for (int& l : coarse) l = label(rng) == 7 ? 0 : label(rng) + 1;  // 8 and 10 rare
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int l = coarse[(y / 3) * (w / 3 + 1) + x / 3];
                // About one pixel in ten gets a fresh label from 0 to 9, which scatters small
                // regions and background holes.
                if (flip(rng) == 0) l = label(rng);
                labels.push_back(l == 6 ? 5 : l);  // never 6: a gap
            }
        for (int i = 0; i < w * h; ++i) grey.push_back(value(rng));
        // Colour is channel-major (index c·n + p) and non-integral, so colour sums are compared
        // with a tolerance.
        for (int i = 0; i < 3 * w * h; ++i) colour.push_back(value(rng) / 7.0);
    }
};

template <class Graph, class Region>
std::map<const Region*, std::vector<int>> Members(const Graph& g) {
    std::map<const Region*, std::vector<int>> m;
    for (const Region& r : g.m_Regions)
        m[&r] = std::vector<int>(r.m_Labels.begin(), r.m_Labels.end());
    return m;
}

// Checks the invariants and recounts every statistic and edge from the pixels.
template <class Graph, class Region, class Edge, class Check>
void ExpectRecount(const Graph& g, const Scene& s, Check&& check) {
    // Maps each label to the region holding it, checking that no label is in two regions and that
    // GetRegion finds the same region.
    std::map<int, const Region*> owner;
    for (const Region& r : g.m_Regions)
        for (const int l : r.m_Labels) {
            EXPECT_TRUE(owner.emplace(l, &r).second) << "label " << l << " in two regions";
            EXPECT_EQ(g.GetRegion(l), &r);
        }
    std::map<const Region*, Recount> regions;
    std::map<std::pair<const Region*, const Region*>, PairRecount> pairs;
    const int n = s.w * s.h;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const int p = y * s.w + x;
            // Background has no region and forms no pairs.
            if (s.labels[p] <= 0) continue;
            ASSERT_TRUE(owner.count(s.labels[p])) << "label " << s.labels[p] << " has no region";
            const Region* r = owner[s.labels[p]];
            Recount& rc = regions[r];
            ++rc.area;
            rc.sum += s.grey[p];
            rc.sqrSum += double(s.grey[p]) * s.grey[p];
            rc.max = std::max(rc.max, s.grey[p]);
            rc.min = std::min(rc.min, s.grey[p]);
            for (int c = 0; c < 3; ++c) {
                rc.colour[c] += s.colour[c * n + p];
                rc.colourSqr[c] += s.colour[c * n + p] * s.colour[c * n + p];
            }
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int qx = x + dx, qy = y + dy, q = qy * s.w + qx;
                    // The centre, pixels outside the image, background, and pixels of the same
                    // region (labels already merged together) form no pair.
                    if ((dx == 0 && dy == 0) || qx < 0 || qy < 0 || qx >= s.w || qy >= s.h ||
                        s.labels[q] <= 0 || owner[s.labels[q]] == r)
                        continue;
                    const Region* o = owner[s.labels[q]];
                    // Pairs are keyed with the lower pointer first, so both directions land in one
                    // record, which is why every edge count must be even.
                    PairRecount& pc = pairs[{std::min(r, o), std::max(r, o)}];
                    ++pc.count;
                    pc.sumAbsDiff += std::abs(s.grey[p] - s.grey[q]);
                    double d2 = 0;
                    for (int c = 0; c < 3; ++c) {
                        const double d = s.colour[c * n + p] - s.colour[c * n + q];
                        d2 += d * d;
                    }
                    pc.sumDist += std::sqrt(d2);
                }
        }
    // Every region owns at least one pixel, so the recount finds as many regions as the graph
    // lists.
    EXPECT_EQ(regions.size(), g.m_Regions.Size());
    // Regions are checked before edges, so the callbacks' edge branch can read the regions'
    // recounts.
    for (const Region& r : g.m_Regions) check(r, regions[&r]);

    std::set<const Edge*> listed;
    for (const Edge& e : g.m_Edges) {
        listed.insert(&e);
        EXPECT_NE(e.m_pR1, e.m_pR2);
        const auto key = std::make_pair(std::min<const Region*>(e.m_pR1, e.m_pR2),
                                        std::max<const Region*>(e.m_pR1, e.m_pR2));
        // Every edge joins two regions that really touch.
        ASSERT_TRUE(pairs.count(key)) << "an edge between regions that do not touch";
        const PairRecount& pc = pairs[key];
        EXPECT_EQ(e.m_Count, pc.count);
        EXPECT_EQ(e.m_Count % 2, 0);
        EXPECT_EQ(e.m_Cost, g.MergeCost(&e));
        check(e, pc);
        // In both regions' lists, once.
        for (const Region* r : {e.m_pR1, e.m_pR2})
            EXPECT_EQ(std::count(r->m_Edges.begin(), r->m_Edges.end(), &e), 1);
    }
    // Together with 697, every touching pair has exactly one edge, and every edge in a region's
    // list is a listed edge naming that region.
    EXPECT_EQ(listed.size(), pairs.size());
    for (const Region& r : g.m_Regions)
        for (const Edge* e : r.m_Edges) {
            EXPECT_TRUE(listed.count(e));
            EXPECT_TRUE(e->m_pR1 == &r || e->m_pR2 == &r);
        }
}

// Picks an edge uniformly and merges in a random direction, so either endpoint can survive. The
// list must not be empty, and callers loop only while edges remain.
template <class Graph, class Edge>
void MergeRandomEdge(Graph& g, std::mt19937& rng) {
    std::vector<Edge*> edges;
    for (Edge& e : g.m_Edges) edges.push_back(&e);
    Edge* e = edges[std::uniform_int_distribution<std::size_t>(0, edges.size() - 1)(rng)];
    if (rng() % 2)
        g.Merge(e->m_pR1, e->m_pR2);
    else
        g.Merge(e->m_pR2, e->m_pR1);
}

// The mean squared differences of the merge cost, recomputed from the recounted sums.
double Cost(double nA, double sA, double qA, double nB, double sB, double qB) {
    const double cross = (qA / nA + qB / nB) - 2 * (sA / nA) * (sB / nB);
    const double wA = 2 * (qA / nA - (sA / nA) * (sA / nA));
    const double wB = 2 * (qB / nB - (sB / nB) * (sB / nB));
    return cross - std::min(wA, wB);
}

TEST(QelMRegionGraph, RandomMergesKeepEveryStatisticAsARecount) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const Scene s(seed, 17 + seed, 13);
        const QelImage<QelLong> labels = Labels(s.w, s.h, s.labels);
        QelMRegionGraph g;
        g.Create(Bytes(s.w, s.h, s.grey), labels);
        std::map<const QelMRegion*, Recount> counted;
        // The generic check tells a region from an edge by its type. The region branch records the
        // recount for the later edge checks.
        const auto check = [&](const auto& x, const auto& rc) {
            if constexpr (std::is_same_v<std::decay_t<decltype(x)>, QelMRegion>) {
                counted[&x] = rc;
                EXPECT_EQ(x.m_Area, rc.area);
                EXPECT_EQ(x.m_Sum, rc.sum);
                EXPECT_EQ(x.m_SqrSum, rc.sqrSum);
                EXPECT_EQ(x.m_Max, rc.max);
                EXPECT_EQ(x.m_Min, rc.min);
                EXPECT_NEAR(x.m_Mean, double(rc.sum) / rc.area, 1e-12);
                // n q - s^2 exactly, in integers.
                const std::int64_t d = rc.area * std::int64_t(rc.sqrSum) - rc.sum * rc.sum;
                EXPECT_NEAR(x.m_StdDev, std::sqrt(double(d)) / rc.area, 1e-12 * (1 + x.m_StdDev));
            } else {
                EXPECT_EQ(x.m_SumAbsDiff, rc.sumAbsDiff);
                EXPECT_EQ(x.m_MeanAbsDiff, double(rc.sumAbsDiff) / double(rc.count));
                // Costs are recomputed from the recounted sums of both endpoints.
                const Recount &a = counted[x.m_pR1], &b = counted[x.m_pR2];
                EXPECT_NEAR(x.m_Cost, Cost(a.area, a.sum, a.sqrSum, b.area, b.sum, b.sqrSum),
                            1e-7 * (1 + std::abs(x.m_Cost)));
            }
        };
        ExpectRecount<QelMRegionGraph, QelMRegion, QelMRegionEdge>(g, s, check);

        // The region images from the graph as built, label by label.
        const std::vector<double> minDiff = qel_test::Read(g.RegionsMinDiffImage(labels));
        const std::vector<double> minGrad = qel_test::Read(g.RegionsMinGradImage(labels));
        for (int p = 0; p < s.w * s.h; ++p) {
            double cost = 1e99, grad = 1e99;
            if (s.labels[p] > 0)
                for (const QelMRegionEdge* e : g.GetRegion(s.labels[p])->m_Edges)
                    cost = std::min(cost, e->m_Cost), grad = std::min(grad, e->m_MeanAbsDiff);
            EXPECT_EQ(minDiff[p], s.labels[p] > 0 ? cost : 0.0);
            EXPECT_EQ(minGrad[p], s.labels[p] > 0 ? grad : 0.0);
        }

        std::mt19937 rng(seed);
        // Merging continues until no edge is left, with a full recount after each merge. The first
        // failure ends the test so later passes add no repeated reports.
        while (!g.m_Edges.EmptyP()) {
            MergeRandomEdge<QelMRegionGraph, QelMRegionEdge>(g, rng);
            // Emptied each pass so that only the current regions' recounts are looked up.
            counted.clear();
            ExpectRecount<QelMRegionGraph, QelMRegion, QelMRegionEdge>(g, s, check);
            if (testing::Test::HasFailure()) return;
        }
    }
}

TEST(QelCRegionGraph, RandomMergesKeepEveryStatisticAsARecount) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        const Scene s(seed, 15, 11 + seed);
        QelCRegionGraph g;
        g.Create(Image<QelReal>(s.w, s.h, 3, s.colour), Labels(s.w, s.h, s.labels));
        std::map<const QelCRegion*, Recount> counted;
        const auto check = [&](const auto& x, const auto& rc) {
            if constexpr (std::is_same_v<std::decay_t<decltype(x)>, QelCRegion>) {
                counted[&x] = rc;
                EXPECT_EQ(x.m_Area, rc.area);
                for (int c = 0; c < 3; ++c) {
                    EXPECT_NEAR(x.m_Sum[c], rc.colour[c], 1e-9);
                    EXPECT_NEAR(x.m_SqrSum[c], rc.colourSqr[c], 1e-7);
                    EXPECT_NEAR(x.m_Mean[c], rc.colour[c] / rc.area, 1e-9);
                }
            } else {
                EXPECT_NEAR(x.m_SumDist, rc.sumDist, 1e-9);
                EXPECT_EQ(x.m_MeanDist, x.m_SumDist / double(x.m_Count));
                const Recount &a = counted[x.m_pR1], &b = counted[x.m_pR2];
                // Per channel, the mean squared difference across is vA + vB + (mA - mB)^2, and
                // the subtracted weight is the smaller of the channel sums of 2·variance.
                double cross = 0, wA = 0, wB = 0;
                for (int c = 0; c < 3; ++c) {
                    const double mA = a.colour[c] / a.area, mB = b.colour[c] / b.area;
                    const double vA = a.colourSqr[c] / a.area - mA * mA;
                    const double vB = b.colourSqr[c] / b.area - mB * mB;
                    cross += vA + vB + (mA - mB) * (mA - mB);
                    wA += 2 * vA, wB += 2 * vB;
                }
                EXPECT_NEAR(x.m_Cost, cross - std::min(wA, wB), 1e-7 * (1 + std::abs(x.m_Cost)));
            }
        };
        ExpectRecount<QelCRegionGraph, QelCRegion, QelCRegionEdge>(g, s, check);
        std::mt19937 rng(seed);
        while (!g.m_Edges.EmptyP()) {
            MergeRandomEdge<QelCRegionGraph, QelCRegionEdge>(g, rng);
            counted.clear();
            ExpectRecount<QelCRegionGraph, QelCRegion, QelCRegionEdge>(g, s, check);
            if (testing::Test::HasFailure()) return;
        }
    }
}

// The image covers only the first two label columns.
TEST(QelMRegionGraph, CountsOnlyThePixelsBothImagesHave) {
    // The image covers the first two columns of the labels: label 3 gets no region, and
    // the pairs of the third column are not counted.
    QelMRegionGraph g;
    g.Create(Bytes(2, 2, {10, 30, 20, 40}), Labels(3, 2, {1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(Count(g.m_Regions), 2u);
    // Only the pairs inside the covered columns count: the same 8 as the 2 by 2 case.
    EXPECT_EQ(g.m_Edges.GetFront().m_Count, 8);
    EXPECT_EQ(g.GetRegion(2)->m_Area, 2);
}

}  // namespace region_graph_test
}  // namespace
