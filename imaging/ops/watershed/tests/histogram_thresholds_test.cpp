#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/ops/stats/histogram.h"
#include "imaging/ops/watershed/histogram_thresholds.h"
#include "imaging/ops/watershed/valley_thresholds.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

// A histogram of the counts along x from bin x0.
QelImage<QelLong> Histogram(const std::vector<QelLong>& counts, int x0 = 0) {
    return Image<QelLong>(static_cast<int>(counts.size()), 1, 1, counts, x0);
}

// A one-row byte image holding value v counts[v] times.
QelImage<QelByte> BytesOfCounts(const std::vector<int>& counts) {
    Pixels<QelByte> pixels;
    for (int v = 0; v < static_cast<int>(counts.size()); ++v)
        pixels.insert(pixels.end(), counts[v], static_cast<QelByte>(v));
    return Row<QelByte>(pixels);
}

std::vector<QelLong> Elements(const QelArray<QelLong>& a) {
    return {a.GetStart(), a.GetEnd()};
}
std::vector<double> Elements(const QelArray<double>& a) {
    return {a.GetStart(), a.GetEnd()};
}

TEST(HistogramThresholds, StatedCases) {
    EXPECT_EQ(QelHistogramOtsu(Histogram({0, 0, 0, 10, 0, 0, 0, 0, 0, 10})), 4);
    EXPECT_EQ(QelHistogramOtsu(Histogram({0, 0, 1, 1, 5})), 4);
    EXPECT_EQ(QelHistogramValleyOtsu(Histogram({0, 0, 1, 1, 5})), 3);
    const auto twoPeaks = Histogram({0, 0, 10, 0, 0, 0, 0, 10, 0, 0});
    EXPECT_EQ(QelHistogramValleyMinSumThr(twoPeaks), 3);
    EXPECT_EQ(QelHistogramValleyThr(twoPeaks), 4);
    // Three separated peaks: the first bins of the middle and of the top class.
    EXPECT_EQ(Elements(QelHistogramTrimodalOtsu(Histogram({0, 5, 0, 0, 5, 0, 0, 5, 0, 0}))),
              (std::vector<QelLong>{2, 5}));
    // A region ending before bin 6 never gives a Gaussian threshold, whatever its counts.
    EXPECT_EQ(Elements(QelHistogramLowGaussianThr(Histogram({1, 4, 9, 4, 1, 1}))),
              (std::vector<double>{0, 0, 0}));
    // Equal deviation sums: the earlier candidate stays.
    EXPECT_EQ(QelHistogramMinVarianceThr(Histogram({2, 2, 2, 2, 2, 2, 2, 2})), 1);
}

// Every rule on a table of histograms; -1 stands for a result not checked.
struct Case {
    std::string name;
    std::vector<QelLong> counts;
    int x0;
    int otsu, valleyOtsu;
    std::vector<QelLong> trimodal;
    int minVariance, valleyMinSum, valley;
};

TEST(HistogramThresholds, EveryRuleOnShapes) {
    const std::vector<Case> cases = {
        // Absolute bin indices; the Gaussian fit below counts from bin 0 too.
        {"shifted", {10, 0, 0, 10}, 100, 101, 101, {0, 0}, 101, 101, 101},
        {"one bin", {5}, 7, 0, 0, {0, 0}, 0, 0, 0},
        {"two bins", {3, 4}, 0, 1, 1, {0, 0}, 0, 1, 0},
        {"flat", {2, 2, 2, 2}, 0, 2, 2, {1, 2}, 1, 1, 1},
        {"increasing", {1, 2, 3, 4, 5}, 0, 3, 3, {2, 3}, 1, 1, 0},
        {"all zero", {0, 0, 0, 0, 0}, 0, 0, 0, {0, 0}, 0, 1, 0},
        {"empty", {}, 0, 0, 0, {0, 0}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto h = c.counts.empty() ? QelImage<QelLong>() : Histogram(c.counts, c.x0);
        EXPECT_EQ(QelHistogramOtsu(h), c.otsu);
        EXPECT_EQ(QelHistogramValleyOtsu(h), c.valleyOtsu);
        EXPECT_EQ(Elements(QelHistogramTrimodalOtsu(h)), c.trimodal);
        EXPECT_EQ(QelHistogramMinVarianceThr(h), c.minVariance);
        EXPECT_EQ(QelHistogramValleyMinSumThr(h), c.valleyMinSum);
        EXPECT_EQ(QelHistogramValleyThr(h), c.valley);
        const QelArray<double> g = QelHistogramLowGaussianThr(h);
        EXPECT_EQ(g.GetLength(), 3u);
        if (c.name != "shifted") {
            EXPECT_EQ(Elements(g), (std::vector<double>{0, 0, 0}));
        }
    }
    // The shifted histogram's one candidate prefix is the whole: mean 101.5, deviation 1.5.
    const QelArray<double> g = QelHistogramLowGaussianThr(Histogram({10, 0, 0, 10}, 100));
    EXPECT_DOUBLE_EQ(g[0], 101.5);
    EXPECT_DOUBLE_EQ(g[1], 1.5);
    EXPECT_EQ(g[2], 103.0);
}

// Only the row y = z = t = 0 of channel 0 is read; a region without that row has no bins.
TEST(HistogramThresholds, ReadOnlyTheFirstRow) {
    const QelImage<QelLong> twoRows =
        Image<QelLong>(5, 2, 2, {0, 0, 1, 1, 5, 9, 0, 0, 0, 9, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7});
    EXPECT_EQ(QelHistogramOtsu(twoRows), 4);
    EXPECT_EQ(QelHistogramValleyOtsu(twoRows), 3);
    const QelImage<QelLong> away = Image<QelLong>(5, 1, 1, {0, 0, 1, 1, 5}, 0, 3);
    EXPECT_EQ(QelHistogramOtsu(away), 0);
    EXPECT_EQ(Elements(QelHistogramTrimodalOtsu(away)), (std::vector<QelLong>{0, 0}));
}

// The Gaussian fit keeps the prefix's own mean and deviation, from bin 6 on.
TEST(HistogramThresholds, LowGaussianFitsTheLowMode) {
    std::vector<QelLong> counts(20, 0);
    for (int x = 0; x < 9; ++x)
        counts[x] = std::lround(1000 * std::exp(-(x - 4.0) * (x - 4.0) / 4.0));
    counts[15] = 3000;
    const QelArray<double> g = QelHistogramLowGaussianThr(Histogram(counts));
    const int t = static_cast<int>(g[2]);
    ASSERT_GE(t, 8);
    ASSERT_LT(t, 15);
    double n = 0, s1 = 0, s2 = 0;
    for (int x = 0; x <= t; ++x) n += counts[x], s1 += counts[x] * x, s2 += counts[x] * x * x;
    EXPECT_NEAR(g[0], s1 / n, 1e-12);
    EXPECT_NEAR(g[1], std::sqrt(n * s2 - s1 * s1) / n, 1e-12);
}

TEST(HistogramThresholds, ByteForms) {
    const auto image = Image<QelByte>(64, 32, 1, Random<QelByte>(64 * 32, 5));
    const auto h = QelHistogram(image, 0, QelByte{0}, QelByte{255});
    EXPECT_EQ(QelMinVarianceThr(image), QelHistogramMinVarianceThr(h));
    EXPECT_EQ(QelValleyMinSumThr(image), QelHistogramValleyMinSumThr(h));
    EXPECT_EQ(QelValleyThr(image), QelHistogramValleyThr(h));
}

// Valley marks: a plateau between a strict descent and a strict ascent is marked whole; one
// followed by a further descent is not. Each weight picks its own bin.
TEST(HistogramThresholds, ValleyParametric) {
    const auto plateau = BytesOfCounts({5, 2, 2, 6});
    EXPECT_EQ(QelValleyParametricThr(plateau, 0, 1, 0), 1);  // equal depths: the first
    EXPECT_EQ(QelValleyParametricThr(plateau, 1, 0, 0), 1);  // larger moment difference
    EXPECT_EQ(QelValleyParametricThr(plateau, 0, 0, 1), 2);  // better balance
    EXPECT_EQ(QelValleyParametricThr(BytesOfCounts({5, 2, 2, 1, 6}), 0, 0, 1), 3);
    EXPECT_EQ(QelValleyParametricThr(BytesOfCounts({1, 2, 3, 4, 5}), 1, 1, 1), 0);  // monotonic
    EXPECT_EQ(QelValleyParametricThr(Row<QelByte>({7, 7, 7}), 1, 1, 1), 0);         // flat
    EXPECT_EQ(QelValleyParametricThr(QelImage<QelByte>(), 1, 1, 1), 0);             // empty
}

// Counts and moments of large histograms do not wrap: 32-bit sums would choose 201, 50002
// and 101.
TEST(HistogramThresholds, LargeCountsAndBins) {
    std::vector<QelLong> counts(256, 0);
    counts[10] = 1000000, counts[100] = 3000000, counts[200] = 500000, counts[255] = 9000000;
    EXPECT_EQ(QelHistogramOtsu(Histogram(counts)), 101);
    EXPECT_EQ(QelHistogramValleyOtsu(Histogram(counts)), 101);
    EXPECT_EQ(QelHistogramMinVarianceThr(Histogram({5, 0, 5, 5}, 50000)), 50001);
    std::vector<QelLong> peaks(256, 0);
    peaks[20] = 1, peaks[100] = 9000000, peaks[255] = 9000000;
    EXPECT_EQ(QelHistogramValleyThr(Histogram(peaks)), 177);
}

}  // namespace
