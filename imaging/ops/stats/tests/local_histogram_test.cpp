/*
 * Checks the windowed comparisons of two images' grey-level histograms. The window is either a
 * bool mask that counts samples or real weights that are normalised by their total.
 * QelHistoLocalMin sums the smaller bin, QelHistoLocalProduct sums the bin products, and
 * QelDistributionAreaCmp sums the gaps between cumulative histograms. QelHistoLocalProbability
 * finds the share of a's centre value among b's pooled channels, and QelNormLocalSymDiff finds the
 * weighted mean absolute deviation of a - b. Every result covers the two images' overlap shrunk by
 * the window box. CheckAgainstCoordinates rebuilds each histogram by coordinates and requires
 * identical bits at pool sizes 1 and 8.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/stats/local_histogram.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Bits;
using qel_test::Bounds;
using qel_test::Image;
using qel_test::PoolSize;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

using Box = std::vector<int>;

// Builds a 10 x 10 image with x and y in 0..9, c channels, and every sample v.
QelImage<QelByte> Constant(QelByte v, int c = 1) {
    return QelImage<QelByte>(QelRect{0, 0, 0, 0, 9, 9, 0, 0}, c, v);
}
// A 3 x 3 window centred on the origin.
const QelRect Three{-1, -1, 0, 0, 1, 1, 0, 0};
const QelImage<QelBool> Mask3(Three, 1, true);

// The default of 64 is the 8 x 8 result that a 10 x 10 image leaves under Three.
std::vector<double> Filled(double v, std::size_t n = 64) {
    return std::vector<double>(n, v);
}

TEST(LocalHistograms, RegionsAndConstantImages) {
    const QelImage<QelByte> a(QelRect{0, 0, 0, 0, 99, 99, 0, 0}, 1, QelByte{3});
    // A 100 x 100 box shrinks by one on each side, to 1..98.
    EXPECT_EQ(Bounds(QelHistoLocalMin(a, a, Mask3).GetRoD()), (Box{1, 1, 0, 0, 98, 98, 0, 0}));
    const QelRect corner{0, 0, 0, 0, 2, 2, 0, 0};
    // The window covers offsets 0..2, and result pixel x reads input x - qx. So x - 2 >= 0 and x
    // <= 99, which gives 2..99.
    EXPECT_EQ(Bounds(QelDistributionAreaCmp(a, a, QelImage<QelReal>(corner, 1, 1.0)).GetRoD()),
              (Box{2, 2, 0, 0, 99, 99, 0, 0}));
    // False border pixels shrink the result all the same.
    QelImage<QelBool> lone(Three, 1, false);
    lone.SetPixel(0, 0, 0, 0, 0, true);
    // The RoD follows the window's box, not where its true pixels are.
    EXPECT_EQ(Bounds(QelHistoLocalProduct(a, a, lone).GetRoD()), (Box{1, 1, 0, 0, 98, 98, 0, 0}));

    const auto zero = Constant(0), full = Constant(255), seven = Constant(7);
    const QelImage<QelByte> noise = Image<QelByte>(10, 10, 1, qel_test::Random<QelByte>(100, 4));
    // Identical histograms overlap fully, so min gives 1, and their cumulative sums never differ,
    // so the area gives 0.
    EXPECT_EQ(Read(QelHistoLocalMin(noise, noise, Mask3)), Filled(1.0));
    EXPECT_EQ(Read(QelDistributionAreaCmp(noise, noise, Mask3)), Filled(0.0));
    // Four weights of 3: each normalised to 0.25 exactly.
    const QelImage<QelReal> weights(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 1, 3.0);
    // One histogram is all at 0 and the other all at 255, so no bin is shared.
    EXPECT_EQ(Read(QelHistoLocalMin(zero, full, Mask3)), Filled(0.0));
    EXPECT_EQ(Read(QelHistoLocalProduct(zero, full, Mask3)), Filled(0.0));
    // The cumulative count of zero is 1 from level 0 through 254, while that of full stays 0. That
    // gives 255 gaps of 1.
    EXPECT_EQ(Read(QelDistributionAreaCmp(zero, full, Mask3)), Filled(255.0));
    // Nine samples at 7 in each histogram give 81 / (9 * 9) = 1.
    EXPECT_EQ(Read(QelHistoLocalProduct(seven, seven, Mask3)), Filled(1.0));
    EXPECT_EQ(Read(QelDistributionAreaCmp(zero, full, weights)), Filled(255.0, 81));
    EXPECT_EQ(Read(QelHistoLocalMin(seven, seven, weights)), Filled(1.0, 81));
    // Probability: b's channels are pooled; 49 times the reciprocal of 49 is not 1.
    EXPECT_EQ(Read(QelHistoLocalProbability(seven, seven, Mask3)), Filled(1.0));
    QelImage<QelByte> mixed = Constant(0, 3);
    mixed.Channel(1).SetPixels(7);
    // The channels are 0, 7 and 0, so 7 is 9 of the 27 pooled samples, a third.
    EXPECT_EQ(Read(QelHistoLocalProbability(seven, mixed, Mask3)), Filled(0.3333333333333333));
    // A 7 x 7 window on a 10 x 10 image leaves 4 x 4 = 16 results.
    EXPECT_EQ(Read(QelHistoLocalProbability(
                  seven, seven, QelImage<QelBool>(QelRect{-3, -3, 0, 0, 3, 3, 0, 0}, 1, true))),
              Filled(0.9999999999999999, 16));
    EXPECT_EQ(Read(QelHistoLocalProbability(seven, seven, weights)), Filled(1.0, 81));
    // Pooling two channels that both hold 7 still gives 1.
    EXPECT_EQ(Read(QelHistoLocalProbability(seven, Constant(7, 2), weights)), Filled(1.0, 81));
}

TEST(LocalHistograms, Failures) {
    const auto one = Constant(1), two = Constant(1, 2);
    const QelImage<QelBool> mask2(Three, 2, true);
    const QelImage<QelReal> weights2(Three, 2, 1.0);
    for (const std::string name :
         {"QelHistoLocalMin", "QelHistoLocalProduct", "QelDistributionAreaCmp"}) {
        // Dispatches on the name, so the same four checks run on each of the three functions.
        const auto call = [&](const auto& a, const auto& b, const auto& w) {
            return ThrownMessage([&] {
                if (name == "QelHistoLocalMin") QelHistoLocalMin(a, b, w);
                if (name == "QelHistoLocalProduct") QelHistoLocalProduct(a, b, w);
                if (name == "QelDistributionAreaCmp") QelDistributionAreaCmp(a, b, w);
            });
        };
        EXPECT_EQ(call(two, one, mask2), name + ": Multichannel images are not allowed");
        EXPECT_EQ(call(one, two, Mask3), name + ": Multichannel images are not allowed");
        // Bool masks and real weights are both checked for channel count.
        EXPECT_EQ(call(one, one, mask2),
                  name + ": Multichannel structuring elements are not allowed");
        EXPECT_EQ(call(one, one, weights2),
                  name + ": Multichannel structuring elements are not allowed");
    }
    EXPECT_EQ(ThrownMessage([&] { QelHistoLocalProbability(two, one, Mask3); }),
              "QelHistoHistoLocalProbability: Multichannel images are not allowed");
    // b may have several channels here, as in the mixed test above, so this failure comes from the
    // two-channel weights alone.
    EXPECT_EQ(ThrownMessage([&] { QelHistoLocalProbability(one, two, weights2); }),
              "QelHistoLocalProbability: Multichannel structuring elements are not allowed");
    // Windows without a counting pixel: all false, all zero, or a NaN anywhere.
    EXPECT_NE(ThrownMessage([&] {
                  QelHistoLocalMin(one, one, QelImage<QelBool>(Three, 1, false));
              }).find("SymmetricFromNonZeroPixels"),
              std::string::npos);
    QelImage<QelReal> nan(Three, 1, 1.0);
    // Puts one NaN weight at the corner (1, 1) of otherwise equal weights.
    nan.SetPixel(1, 1, 0, 0, 0, qel_test::NaN);
    for (const QelImage<QelReal>& w : {QelImage<QelReal>(Three, 1, 0.0), nan})
        EXPECT_NE(ThrownMessage([&] {
                      QelHistoLocalMin(one, one, w);
                  }).find("SymmetricFromNonZeroPixels"),
                  std::string::npos);

    // r2 has two channels, unlike r1. That trips the channel check before any window check.
    const QelImage<QelReal> r1 = Row<QelReal>({1, 2, 3}), r2 = Row<QelReal>({1, 2, 3, 4}, 2);
    EXPECT_EQ(ThrownMessage([&] { QelNormLocalSymDiff(r1, r2, Row<QelReal>({1.0})); }),
              "QelNormLocalDiff: images with different number of channeles are not allowed");
    EXPECT_EQ(ThrownMessage([&] {
                  QelNormLocalSymDiff(r1, r1, Row<QelReal>({1.0, 1.0}, 2));
              }),
              "QelNormLocalDiff: multichannel structuring element is not allowed");
}

// The measure is the weighted mean m of d = a - b over the window, then the weighted mean of |d -
// m|.
TEST(QelNormLocalSymDiff, DeviationOfTheDifference) {
    const auto pa = qel_test::Random<QelReal>(30 * 20 * 2, 31);
    const QelImage<QelReal> a = Image<QelReal>(30, 20, 2, pa);
    std::vector<double> shifted = pa;
    for (double& v : shifted) v = v * 0.5;
    // b is half of a, placed one pixel right and one up.
    const QelImage<QelReal> b = Image<QelReal>(30, 20, 2, shifted, 1, -1);
    // The window box is x -1..2 by y -1..0, eight weights.
    const QelImage<QelReal> w =
        Image<QelReal>(QelRect{-1, -1, 0, 0, 2, 0, 0, 0}, 1, {1, 2, 0, 1, 3, 1, 1, 0.5});
    // With a against itself every difference is 0. The 30 x 20 image shrinks by the window to 27 x
    // 19, in each of two channels.
    EXPECT_EQ(Read(QelNormLocalSymDiff(a, a, w)), std::vector<double>(2 * 27 * 19, 0.0));
    // Symmetric in a and b, bit for bit.
    const QelImage<QelReal> ab = QelNormLocalSymDiff(a, b, w), ba = QelNormLocalSymDiff(b, a, w);
    // a covers x 0..29, y 0..19, and b covers x 1..30, y -1..18, so they overlap on x 1..29, y
    // 0..18. With qx in -1..2, x must lie in 3..28. With qy in -1..0, y must lie in 0..17.
    EXPECT_EQ(Bounds(ab.GetRoD()), (Box{3, 0, 0, 0, 28, 17, 0, 0}));
    EXPECT_EQ(ab.GetCSz(), 2);
    // Bits compares bit patterns, so even the sign of zero and the rounding must match.
    EXPECT_EQ(Bits(Read(ab)), Bits(Read(ba)));
    // Against the definition, by coordinates.
    const double total = 9.5;
    const QelImage<QelReal> r = QelNormLocalSymDiff(a, b, w);
    for (int c = 0; c < 2; ++c)
        for (int y : {0, 10, 17})
            for (int x : {3, 17, 28}) {
                double m = 0, s = 0;
                // Pass 0 builds the weighted mean m, and pass 1 needs the finished m for the
                // deviation.
                for (int pass = 0; pass < 2; ++pass)
                    for (int qy = -1; qy <= 0; ++qy)
                        for (int qx = -1; qx <= 2; ++qx) {
                            const double wq = w(qx, qy, 0, 0, 0) / total;
                            const double d =
                                a(x - qx, y - qy, 0, 0, c) - b(x - qx, y - qy, 0, 0, c);
                            if (pass == 0)
                                m += wq * d;
                            else
                                s += wq * std::fabs(d - m);
                        }
                EXPECT_NEAR(r(x, y, 0, 0, c), s, 1e-9 * (1 + s)) << x << "," << y;
            }
}

// Random images against the folds written out by coordinates, bit for bit, at 1 and 8 threads:
// images of w x h (b a channel of a two-channel image, shifted by one in x) under a window on
// box with the given true pixels and weights; few grey levels share bins, the full range does
// not.
void CheckAgainstCoordinates(int w, int h, const QelRect& box, const std::vector<QelByte>& on,
                             const std::vector<double>& weighting, bool fewLevels, unsigned seed) {
    auto pa = qel_test::Random<QelByte>(w * h, seed),
         pb = qel_test::Random<QelByte>(w * h * 2, seed + 1);
    if (fewLevels) {
        // With few levels, a takes only 0, 40, ..., 200, and b takes multiples of 50, plus 40 when
        // odd. This forces many samples into the same bins.
        for (auto& v : pa) v = static_cast<QelByte>(v % 6 * 40);
        for (auto& v : pb) v = static_cast<QelByte>(v % 5 * 50 + (v & 1) * 40);
    }
    // b2 is placed one pixel right of a, so they overlap on x 1..w-1.
    const QelImage<QelByte> a = Image<QelByte>(w, h, 1, pa), b2 = Image<QelByte>(w, h, 2, pb, 1, 0);
    const QelImage<QelByte> b = b2.Channel(0);
    const QelImage<QelBool> mask = Image<QelBool>(box, 1, on);
    const QelImage<QelReal> weights = Image<QelReal>(box, 1, weighting);
    // The sum of all weights in the box, zeros included. Each weight is divided by it.
    double total = 0;
    for (int y = box.BeginY; y <= box.EndY; ++y)
        for (int x = box.BeginX; x <= box.EndX; ++x) total += weights(x, y, 0, 0, 0);

    // Expected results over the overlap x 1..w-1, y 0..h-1 moved in by the window.
    const int x0 = 1 + box.EndX, x1 = w - 1 + box.BeginX, y0 = box.EndY, y1 = h - 1 + box.BeginY;
    std::vector<double> expected[8];
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            // The c arrays hold counts under the mask, and the w arrays hold normalised weights.
            // The p arrays pool both channels of b2.
            std::int32_t ca[256] = {}, cb[256] = {}, cp[256] = {};
            double wa[256] = {}, wb[256] = {}, wp[256] = {};
            int n = 0;
            for (int qy = box.BeginY; qy <= box.EndY; ++qy)
                for (int qx = box.BeginX; qx <= box.EndX; ++qx) {
                    const int va = a(x - qx, y - qy, 0, 0, 0), vb = b(x - qx, y - qy, 0, 0, 0);
                    if (mask(qx, qy, 0, 0, 0)) ++ca[va], ++cb[vb], ++n;
                    const double wq = weights(qx, qy, 0, 0, 0) / total;
                    if (wq != 0) wa[va] += wq, wb[vb] += wq;
                }
            for (int c = 0; c < 2; ++c)
                for (int qy = box.BeginY; qy <= box.EndY; ++qy)
                    for (int qx = box.BeginX; qx <= box.EndX; ++qx) {
                        const int v = b2(x - qx, y - qy, 0, 0, c);
                        if (mask(qx, qy, 0, 0, 0)) ++cp[v];
                        // Dividing by twice the total makes the weights of the two pooled channels
                        // add up to 1.
                        const double wq = weights(qx, qy, 0, 0, 0) / (2 * total);
                        if (wq != 0) wp[v] += wq;
                    }
            int mn = 0, pr = 0, ar = 0, ha = 0, hb = 0;
            double wmn = 0, wpr = 0, war = 0, wha = 0, whb = 0;
            for (int v = 0; v < 256; ++v) {
                mn += std::min(ca[v], cb[v]), pr += ca[v] * cb[v];
                // ha and hb are running cumulative counts, so ar adds |cumulative a - cumulative
                // b| at each of the 256 levels.
                ha += ca[v], hb += cb[v], ar += std::abs(ha - hb);
                wmn += wa[v] < wb[v] ? wa[v] : wb[v], wpr += wa[v] * wb[v];
                wha += wa[v], whb += wb[v], war += std::fabs(wha - whb);
            }
            const int va = a(x, y, 0, 0, 0);
            // Index i follows the order of got below.
            for (auto [i, v] : {std::pair{0, double(mn) / n},
                                {1, double(pr) / double(n * n)},
                                {2, double(ar) / n},
                                {3, cp[va] * (1.0 / (2 * n))},
                                {4, wmn},
                                {5, wpr},
                                {6, war},
                                {7, wp[va]}})
                expected[i].push_back(v);
        }
    // Both pool sizes must give exactly the same expected bits.
    for (int threads : {1, 8}) {
        const PoolSize pool(threads);
        const QelImage<QelReal> got[8] = {
            QelHistoLocalMin(a, b, mask),          QelHistoLocalProduct(a, b, mask),
            QelDistributionAreaCmp(a, b, mask),    QelHistoLocalProbability(a, b2, mask),
            QelHistoLocalMin(a, b, weights),       QelHistoLocalProduct(a, b, weights),
            QelDistributionAreaCmp(a, b, weights), QelHistoLocalProbability(a, b2, weights)};
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(Bounds(got[i].GetRoD()), (Box{x0, y0, 0, 0, x1, y1, 0, 0})) << i;
            EXPECT_EQ(Bits(Read(got[i])), Bits(expected[i]))
                << i << " at " << threads << " threads";
        }
    }
}

TEST(LocalHistograms, RandomImagesAgainstCoordinates) {
    // Lines of true pixels of one to three, broken by holes.
    const QelRect box{-2, -1, 0, 0, 1, 2, 0, 0};
    const std::vector<QelByte> on{1, 1, 0, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0};
    const std::vector<double> weights{0.5, 1, 0, 2, 0.25, 1, 3, 1, 0.75, 0, 1, 1.5, 2, 1, 0.125, 4};
    CheckAgainstCoordinates(33, 21, box, on, weights, true, 41);
    CheckAgainstCoordinates(33, 21, box, on, weights, false, 43);
    // A wide window of random holes over rows longer than the pool's parts.
    const QelRect wide{-3, -5, 0, 0, 11, 1, 0, 0};  // 15 x 7
    std::vector<QelByte> holes = qel_test::Random<QelByte>(15 * 7, 45);
    std::vector<double> spread(15 * 7);
    for (std::size_t i = 0; i < holes.size(); ++i)
        holes[i] = holes[i] % 5 != 0, spread[i] = holes[i] ? 1.0 + i % 3 : 0.0;
    // A 70-pixel row is longer than the pool's parts, so each row is split between threads.
    CheckAgainstCoordinates(70, 30, wide, holes, spread, false, 47);
    CheckAgainstCoordinates(70, 30, wide, holes, spread, true, 49);
}

}  // namespace
