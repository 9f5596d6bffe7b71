/*
 * Checks QelCorCoef, which scores every placement of a pattern over an image with the correlation
 * coefficient, against Naive, a direct two-pass computation over one window. The result covers
 * only the placements where the whole pattern region, offset by its own origin, fits inside the
 * image. Further cases pin exact matches at 1, gain and offset at plus and minus 1, flat windows
 * and flat patterns that score -1, an empty result when the pattern is larger than the image, and
 * the exception text of refusals raised by the inner operations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "imaging/ops/gaussian/corcoef.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

// The coefficient of one window, from the deviations themselves.
template <class T>
double Naive(const QelImage<T>& image, const QelImage<T>& pattern, int px, int py) {
    // The pattern's own region supplies the offsets: at placement (px, py), pattern pixel (x, y)
    // meets image pixel (px + x, py + y).
    const QelRoDRef& r = pattern.GetRoD();
    double si = 0, sp = 0;
    const double n = r.NPixels();
    for (int y = r.BeginY(); y <= r.EndY(); ++y)
        for (int x = r.BeginX(); x <= r.EndX(); ++x) {
            si += image.GetPixel(px + x, py + y, 0, 0, 0);
            sp += pattern.GetPixel(x, y, 0, 0, 0);
        }
    const double mi = si / n, mp = sp / n;
    // The second pass sums products of deviations from the means: num is the covariance term and
    // di, dp the two variance terms, with the division by n left out because it cancels in the
    // ratio.
    double num = 0, di = 0, dp = 0;
    for (int y = r.BeginY(); y <= r.EndY(); ++y)
        for (int x = r.BeginX(); x <= r.EndX(); ++x) {
            const double a = image.GetPixel(px + x, py + y, 0, 0, 0) - mi;
            const double b = pattern.GetPixel(x, y, 0, 0, 0) - mp;
            num += a * b, di += a * a, dp += b * b;
        }
    return num / (std::sqrt(di) * std::sqrt(dp));
}

TEST(QelCorCoef, AgreesWithTheWindowCoefficient) {
    const auto image = Image<QelByte>(40, 30, 1, Random<QelByte>(1200, 1));
    // The pattern spans x -2..2, y -1..2, so over the 40 x 30 image the placements run x 2..37 and
    // y 1..27.
    const auto pattern = Image<QelByte>(5, 4, 1, Random<QelByte>(20, 2), -2, -1);
    for (const int threads : {1, 8}) {
        PoolSize pool(threads);
        const auto r = QelCorCoef(image, pattern);
        EXPECT_EQ(Bounds(r.GetRoD()), (std::vector<int>{2, 1, 0, 0, 37, 27, 0, 0}));
        for (int y = 1; y <= 27; ++y)
            for (int x = 2; x <= 37; ++x)
                ASSERT_NEAR(r.GetPixel(x, y, 0, 0, 0), Naive(image, pattern, x, y), 1e-9)
                    << x << "," << y;
    }
    const auto bools = Image<QelBool>(9, 9, 1, Random<QelBool>(81, 3));
    const auto bp = Image<QelBool>(3, 3, 1, {1, 0, 1, 0, 1, 0, 0, 1, 1});
    const auto rb = QelCorCoef(bools, bp);
    EXPECT_NEAR(rb.GetPixel(4, 2, 0, 0, 0), Naive(bools, bp, 4, 2), 1e-12);
}

TEST(QelCorCoef, ExactMatchesScoreOne) {
    // Patterns cut out of the image: rounding must not turn the best placement into the worst.
    std::mt19937 gen(5);
    const auto image = Image<QelReal>(64, 64, 1, Random<QelReal>(4096, 6));
    int matches = 0;
    for (int k = 0; k < 60; ++k) {
        const int x = int(gen() % 50), y = int(gen() % 50), w = 2 + int(gen() % 12);
        const QelImage<QelReal> pattern =
            QelCopy(image.Cut(QelRect{x, y, 0, 0, x + w - 1, y + w - 1, 0, 0}));
        const double v = QelCorCoef(image, pattern).GetPixel(0, 0, 0, 0, 0);
        // The pattern keeps the image's coordinates, so the match lies at placement (0, 0).
        EXPECT_GE(v, 1.0 - 1e-9) << k;
        EXPECT_LE(v, 1.0);
        // Counts placements whose score rounds to exactly 1.0.
        matches += v == 1.0;
    }
    EXPECT_GT(matches, 0);
    // Gain and offset: a > 0 near 1, a < 0 near -1.
    const auto pattern = Image<QelLong>(3, 2, 1, {1, 5, 2, 7, 3, 9});
    // down is -4p + 1, a negative gain, so its coefficient is -1; up, 2p + 3, gives +1.
    const auto down = Image<QelLong>(3, 2, 1, {-3, -19, -7, -27, -11, -35});  // -4p + 1
    EXPECT_NEAR(QelCorCoef(down, pattern).GetPixel(0, 0, 0, 0, 0), -1.0, 1e-12);
    const auto up = Image<QelLong>(3, 2, 1, {5, 13, 7, 17, 9, 21});  // 2p + 3
    EXPECT_NEAR(QelCorCoef(up, pattern).GetPixel(0, 0, 0, 0, 0), 1.0, 1e-12);
}

TEST(QelCorCoef, FlatWindowsRegionsAndRefusals) {
    const auto flat = QelImage<QelShort>(QelRect{0, 0, 0, 0, 9, 9, 0, 0}, 1, QelShort(4));
    const auto pattern = Image<QelShort>(3, 3, 1, {1, 0, 2, 0, 0, 3, 1, 1, 0});
    const auto r = QelCorCoef(flat, pattern);
    EXPECT_EQ(Bounds(r.GetRoD()), (std::vector<int>{0, 0, 0, 0, 7, 7, 0, 0}));
    // A flat window has no deviation, and QelCorCoef scores it -1 at all 64 placements.
    EXPECT_EQ(Read(r), std::vector<double>(64, -1.0));
    // Origin (-1, -1) makes the pattern span -1..1, which moves the placements to 1..8.
    const auto centred = Image<QelShort>(3, 3, 1, {1, 0, 2, 0, 0, 3, 1, 1, 0}, -1, -1);
    EXPECT_EQ(Bounds(QelCorCoef(flat, centred).GetRoD()),
              (std::vector<int>{1, 1, 0, 0, 8, 8, 0, 0}));
    const auto random = Image<QelShort>(10, 10, 1, Random<QelShort>(100, 2));
    // A constant pattern also scores -1 everywhere, even over a random image.
    EXPECT_EQ(Read(QelCorCoef(random, QelImage<QelShort>(pattern.GetRoD(), 1, QelShort(3)))),
              std::vector<double>(64, -1.0));
    // A 3 x 3 image cannot hold a 10 x 10 pattern, so there is no placement.
    EXPECT_TRUE(QelCorCoef(pattern, random).GetRoD().EmptyP());
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { QelCorCoef(random, QelImage<QelShort>()); },
         "QelSum: empty rectangle is not allowed"},
        {[&] { QelCorCoef(Image<QelShort>(4, 4, 2, Random<QelShort>(32, 1)), pattern); },
         "operator/: second multichannel image is not allowed image (2,2)"},
        {[&] { QelCorCoef(random, Image<QelShort>(2, 2, 2, Random<QelShort>(8, 1))); },
         "operator-: Diferent number of channels 2!=1"},
    };
    for (const auto& [f, message] : cases) EXPECT_EQ(ThrownMessage(f), message);
}

}  // namespace
