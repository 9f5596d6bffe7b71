/*
 * Tests the region statistics in their two forms. With a boolean mask, the selected values are
 * pooled over channels into one scalar; with a label image, there is one result per label along x
 * over the range of positive labels. Hand-traced cases fix the edge behaviour: no selected pixel,
 * unequal channel counts, 32-bit wrapping and the percentile range. Random cases compare the
 * masked form against plain sorts and sums bit for bit, and each per-label result against the
 * masked form over that label's pixels. The two selection helpers in detail are checked against a
 * full sort.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/regions/region_select.h"
#include "imaging/ops/regions/region_stats.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Bits;
using qel_test::Bounds;
using qel_test::Image;
using qel_test::NaN;
using qel_test::Pixels;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;
using Longs = std::vector<QelLong>;
using Reals = std::vector<double>;

// A one-row boolean image of n pixels in c channels, every value true, used as a mask that selects
// everything.
QelImage<QelBool> AllTrue(int n, int c = 1) {
    return Row<QelBool>(Pixels<QelBool>(std::size_t(n) * c, 1), c);
}

// Every statistic called on images of unequal channel counts, with the name its message gives;
// the masked sum of squares reports itself as the sum.
template <class First>
std::vector<std::pair<std::string, std::function<void()>>> UnequalChannels(
    const First& two, const QelImage<QelByte>& one, const std::string& sqrSumName) {
    // Each lambda captures both images by copy, so the returned calls stay valid after the
    // caller's arguments are gone, and nothing runs until the test invokes one.
    return {
        {"QelRegionMean", [=] { QelRegionMean(two, one); }},
        {"QelRegionSum", [=] { QelRegionSum<QelLong>(two, one); }},
        {sqrSumName, [=] { QelRegionSqrSum<QelLong>(two, one); }},
        {"QelRegionMin", [=] { QelRegionMin(two, one); }},
        {"QelRegionMax", [=] { QelRegionMax(two, one); }},
        {"QelRegionMedian", [=] { QelRegionMedian(two, one); }},
        {"QelRegionRankOrder", [=] { QelRegionRankOrder(two, one, 50); }},
        {"QelRegionStdDeviation", [=] { QelRegionStdDeviation(two, one); }},
        {"QelRegionVariance", [=] { QelRegionVariance(two, one); }},
    };
}

// Values 1 and 2, then 1 and 3, both selected: every masked statistic.
TEST(QelRegionMasked, StatisticsOfTwoValues) {
    const auto v12 = Row<QelByte>({1, 2});
    const auto m = AllTrue(2);
    // The mean of the selected values comes back as one double, pooled over the whole mask.
    EXPECT_EQ(QelRegionMean(m, v12), 1.5);
    EXPECT_EQ((QelRegionSum<QelLong>(m, v12)), 3);
    EXPECT_EQ((QelRegionSqrSum<QelLong>(m, v12)), 5);
    EXPECT_EQ(QelRegionMin(m, v12), 1);
    EXPECT_EQ(QelRegionMax(m, v12), 2);
    // The median is the sorted value at index (n - 1) / 2, which for two values is the lower one:
    // index 0 here.
    EXPECT_EQ(QelRegionMedian(m, v12), 1);
    // The deviation is sqrt(N S2 - S1^2) / N and the variance S2 - S1^2 / N. With S1 3 and S2 5:
    // sqrt(10 - 9) / 2 = 0.5, and 5 - 9 / 2 = 0.5.
    EXPECT_EQ(QelRegionStdDeviation(m, v12), 0.5);
    EXPECT_EQ(QelRegionVariance(m, v12), 0.5);
    const auto v13 = Row<QelByte>({1, 3});
    // With S1 4 and S2 10: sqrt(20 - 16) / 2 = 1.
    EXPECT_EQ(QelRegionStdDeviation(m, v13), 1.0);
    // The sum of squared deviations, not divided by the count.
    EXPECT_EQ(QelRegionVariance(m, v13), 2.0);
}

TEST(QelRegionMasked, MediansAndRankOrders) {
    const auto four = Row<QelLong>({40, 10, 30, 20});
    // Sorted, the values are 10, 20, 30, 40, and the median takes index (4 - 1) / 2 = 1.
    EXPECT_EQ(QelRegionMedian(AllTrue(4), four), 20);
    // Percentiles 0, 50, 75 and 100 pick sorted indices 0, 1, 2 and 3.
    const std::vector<std::pair<double, QelLong>> ranks{{0, 10}, {50, 20}, {75, 30}, {100, 40}};
    for (const auto& [p, expected] : ranks)
        EXPECT_EQ(QelRegionRankOrder(AllTrue(4), four, p), expected) << p;
    const auto five = Row<QelLong>({50, 20, 40, 10, 30});
    // Five values have a single middle, index 2, and rank 50 picks the same value.
    EXPECT_EQ(QelRegionMedian(AllTrue(5), five), 30);
    EXPECT_EQ(QelRegionRankOrder(AllTrue(5), five, 50), 30);
    // Bool values order as 0 and 1.
    const auto bools = Row<QelBool>({1, 0, 1});
    EXPECT_TRUE(QelRegionMedian(AllTrue(3), bools));
    EXPECT_FALSE(QelRegionMin(AllTrue(3), bools));
    EXPECT_TRUE(QelRegionMax(AllTrue(3), bools));
}

TEST(QelRegionMasked, ChannelsPoolAndOnlyTheIntersectionIsRead) {
    // Mask channel 0 selects value 1 of channel 0, mask channel 1 value 20 of channel 1.
    const auto mask = Row<QelBool>({1, 0, 0, 1}, 2);
    const auto values = Row<QelShort>({1, 2, 10, 20}, 2);
    EXPECT_EQ((QelRegionSum<QelLong>(mask, values)), 21);
    // A wider mask, true everywhere: its pixels beyond the values' region count for nothing.
    const auto wide = AllTrue(5);
    // The values lie at x 1..2 only, so the mask's other pixels fall outside and add nothing,
    // giving 7 + 9.
    const auto narrow = Image<QelShort>(2, 1, 1, {7, 9}, 1);
    EXPECT_EQ((QelRegionSum<QelLong>(wide, narrow)), 16);
    // The median of 7 and 9 is the lower one.
    EXPECT_EQ(QelRegionMedian(wide, narrow), 7);
}

TEST(QelRegionMasked, NoSelectedPixel) {
    const auto none = Row<QelBool>({0, 0});
    // With nothing selected, the mean is 0, not NaN.
    EXPECT_EQ(QelRegionMean(none, Row<QelByte>({1, 2})), 0.0);
    EXPECT_EQ((QelRegionSum<QelLong>(none, Row<QelByte>({1, 2}))), 0);
    // The minimum falls back to the type's largest value and the maximum to its lowest: 255 for
    // byte, -32768 for short, 2^31 - 1 for long and the most negative finite double for real.
    EXPECT_EQ(QelRegionMin(none, Row<QelByte>({1, 2})), 255);
    EXPECT_EQ(QelRegionMax(none, Row<QelShort>({1, 2})), -32768);
    EXPECT_EQ(QelRegionMin(none, Row<QelLong>({1, 2})), 2147483647);
    EXPECT_EQ(QelRegionMax(none, Row<QelReal>({1, 2})), -1.7976931348623157e308);
    // For bool, that fallback is true for the minimum and false for the maximum.
    EXPECT_TRUE(QelRegionMin(none, Row<QelBool>({0, 0})));
    EXPECT_FALSE(QelRegionMax(none, Row<QelBool>({1, 1})));
    // Deviation and variance divide by a count of 0 and give NaN.
    EXPECT_TRUE(std::isnan(QelRegionStdDeviation(none, Row<QelByte>({1, 2}))));
    EXPECT_TRUE(std::isnan(QelRegionVariance(none, Row<QelReal>({1, 2}))));
    // Median and rank orders give 0 for an empty selection.
    EXPECT_EQ(QelRegionMedian(none, Row<QelReal>({1, 2})), 0.0);
    EXPECT_EQ(QelRegionRankOrder(none, Row<QelLong>({1, 2}), 100), 0);
    // Disjoint regions select nothing either.
    EXPECT_EQ(QelRegionMedian(AllTrue(2), Image<QelLong>(2, 1, 1, {5, 6}, 9)), 0);
}

TEST(QelRegionMasked, IntegerSumsWrapAt32Bits) {
    // 2 x 10^9 twice is 4 x 10^9, which wraps to 4 x 10^9 - 2^32.
    EXPECT_EQ((QelRegionSum<QelLong>(AllTrue(2), Row<QelLong>({2000000000, 2000000000}))),
              -294967296);
    // (-32768)^2 = 2^30 still fits in 32 bits, while 65536^2 = 2^32 wraps to 0.
    EXPECT_EQ((QelRegionSqrSum<QelLong>(AllTrue(1), Row<QelShort>({-32768}))), 1073741824);
    EXPECT_EQ((QelRegionSqrSum<QelLong>(AllTrue(1), Row<QelLong>({65536}))), 0);
    // The deviation's squares are 32-bit products too: 65536 squared counts as 0.
    EXPECT_EQ(QelRegionVariance(AllTrue(2), Row<QelLong>({65536, 0})), -2147483648.0);
}

// Seven equal doubles make N S2 - S1^2 round below 0: the deviation is 0, not NaN.
TEST(QelRegionMasked, DeviationOfEqualValuesIsZero) {
    const auto sevens = Row<QelReal>(Pixels<QelReal>(7, 0.7));
    // Rounding drives N S2 - S1^2 below 0, and it is clamped to 0 before the square root.
    EXPECT_EQ(QelRegionStdDeviation(AllTrue(7), sevens), 0.0);
    const auto labels = Row<QelLong>(Longs(7, 1));
    // The per-label form clamps the same way for one label holding all seven values.
    EXPECT_EQ(Read(QelRegionStdDeviation(labels, sevens)), Reals{0.0});
}

TEST(QelRegionMasked, Refusals) {
    const auto two = AllTrue(1, 2);
    const auto one = Row<QelByte>({1});
    // Every masked statistic rejects a two-channel mask over a one-channel value image, naming
    // itself in the message.
    const auto cases = UnequalChannels(two, one, "QelRegionSum");
    for (const auto& [name, call] : cases)
        EXPECT_EQ(ThrownMessage(call),
                  name + ": Images with different number of channels are not allowed");
    // The percentile comes first, also with unequal channels.
    for (const double p : {-1.0, 100.5, NaN}) {
        // NaN fails the range check along with -1 and 100.5.
        EXPECT_EQ(ThrownMessage([&] { QelRegionRankOrder(two, one, p); }),
                  "QelRegionRankOrder: Percentile out of range [0..100]")
            << p;
        // The label form checks the percentile too, here with equal channel counts.
        EXPECT_EQ(ThrownMessage([&] { QelRegionRankOrder(Row<QelLong>({1}), one, p); }),
                  "QelRegionRankOrder: Percentile out of range [0..100]")
            << p;
    }
}

// Labels 0, 3, 3, 5 with values 9, 1, 2, 4: label 4 has no pixel.
TEST(QelRegionPerLabel, StatisticsOverTheLabelRange) {
    const auto labels = Row<QelLong>({0, 3, 3, 5});
    const auto values = Row<QelByte>({9, 1, 2, 4});
    const QelImage<QelReal> mean = QelRegionMean(labels, values);
    // Results run along x from the smallest to the largest positive label, 3..5, with label 4
    // included.
    EXPECT_EQ(Bounds(mean.GetRoD()), (std::vector<int>{3, 0, 0, 0, 5, 0, 0, 0}));
    // Label 3 averages 1 and 2. Label 4 has no pixel and gets 0. Label 0 is ignored, so its value
    // 9 is never read.
    EXPECT_EQ(Read(mean), (Reals{1.5, 0.0, 4.0}));
    EXPECT_EQ(Read(QelRegionSum<QelLong>(labels, values)), (Longs{3, 0, 4}));
    EXPECT_EQ(Read(QelRegionSqrSum<QelLong>(labels, values)), (Longs{5, 0, 16}));
    // A label without pixels gets 0 deviation and variance, where the masked form with nothing
    // selected gives NaN. Label 5 has a single value: sqrt(16 - 16) / 1 = 0.
    EXPECT_EQ(Read(QelRegionStdDeviation(labels, values)), (Reals{0.5, 0.0, 0.0}));
    EXPECT_EQ(Read(QelRegionVariance(labels, values)), (Reals{0.5, 0.0, 0.0}));
    // Label 4 keeps the value image's maximum, or its minimum.
    EXPECT_EQ(Read(QelRegionMin(labels, values)), (Pixels<QelByte>{1, 9, 4}));
    EXPECT_EQ(Read(QelRegionMax(labels, values)), (Pixels<QelByte>{2, 1, 4}));
}

TEST(QelRegionPerLabel, MediansAndRankOrders) {
    const auto labels = Row<QelLong>({0, 3, 3, 3, 5, 5});
    const auto values = Row<QelLong>({7, 4, 1, 9, 2, 6});
    // Label 3 holds 4, 1, 9, sorted 1, 4, 9, so its median is 4. Label 5 holds 2 and 6, and its
    // median is 2, the lower one.
    EXPECT_EQ(Read(QelRegionMedian(labels, values)), (Longs{4, 0, 2}));
    EXPECT_EQ(Read(QelRegionRankOrder(labels, values, 0)), (Longs{1, 0, 2}));
    EXPECT_EQ(Read(QelRegionRankOrder(labels, values, 100)), (Longs{9, 0, 6}));
    EXPECT_EQ(Read(QelRegionRankOrder(labels, values, 50)), (Longs{4, 0, 2}));
    const auto bools = Row<QelBool>({1, 1, 0, 0, 1, 1});
    const auto pairs = Row<QelLong>({1, 2, 1, 1, 2, 2});
    // Label 1 holds 1, 0, 0, with median 0; label 2 holds 1, 1, 1, with median 1.
    EXPECT_EQ(Read(QelRegionMedian(pairs, bools)), (Pixels<QelBool>{0, 1}));
}

TEST(QelRegionPerLabel, EmptyRangesAndLabelsOutsideTheValues) {
    // Only 0 and -1: an empty image, even over an empty value image.
    const auto none = Row<QelLong>({0, -1, 0});
    // With no positive label the range is empty, so even an empty value image raises nothing.
    EXPECT_TRUE(QelRegionMin(none, QelImage<QelByte>()).GetRoD().EmptyP());
    EXPECT_TRUE(QelRegionMedian(none, Row<QelReal>({1, 2, 3})).GetRoD().EmptyP());
    EXPECT_TRUE((QelRegionSum<QelLong>(none, Row<QelShort>({1, 2, 3})).GetRoD().EmptyP()));
    // Labels 2 and 7 lie beyond the values (x = 1..2): they set the range and get the values of
    // a label without pixels; -1 does not extend the range.
    const auto labels = Row<QelLong>({2, 4, 4, -1, 7});
    // The values 10 and 30 sit at x 1 and 2, both under label 4.
    const auto values = Image<QelShort>(2, 1, 1, {10, 30}, 1);
    const QelImage<QelReal> mean = QelRegionMean(labels, values);
    EXPECT_EQ(Bounds(mean.GetRoD()), (std::vector<int>{2, 0, 0, 0, 7, 0, 0, 0}));
    // Only label 4 meets the values: (10 + 30) / 2 = 20. The range 2..7 gives six entries.
    EXPECT_EQ(Read(mean), (Reals{0, 0, 20, 0, 0, 0}));
    // Labels without pixels take the value image's maximum, 30, as their minimum.
    EXPECT_EQ(Read(QelRegionMin(labels, values)), (Pixels<QelShort>{30, 30, 10, 30, 30, 30}));
    // Label 4's median of 10 and 30 is the lower one; absent labels get 0.
    EXPECT_EQ(Read(QelRegionMedian(labels, values)), (Pixels<QelShort>{0, 0, 10, 0, 0, 0}));
    // Labels present, nothing in common with the values: every median 0.
    EXPECT_EQ(Read(QelRegionMedian(labels, Image<QelShort>(1, 1, 1, {5}, 9))),
              (Pixels<QelShort>(6, 0)));
}

TEST(QelRegionPerLabel, ChannelsPoolAndSumsWrap) {
    // Channel 0 has labels 1, 2 and values 5, 6; channel 1 has labels 2, 1 and values 7, 8. So
    // label 1 sums 5 + 8 and label 2 sums 6 + 7.
    const auto labels = Row<QelLong>({1, 2, 2, 1}, 2);
    const auto values = Row<QelLong>({5, 6, 7, 8}, 2);
    EXPECT_EQ(Read(QelRegionSum<QelLong>(labels, values)), (Longs{13, 13}));
    EXPECT_EQ(
        Read(QelRegionSum<QelLong>(Row<QelLong>({1, 1}), Row<QelLong>({2000000000, 2000000000}))),
        (Longs{-294967296}));
}

TEST(QelRegionPerLabel, Refusals) {
    const auto two = Row<QelLong>({1, 1}, 2);
    const auto one = Row<QelByte>({1});
    // Here the per-label sum of squares names itself in the message.
    const auto cases = UnequalChannels(two, one, "QelRegionSqrSum");
    for (const auto& [name, call] : cases)
        EXPECT_EQ(ThrownMessage(call),
                  name + ": Images with different number of channels are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelRegionRankOrder(two, one, 100.5); }),
              "QelRegionRankOrder: Percentile out of range [0..100]");
    // With a positive label but an empty value image, the minimum throws with the maximum's
    // message and the maximum with the minimum's. This matches absent labels taking the opposite
    // extreme as their default.
    EXPECT_EQ(ThrownMessage([] { QelRegionMin(Row<QelLong>({1}), QelImage<QelByte>()); }),
              "QelMax:Valor indefinido por imagen vacia");
    EXPECT_EQ(ThrownMessage([] { QelRegionMax(Row<QelLong>({1}), QelImage<QelReal>()); }),
              "QelMin:Valor indefinido por imagen vacia");
}

// Both selections against a full sort, over many sizes (long ones are partitioned in blocks)
// and many repeated values.
TEST(QelRegionSelect, KthValueOfASortedCopy) {
    std::mt19937 gen(5);
    for (int trial = 0; trial < 400; ++trial) {
        // Every fourth trial runs up to 3000 values, the others up to 60.
        const std::size_t n = 1 + gen() % (trial % 4 == 0 ? 3000 : 60);
        std::vector<int> v(n);
        // Odd trials draw from 0..4, so values repeat heavily.
        for (int& x : v) x = int(gen() % (trial % 2 ? 5 : 1000));
        std::vector<int> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t k = gen() % n;
        // Each selection gets its own copy, since it may reorder the buffer it is given.
        std::vector<int> a = v, b = v;
        // Both helpers must return the k-th smallest value, counting k from 0.
        EXPECT_EQ(detail::MedianSelect(a.data(), n, k), sorted[k]);
        EXPECT_EQ(detail::HoareFind(b.data(), n, k), sorted[k]);
    }
}

// NaN values leave the choice open but the scans inside the buffer: the result is one of the
// values.
TEST(QelRegionSelect, NotANumberStaysInRange) {
    std::mt19937 gen(6);
    for (int trial = 0; trial < 200; ++trial) {
        const std::size_t n = 1 + gen() % (trial % 4 == 0 ? 2000 : 40);
        std::vector<double> v(n);
        // About a third of the values are NaN.
        for (double& x : v) x = gen() % 3 == 0 ? NaN : double(gen() % 10);
        for (const bool median : {true, false}) {
            std::vector<double> a = v;
            const std::size_t k = gen() % n;
            const double r =
                median ? detail::MedianSelect(a.data(), n, k) : detail::HoareFind(a.data(), n, k);
            // NaN breaks the ordering, so only membership is checked: the result must be NaN or
            // one of the input values.
            EXPECT_TRUE(std::isnan(r) || std::count(v.begin(), v.end(), r) > 0);
        }
    }
}

// A plain reference of every masked statistic: the selected values in sweep order.
template <class T>
std::vector<T> Selected(const Pixels<QelBool>& mask, const Pixels<T>& values) {
    // Takes values[i] for each true mask[i], in index order; both vectors must have the same
    // length.
    std::vector<T> out;
    for (std::size_t i = 0; i < mask.size(); ++i)
        if (mask[i]) out.push_back(values[i]);
    return out;
}

template <class T>
T KthOf(std::vector<T> v, std::size_t k) {
    // Sorting the by-value copy leaves the caller's vector unchanged; k must be below its size.
    std::sort(v.begin(), v.end());
    return v[k];
}

template <class T>
class QelRegionRandom : public ::testing::Test {};
using MomentTypes = ::testing::Types<QelByte, QelShort, QelLong, QelReal>;
// Runs the random test once for each of byte, short, long and real values.
TYPED_TEST_SUITE(QelRegionRandom, MomentTypes);

// Random values under random masks, two channels, over a value image shifted against the mask:
// the median and rank orders are the sorted copy's k-th value, the moments those of a plain
// sequential double sum bit for bit, and each label's result is the masked one of its label.
TYPED_TEST(QelRegionRandom, MaskedAgainstPlainAndPerLabelAgainstMasked) {
    using T = TypeParam;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const int w = 37, h = 11, c = 2;
        const std::size_t n = std::size_t(w) * h * c;
        std::mt19937 gen(seed);
        Pixels<T> values = qel_test::Random<T>(n, seed);
        if constexpr (std::is_same_v<T, QelReal>)
            for (auto& v : values) v = std::round(v) / 8;  // repeated values
        Pixels<QelBool> mask(n);
        Longs labels(n);
        for (std::size_t i = 0; i < n; ++i) {
            mask[i] = gen() % 2;
            labels[i] = QelLong(gen() % 7) - 1;  // -1..5
        }
        const auto v = Image<T>(w, h, c, values);
        const auto m = Image<QelBool>(w, h, c, mask);
        const std::vector<T> sel = Selected<T>(mask, values);
        // The reference mean divides by the selection size, which must not be 0.
        ASSERT_FALSE(sel.empty());
        double s1 = 0, s2 = 0;
        for (const T x : sel) {
            s1 += double(x);
            // Integer squares are taken as wrapping 32-bit products, matching the statistics' own
            // sums of squares.
            s2 += std::is_integral_v<T>
                      ? double(QelLong(std::uint32_t(QelLong(x)) * std::uint32_t(QelLong(x))))
                      : double(x) * double(x);
        }
        const double N = double(sel.size());
        EXPECT_EQ(Bits({QelRegionMean(m, v)}), Bits({s1 / N}));
        const double d = N * s2 - s1 * s1;
        // The reference multiplies by 1 / N instead of dividing and clamps a negative d to 0; the
        // bits must match exactly.
        EXPECT_EQ(Bits({QelRegionStdDeviation(m, v)}),
                  Bits({std::sqrt(d < 0 ? 0 : d) * (1.0 / N)}));
        EXPECT_EQ(Bits({QelRegionVariance(m, v)}), Bits({s2 - s1 * s1 / N}));
        EXPECT_EQ(QelRegionMin(m, v), *std::min_element(sel.begin(), sel.end()));
        EXPECT_EQ(QelRegionMax(m, v), *std::max_element(sel.begin(), sel.end()));
        // The median is the sorted selection's value at index (n - 1) / 2.
        EXPECT_EQ(QelRegionMedian(m, v), KthOf(sel, (sel.size() - 1) / 2));
        for (const double p : {0.0, 12.5, 50.0, 99.0, 100.0})
            EXPECT_EQ(QelRegionRankOrder(m, v, p), KthOf(sel, detail::RankPosition(sel.size(), p)));

        // Per label, against the masked form over that label's pixels.
        const auto l = Image<QelLong>(w, h, c, labels);
        const auto mean = Read(QelRegionMean(l, v));
        const auto dev = Read(QelRegionStdDeviation(l, v));
        const auto var = Read(QelRegionVariance(l, v));
        // Sums use QelSumResult<T> as their result type, the same in both forms compared below.
        const auto sum = Read(QelRegionSum<QelSumResult<T>>(l, v));
        const auto sqr = Read(QelRegionSqrSum<QelSumResult<T>>(l, v));
        const auto mn = Read(QelRegionMin(l, v));
        const auto mx = Read(QelRegionMax(l, v));
        const auto med = Read(QelRegionMedian(l, v));
        const auto rank = Read(QelRegionRankOrder(l, v, 30));
        // The per-label range must be exactly 1..5, so both label 1 and label 5 occur among the
        // 814 pixels.
        ASSERT_EQ(mean.size(), 5u);
        for (QelLong label = 1; label <= 5; ++label) {
            Pixels<QelBool> of(n);
            for (std::size_t i = 0; i < n; ++i) of[i] = labels[i] == label;
            const auto lm = Image<QelBool>(w, h, c, of);
            // Label 1 sits at index 0, because the range starts at 1.
            const std::size_t i = std::size_t(label - 1);
            // Each per-label result must equal, bit for bit, the masked form over that label's
            // pixels.
            EXPECT_EQ(Bits({mean[i]}), Bits({QelRegionMean(lm, v)}));
            EXPECT_EQ(Bits({dev[i]}), Bits({QelRegionStdDeviation(lm, v)}));
            EXPECT_EQ(Bits({var[i]}), Bits({QelRegionVariance(lm, v)}));
            EXPECT_EQ(sum[i], (QelRegionSum<QelSumResult<T>>(lm, v)));
            EXPECT_EQ(sqr[i], (QelRegionSqrSum<QelSumResult<T>>(lm, v)));
            EXPECT_EQ(mn[i], QelRegionMin(lm, v));
            EXPECT_EQ(mx[i], QelRegionMax(lm, v));
            EXPECT_EQ(med[i], QelRegionMedian(lm, v));
            EXPECT_EQ(rank[i], QelRegionRankOrder(lm, v, 30));
        }
    }
}

// The bool forms: medians, rank orders and extremes of 0 and 1, per label as masked.
TEST(QelRegionRandom, BoolValues) {
    const int n = 200;
    const Pixels<QelBool> values = qel_test::Random<QelBool>(n, 9);
    Longs labels(n);
    std::mt19937 gen(10);
    // Labels 1..3, with no 0 or negative label, so every pixel belongs to some label.
    for (QelLong& l : labels) l = QelLong(gen() % 3) + 1;
    const auto v = Row<QelBool>(values);
    const auto l = Row<QelLong>(labels);
    const auto med = Read(QelRegionMedian(l, v));
    const auto rank = Read(QelRegionRankOrder(l, v, 80));
    const auto mn = Read(QelRegionMin(l, v));
    for (QelLong label = 1; label <= 3; ++label) {
        Pixels<QelBool> of(n);
        std::vector<int> sel;
        for (int i = 0; i < n; ++i)
            if ((of[i] = labels[i] == label)) sel.push_back(values[i]);
        const auto lm = Row<QelBool>(of);
        // Each label's bool median is its sorted 0s and 1s at index (n - 1) / 2.
        EXPECT_EQ(med[label - 1], KthOf(sel, (sel.size() - 1) / 2));
        // The masked median returns a bool, so the label result is converted before comparing.
        EXPECT_EQ(QelRegionMedian(lm, v), bool(med[label - 1]));
        // Rank 80 picks the sorted index that detail::RankPosition gives for the label's pixel
        // count.
        EXPECT_EQ(rank[label - 1], KthOf(sel, detail::RankPosition(sel.size(), 80)));
        EXPECT_EQ(mn[label - 1], QelRegionMin(lm, v));
    }
}

}  // namespace
