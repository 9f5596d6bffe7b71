#include "imaging/ops/watershed/contraction_spots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "imaging/ops/watershed/tests/spot_test_util.h"
#include "imaging/testing/image_test_util.h"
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

const std::string Counting =
    "Contar los píxeles de las regiones y crear los Edges "
    "-------------------------------------------\n";
const std::string Closing = "Tapar los contornos internos de las regiones\n";

std::string BrightSpotsOutput(int spots) {
    return Counting + "Union de regiones\nSeleccionar las regiones\nRegiones de salida: " +
           std::to_string(spots) + "\n" + Closing;
}

std::string Clustering1Output(const std::string& sums) {
    return Counting + "Union de regiones\n" + sums + "Seleccionar las regiones\n" + Closing;
}

const std::string Clustering2Output = Counting +
                                      "Union de los máximos y mínimos locales\n"
                                      "Extension de máximos y mínimos locales\n"
                                      "Union de los máximos y mínimos locales 2\n"
                                      "Unir hasta obtener una única region\n"
                                      "Seleccionar las regiones\n" +
                                      Closing;

// A double image of the labels: region k takes value[k], line pixels value[0].
QelImage<QelReal> PerRegion(const QelImage<QelLong>& labels, const std::vector<double>& value) {
    Pixels<QelReal> out;
    for (QelLong v : Read(labels)) out.push_back(value[v < 0 ? 0 : v]);
    return QelImage<QelReal>(labels.GetRoD().Rect(), 1, out.data());
}

QelImage<QelLong> LabelRow(const Pixels<QelLong>& labels) {
    return qel_test::Row<QelLong>(labels);
}

class ContractionSpots : public testing::Test {
protected:
    KvRecordingBoxHandler boxes;
};

TEST_F(ContractionSpots, BrightSpotsWithoutMarks) {
    const QelImage<QelLong> labels = LabelRow({1, 1, -1, 2, 2, -1, -1});
    QelImage<QelLong> spots;
    const std::string out = kvtest::StdoutOf([&] {
        spots = QelWSHBrightSpots3(labels, PerRegion(labels, {0, 10, 20}),
                                   LineGradient(labels, {1, 2, 3}), Marks(labels, {}));
    });
    // The last line pixel sees only the line pixel closed just before it.
    EXPECT_EQ(Read(spots), Pixels<QelLong>(7, 0));
    EXPECT_EQ(out, BrightSpotsOutput(0));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ContractionSpots, BrightSpotsOfTwoMarkedRegions) {
    // (0, 0) is a line pixel of region 1 alone, with the gradient given first; the frontier of
    // 1 is the mean of both edges, that of 2 the common edge's, which is also the union's merge
    // gradient.
    const QelImage<QelLong> labels = LabelRow({-1, 1, 1, -1, 2, 2});
    struct Case {
        double alone, common;
        Pixels<QelLong> spots;
        int count;
    } cases[] = {
        {4, 2, {3, 3, 3, 3, 3, 3}, 3},
        {2, 2, {3, 3, 3, 3, 3, 3}, 3},  // equal: not above
        {1.5, 2, {1, 1, 1, -1, 2, 2}, 2},
    };
    for (const Case& c : cases) {
        QelImage<QelLong> spots;
        const std::string out = kvtest::StdoutOf([&] {
            spots = QelWSHBrightSpots3(labels, PerRegion(labels, {0, 10, 20}),
                                       LineGradient(labels, {c.alone, c.common}),
                                       Marks(labels, {1, 2}));
        });
        EXPECT_EQ(Read(spots), c.spots) << c.alone;
        EXPECT_EQ(out, BrightSpotsOutput(c.count)) << c.alone;
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ContractionSpots, BrightSpotsOfRegionsNoLineJoins) {
    // Two-pixel line: a one-region edge each side. Region 2 leads the list: it is the leftmost
    // leaf, numbered first.
    const QelImage<QelLong> labels = LabelRow({1, 1, -1, -1, 2, 2});
    struct Case {
        std::vector<QelLong> marked;
        Pixels<QelLong> spots;
    } cases[] = {
        {{2}, {0, 0, 0, -1, 1, 1}},
        {{1, 2}, {2, 2, 2, -1, 1, 1}},
    };
    for (const Case& c : cases) {
        QelImage<QelLong> spots;
        const std::string out = kvtest::StdoutOf([&] {
            spots = QelWSHBrightSpots3(labels, PerRegion(labels, {0, 10, 10}),
                                       QelImage<QelReal>(labels.GetRoD(), 1, 1.0),
                                       Marks(labels, c.marked));
        });
        EXPECT_EQ(Read(spots), c.spots) << c.marked.size();
        EXPECT_EQ(out, BrightSpotsOutput(static_cast<int>(c.marked.size())));
    }
}

TEST_F(ContractionSpots, BrightSpotsContractTheNewestOfEqualKeys) {
    // Equal means, so equal keys: {2, 3}, made last, goes first. The unions' merge gradients
    // (3, then 3 inside) are above their parts' weaker frontiers, so only the leaves are spots,
    // numbered 2, 3 (the first union's parts), then 1.
    const QelImage<QelLong> labels = LabelRow({1, -1, 2, -1, 3});
    QelImage<QelLong> spots;
    kvtest::StdoutOf([&] {
        spots = QelWSHBrightSpots3(labels, PerRegion(labels, {0, 10, 10, 10}),
                                   LineGradient(labels, {1, 3}), Marks(labels, {1, 2, 3}));
    });
    EXPECT_EQ(Read(spots), (Pixels<QelLong>{3, -1, 1, -1, 2}));
}

TEST_F(ContractionSpots, BrightSpotsWorkOnTheCommonBox) {
    // The gradient lacks the last column; the marks cover only what W needs.
    const QelImage<QelLong> labels = LabelRow({1, -1, 2, 2});
    const QelImage<QelReal> gradient = Image<QelReal>(3, 1, 1, {0, 1, 0});
    QelImage<QelLong> spots;
    kvtest::StdoutOf([&] {
        spots = QelWSHBrightSpots3(labels, PerRegion(labels, {0, 10, 20}), gradient,
                                   Image<QelBool>(3, 1, 1, {1, 0, 1}));
    });
    EXPECT_EQ(qel_test::Bounds(spots.GetRoD()), (std::vector<int>{0, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(Read(spots), (Pixels<QelLong>{3, 3, 3}));
}

TEST_F(ContractionSpots, RefusalsBeforeAnythingIsMade) {
    const QelImage<QelLong> labels = LabelRow({1, -1, 2});
    const QelImage<QelReal> one(labels.GetRoD(), 1, 0.0), two(labels.GetRoD(), 2, 0.0);
    const QelImage<QelBool> marks(labels.GetRoD(), 1, false);
    using Op = QelImage<QelLong> (*)(const QelImage<QelLong>&, const QelImage<QelReal>&,
                                     const QelImage<QelReal>&, const QelImage<QelBool>&);
    const struct {
        Op op;
        const char* name;
    } ops[] = {{QelWSHBrightSpots3, "QelWSHBrightSpots3"},
               {QelWSHClustering1, "QelWSHClustering1"},
               {QelWSHClustering2, "QelWSHClustering2"}};
    const std::string out = kvtest::StdoutOf([&] {
        for (const auto& o : ops) {
            const std::string refused =
                std::string(o.name) + ": Images with different number of channels";
            EXPECT_EQ(ThrownMessage([&] { o.op(labels, two, one, marks); }), refused);
            EXPECT_EQ(ThrownMessage([&] { o.op(labels, one, two, marks); }), refused);
        }
        EXPECT_EQ(ThrownMessage([&] {
                      QelWSHBrightSpots3(labels, one, one, Image<QelBool>(2, 1, 1, {1, 1}));
                  }),
                  "QelWSHBrightSpots3: The mark image does not cover the work region");
    });
    EXPECT_EQ(out, "");
    // The clusterings never read their marks.
    kvtest::StdoutOf([&] {
        EXPECT_EQ(Read(QelWSHClustering1(labels, one, one, QelImage<QelBool>())),
                  (Pixels<QelLong>{1, 1, 1}));
    });
}

TEST_F(ContractionSpots, LabelsWithoutRegions) {
    // Largest label -1, then -3: the look-up still holds -2..0, and values below -2 become 0.
    struct Case {
        Pixels<QelLong> labels, out;
    } cases[] = {
        {{-1, -1, -5, -2}, {-1, 0, 0, -2}},
        {{-5, -3}, {0, 0}},
    };
    using Op = QelImage<QelLong> (*)(const QelImage<QelLong>&, const QelImage<QelReal>&,
                                     const QelImage<QelReal>&, const QelImage<QelBool>&);
    const struct {
        Op op;
        const char* report;
    } ops[] = {{QelWSHBrightSpots3, "graph.m_pStartRegion!=NULL"},
               {QelWSHClustering1, "graph.m_pStartRegion != NULL"},
               {QelWSHClustering2, "graph.m_pStartRegion != NULL"}};
    for (const Case& c : cases)
        for (const auto& o : ops) {
            boxes.Clear();
            const QelImage<QelLong> labels = LabelRow(c.labels);
            const QelImage<QelReal> values(labels.GetRoD(), 1, 1.0);
            QelImage<QelLong> out;
            kvtest::StdoutOf([&] { out = o.op(labels, values, values, Marks(labels, {})); });
            EXPECT_EQ(Read(out), c.out) << o.report;
            EXPECT_EQ(Conditions(boxes), std::vector<std::string>{o.report});
        }
}

TEST_F(ContractionSpots, Clustering1JoinsWhileTheMeanSquareDifferenceIsBelowTheLimit) {
    const QelImage<QelLong> labels = LabelRow({1, 1, -1, 2, 2});
    struct Case {
        std::vector<double> values;  // line, region 1, region 2
        Pixels<QelLong> clusters;
        const char* sums;
    } cases[] = {
        {{0.5, 0.5, 0.5}, {1, 1, 1, 1, 1}, "2.5 2.5\n1.25 1.25\n"},
        // d = 0.04: the last phase joins them, and the union is no cluster.
        {{0.1, 0, 0.2}, {1, 1, -1, 2, 2}, "0.5 0.5\n0.09 0.09\n"},
    };
    for (const Case& c : cases) {
        QelImage<QelLong> clusters;
        const std::string out = kvtest::StdoutOf([&] {
            clusters =
                QelWSHClustering1(labels, PerRegion(labels, c.values),
                                  QelImage<QelReal>(labels.GetRoD(), 1, 0.0), Marks(labels, {}));
        });
        EXPECT_EQ(Read(clusters), c.clusters) << c.values[2];
        EXPECT_EQ(out, Clustering1Output(c.sums)) << c.values[2];
    }

    // One pixel each, 0 and v: d = v * v, contracted only below 0.03.
    const QelImage<QelLong> pair = LabelRow({1, -1, 2});
    for (double v : {0.17320508075688773, 0.1732050807568877}) {
        QelImage<QelLong> clusters;
        kvtest::StdoutOf([&] {
            clusters = QelWSHClustering1(pair, PerRegion(pair, {0, 0, v}),
                                         QelImage<QelReal>(pair.GetRoD(), 1, 0.0), Marks(pair, {}));
        });
        const Pixels<QelLong> expected =
            v * v < 0.03 ? Pixels<QelLong>{1, 1, 1} : Pixels<QelLong>{1, -1, 2};
        EXPECT_EQ(Read(clusters), expected) << v;
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ContractionSpots, Clustering2GrowsExtremaIntoPlainRegions) {
    struct Case {
        Pixels<QelLong> labels;
        std::vector<double> values;
        Pixels<QelLong> clusters;
    } cases[] = {
        // A maximum touching a minimum: joined only at the end, numbered in slot order.
        {{1, 1, -1, 2, 2}, {0.5, 1, 0}, {1, 1, -1, 2, 2}},
        // 2 lies nearer the minimum 3 and joins it; the numbers run union (1), its part 3 (2),
        // then the maximum 1 (3).
        {{1, -1, 2, -1, 3}, {0.5, 1, 0.4, 0}, {3, -1, 1, 1, 1}},
        // The same nearer the maximum.
        {{1, -1, 2, -1, 3}, {0.5, 1, 0.6, 0}, {1, 1, 1, -1, 3}},
    };
    for (const Case& c : cases) {
        const QelImage<QelLong> labels = LabelRow(c.labels);
        QelImage<QelLong> clusters;
        const std::string out = kvtest::StdoutOf([&] {
            clusters =
                QelWSHClustering2(labels, PerRegion(labels, c.values),
                                  QelImage<QelReal>(labels.GetRoD(), 1, 0.0), Marks(labels, {}));
        });
        EXPECT_EQ(Read(clusters), c.clusters) << c.values[2];
        EXPECT_EQ(out, Clustering2Output);
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ContractionSpots, ClustersOfRegionsNoLineJoins) {
    const QelImage<QelLong> apart = LabelRow({1, 1, -1, -1, 2, 2});
    const QelImage<QelReal> values = PerRegion(apart, {0, 1, 2});
    QelImage<QelLong> first, second;
    const std::string out = kvtest::StdoutOf([&] {
        first = QelWSHClustering1(apart, values, values, Marks(apart, {}));
        second = QelWSHClustering2(apart, values, values, Marks(apart, {}));
    });
    // Clustering1: the newest region (2) is the leftmost leaf under the joining node.
    EXPECT_EQ(Read(first), (Pixels<QelLong>{2, 2, 2, -1, 1, 1}));
    // Clustering2: only the newest region's tree is numbered.
    EXPECT_EQ(Read(second), (Pixels<QelLong>{0, 0, 0, -1, 1, 1}));
    EXPECT_EQ(out, Clustering1Output("4 6\n8 10\n") + Clustering2Output);

    const QelImage<QelLong> single = LabelRow({1, 1, 1});
    kvtest::StdoutOf([&] {
        first = QelWSHClustering1(single, values, values, Marks(single, {}));
        second = QelWSHClustering2(single, values, values, Marks(single, {}));
    });
    EXPECT_EQ(Read(first), (Pixels<QelLong>{1, 1, 1}));
    EXPECT_EQ(Read(second), (Pixels<QelLong>{1, 1, 1}));
}

TEST_F(ContractionSpots, DeepTreesOnASmallStack) {
    constexpr int n = 4000;
    // Regions 1..n behind two-pixel lines: a chain of n - 1 joining nodes. Behind one-pixel
    // lines with equal values: a chain of n - 1 contractions, the newest pair first.
    Pixels<QelLong> apart, chain;
    for (int k = 1; k <= n; ++k) {
        apart.push_back(k);
        chain.push_back(k);
        if (k < n) {
            apart.insert(apart.end(), {-1, -1});
            chain.push_back(-1);
        }
    }
    const QelImage<QelLong> apartLabels = LabelRow(apart), chainLabels = LabelRow(chain);
    const QelImage<QelReal> apartOnes(apartLabels.GetRoD(), 1, 1.0);
    const QelImage<QelReal> chainOnes(chainLabels.GetRoD(), 1, 1.0);
    QelImage<QelLong> spots, apartClusters, chainClusters, chainSpots;
    kvtest::StdoutOf([&] {
        spot_test::OnSmallStack([&] {
            spots = QelWSHBrightSpots3(apartLabels, apartOnes, apartOnes,
                                       QelImage<QelBool>(apartLabels.GetRoD(), 1, true));
            apartClusters =
                QelWSHClustering1(apartLabels, apartOnes, apartOnes, QelImage<QelBool>());
            chainClusters =
                QelWSHClustering1(chainLabels, chainOnes, chainOnes, QelImage<QelBool>());
            chainSpots = QelWSHBrightSpots3(chainLabels, chainOnes, chainOnes,
                                            QelImage<QelBool>(chainLabels.GetRoD(), 1, true));
        });
    });
    // Every region a spot of its own, numbered from the newest one.
    EXPECT_EQ(Read(spots)[0], n);
    EXPECT_EQ(Read(spots).back(), 1);
    EXPECT_EQ(Read(apartClusters)[0], n);
    // One cluster, the whole row.
    EXPECT_EQ(Read(chainClusters), Pixels<QelLong>(chain.size(), 1));
    // Frontiers and merge gradients all 1: the root is the outermost spot.
    EXPECT_EQ(Read(chainSpots), Pixels<QelLong>(chain.size(), 2 * n - 1));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(ContractionSpotsDeathTest, TheLargestLabelIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers map more than the limit leaves";
#endif
    const QelImage<QelLong> labels = LabelRow({1, -1, 2147483647});
    const QelImage<QelReal> values(labels.GetRoD(), 1, 0.0);
    const QelImage<QelBool> marks(labels.GetRoD(), 1, false);
    EXPECT_EXIT(
        spot_test::ExitByOutOfMemory([&] { QelWSHBrightSpots3(labels, values, values, marks); }),
        testing::ExitedWithCode(3), "");
}

}  // namespace
