/*
 * Tests the non-maximum suppression families (QelSuppressNonMaxima, 2, 3 and the angle-coded MA
 * form) and the Canny pipelines built on them. Most checks compare a pipeline against its stages
 * composed by hand: Sobel gradient, then a squared or L1 module, then suppression at the low
 * threshold, then QelRecons grown from the pixels at or above the high threshold inside the
 * candidates with 8-connectivity. Field and Kept build and read tiny 5 x 5 cases, where the result
 * covers only the inner 3 x 3 because suppression trims one pixel from each side. Larger random
 * images check that neither thread count nor vector build changes a single bit, and the refusal
 * cases pin the exact exception text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/ops/convolution/conv.h"
#include "imaging/ops/gaussian/canny2.h"
#include "imaging/ops/gaussian/gaussian_filters.h"
#include "imaging/ops/gaussian/gradient.h"
#include "imaging/ops/gaussian/kernels.h"
#include "imaging/ops/pointwise/byte_norm.h"
#include "imaging/ops/reconstruction/reconstruction.h"
#include "imaging/ops/watershed/thresholds.h"
#include "imaging/testing/image_test_util.h"
#include "services/platform/box.h"

using namespace qel_test;

namespace {

// A 5 x 5 module of zeros with the given values, and a constant gradient (gx, gy).
template <class T>
std::pair<QelImage<T>, QelImage<T>> Field(T gx, T gy, const std::vector<std::pair<int, int>>& peaks,
                                          T value) {
    // Module pixels are stored row by row, so (x, y) sits at index y * 5 + x; for example (3, 2)
    // is index 13.
    Pixels<T> m(25, T(0));
    for (const auto& [x, y] : peaks) m[y * 5 + x] = value;
    // The buffer holds all 25 gx values followed by all 25 gy values, filling the two gradient
    // channels one after the other.
    Pixels<T> g(25, gx);
    g.insert(g.end(), 25, gy);
    return {Image<T>(5, 5, 2, g), Image<T>(5, 5, 1, m)};
}

// The kept pixels of a 5 x 5 field's 3 x 3 result, as (x, y).
std::vector<std::pair<int, int>> Kept(const QelImage<QelBool>& r) {
    // Only x and y from 1 to 3 are read, since suppression drops the outer ring of a 5 x 5 input;
    // pixels are listed y-major, the order the expected vectors use.
    std::vector<std::pair<int, int>> out;
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x)
            if (r.GetPixel(x, y, 0, 0, 0)) out.push_back({x, y});
    return out;
}

TEST(QelSuppressNonMaxima, TwoEqualMaximaAlongEachDirection) {
    // One case per direction: (gx, gy) picks the pair of neighbours that are compared, (dx, dy) is
    // the neighbour the test makes equal to the peak, and code is the angle-image value
    // QelSuppressNonMaximaMA reads for the same direction.
    struct Case {
        double gx, gy;
        int dx, dy;  // where the ahead neighbour lies
        QelByte code;
    };
    const Case cases[] = {
        {1, 0, 1, 0, 1}, {-4, 1, 1, 0, 16},  {0, 1, 0, 1, 4},   {1, -5, 0, 1, 64},
        {1, 1, 1, 1, 2}, {-3, -3, 1, 1, 32}, {3, -3, 1, -1, 8}, {-2, 2, 1, -1, 128},
    };
    // With the peak and its ahead neighbour both 5, the families differ on the tie:
    // QelSuppressNonMaxima keeps only the ahead pixel, families 2 and 3 keep both, and the MA form
    // keeps neither.
    for (const Case& c : cases) {
        const std::pair<int, int> p{2, 2}, a{2 + c.dx, 2 + c.dy};
        const std::string what = std::to_string(c.gx) + "," + std::to_string(c.gy);
        const auto [gradient, module] = Field<QelReal>(c.gx, c.gy, {p, a}, 5.0);
        EXPECT_EQ(Kept(QelSuppressNonMaxima(gradient, module, 1.0)),
                  (std::vector<std::pair<int, int>>{a}))
            << what;
        EXPECT_EQ(Kept(QelSuppressNonMaxima2(gradient, module, 1.0)).size(), 2u) << what;
        EXPECT_EQ(Kept(QelSuppressNonMaxima3(gradient, module, 1.0)).size(), 2u) << what;
        // One channel over the module's region, set to the case's code at every pixel.
        const QelImage<QelByte> angle(module.GetRoD(), 1, c.code);
        EXPECT_TRUE(Kept(QelSuppressNonMaximaMA(module, angle, 1.0)).empty()) << what;
        // Alone, the peak is kept by every family.
        const auto [g1, m1] = Field<QelShort>(QelShort(c.gx), QelShort(c.gy), {p}, 9);
        for (const auto& kept : {Kept(QelSuppressNonMaxima<QelShort>(g1, m1, 9)),
                                 Kept(QelSuppressNonMaxima2<QelShort>(g1, m1, 9)),
                                 Kept(QelSuppressNonMaxima3<QelShort>(g1, m1, 9)),
                                 Kept(QelSuppressNonMaximaMA<QelShort>(m1, angle, 9))})
            EXPECT_EQ(kept, (std::vector<std::pair<int, int>>{p})) << what;
        // The threshold is inclusive: the module 9 survives threshold 9 just above but not
        // threshold 10.
        EXPECT_TRUE(Kept(QelSuppressNonMaxima<QelShort>(g1, m1, 10)).empty());
    }
}

TEST(QelSuppressNonMaxima, SectorBoundsAndNaN) {
    // The peak at (2, 2) with a higher pixel to its east: suppressed only in the horizontal
    // sector; with a higher pixel to its south-east, only in the diagonal one.
    const auto east = Field<QelReal>(0, 0, {{2, 2}}, 5.0).second;
    // QelCopy gives each variant its own pixels, so writing 6 into one leaves east and the other
    // untouched.
    QelImage<QelReal> eastHigher = QelCopy(east), southEastHigher = QelCopy(east);
    eastHigher(3, 2, 0, 0, 0) = 6, southEastHigher(3, 3, 0, 0, 0) = 6;
    const auto at = [](const QelImage<QelBool>& r) { return r.GetPixel(2, 2, 0, 0, 0); };
    const auto gradient = [](double gx, double gy) { return Field<QelReal>(gx, gy, {}, 0).first; };
    // Each pair of gy values lies a hair either side of a sector boundary: the lower one keeps the
    // direction in the sector that compares the raised neighbour, which suppresses the peak; the
    // higher one moves it to the next sector, whose neighbours are 0, so the peak is kept.
    EXPECT_FALSE(at(QelSuppressNonMaxima(gradient(1.0, 0.41421356237309503), eastHigher, 1.0)));
    EXPECT_TRUE(at(QelSuppressNonMaxima(gradient(1.0, 0.414213562373096), eastHigher, 1.0)));
    EXPECT_FALSE(at(QelSuppressNonMaxima(gradient(1.0, 2.414213562373095), southEastHigher, 1.0)));
    EXPECT_TRUE(at(QelSuppressNonMaxima(gradient(1.0, 2.4142135623731), southEastHigher, 1.0)));
    // A zero gradient falls in the horizontal sector, so the higher east pixel still suppresses
    // the peak.
    EXPECT_FALSE(at(QelSuppressNonMaxima(gradient(0.0, 0.0), eastHigher, 1.0)));  // horizontal
    // A NaN module fails the threshold; a NaN neighbour does not suppress.
    QelImage<QelReal> nan = QelCopy(east);
    nan(3, 2, 0, 0, 0) = NaN;
    // Comparisons with NaN are false, so the NaN east neighbour never counts as larger and the
    // peak stays.
    EXPECT_TRUE(at(QelSuppressNonMaxima(gradient(1.0, 0.0), nan, 1.0)));
    EXPECT_TRUE(at(QelSuppressNonMaximaMA(nan, QelImage<QelByte>(nan.GetRoD(), 1, 1), 1.0)));
    nan(2, 2, 0, 0, 0) = NaN;
    // Once the peak itself is NaN, even a threshold of -Inf does not let it pass.
    EXPECT_FALSE(at(QelSuppressNonMaxima(gradient(1.0, 0.0), nan, -Inf)));
    // A ridge along x with the gradient along y is kept whole.
    const auto [g, m] = Field<QelLong>(0, 7, {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}}, 3);
    EXPECT_EQ(Kept(QelSuppressNonMaxima<QelLong>(g, m, 1)),
              (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}, {3, 2}}));
}

TEST(QelSuppressNonMaxima, RegionsThreadsAndRefusals) {
    // Different regions: the intersection less one pixel in x and y, z kept.
    const QelImage<QelByte> gradient(QelRect{0, 0, 0, 0, 9, 9, 1, 0}, 2, QelByte(1));
    const QelImage<QelByte> module(QelRect{2, -3, 0, 0, 20, 6, 1, 0}, 1, QelByte(1));
    EXPECT_EQ(Bounds(QelSuppressNonMaxima<QelByte>(gradient, module, 0).GetRoD()),
              (std::vector<int>{3, 1, 0, 0, 8, 5, 1, 0}));
    // A module cut to x 8..9 leaves an intersection two pixels wide, which trimming one pixel from
    // each side empties.
    EXPECT_TRUE(
        QelSuppressNonMaxima2<QelByte>(gradient, module.Cut(QelRect{8, 0, 0, 0, 9, 6, 1, 0}), 0)
            .GetRoD()
            .EmptyP());
    // The same bits at one and eight threads, on a Sobel gradient of a random image.
    const auto image = Image<QelShort>(67, 45, 1, Random<QelShort>(67 * 45, 8));
    const auto g = QelSobel<QelLong, QelShort>(image);
    const auto m = QelNormL1<QelLong, QelLong>(g);
    // Slot 0 takes the one-thread results and slot 1 the eight-thread results, through the bool
    // index.
    std::vector<Pixels<QelBool>> results[2];
    for (const int threads : {1, 8}) {
        PoolSize pool(threads);
        results[threads == 8] = {Read(QelSuppressNonMaxima<QelLong>(g, m, 1000)),
                                 Read(QelSuppressNonMaxima2<QelLong>(g, m, 1000)),
                                 Read(QelSuppressNonMaxima3<QelLong>(g, m, 1000))};
    }
    EXPECT_EQ(results[0], results[1]);

    // Channel counts 4, 1 and 2 on one 4 x 4 region trip each check in turn; the messages show the
    // gradient is checked before the module, and the module before the angle image.
    const auto four = QelImage<QelLong>(QelRect{0, 0, 0, 0, 4, 4, 0, 0}, 4, 0);
    const auto one = QelImage<QelLong>(QelRect{0, 0, 0, 0, 4, 4, 0, 0}, 1, 0);
    const auto two = QelImage<QelLong>(QelRect{0, 0, 0, 0, 4, 4, 0, 0}, 2, 0);
    const QelImage<QelByte> angles(QelRect{0, 0, 0, 0, 4, 4, 0, 0}, 2, QelByte(1));
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { QelSuppressNonMaxima<QelLong>(four, two, 0); },
         "QelSuppressNonMaxima: gradient image don't have two channels"},
        {[&] { QelSuppressNonMaxima2<QelLong>(one, one, 0); },
         "QelSuppressNonMaxima2: gradient image don't have two channels"},
        {[&] { QelSuppressNonMaxima3<QelLong>(two, two, 0); },
         "QelSuppressNonMaxima3: module image don't have one channel"},
        {[&] { QelSuppressNonMaximaMA<QelLong>(two, angles, 0); },
         "QelSuppressNonMaximaMA: module image don't have one channel"},
        {[&] { QelSuppressNonMaximaMA<QelLong>(one, angles, 0); },
         "QelSuppressNonMaximaMA: angle image don't have one channel"},
    };
    for (const auto& [f, message] : cases) EXPECT_EQ(ThrownMessage(f), message);
}

TEST(QelSuppressNonMaximaMA, CodeOutsideTheTableRaisesTheVerificationBox) {
    std::vector<std::string> boxes;
    // The handler records every box text and answers IDOK, so the run continues past each failed
    // check; the previous handler is restored before any assertion could end the test early.
    const KvBoxHandler old = KvSetBoxHandler([&](const KvBox& box) {
        boxes.push_back(box.text);
        return IDOK;
    });
    const auto module = Field<QelByte>(0, 0, {{1, 1}, {2, 2}}, 5).second;
    // Code 3 is not one of the direction codes, so each pixel at or above the threshold raises one
    // box: (1, 1) and (2, 2) give two, while (3, 3), with module 0, gives none.
    auto angle = QelImage<QelByte>(module.GetRoD(), 1, QelByte(3));  // (3, 3) below the threshold
    const auto r = QelSuppressNonMaximaMA<QelByte>(module, angle, 1);
    KvSetBoxHandler(old);
    ASSERT_EQ(boxes.size(), 2u);
    // The first box names the source file, the location and the failed condition.
    EXPECT_NE(boxes[0].find("File \"canny2\"\r\nLine 76\r\nCond: 0"), std::string::npos);
    // A pixel whose code fails the check is not kept.
    EXPECT_TRUE(Kept(r).empty());
}

// A 12 x 12 image with a bright square whose edges make chains.
QelImage<QelByte> Square() {
    // Background 10 with a 6 x 5 block of 200 at x 3..8, y 4..8, so all four sides give gradient
    // chains inside the result.
    Pixels<QelByte> p(144, 10);
    for (int y = 4; y < 9; ++y)
        for (int x = 3; x < 9; ++x) p[y * 12 + x] = 200;
    return Image<QelByte>(12, 12, 1, p);
}

TEST(QelCanny, ThresholdsAndHysteresis) {
    const auto image = Square();
    // Sigma 0 skips smoothing; Sobel and suppression each trim one pixel, so 0..11 becomes 2..9.
    const auto edges = QelCanny<QelByte>(image, 0.0, 100, 300);
    EXPECT_EQ(Bounds(edges.GetRoD()), (std::vector<int>{2, 2, 0, 0, 9, 9, 0, 0}));
    // The thresholds are squared to match the squared module, so their sign drops out and -100,
    // -300 give the same edges.
    EXPECT_EQ(Read(edges), Read(QelCanny<QelByte>(image, 0.0, -100, -300)));
    // The chain as its stages give it.
    const auto g = QelSobel<QelReal, QelReal>(static_cast<QelImage<QelReal>>(image));
    const auto m = QelSqrNorm<QelReal, QelReal>(g);
    // The squared module is compared with 100 * 100 and 300 * 300, the squares of QelCanny's plain
    // thresholds.
    const auto candidates = QelSuppressNonMaxima(g, m, 100.0 * 100);
    EXPECT_EQ(Read(edges), Read(QelRecons(QelThr(m, 300.0 * 300), candidates, QelCon8)));
    const auto kept = Read(edges);
    EXPECT_GT(std::count(kept.begin(), kept.end(), 1), 10);
    // high <= low: every candidate is a seed; high above every module: nothing.
    EXPECT_EQ(Read(QelCanny<QelByte>(image, 0.0, 100, 50)), Read(candidates));
    const auto none = QelCanny<QelByte>(image, 0.0, 100, 1e9);
    EXPECT_EQ(Bounds(none.GetRoD()), Bounds(edges.GetRoD()));
    // The region x, y 2..9 holds 64 pixels, all false.
    EXPECT_EQ(Read(none), Pixels<QelBool>(64, 0));
    // Smoothing shrinks by r more; a constant image has no edge.
    EXPECT_EQ(Bounds(QelCanny<QelReal>(image, 1.0, 1, 2).GetRoD()),
              (std::vector<int>{4, 4, 0, 0, 7, 7, 0, 0}));
    EXPECT_EQ(Read(QelCanny<QelLong>(QelImage<QelLong>(image.GetRoD(), 1, 9), 1.0, 0.1, 0.2)),
              Pixels<QelBool>(16, 0));
    // A 4 x 4 image loses two pixels from each side even without smoothing, so nothing is left.
    EXPECT_TRUE(QelCanny<QelShort>(Image<QelShort>(4, 4, 1, Pixels<QelShort>(16, 1)), 0.0, 1, 2)
                    .GetRoD()
                    .EmptyP());
}

TEST(QelCanny, DiagonalStepsJoinChains) {
    // Candidates on a diagonal line; only its first pixel reaches the high threshold.
    Pixels<QelReal> p(64, 0);
    // Pixels (i, i) for i 1..6 form a diagonal line; (1, 1) is 100 and the rest are 10.
    for (int i = 1; i < 7; ++i) p[i * 8 + i] = i == 1 ? 100 : 10;
    const auto image = Image<QelReal>(8, 8, 1, p);
    const auto g = QelSobel<QelReal, QelReal>(image);
    const auto m = QelSqrNorm<QelReal, QelReal>(g);
    const auto candidates = QelSuppressNonMaxima(g, m, 1.0);
    // Seeds are the pixels whose squared module reaches 200 * 200; QelCon8 lets the reconstruction
    // step between candidates that touch only at a corner.
    const auto seeds = QelThr(m, 200.0 * 200);
    const auto edges = QelCanny<QelReal>(image, 0.0, 1.0, 200.0);
    EXPECT_EQ(Read(edges), Read(QelRecons(seeds, candidates, QelCon8)));
    // Some candidates connect to no seed, so the edges are a proper subset of the candidates.
    EXPECT_NE(Read(edges), Read(candidates));
    // The 8 x 8 image shrinks to 4 x 4, 16 pixels, and no squared module reaches 1e6 squared.
    EXPECT_EQ(Read(QelCanny<QelReal>(image, 0.0, 1.0, 1e6)), Pixels<QelBool>(16, 0));
}

// QelCanny against its stages on random pictures with plateaus (equal modules side by side) and,
// for doubles, infinite and NaN pixels, cut out of larger images, on every build of the vector
// loops and pool size.
TEST(QelCanny, EqualsItsStagesOnEveryBuildAndPool) {
    // v / 64 * 64 rounds each byte down to 0, 64, 128 or 192, so equal neighbours form plateaus.
    Pixels<QelByte> bytes = Random<QelByte>(70 * 50, 31);
    for (QelByte& v : bytes) v = static_cast<QelByte>(v / 64 * 64);
    Pixels<QelReal> reals = Random<QelReal>(70 * 50, 32);
    reals[300] = NaN, reals[1200] = Inf, reals[1201] = -Inf, reals[2000] = NaN;
    // The cut keeps x 2..66, y 3..47, so the images do not start at the origin.
    const QelRect cut{2, 3, 0, 0, 66, 47, 0, 0};
    const auto byteImage = Image<QelByte>(70, 50, 1, bytes).Cut(cut);
    const auto realImage = Image<QelReal>(70, 50, 1, reals).Cut(cut);
    // Reference pipeline: Gaussian smoothing (sigma 0 included), Sobel, squared module,
    // suppression at low squared, then reconstruction from high squared with 8-connectivity.
    const auto stages = [](const auto& image, double sigma, double low, double high) {
        const auto g = QelSobel<QelReal, QelReal>(QelGaussianSmooth(image, sigma, 0));
        const auto m = QelSqrNorm<QelReal, QelReal>(g);
        return QelRecons(QelThr(m, high * high), QelSuppressNonMaxima(g, m, low * low), QelCon8);
    };
    for (const auto build : VectorBuilds)
        for (const int threads : {1, 8}) {
            // Each pairing of vector build and pool size is set up before QelCanny runs, and every
            // pairing must give the same bits as the stages.
            UseVectorBuild use(build);
            PoolSize pool(threads);
            const std::string what =
                "build " + std::to_string(int(build)) + ", " + std::to_string(threads) + " threads";
            for (const double sigma : {0.0, 1.0}) {
                const auto edges = QelCanny(byteImage, sigma, 30, 120);
                const auto expected = stages(byteImage, sigma, 30, 120);
                EXPECT_EQ(Bounds(edges.GetRoD()), Bounds(expected.GetRoD())) << what;
                EXPECT_EQ(Read(edges), Read(expected)) << what << ", sigma " << sigma;
                const auto kept = Read(edges);
                // Requiring more than 50 edge pixels keeps the comparison from passing on an
                // all-false result.
                EXPECT_GT(std::count(kept.begin(), kept.end(), 1), 50) << what;
            }
            EXPECT_EQ(Read(QelCanny(realImage, 0.0, 300, 900)),
                      Read(stages(realImage, 0.0, 300, 900)))
                << what;
        }
}

TEST(QelFastCanny, ThresholdsScaledByNSquared) {
    const auto image = Image<QelByte>(40, 30, 1, Random<QelByte>(1200, 3));
    // sigma 1: N = 10, kernels of scale 10, thresholds 50 and 123.
    const auto smoothed =
        QelConv(QelConv(image, QelGaussianIntX(1.0, 10)), QelGaussianIntY(1.0, 10));
    const auto g = QelSobel<QelLong, QelLong>(smoothed);
    const auto m = QelNormL1<QelLong, QelLong>(g);
    // Thresholds 0.5 and 1.237 scaled by 10 squared give 50 and 123.7, and the integer threshold
    // uses 123.
    const auto expected =
        QelRecons(QelThr<QelLong>(m, 123), QelSuppressNonMaxima<QelLong>(g, m, 50), QelCon8);
    for (const int threads : {1, 8}) {
        PoolSize pool(threads);
        const auto edges = QelFastCanny<QelByte>(image, 1.0, 0.5, 1.237);
        // The 40 x 30 image loses three pixels from each side: x 3..36, y 3..26.
        EXPECT_EQ(Bounds(edges.GetRoD()), (std::vector<int>{3, 3, 0, 0, 36, 26, 0, 0}));
        EXPECT_EQ(Read(edges), Read(expected));
    }
    // sigma below 0.1: N = 0, both thresholds 0; sigma 0: no smoothing.
    const auto g0 = QelSobel<QelLong, QelByte>(image);
    const auto m0 = QelNormL1<QelLong, QelLong>(g0);
    // Thresholds 5 and 7 times 0 squared both become 0; every L1 module is at least 0, so every
    // pixel is a seed and the reconstruction returns the candidates.
    EXPECT_EQ(
        Read(QelFastCanny<QelByte>(image, 0.0, 5, 7)),
        Read(QelRecons(QelThr<QelLong>(m0, 0), QelSuppressNonMaxima<QelLong>(g0, m0, 0), QelCon8)));
}

TEST(QelCanny, Refusals) {
    const auto image = Image<QelShort>(6, 6, 1, Pixels<QelShort>(36, 1));
    const auto two = Image<QelShort>(6, 6, 2, Pixels<QelShort>(72, 1));
    // Negative sigma is reported by the first Gaussian pass that checks it: QelGaussianY on the 6
    // x 6 image, QelGaussianX on the one-row cut, and the integer kernel in QelFastCanny; the
    // channel check belongs to QelSobel, which a valid sigma lets two-channel images reach.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { QelCanny<QelShort>(image, -1, 1, 2); }, "QelGaussianY: Sigma negative not allowed"},
        {[&] {
             QelCanny<QelShort>(image.Cut(QelRect{0, 0, 0, 0, 5, 0, 0, 0}), -1, 1, 2);
         },
         "QelGaussianX: Sigma negative not allowed"},
        {[&] { QelFastCanny<QelShort>(image, -1, 1, 2); },
         "QelGaussianIntY: Sigma negative not allowed"},
        {[&] { QelCanny<QelShort>(two, 1, 1, 2); },
         "QelSobel: Multichannel images are not allowed"},
        {[&] { QelFastCanny<QelShort>(two, 1, 1, 2); },
         "QelSobel: Multichannel images are not allowed"},
    };
    for (const auto& [f, message] : cases) EXPECT_EQ(ThrownMessage(f), message);
}

}  // namespace
