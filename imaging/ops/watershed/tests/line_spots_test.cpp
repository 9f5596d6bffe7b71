/*
 * Tests QelWSHGradientSpots2 and QelWSHBrightSpots2. Each takes a watershed label image (regions
 * numbered from 1, line pixels -1) with a grey image and a line gradient, and returns a label
 * image of the chosen spots. Each fixture test connects a recording display server before it runs
 * and disconnects after, so the windows each call opens collect in server.opened and the boxes it
 * raises collect in the fixture's handler. Stdout is captured so the progress lines can be
 * compared word for word. The cases cover one-region, marker-less and line-only inputs, unions
 * that are kept or withdrawn, refusals that come before any output or window, trees 10000 deep on
 * a small stack, and an out-of-memory exit for the largest label.
 */
#include "imaging/ops/watershed/line_spots.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/ops/watershed/tests/spot_test_util.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/recording_display_server.h"
#include "services/kernel/display_link.h"
#include "services/platform/box.h"
#include "services/testing/captured_stdout.h"

namespace {

using qel_test::Image;
using qel_test::Pixels;
using qel_test::Read;
using qel_test::ThrownMessage;
using spot_test::Conditions;
using spot_test::LineGradient;
using spot_test::Marks;

// The pixels of the result's raster, its one-pixel frame included, row by row.
Pixels<QelLong> Framed(const QelImage<QelLong>& image) {
    // End coordinates are inclusive: the RoD {0, 0, 0, 0, 2, 1, 0, 0} spans 3 x 2 pixels, and with
    // the frame the loops read 5 x 4 = 20, as the framed tables below expect.
    const QelRect b = image.GetRoD().Rect();
    Pixels<QelLong> out;
    for (int y = b.BeginY - 1; y <= b.EndY + 1; ++y)
        for (int x = b.BeginX - 1; x <= b.EndX + 1; ++x) out.push_back(image(x, y, 0, 0, 0));
    return out;
}

// A grey image of the labels: region k takes grey[k], line pixels grey[0].
QelImage<QelByte> Grey(const QelImage<QelLong>& labels, const std::vector<int>& grey) {
    Pixels<QelByte> out;
    // Every negative label (lines, or -2 outside) takes grey[0], so grey needs one entry for each
    // label from 0 up to the largest.
    for (QelLong v : Read(labels)) out.push_back(static_cast<QelByte>(grey[v < 0 ? 0 : v]));
    // The buffer follows Read's row order, so pixel i of the grey image matches pixel i of the
    // labels.
    return QelImage<QelByte>(labels.GetRoD().Rect(), 1,
                             reinterpret_cast<const QelByte*>(out.data()));
}

// Every call opens a window: a recording display server takes it; boxes are recorded.
class LineSpots : public testing::Test {
protected:
    // Connecting before every test sends the windows opened by the calls under test to the
    // recorder; TearDown undoes it, so each test starts with an empty server.opened.
    void SetUp() override { KvConnectIOWinServer(&server); }
    void TearDown() override { KvDisconnectIOServer(); }
    qel_test::RecordingServer server;
    // Records every box for the fixture's lifetime; tests that loop call Clear so that one call's
    // conditions are compared alone.
    KvRecordingBoxHandler boxes;
};

// One region and no lines: the graph has no edge and the tree a single node, which is output only
// when its marker is set.
TEST_F(LineSpots, GradientSpotsOfOneRegion) {
    const QelImage<QelLong> labels(QelRect{0, 0, 0, 0, 2, 1, 0, 0}, 1, QelLong{1});
    const QelImage<QelByte> image(labels.GetRoD(), 1, QelByte{9});
    const QelImage<QelReal> gradient(labels.GetRoD(), 1, 0.0);
    // Each pass is one call and opens one window, so two windows are recorded by the end.
    for (bool marked : {true, false}) {
        kvtest::CapturedStdout out;
        const QelImage<QelLong> spots = QelWSHGradientSpots2(
            labels, image, gradient,
            Marks(labels, marked ? std::vector<QelLong>{1} : std::vector<QelLong>{}));
        EXPECT_EQ(out.Take(), std::string("Regions grafo inicial : 1\n"
                                          "Edges grafo inicial   : 0\n"
                                          "Regiones Arbol: 1\n"
                                          "Altura Arbol: 1\n"
                                          "Regiones de salida: ") +
                                  (marked ? "1\n" : "0\n"));
        const QelLong v = marked ? 1 : 0;
        // The whole RoD takes the region's output label, 1 when marked and 0 when not, and the
        // frame stays -2.
        EXPECT_EQ(Framed(spots), (Pixels<QelLong>{-2, -2, -2, -2, -2,  //
                                                  -2, v,  v,  v,  -2,  //
                                                  -2, v,  v,  v,  -2,  //
                                                  -2, -2, -2, -2, -2}));
    }
    EXPECT_TRUE(boxes.Boxes().empty());
    ASSERT_EQ(server.opened.size(), 2u);
    EXPECT_EQ(server.opened[0].title, "Edges");
    // The first window is titled "Edges" and has five pages, each the size of the 3 x 2 labels.
    EXPECT_EQ(server.opened[0].pages, std::vector<std::string>(5, "3 x 2"));
}

// With no marker set, no region is output: both regions and the line between them read 0.
TEST_F(LineSpots, GradientSpotsWithoutMarkers) {
    // Two regions: everything 0, the line closed.
    const QelImage<QelLong> two = Image<QelLong>(3, 2, 1, {1, -1, 2, 1, -1, 2});
    QelImage<QelLong> spots;
    kvtest::StdoutOf([&] {
        spots = QelWSHGradientSpots2(two, Grey(two, {0, 10, 20}), LineGradient(two, {1, 1}),
                                     Marks(two, {}));
    });
    EXPECT_EQ(Read(spots), Pixels<QelLong>(6, 0));
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Printed counts and results match the one-region case, yet the leftover edge leaves the five
// final checks failing in each pass.
TEST_F(LineSpots, GradientSpotsKeepOneRegionEdges) {
    // The top row sees no region and stays a line; the middle row touches region 1 only: a
    // one-region edge that no merge takes, which the final checks report.
    const QelImage<QelLong> labels = Image<QelLong>(3, 3, 1, {-1, -1, -1, -1, -1, -1, 1, 1, 1});
    const QelImage<QelByte> grey = Grey(labels, {0, 50});
    const QelImage<QelReal> gradient = LineGradient(labels, {1, 1, 1, 1, 1, 1});
    for (bool marked : {false, true}) {
        // Only the boxes are cleared between passes; server.opened keeps growing.
        boxes.Clear();
        QelImage<QelLong> spots;
        const std::string out = kvtest::StdoutOf([&] {
            spots = QelWSHGradientSpots2(
                labels, grey, gradient,
                Marks(labels, marked ? std::vector<QelLong>{1} : std::vector<QelLong>{}));
        });
        const QelLong v = marked ? 1 : 0;
        EXPECT_EQ(Read(spots), (Pixels<QelLong>{-1, -1, -1, v, v, v, v, v, v}));
        EXPECT_EQ(out, std::string("Regions grafo inicial : 1\n"
                                   "Edges grafo inicial   : 1\n"
                                   "Regiones Arbol: 1\n"
                                   "Altura Arbol: 1\n"
                                   "Regiones de salida: ") +
                           (marked ? "1\n" : "0\n"));
        // The conditions are listed in the order they are raised, and they are the same whether or
        // not the region is marked.
        EXPECT_EQ(Conditions(boxes), (std::vector<std::string>{
                                         "QelSum<QelLong>(QelPointEqual(labIm0,-1L))==areaEdges",
                                         "labIm0.NPixels()==areaEdges+areaRegions",
                                         "graph.m_pStartEdge==NULL",
                                         "labIm0.NPixels()==graph.m_pStartRegion->m_Area",
                                         "graph.m_pStartRegion->m_Edges.Length()==0",
                                     }));
    }
}

// Regions 1 and 2 alike (grey 100), 3 brighter (200); the line between 1 and 2 is the weaker.
const QelImage<QelLong> Three = Image<QelLong>(8, 2, 1,
                                               {1, 1, -1, 2, 2, -1, 3, 3,  //
                                                1, 1, -1, 2, 2, -1, 3, 3});

// Tree: three leaves and two unions (five nodes, height 3). Only the weaker line, between 1 and 2,
// is absorbed into the picked union.
TEST_F(LineSpots, MarkedLeavesPickingOneAncestorShareItsLabel) {
    // Leaf 1 separates nothing from 2, leaf 2 little from 1 and 3 together; their union stands
    // out against 3: both pick it.
    QelImage<QelLong> spots;
    const std::string out = kvtest::StdoutOf([&] {
        spots = QelWSHGradientSpots2(Three, Grey(Three, {100, 100, 100, 200}),
                                     LineGradient(Three, {1, 5, 1, 5}), Marks(Three, {1, 2}));
    });
    // The union covers regions 1 and 2 and the line pixel between them, all labelled 1. The line
    // to 3 stays -1, and unmarked region 3 reads 0.
    EXPECT_EQ(Read(spots), (Pixels<QelLong>{1, 1, 1, 1, 1, -1, 0, 0,  //
                                            1, 1, 1, 1, 1, -1, 0, 0}));
    EXPECT_EQ(out,
              "Regions grafo inicial : 3\n"
              "Edges grafo inicial   : 2\n"
              "Regiones Arbol: 5\n"
              "Altura Arbol: 3\n"
              "Regiones de salida: 1\n");
    EXPECT_TRUE(boxes.Boxes().empty());
    // This call alone has opened a window so far; the second call below is checked only for its
    // result.
    ASSERT_EQ(server.opened.size(), 1u);
    EXPECT_EQ(server.opened[0].title, "Edges");
    EXPECT_EQ(server.opened[0].pages, std::vector<std::string>(5, "8 x 2"));

    // Region 3 marked alone: its leaf separates it from the union {1, 2}, the root nothing.
    kvtest::StdoutOf([&] {
        spots = QelWSHGradientSpots2(Three, Grey(Three, {100, 100, 100, 200}),
                                     LineGradient(Three, {1, 5, 1, 5}), Marks(Three, {3}));
    });
    // Marking only region 3 gives it label 1 and leaves regions 1 and 2 at 0, their line to 3
    // still -1.
    EXPECT_EQ(Read(spots), (Pixels<QelLong>{0, 0, 0, 0, 0, -1, 1, 1,  //
                                            0, 0, 0, 0, 0, -1, 1, 1}));
}

// Each refusal comes before any output or window, whichever input falls short.
TEST_F(LineSpots, GradientSpotsRefuseImagesShortOfTheLabels) {
    const QelImage<QelLong> labels(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 1, QelLong{1});
    const QelImage<QelByte> image(labels.GetRoD(), 1, QelByte{0});
    const QelImage<QelReal> gradient(labels.GetRoD(), 1, 0.0);
    const QelImage<QelBool> markers(labels.GetRoD(), 1, false);
    // One row short of the labels' 3 x 4 region (y ends at 2, not 3).
    const QelRect shorter{0, 0, 0, 0, 3, 2, 0, 0};
    const std::string refused = "QelWSHGradientSpots2: The images do not cover the labels' region";
    const std::string out = kvtest::StdoutOf([&] {
        EXPECT_EQ(ThrownMessage([&] {
                      QelWSHGradientSpots2(labels, QelImage<QelByte>(shorter, 1, QelByte{0}),
                                           gradient, markers);
                  }),
                  refused);
        EXPECT_EQ(ThrownMessage([&] {
                      QelWSHGradientSpots2(labels, image, QelImage<QelReal>(shorter, 1, 0.0),
                                           markers);
                  }),
                  refused);
        EXPECT_EQ(ThrownMessage([&] {
                      // The markers start at x = 1, so they miss the labels' column 0 and are
                      // refused like the shorter images.
                      QelWSHGradientSpots2(
                          labels, image, gradient,
                          QelImage<QelBool>(QelRect{1, 0, 0, 0, 3, 3, 0, 0}, 1, false));
                  }),
                  refused);
    });
    // No refusal printed anything, and none opened a window.
    EXPECT_EQ(out, "");
    EXPECT_TRUE(server.opened.empty());
}

// Every pixel is a line, so no region exists; both functions still return, with counts of zero.
TEST_F(LineSpots, LabelsWithoutRegions) {
    // max = -1: the look-ups still hold entry 0.
    const QelImage<QelLong> lines(QelRect{0, 0, 0, 0, 2, 1, 0, 0}, 1, QelLong{-1});
    const QelImage<QelByte> image(lines.GetRoD(), 1, QelByte{0});
    const QelImage<QelReal> gradient(lines.GetRoD(), 1, 1.0);
    QelImage<QelLong> spots;
    std::string out = kvtest::StdoutOf(
        [&] { spots = QelWSHGradientSpots2(lines, image, gradient, Marks(lines, {})); });
    EXPECT_EQ(Read(spots), Pixels<QelLong>(6, -1));
    EXPECT_EQ(out,
              "Regions grafo inicial : 0\n"
              "Edges grafo inicial   : 0\n"
              "Regiones Arbol: 0\n"
              "Altura Arbol: 0\n"
              "Regiones de salida: 0\n");
    // Only the graph's missing start region fails beyond the two area checks; the all-line result
    // is kept as -1.
    EXPECT_EQ(Conditions(boxes), (std::vector<std::string>{
                                     "QelSum<QelLong>(QelPointEqual(labIm0,-1L))==areaEdges",
                                     "labIm0.NPixels()==areaEdges+areaRegions",
                                     "graph.m_pStartRegion!=NULL",
                                 }));

    boxes.Clear();
    // The bright-spot form on the same all-line input keeps -1 inside the RoD and -2 in the frame.
    out = kvtest::StdoutOf([&] { spots = QelWSHBrightSpots2(lines, image, gradient); });
    EXPECT_EQ(Framed(spots), (Pixels<QelLong>{-2, -2, -2, -2, -2,  //
                                              -2, -1, -1, -1, -2,  //
                                              -2, -1, -1, -1, -2,  //
                                              -2, -2, -2, -2, -2}));
    // This form reports only the missing start region, not the area checks.
    EXPECT_EQ(Conditions(boxes), (std::vector<std::string>{"graph.m_pStartRegion!=NULL"}));
    EXPECT_NE(out.find("Regiones de salida: 0\n"), std::string::npos);
}

// Regions 1 and 2 (grey 200) touch directly below their one-pixel line; 3 is dark (50) behind
// a line of three pixels; (0, 0) is a line pixel of region 1 alone.
const QelImage<QelLong> Pair = Image<QelLong>(6, 3, 1,
                                              {-1, 1, -1, 2, -1, 3,  //
                                               1, 1, 2, 2, -1, 3,    //
                                               1, 1, 2, 2, -1, 3});

TEST_F(LineSpots, BrightSpotsOfTwoEqualMaxima) {
    // Lines take grey 0, regions 1 and 2 take 200, and region 3 takes 50.
    const QelImage<QelByte> grey = Grey(Pair, {0, 200, 200, 50});
    struct Case {
        const char* what;
        std::vector<double> gradient;  // (0, 0), {1, 2}, then {2, 3} three times
        Pixels<QelLong> spots;
    } cases[] = {
        // Both leaves are spots; their union, joined across a weaker saddle than either's
        // boundary, is one too and labels both (the outermost wins).
        {"union kept",
         {10, 0, 6, 6, 6},
         {1, 1, 1, 1, -1, 0,  //
          1, 1, 1, 1, -1, 0,  //
          1, 1, 1, 1, -1, 0}},
        // The union's boundary (3.25) is weaker than leaf 1's (5): its label is withdrawn, and
        // the leaves keep theirs (2 and 3, not consecutive).
        {"union withdrawn",
         {10, 0, 1, 1, 1},
         {2, 2, -1, 3, -1, 0,  //
          2, 2, 3, 3, -1, 0,   //
          2, 2, 3, 3, -1, 0}},
        // A saddle as strong as a part's boundary: no union spot.
        {"no union",
         {0, 2, 2, 2, 2},
         {1, 1, -1, 2, -1, 0,  //
          1, 1, 2, 2, -1, 0,   //
          1, 1, 2, 2, -1, 0}},
    };
    // Region 3, darker than its neighbour, is never a spot and reads 0 in every case.
    for (const Case& c : cases) {
        QelImage<QelLong> spots;
        const std::string out = kvtest::StdoutOf(
            [&] { spots = QelWSHBrightSpots2(Pair, grey, LineGradient(Pair, c.gradient)); });
        EXPECT_EQ(Read(spots), c.spots) << c.what;
        // The printed count is 3 whenever a union got a label, even one later withdrawn, and 2
        // otherwise. The ternary tells the cases apart by pixels 0 and 3, which read 1 and 2 only
        // in the no-union case.
        EXPECT_EQ(out, std::string("Contar los píxeles de las regiones y crear los Edges "
                                   "-------------------------------------------\n"
                                   "Calcular los gradientes medios de los edges\n"
                                   "Calcular en brillo medio de las regiones\n"
                                   "Buscar los máximos locales\n"
                                   "Trasladar maximos locales a marcadores\n"
                                   "Union de regiones\n"
                                   "Seleccionar las regiones\n"
                                   "Regiones de salida: ") +
                           (c.spots[0] == 1 && c.spots[3] == 2 ? "2" : "3") +
                           "\n"
                           "Crear la LUT\n"
                           "Tapar los contornos internos de las regiones\n"
                           "Borrar arbol \n"
                           "Arbol borrado\n")
            << c.what;
    }
    EXPECT_TRUE(boxes.Boxes().empty());
    // One "Maxima" window per case, each with six pages the size of the 6 x 3 labels.
    ASSERT_EQ(server.opened.size(), 3u);
    EXPECT_EQ(server.opened[0].title, "Maxima");
    EXPECT_EQ(server.opened[0].pages, std::vector<std::string>(6, "6 x 3"));
}

TEST_F(LineSpots, BrightSpotsKeepUnjoinedRegionsApart) {
    // A two-pixel line: each side touches one region only, so nothing is merged and a joining
    // node (never a spot, though its saddle of 0 is below both boundaries) holds the two.
    const QelImage<QelLong> labels = Image<QelLong>(6, 1, 1, {1, 1, -1, -1, 2, 2});
    QelImage<QelLong> spots;
    const std::string out = kvtest::StdoutOf([&] {
        spots =
            QelWSHBrightSpots2(labels, Grey(labels, {0, 100, 100}), LineGradient(labels, {3, 3}));
    });
    // Region 2, made last, leads the region list and so is the leftmost leaf.
    EXPECT_EQ(Read(spots), (Pixels<QelLong>{2, 2, 2, -1, 1, 1}));
    // Both regions count as spots in the printed total.
    EXPECT_NE(out.find("Regiones de salida: 2\n"), std::string::npos);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The result's region is the intersection of the inputs' regions, not the labels' region.
TEST_F(LineSpots, BrightSpotsWorkOnTheCommonRegion) {
    // The image lacks the labels' last column: the result lies on the rest.
    const QelImage<QelLong> labels = Image<QelLong>(4, 1, 1, {1, -1, 2, 2});
    const QelImage<QelByte> image = Image<QelByte>(3, 1, 1, {10, 0, 10});
    const QelImage<QelReal> gradient(labels.GetRoD(), 1, 1.0);
    QelImage<QelLong> spots;
    kvtest::StdoutOf([&] { spots = QelWSHBrightSpots2(labels, image, gradient); });
    // The RoD ends at x = 2, the image's last column, instead of the labels' x = 3.
    EXPECT_EQ(qel_test::Bounds(spots.GetRoD()), (std::vector<int>{0, 0, 0, 0, 2, 0, 0, 0}));
}

// A channel count that differs from the labels', in either the grey image or the gradient, is
// refused before any output or window.
TEST_F(LineSpots, BrightSpotsRefuseOtherChannelCounts) {
    const QelImage<QelLong> labels(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 1, QelLong{1});
    const std::string out = kvtest::StdoutOf([&] {
        EXPECT_EQ(ThrownMessage([&] {
                      QelWSHBrightSpots2(labels, QelImage<QelByte>(labels.GetRoD(), 2, QelByte{0}),
                                         QelImage<QelReal>(labels.GetRoD(), 1, 0.0));
                  }),
                  "QelWSHBrightSpots2: Images with different number of channels");
        EXPECT_EQ(ThrownMessage([&] {
                      QelWSHBrightSpots2(labels, QelImage<QelByte>(labels.GetRoD(), 1, QelByte{0}),
                                         QelImage<QelReal>(labels.GetRoD(), 3, 0.0));
                  }),
                  "QelWSHBrightSpots2: Images with different number of channels");
    });
    EXPECT_EQ(out, "");
    EXPECT_TRUE(server.opened.empty());
}

// Two 10000-region inputs whose trees are as deep as the regions are many.
TEST_F(LineSpots, DeepTreesOnASmallStack) {
    constexpr int n = 10000;
    // Regions 1..n behind two-pixel lines: a chain of n - 1 joining nodes.
    Pixels<QelLong> apart;
    // Regions 1..n behind one-pixel lines of growing gradient: a chain of n - 1 merges.
    Pixels<QelLong> chain;
    std::vector<double> rising;
    // apart holds 3n - 2 pixels and chain holds 2n - 1; rising gives line k of the chain gradient
    // k, so the merges run in order from region 1 upward.
    for (int k = 1; k <= n; ++k) {
        apart.push_back(k);
        chain.push_back(k);
        if (k < n) {
            apart.insert(apart.end(), {-1, -1});
            chain.push_back(-1);
            rising.push_back(k);
        }
    }
    const QelImage<QelLong> apartLabels =
        Image<QelLong>(static_cast<int>(apart.size()), 1, 1, apart);
    const QelImage<QelLong> chainLabels =
        Image<QelLong>(static_cast<int>(chain.size()), 1, 1, chain);
    // n + 1 entries so that every label, and the lines at entry 0, take grey 100.
    std::vector<int> grey(n + 1, 100);
    QelImage<QelLong> bright, separated;
    const std::string out = kvtest::StdoutOf([&] {
        // Both calls run on a small stack, so walking a tree 10000 levels deep must not use stack
        // in step with its depth.
        spot_test::OnSmallStack([&] {
            bright = QelWSHBrightSpots2(apartLabels, Grey(apartLabels, grey),
                                        QelImage<QelReal>(apartLabels.GetRoD(), 1, 1.0));
            separated =
                QelWSHGradientSpots2(chainLabels, Grey(chainLabels, grey),
                                     LineGradient(chainLabels, rising), Marks(chainLabels, {1}));
        });
    });
    // Every region is a maximum and a spot of its own, numbered from the newest one.
    const Pixels<QelLong> b = Read(bright);
    // Pixel 0 is region 1, labelled n; the last pixel is region n, labelled 1.
    EXPECT_EQ(b[0], n);
    EXPECT_EQ(b[b.size() - 1], 1);
    EXPECT_NE(out.find("Regiones de salida: 10000\n"), std::string::npos);
    // Region 1's leaf, deepest of all, is marked; the flat grey separates nothing, so it picks
    // itself.
    const Pixels<QelLong> g = Read(separated);
    // Pixel 0 is region 1, its own spot; pixel 2 is region 2, unmarked and so 0.
    EXPECT_EQ(g[0], 1);
    EXPECT_EQ(g[2], 0);
    EXPECT_NE(out.find("Altura Arbol: 10000\n"), std::string::npos);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The largest label sizes the look-up tables, so 2147483647 must end each call with an
// out-of-memory exit of code 3.
TEST(LineSpotsDeathTest, TheLargestLabelIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers map more than the limit leaves";
#endif
    const QelImage<QelLong> labels = Image<QelLong>(3, 1, 1, {1, -1, 2147483647});
    const QelImage<QelByte> image(labels.GetRoD(), 1, QelByte{0});
    const QelImage<QelReal> gradient(labels.GetRoD(), 1, 0.0);
    const QelImage<QelBool> markers(labels.GetRoD(), 1, false);
    // Both functions are checked in turn, the gradient form first.
    for (int which = 0; which < 2; ++which)
        EXPECT_EXIT(spot_test::ExitByOutOfMemory([&] {
                        if (which == 0)
                            QelWSHGradientSpots2(labels, image, gradient, markers);
                        else
                            QelWSHBrightSpots2(labels, image, gradient);
                    }),
                    testing::ExitedWithCode(3), "")
            << which;
}

}  // namespace
