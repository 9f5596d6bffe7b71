#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/ops/watershed/hierarchical_wsh.h"
#include "imaging/ops/watershed/tests/flood_reference.h"
#include "imaging/ops/watershed/tests/spot_test_util.h"
#include "imaging/ops/watershed/wsh_tree.h"
#include "imaging/testing/image_test_util.h"
#include "services/kernel/exception.h"
#include "services/platform/box.h"
#include "services/testing/captured_stdout.h"

using namespace qel_test;
using flood_test::LeftRight;

namespace {

constexpr QelLong A = 1, B = 2, C = 3, D = 4, L = -1, X = -2;

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines every call prints before it merges.
std::vector<std::string> Opening(QelLong regions, int edges, bool diff) {
    std::vector<std::string> out{
        "Regiones: " + std::to_string(regions), "Inicializar el array de regiones",
        "Crear el grafo de regiones del WSH", "Numero de edges del WSH: " + std::to_string(edges),
        "Crear la lista de edges activos"};
    if (diff) out.push_back("Calcular el peso de las regiones iniciales");
    out.push_back("Construccion del arbol");
    return out;
}

// The root's address printed by the diff, as a stream writes a pointer.
constexpr const char* Heights = "Calcular la altura de los nodos del arbol 0x[0-9a-f]+";

// Every recorded box of source "wsh": its condition.
std::vector<std::string> WshChecks(const KvRecordingBoxHandler& boxes) {
    std::vector<std::string> out;
    for (const KvBox& b : boxes.Boxes()) {
        EXPECT_NE(b.text.find("File \"wsh\""), std::string::npos) << b.text;
        const auto at = b.text.find("\r\nCond: ") + 8;
        out.push_back(b.text.substr(at, b.text.find("\r\n", at) - at));
    }
    return out;
}

// One call's result, what it printed and the checks it reported.
template <class R>
struct Outcome {
    Pixels<R> result;
    std::vector<std::string> out;
    std::vector<std::string> checks;
};

template <class U>
Outcome<QelReal> Diff(const QelImage<U>& relief, const QelImage<QelLong>& markers,
                      const QelImage<QelBool>& con) {
    KvRecordingBoxHandler boxes;
    const QelImage<QelByte> grey(relief.GetRoD(), relief.GetCSz(), QelByte{9});
    kvtest::CapturedStdout out;
    const auto r = QelHierarchicalWshDiff<QelByte, U>(grey, relief, markers, con);
    return {Read(r), LinesOf(out.Take()), WshChecks(boxes)};
}

template <class U>
Outcome<QelLong> Diff2(const QelImage<U>& relief, const QelImage<QelLong>& markers,
                       double threshold, const QelImage<QelBool>& con) {
    KvRecordingBoxHandler boxes;
    const QelImage<QelByte> grey(relief.GetRoD(), relief.GetCSz(), QelByte{9});
    kvtest::CapturedStdout out;
    const auto r = QelHierarchicalWshDiff2<QelByte, U>(grey, relief, markers, threshold, con);
    return {Read(r), LinesOf(out.Take()), WshChecks(boxes)};
}

void ExpectLines(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    ASSERT_EQ(got.size(), want.size()) << ::testing::PrintToString(got);
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(std::regex_match(got[i], std::regex(want[i])))
            << "line " << i << ": " << got[i] << " against " << want[i];
}

std::vector<std::string> Plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Markers A, -1, A, 0, B on the relief 0, 30, 0, 10, 0: the flood draws the line at the 10
// and the -1 marker is a line of A alone, so w(A) = (10 + 30) / 2 = 20 and w(B) = 10.
TEST(QelHierarchicalWsh, TwoMarkersOneRidge) {
    const auto relief = Row<QelByte>({0, 30, 0, 10, 0});
    const auto markers = Row<QelLong>({A, L, A, 0, B});
    const auto diff = Diff(relief, markers, LeftRight());
    EXPECT_EQ(diff.result, (Pixels<QelReal>{0, 20, 0, 20, 0}));
    ExpectLines(diff.out,
                Plus(Opening(2, 2, true), {"Juntar por edge de peso: 10 Nueva Region Lados: 0",
                                           Heights, "", "\\[0:1 20 10\\]"}));
    EXPECT_TRUE(diff.checks.empty());

    const struct {
        double threshold;
        Pixels<QelLong> result;
        int labels;
    } cuts[] = {
        {25, {0, 0, 0, 0, 0}, 0},  // above both weights
        {15, {1, 1, 1, L, 0}, 1},  // only A's
        {20, {1, 1, 1, L, 0}, 1},  // a weight that reaches it counts
        {5, {1, 1, 1, L, 2}, 2},   // both, in the merged edge's order
    };
    for (const auto& cut : cuts) {
        const auto r = Diff2(relief, markers, cut.threshold, LeftRight());
        EXPECT_EQ(r.result, cut.result) << cut.threshold;
        ExpectLines(r.out, Plus(Opening(2, 2, false),
                                {"Juntar por edge de peso: 10 Nueva Region Lados: 0",
                                 "Regiones generadas: " + std::to_string(cut.labels)}));
        EXPECT_TRUE(r.checks.empty());
    }

    // Two channels share one graph (weights stay the means); each is relabelled on its own.
    const auto two = Diff2(Row<QelByte>({0, 30, 0, 10, 0, 0, 30, 0, 10, 0}, 2),
                           Row<QelLong>({A, L, A, 0, B, A, L, A, 0, B}, 2), 15, LeftRight());
    EXPECT_EQ(two.result, (Pixels<QelLong>{1, 1, 1, L, 0, 1, 1, 1, L, 0}));
}

// Three regions under the cross: A and B meet along the two pixels of row 1, C touches A at
// (2, 0) and B at (2, 2), and (2, 1) sees C alone.
//
//     A   A  120.68  C  C
//     2   2    5     C  C
//     B   B  80.68   C  C
//
// A with B merges first (weight 2); their union U takes one edge {C, U} of weight
// (120.68 + 80.68) / 2 = 100.68, the largest on the lines that touch A or B and C.
TEST(QelHierarchicalWsh, ThreeRegionsClimbToTheUnion) {
    const auto markers = Image<QelLong>(5, 3, 1, {A, A, L, C, C, L, L, L, C, C, B, B, L, C, C});
    const auto relief =
        Image<QelReal>(5, 3, 1, {0, 0, 120.68, 0, 0, 2, 2, 5, 0, 0, 0, 0, 80.68, 0, 0});
    const double wA = (2 + 2 + 120.68) / 3;
    const double wC = (120.68 + 80.68 + 5) / 3, wU = (120.68 + 80.68) / 2;
    const auto diff = Diff(relief, markers, QelCon4);
    EXPECT_EQ(diff.result, (Pixels<QelReal>{0, 0, wU, 0, 0, wA, wA, wC, 0, 0, 0, 0, wU, 0, 0}));
    // The climbs reached U (its area: A, B and their two line pixels) and C.
    ExpectLines(diff.out,
                Plus(Opening(3, 4, true),
                     {"Juntar por edge de peso: 2 Nueva Region Lados: 1",
                      "Juntar por edge de peso: 100.68 Nueva Region Lados: 0", Heights, "",
                      "\\[0:2 68.7867 \\[100.68:1 41.56 28.2267\\]\\]",
                      "Encontrado 2 100.68:6 68.7867:6 ", "Encontrado 2 100.68:6 68.7867:6 "}));

    // U is a local maximum (above A and the root); C above the root.
    const struct {
        double threshold;
        Pixels<QelLong> result;
    } cuts[] = {
        {90, {1, 1, L, 0, 0, 1, 1, 0, 0, 0, 1, 1, L, 0, 0}},
        {50, {2, 2, L, 1, 1, 2, 2, 1, 1, 1, 2, 2, L, 1, 1}},
    };
    for (const auto& cut : cuts)
        EXPECT_EQ(Diff2(relief, markers, cut.threshold, QelCon4).result, cut.result)
            << cut.threshold;
}

// Two regions meeting along two stretches share one edge of their mean. Equal initial weights
// merge the edge whose first pixel comes last first: B with C, then A with that union, so A
// alone stands above its father (the root) and is marked.
TEST(QelHierarchicalWsh, EdgesAreSetsOfRegions) {
    const auto twice =
        Diff(Row<QelByte>({0, 10, 0, 30, 0}), Row<QelLong>({A, L, B, L, A}), LeftRight());
    EXPECT_EQ(twice.result, (Pixels<QelReal>{0, 20, 0, 20, 0}));
    ExpectLines(twice.out,
                Plus(Opening(2, 1, true), {"Juntar por edge de peso: 20 Nueva Region Lados: 0",
                                           Heights, "", "\\[0:1 20 20\\]"}));

    const auto relief = Row<QelByte>({0, 7, 0, 7, 0});
    const auto markers = Row<QelLong>({A, L, B, L, C});
    const auto equal = Diff2(relief, markers, 5, LeftRight());
    EXPECT_EQ(equal.result, (Pixels<QelLong>{1, L, 0, 0, 0}));
    ExpectLines(equal.out,
                Plus(Opening(3, 2, false), {"Juntar por edge de peso: 7 Nueva Region Lados: 1",
                                            "Juntar por edge de peso: 7 Nueva Region Lados: 0",
                                            "Regiones generadas: 1"}));
}

// A weight that is not a number stops the walk of every insertion that meets it: lines 1, 7,
// NaN, 3 enter the active list newest first as [1, 7, NaN, 3], and each union's new edge goes
// in before the NaN at the head.
TEST(QelHierarchicalWsh, NotANumberWeightsStopTheInsertionWalk) {
    const auto r = Diff2(Row<QelReal>({0, 1, 0, 7, 0, NaN, 0, 3, 0}),
                         Row<QelLong>({A, L, B, L, C, L, D, L, 5}), 1e9, LeftRight());
    ExpectLines(
        r.out, Plus(Opening(5, 4, false),
                    {"Juntar por edge de peso: 1 Nueva Region Lados: 1",
                     "Juntar por edge de peso: 7 Nueva Region Lados: 1",
                     "Juntar por edge de peso: -?nan Nueva Region Lados: 1",
                     "Juntar por edge de peso: 3 Nueva Region Lados: 0", "Regiones generadas: 0"}));
}

// No two regions share a line: no tree. The lines keep their region's weight; nothing is
// labelled. A region outside the root's tree: the junction (1, 1) sees A, B and C, and only C
// with D merges; the climb from B stops, C's reaches the root.
TEST(QelHierarchicalWsh, RegionsOutsideTheTree) {
    const auto apart = Diff(Row<QelByte>({0, 4, 6, 0}), Row<QelLong>({A, L, L, B}), LeftRight());
    EXPECT_EQ(apart.result, (Pixels<QelReal>{0, 4, 6, 0}));
    EXPECT_EQ(apart.out, Opening(2, 2, true));
    const auto none = Diff2(Row<QelByte>({0, 4, 6, 0}), Row<QelLong>({A, L, L, B}), 1, LeftRight());
    EXPECT_EQ(none.result, (Pixels<QelLong>{0, 0, 0, 0}));
    EXPECT_EQ(none.out.back(), "Regiones generadas: 0");

    const auto markers = Image<QelLong>(3, 5, 1, {A, X, B, X, L, X, X, C, X, X, L, X, X, D, X});
    const auto relief = Image<QelLong>(3, 5, 1, {0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 50, 0, 0, 0, 0});
    const auto diff = Diff(relief, markers, QelCon8);
    EXPECT_EQ(diff.result, (Pixels<QelReal>{0, 0, 0, 0, 30, 0, 0, 0, 0, 0, 50, 0, 0, 0, 0}));
    EXPECT_TRUE(diff.checks.empty());
    EXPECT_EQ(Diff2(relief, markers, 20, QelCon8).result,
              (Pixels<QelLong>{0, X, 0, X, L, X, X, 1, X, X, L, X, X, 2, X}));
}

// Line values above 255 are stored, and reported once per call.
TEST(QelHierarchicalWsh, WeightsAbove255AreReportedOnce) {
    const auto relief = Row<QelLong>({0, 300, 0, 400, 0, 500, 0});
    const auto markers = Row<QelLong>({A, 0, B, 0, C, L, C});
    const auto diff = Diff(relief, markers, LeftRight());
    EXPECT_EQ(diff.result, (Pixels<QelReal>{0, 350, 0, 450, 0, 450, 0}));
    EXPECT_EQ(diff.checks, std::vector<std::string>{"weight<=255"});
    EXPECT_TRUE(Diff2(relief, markers, 1000, LeftRight()).checks.empty());
}

TEST(QelHierarchicalWsh, RefusalsComeBeforeAnyWork) {
    const auto relief = Row<QelByte>({0, 5, 0});
    const auto markers = Row<QelLong>({A, 0, B});
    const QelImage<QelByte> grey(relief.GetRoD(), 1, QelByte{0});
    const QelImage<QelBool> twoChannels(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 2, true);
    const QelImage<QelBool> noOrigin(QelRect{1, 0, 0, 0, 2, 0, 0, 0}, 1, true);
    const std::string dims =
        "QelHierarchicalWsh: Dimensions of the connectivity image are not allowed";
    const std::string channels =
        "QelHierarchicalWsh: Images with different number of channels are not allowed";
    const struct {
        QelImage<QelByte> grey;
        QelImage<QelLong> markers;
        QelImage<QelBool> con;
        std::string message;
    } cases[] = {
        {grey, markers, twoChannels, dims},
        {grey, markers, noOrigin, dims},
        {grey, Row<QelLong>({A, 0, B, A, 0, B}, 2), LeftRight(), channels},
        {Row<QelByte>({0, 0, 0, 0, 0, 0}, 2), markers, LeftRight(), channels},
        {Row<QelByte>({0, 0}), markers, LeftRight(),
         "QelHierarchicalWsh: The grey image does not cover the watershed region"},
        // The watershed's own refusal: the markers miss the relief.
        {grey, Image<QelLong>(3, 1, 1, {A, 0, B}, 5), LeftRight(),
         "QelRaster: It is not allowed create a framed raster with an empty RoD"},
    };
    for (const auto& c : cases) {
        for (int which = 0; which < 2; ++which) {
            std::string message;
            const std::string out = kvtest::StdoutOf([&] {
                try {
                    if (which == 0)
                        QelHierarchicalWshDiff<QelByte, QelByte>(c.grey, relief, c.markers, c.con);
                    else
                        QelHierarchicalWshDiff2<QelByte, QelByte>(c.grey, relief, c.markers, 1,
                                                                  c.con);
                } catch (const KvException& e) {
                    message = e.what();
                }
            });
            EXPECT_EQ(message, c.message);
            EXPECT_EQ(out, "");
        }
    }
    // A grey image larger than the watershed's region is fine.
    const auto wide = Row<QelByte>({0, 0, 0, 0, 0});
    EXPECT_NO_THROW(kvtest::StdoutOf(
        [&] { QelHierarchicalWshDiff<QelByte, QelByte>(wide, relief, markers, LeftRight()); }));
}

// A marked node whose children are all marked or covered takes no label of its own.
//
//            root (0)
//          U (5)      D (2)
//       A (8)  V (3)
//           B (6)  C (7)
TEST(WshTree, CoveredNodesTakeNoLabel) {
    CRegionWsh n[7];  // root, U, V, A, B, C, D
    CRegionWsh &root = n[0], &u = n[1], &v = n[2], &a = n[3], &b = n[4], &c = n[5], &d = n[6];
    const double weights[] = {0, 5, 3, 8, 6, 7, 2};
    for (int i = 0; i < 7; ++i) n[i].m_Weight = weights[i];
    for (int i = 3; i < 7; ++i) n[i].m_Label = i - 2;
    root.m_Children[0] = &u, root.m_Children[1] = &d;
    u.m_Children[0] = &a, u.m_Children[1] = &v;
    v.m_Children[0] = &b, v.m_Children[1] = &c;
    detail::wsh_tree::MarkContrastRegions(&root, 4);
    EXPECT_TRUE(u.m_Marked && a.m_Marked && b.m_Marked && c.m_Marked);
    EXPECT_FALSE(root.m_Marked || v.m_Marked || d.m_Marked);
    EXPECT_TRUE(detail::wsh_tree::IsCovered(&u));
    const QelImage<QelLong> lookup(QelRect{-2, 0, 0, 0, 4, 0, 0, 0}, 1, QelLong{-9});
    QelLong counter = 1;
    detail::wsh_tree::AssignTreeLabels(&root, 0, counter, lookup);
    EXPECT_EQ(counter, 4);
    EXPECT_EQ(Read(lookup), (Pixels<QelLong>{-9, -9, -9, 1, 2, 3, 0}));
}

// A chain of 10000 regions merged one after the other, lines rising 1, 2, ...: the tree is as
// deep as the regions are many, and every walk runs on a 256 KiB stack.
TEST(QelHierarchicalWsh, DeepTreesOnASmallStack) {
    constexpr int n = 10000;
    Pixels<QelLong> labels, rising;
    for (int k = 1; k <= n; ++k) {
        labels.push_back(k);
        rising.push_back(0);
        if (k < n) labels.push_back(L), rising.push_back(k);
    }
    const auto markers = Row<QelLong>(labels);
    const auto relief = Row<QelLong>(rising);
    Outcome<QelReal> diff;
    Outcome<QelLong> cut;
    spot_test::OnSmallStack([&] {
        diff = Diff(relief, markers, LeftRight());
        cut = Diff2(relief, markers, 100, LeftRight());
    });
    // Line k: region k + 1's weight k + 0.5 (n - 1 for the last), above the union of 1..k-1.
    for (int k = 1; k < n; ++k) ASSERT_EQ(diff.result[2 * k - 1], k < n - 1 ? k + 0.5 : n - 1) << k;
    EXPECT_EQ(diff.checks, std::vector<std::string>{"weight<=255"});
    const std::string& tree = diff.out.at(Opening(n, n - 1, true).size() + (n - 1) + 2);
    EXPECT_TRUE(tree.starts_with("[0:9999 9999 [9999:9998 9998.5 [9998:9997 9997.5 ["))
        << tree.substr(0, 80);
    // Marked: region n and the union of 1..n-1, in that order.
    for (int k = 0; k < 2 * n - 1; ++k)
        ASSERT_EQ(cut.result[k], k < 2 * n - 3 ? 2 : k == 2 * n - 3 ? L : 1) << k;
    EXPECT_EQ(cut.out.back(), "Regiones generadas: 2");
}

// Results never depend on where the records lie: the same call after the allocator was
// stirred gives the same images and prints the same lines (the root's address aside).
TEST(QelHierarchicalWsh, SameResultsWhateverTheAllocator) {
    std::mt19937 gen(73);
    const int w = 40, h = 30;
    const auto relief = Image<QelByte>(w, h, 1, Random<QelByte>(std::size_t(w) * h, 7));
    const auto markers = flood_test::RandomMarkers(w, h, 1, 60, gen);
    const auto run = [&] {
        auto diff = Diff(relief, markers, QelCon8);
        auto cut = Diff2(relief, markers, 120, QelCon8);
        for (auto& line : diff.out)
            line = std::regex_replace(line, std::regex("0x[0-9a-f]+"), "0x");
        return std::make_pair(diff, cut);
    };
    const auto first = run();
    // Blocks of the records' sizes, freed in a shuffled order, come back in that order.
    const std::size_t sizes[] = {8, 16, 24, 32, sizeof(CRegionWsh), sizeof(CEdgeWsh)};
    std::vector<std::unique_ptr<char[]>> stir;
    for (int i = 0; i < 6000; ++i) stir.emplace_back(new char[sizes[i % 6]]);
    std::shuffle(stir.begin(), stir.end(), gen);
    stir.clear();
    const auto second = run();
    EXPECT_EQ(first.first.result, second.first.result);
    EXPECT_EQ(first.first.out, second.first.out);
    EXPECT_EQ(first.second.result, second.second.result);
    EXPECT_EQ(first.second.out, second.second.out);
    EXPECT_GT(first.first.out.size(), 20u);
}

TEST(QelHierarchicalWshDeathTest, TheLargestLabelIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers map more than the limit leaves";
#endif
    const auto relief = Row<QelByte>({0, 5, 0});
    const auto markers = Row<QelLong>({2147483647, 0, 1});
    const QelImage<QelByte> grey(relief.GetRoD(), 1, QelByte{0});
    const auto call = [&](int which) {
        if (which == 0)
            QelHierarchicalWshDiff<QelByte, QelByte>(grey, relief, markers, LeftRight());
        else
            QelHierarchicalWshDiff2<QelByte, QelByte>(grey, relief, markers, 1, LeftRight());
    };
    for (int which = 0; which < 2; ++which)
        EXPECT_EXIT(spot_test::ExitByOutOfMemory([&] { call(which); }), testing::ExitedWithCode(3),
                    "")
            << which;
}

}  // namespace
