#include "imaging/ops/reflections/graph_growing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "imaging/ops/reflections/graph_growing_loops.h"
#include "imaging/ops/reflections/region_graph.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/recording_display_server.h"
#include "services/book/kvdisplay.h"
#include "services/kernel/display_link.h"
#include "services/platform/box.h"
#include "services/testing/captured_stdout.h"
#include "services/testing/thrown_message.h"

namespace {
namespace graph_growing_test {

using qel_test::Image;
using Export = QelImage<QelLong> (*)(const QelImage<QelByte>&);

QelImage<QelByte> Bytes(int w, int h, const std::vector<int>& v, int c = 1) {
    return Image<QelByte>(w, h, c, qel_test::Pixels<QelByte>(v.begin(), v.end()));
}

// A graph over one row of grey values and their labels.
struct RowGraph {
    RowGraph(const std::vector<int>& values, const std::vector<QelLong>& labels) {
        graph.Create(Bytes(int(values.size()), 1, values),
                     Image<QelLong>(int(labels.size()), 1, 1, labels));
    }
    // Each region's labels, in list order.
    std::vector<std::vector<int>> Regions() const {
        std::vector<std::vector<int>> out;
        for (const QelMRegion& r : graph.m_Regions)
            out.emplace_back(r.m_Labels.begin(), r.m_Labels.end());
        return out;
    }
    QelMRegionGraph graph;
};

using Groups = std::vector<std::vector<int>>;

// The 8 x 4 step: columns 0-3 at 100, 4-7 at 137.
QelImage<QelByte> Step() {
    std::vector<int> v;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) v.push_back(x < 4 ? 100 : 137);
    return Bytes(8, 4, v);
}

TEST(QelReflectionsGraphGrowing, StepSplitsOnTheShrunkRegion) {
    qel_test::RecordingServer server;
    KvConnectIOWinServer(&server);
    const QelImage<QelLong> out = QelReflectionsGraphGrowing1(Step());
    EXPECT_EQ(out.GetRoD().BeginX(), 1);
    EXPECT_EQ(out.GetRoD().EndX(), 6);
    EXPECT_EQ(out.GetRoD().BeginY(), 1);
    EXPECT_EQ(out.GetRoD().EndY(), 2);
    EXPECT_EQ(qel_test::Read(out), (std::vector<QelLong>{1, 1, 1, 2, 2, 2, 1, 1, 1, 2, 2, 2}));

    for (const Export f : {QelReflectionsGraphGrowing1, QelReflectionsGraphGrowing24,
                           QelReflectionsGraphGrowing17, QelReflectionsGraphGrowing22}) {
        kvtest::CapturedStdout quiet;
        EXPECT_EQ(qel_test::Read(f(Bytes(8, 4, std::vector<int>(32, 90)))),
                  std::vector<QelLong>(12, 1));
    }
    KvDisconnectIOServer();
}

TEST(QelReflectionsGraphGrowing, ChannelChecksComeFirst) {
    qel_test::RecordingServer server;
    KvConnectIOWinServer(&server);
    const QelImage<QelByte> grey = Step();
    const QelImage<QelByte> colour = Bytes(8, 4, std::vector<int>(96, 50), 3);
    const std::string grey_text = "QelReflectionsRegionGrowing don't accept multichannel images";
    const std::string printed = kvtest::StdoutOf([&] {
        for (const Export f : {QelReflectionsGraphGrowing1, QelReflectionsGraphGrowing8,
                               QelReflectionsGraphGrowing24, QelReflectionsGraphGrowing25,
                               QelReflectionsGraphGrowing6, QelReflectionsGraphGrowing13})
            EXPECT_EQ(ThrownMessage([&] { f(colour); }), grey_text);
        EXPECT_EQ(ThrownMessage([&] { QelReflectionsGraphGrowingColor15(grey); }),
                  "QelReflectionsRegionGrowingColor only allows color images");
        EXPECT_EQ(ThrownMessage([&] { QelReflectionsGraphGrowingColor26(grey); }),
                  "QelReflectionsRegionGrowingColor don't accept monochrome images");
    });
    KvDisconnectIOServer();
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(server.opened.empty());
}

TEST(QelReflectionsGraphGrowing, ColourMembersKeepDistantColoursApart) {
    // Red and green plateaus (grey 93) around a dark band: two maxima of the grey image, whose
    // colour means stay far apart.
    std::vector<int> v;
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 12; ++x)
                v.push_back(x < 4 ? (c == 0 ? 200 : 40) : x < 8 ? 40 : (c == 1 ? 200 : 40));
    const QelImage<QelByte> image = Bytes(12, 4, v, 3);
    qel_test::RecordingServer server;
    KvConnectIOWinServer(&server);
    for (const Export f : {QelReflectionsGraphGrowingColor15, QelReflectionsGraphGrowingColor26}) {
        const QelImage<QelLong> out = f(image);
        EXPECT_EQ(out(1, 1, 0, 0, 0), 1);
        EXPECT_EQ(out(10, 2, 0, 0, 0), 2);
    }
    KvDisconnectIOServer();
    ASSERT_EQ(server.opened.size(), 1u);  // Color26's plot, without merges
    EXPECT_TRUE(server.opened[0].elements.empty());
}

// Best-edge members on two-region rows: whether the pair merges decides the stop test.
struct StopCase {
    int member;
    std::vector<int> values;
    bool merges;
};

TEST(BestEdgeMembers, StopTestsAreExact) {
    const std::vector<QelLong> labels{1, 1, 2, 2};
    const StopCase cases[] = {
        {1, {100, 100, 136, 137}, true},   // mean step 36.5
        {1, {100, 100, 137, 137}, false},  // 37
        {7, {100, 100, 140, 140}, true},   // 40, and stops only above it
        {7, {100, 100, 141, 141}, false},
        {24, {100, 100, 110, 120}, true},  // cost 250
        {25, {100, 100, 110, 120}, false},
        {27, {100, 100, 110, 120}, false},
        {24, {100, 100, 110, 121}, false},
        {6, {100, 100, 101, 101}, false},  // flat regions never merge
        {6, {90, 110, 100, 102}, true},    // step within the deviations
    };
    for (const StopCase& c : cases) {
        RowGraph g(c.values, labels);
        kvtest::CapturedStdout quiet;
        detail::MergeBestEdges(g.graph, detail::BestEdgeMember(c.member));
        EXPECT_EQ(g.Regions().size(), c.merges ? 1u : 2u) << "member " << c.member;
    }
}

TEST(BestEdgeMembers, FirstOfEqualScoresMergesAndScoresAreKept) {
    // Steps 15 and 15: the first edge (1, 2) merges, then 107.5 against 130 stops member 4.
    RowGraph g({100, 115, 130}, {1, 2, 3});
    detail::MergeBestEdges(g.graph, detail::BestEdgeMember(4));
    EXPECT_EQ(g.Regions(), (Groups{{1, 2}, {3}}));

    // Member 24 writes every kept score, the stopping one too, and records the merges.
    RowGraph h({100, 100, 110, 120, 250}, {1, 1, 2, 2, 3});
    KvSimpleList<double> scores;
    const std::string printed = kvtest::StdoutOf(
        [&] { detail::MergeBestEdges(h.graph, detail::BestEdgeMember(24), &scores); });
    ASSERT_EQ(scores.Size(), 1u);
    EXPECT_EQ(scores.Front(), 250);
    EXPECT_EQ(printed, "250 " + std::to_string(int(h.graph.m_Edges.Front().m_Cost)) + " ");
    EXPECT_EQ(h.Regions(), (Groups{{1, 2}, {3}}));

    // Member 8 writes only the scores it merges; 25 writes none.
    RowGraph q({100, 100, 110, 120}, {1, 1, 2, 2});
    EXPECT_EQ(kvtest::StdoutOf(
                  [&] { detail::MergeBestEdges(q.graph, detail::BestEdgeMember(25), &scores); }),
              "");
}

TEST(BestEdgeMembers, OneRegionStopsAtOnce) {
    for (const int member : {24, 25, 27}) {
        RowGraph g({5, 9, 7}, {1, 1, 1});
        KvSimpleList<double> scores;
        EXPECT_EQ(kvtest::StdoutOf([&] {
                      detail::MergeBestEdges(g.graph, detail::BestEdgeMember(member), &scores);
                  }),
                  "");
        EXPECT_TRUE(scores.EmptyP());
    }
}

class Displays : public testing::Test {
protected:
    void SetUp() override { KvConnectIOWinServer(&server); }
    void TearDown() override { KvDisconnectIOServer(); }
    qel_test::RecordingServer server;
};

// A 12 x 6 picture of two bright blobs on a darker ramp.
QelImage<QelByte> Blobs() {
    std::vector<int> v;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool blob = (y >= 1 && y <= 3) && ((x >= 2 && x <= 4) || (x >= 7 && x <= 9));
            v.push_back(blob ? 200 + x : 20 + 3 * x + y);
        }
    return Bytes(12, 6, v);
}

TEST_F(Displays, Member24ShowsItsWindowsAndPlotsEveryMerge) {
    const std::string printed = kvtest::StdoutOf([] { QelReflectionsGraphGrowing24(Blobs()); });
    std::vector<std::string> titles;
    for (const auto& w : server.opened) titles.push_back(w.title);
    ASSERT_EQ(titles, (std::vector<std::string>{"Regions Init min Diff", "Regions Init Diff",
                                                "Regions GRad", "Grafica"}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(server.opened[i].pages.size(), 3u);
    const auto& book = server.opened[3];
    EXPECT_EQ(book.message, KV_MSG_BOOK_OPEN);
    EXPECT_TRUE(book.yUp);
    EXPECT_FALSE(book.activate);
    EXPECT_FALSE(book.keepAspect);
    EXPECT_EQ(book.pages, (std::vector<std::string>{"Grafica de minimas diferencias coordinates"}));
    // The score line: one score per merge, then the stopping one.
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.back(), '\n');
    std::size_t scores = 0;
    for (const char ch : printed) scores += ch == ' ';
    EXPECT_EQ(book.elements.size() + 1, scores);
    for (std::size_t i = 0; i < book.elements.size(); ++i)
        EXPECT_EQ(book.elements[i].rfind("marker 7 1 ", 0), 0u) << book.elements[i];
}

TEST_F(Displays, PlotOfNoMergeIsAnEmptyPage) {
    kvtest::CapturedStdout quiet;
    QelReflectionsGraphGrowing27(Bytes(8, 4, std::vector<int>(32, 90)));
    ASSERT_EQ(server.opened.size(), 1u);
    EXPECT_EQ(server.opened[0].title, "Grafica");
    EXPECT_TRUE(server.opened[0].elements.empty());
}

TEST_F(Displays, ProgressLinesAndBoundaryWindows) {
    EXPECT_EQ(kvtest::StdoutOf([] { QelReflectionsGraphGrowing6(Step()); }),
              "Crear el grafo\nJuntar regiones\n");
    EXPECT_EQ(kvtest::StdoutOf([] { QelReflectionsGraphGrowing7(Step()); }),
              "Crear el grafo\nJuntar regiones\n");
    server.opened.clear();
    // Boundary displays look at the merged regions: neighbours inside one are no boundary and
    // raise no report.
    KvRecordingBoxHandler boxes;
    const QelImage<QelByte> blobs = Blobs();
    QelImage<QelLong> a;
    EXPECT_EQ(kvtest::StdoutOf([&] { a = QelReflectionsGraphGrowing23(blobs); }), "");
    QelReflectionsGraphGrowing18(blobs);
    std::vector<std::string> titles;
    for (const auto& w : server.opened) titles.push_back(w.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Edges", "Regions Diff", "Edges"}));
    EXPECT_TRUE(boxes.Boxes().empty());
    // Merges happened: the blobs' pixels share one label each.
    EXPECT_EQ(a(2, 1, 0, 0, 0), a(4, 3, 0, 0, 0));
}

TEST_F(Displays, Member25PrintsTheNeighboursOnlyOfAPixelItHolds) {
    EXPECT_EQ(kvtest::StdoutOf([] { QelReflectionsGraphGrowing25(Blobs()); }),
              "\nDiferencias vecinos: \n");
    // A picture wide enough to hold (202, 217).
    const QelImage<QelByte> big(QelRect{0, 0, 0, 0, 239, 239, 0, 0}, 1, QelByte(60));
    const std::string printed = kvtest::StdoutOf([&] { QelReflectionsGraphGrowing25(big); });
    EXPECT_EQ(printed.rfind("\nDiferencias vecinos: \n", 0), 0u);
}

// Region and neighbourhood members on one region: those that read a region's first edge fail,
// the others print once and return 1.
TEST(RegionMembers, OneRegion) {
    const QelImage<QelByte> flat = Bytes(8, 4, std::vector<int>(32, 90));
    for (const Export f :
         {QelReflectionsGraphGrowing9, QelReflectionsGraphGrowing10, QelReflectionsGraphGrowing12,
          QelReflectionsGraphGrowing13, QelReflectionsGraphGrowing16})
        EXPECT_EQ(ThrownMessage([&] { f(flat); }), "GetFront: List empty");
    struct Printing {
        Export f;
        const char* printed;
    };
    for (const Printing& p : {Printing{QelReflectionsGraphGrowing17, "1e+99 "},
                              Printing{QelReflectionsGraphGrowing19, "0 "},
                              Printing{QelReflectionsGraphGrowing20, "0 "},
                              Printing{QelReflectionsGraphGrowing21, "0 "},
                              Printing{QelReflectionsGraphGrowing22, "0 "}}) {
        QelImage<QelLong> out;
        EXPECT_EQ(kvtest::StdoutOf([&] { out = p.f(flat); }), p.printed);
        EXPECT_EQ(qel_test::Read(out), std::vector<QelLong>(12, 1));
    }
}

TEST(RegionMembers, SpreadsOfTwoRegionsAreZero) {
    for (const auto loop : {detail::MergeContrastSpread, detail::MergeMeanStepSpread}) {
        RowGraph g({0, 0, 250, 250}, {1, 1, 2, 2});
        loop(g.graph);
        EXPECT_EQ(g.Regions().size(), 2u);
    }
}

TEST(RegionMembers, SpreadMergesTheWeakestEdgeOfTheMostUnevenRegion) {
    // Region 2 (100) has a contrast 5 edge to 1 and a contrast 95 edge to 3.
    RowGraph g({95, 100, 195}, {1, 2, 3});
    detail::MergeContrastSpread(g.graph);
    EXPECT_EQ(g.Regions(), (Groups{{1, 2}, {3}}));
}

TEST(RegionMembers, BrightestPassByMeanKeepsCloseMeansInOrder) {
    // Means 1: 100.5, 3: 90, 2: 100, in a row 1-3-2. 1 and 2 are less than 1 apart, so 1 stays
    // ahead and absorbs 3 first; then 2 absorbs the rest, and the pass after meets one region.
    RowGraph g({100, 101, 90, 100, 100}, {1, 1, 3, 2, 2});
    EXPECT_EQ(ThrownMessage([&] { detail::MergeBrightestByMean(g.graph); }),
              "GetFront: List empty");
    ASSERT_EQ(g.Regions().size(), 1u);
    const std::vector<int> labels = g.Regions()[0];
    const std::vector<int> first{1, 3};
    EXPECT_NE(std::search(labels.begin(), labels.end(), first.begin(), first.end()), labels.end())
        << ::testing::PrintToString(labels);
    // 30 apart: no merge, and the pass ends.
    RowGraph d({100, 130}, {1, 2});
    detail::MergeBrightestByMean(d.graph);
    EXPECT_EQ(d.Regions(), (Groups{{2}, {1}}));
}

TEST(RegionMembers, BrightestPassByPeakLooksPastTheNeighbour) {
    // R = 3 (peak 200) and its brightest neighbour N = 2 (170): 30 apart. N's lowest neighbour
    // is 1 at 110 (60 below N): merge. At 125 (45 below N): no merge.
    RowGraph g({110, 170, 200}, {1, 2, 3});
    detail::MergeBrightestByPeak(g.graph);
    EXPECT_EQ(g.Regions(), (Groups{{2, 3}, {1}}));
    RowGraph h({125, 170, 200}, {1, 2, 3});
    detail::MergeBrightestByPeak(h.graph);
    EXPECT_EQ(h.Regions(), (Groups{{3}, {2}, {1}}));
}

TEST(RegionMembers, InsertionOrderIsTheInsertionSorts) {
    using Before = bool (*)(double, double);
    const Before byMean = [](double r, double c) { return std::trunc(r - c) > 0; };
    const Before byPeak = [](double r, double c) { return r > c; };
    std::mt19937 rng(114);
    for (int round = 0; round < 300; ++round) {
        // Few distinct values, steps of a quarter (so differences of exactly 1 and just under),
        // and plain fractions; now and then a key that is no number.
        std::vector<double> keys(rng() % 60);
        for (double& k : keys) {
            switch (round % 3) {
                case 0:
                    k = double(rng() % 4);
                    break;
                case 1:
                    k = 0.25 * double(rng() % 24);
                    break;
                default:
                    k = std::uniform_real_distribution<double>(0, 6)(rng);
            }
        }
        if (round % 10 == 9 && !keys.empty()) keys[rng() % keys.size()] = std::nan("");
        for (const Before before : {byMean, byPeak}) {
            KvSimpleList<std::size_t> list;
            for (std::size_t i = 0; i < keys.size(); ++i) list.Append(i);
            list.InsertionSort(
                [&](std::size_t r, std::size_t c) { return before(keys[r], keys[c]); });
            EXPECT_EQ(detail::InsertionOrder(keys, before),
                      std::vector<std::size_t>(list.begin(), list.end()))
                << ::testing::PrintToString(keys);
        }
    }
}

TEST(RegionMembers, BrightnessPassesOnALongRowSortWithoutAWalkPerRegion) {
    // 20,000 one-pixel regions, peaks of 200 between valleys of 0, with 60 valleys raised to
    // 200: 120 merges, so 121 passes, each sorting the regions. Sorting by walking the new list
    // for every region took minutes here.
    const int n = 20000, raised = 60, step = n / raised / 2 * 2;
    std::vector<int> values(n);
    std::vector<QelLong> labels(n);
    for (int i = 0; i < n; ++i) values[i] = i % 2 ? 0 : 200, labels[i] = i + 1;
    for (int k = 0; k < raised; ++k) values[k * step + 1] = 200;
    for (const auto loop : {detail::MergeBrightestByMean, detail::MergeBrightestByPeak}) {
        RowGraph g(values, labels);
        loop(g.graph);
        const Groups regions = g.Regions();
        ASSERT_EQ(regions.size(), std::size_t(n - 2 * raised));
        // Each raised valley has joined both its neighbours, and only those.
        std::vector<int> joined;
        for (const auto& r : regions)
            if (r.size() > 1) {
                EXPECT_EQ(r.size(), 3u);
                joined.push_back(*std::min_element(r.begin(), r.end()));
            }
        std::sort(joined.begin(), joined.end());
        ASSERT_EQ(joined.size(), std::size_t(raised));
        for (int k = 0; k < raised; ++k) EXPECT_EQ(joined[k], k * step + 1);
    }
}

TEST(RegionMembers, ThirteenAndSixteenAgree) {
    // Peaks 250 and 150 across a dark band: 100 apart, so nothing merges.
    std::vector<int> v;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 12; ++x) v.push_back(x < 4 ? 250 : x < 8 ? 20 : 150);
    const QelImage<QelByte> image = Bytes(12, 4, v);
    const auto out = qel_test::Read(QelReflectionsGraphGrowing13(image));
    EXPECT_EQ(out, qel_test::Read(QelReflectionsGraphGrowing16(image)));
    EXPECT_EQ(out.front(), 1);
    EXPECT_EQ(out.back(), 2);
}

TEST(RegionMembers, CrossDifferenceLoopsPrintEveryPass) {
    // Cross differences 1 (edge 1-2) and 841 (edge 2-3): region 2 is the uneven one.
    struct Case {
        void (*loop)(QelMRegionGraph&);
        const char* printed;
    };
    for (const Case& c : {Case{detail::MergeUnevenRegions, "1 1e+99 "},
                          Case{detail::MergeCrossDifferenceRatio, "841 1 "}}) {
        RowGraph g({100, 101, 130}, {1, 2, 3});
        EXPECT_EQ(kvtest::StdoutOf([&] { c.loop(g.graph); }), c.printed);
        EXPECT_EQ(g.Regions(), (Groups{{1, 2}, {3}}));
    }
}

TEST(RegionMembers, RatiosMergeZeroContrastFirst) {
    // Edge (1, 2) has contrast 0: an infinite ratio for region 1 in member 20.
    RowGraph g({50, 50, 200}, {1, 2, 3});
    const std::string printed = kvtest::StdoutOf([&] { detail::MergeContrastRatio(g.graph); });
    EXPECT_EQ(g.Regions(), (Groups{{1, 2}, {3}}));
    EXPECT_EQ(printed, "inf 1 ");  // then each side of the one edge left gives 1

    // Member 22 merges the zero-contrast boundary before any ratio.
    RowGraph h({50, 50, 200}, {1, 2, 3});
    EXPECT_EQ(kvtest::StdoutOf([&] { detail::MergeThroughThirdRegions(h.graph); }), "0 ");
    EXPECT_EQ(h.Regions(), (Groups{{1, 2}, {3}}));
}

TEST(RegionMembers, WeakBoundaryAgainstTheStrongest) {
    // Contrasts 10 (1-2) and 100 (2-3): for (1, 2), min(10, 100) / 10 = 1; for (2, 3), 1 too.
    RowGraph g({100, 110, 210}, {1, 2, 3});
    EXPECT_EQ(kvtest::StdoutOf([&] { detail::MergeWeakBoundaries(g.graph); }), "1 ");
    EXPECT_EQ(g.Regions().size(), 3u);
}

}  // namespace graph_growing_test
}  // namespace
