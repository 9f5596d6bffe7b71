/*
 * Tests QelSameGradientDirection, which takes a two-channel gradient image, a one-channel boolean
 * mask of neighbour offsets, a magnitude threshold and an optional angle. Each pixel sums, over
 * the masked neighbours whose gradient magnitude reaches the threshold, the absolute cosine
 * between the two gradients; the pixel itself counts. A pixel below the threshold gives 0. With an
 * angle, neighbours farther off than that angle add nothing. The output region is the input
 * trimmed by the mask's extent, results match at 1 and 8 threads, and wrong channel counts are
 * refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "imaging/ops/gaussian/same_direction.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

// The mask is 3 × 3 around the origin with every pixel set, so it covers a pixel plus its eight
// neighbours.
const auto kSquare = QelImage<QelBool>(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, true);

// A w x h gradient with (gx, gy) everywhere.
template <class T>
QelImage<T> Constant(int w, int h, T gx, T gy) {
    // Channel 0 holds gx for all w·h pixels, then channel 1 holds gy.
    Pixels<T> p(std::size_t(w) * h, gx);
    p.insert(p.end(), std::size_t(w) * h, gy);
    return Image<T>(w, h, 2, p);
}

TEST(QelSameGradientDirection, AgreementSums) {
    auto g = Constant<QelLong>(6, 5, 3, -4);
    // (3, −4) has magnitude 5. Trimming one pixel per side of 6 × 5 leaves 4 × 3 = 12 pixels, each
    // with nine parallel gradients adding 1 each.
    EXPECT_EQ(Read(QelSameGradientDirection(g, kSquare, 1.0)), std::vector<double>(12, 9.0));
    EXPECT_EQ(Read(QelSameGradientDirection(g, kSquare, 1.0, 0.1)), std::vector<double>(12, 9.0));
    // Reversing every second gradient changes nothing.
    for (int x = 0; x < 6; x += 2)
        for (int y = 0; y < 5; ++y) g(x, y, 0, 0, 0) = -3, g(x, y, 0, 0, 1) = 4;
    EXPECT_EQ(Read(QelSameGradientDirection(g, kSquare, 1.0)), std::vector<double>(12, 9.0));
    // Neighbours below the threshold add nothing; a pixel below it is 0.
    g(0, 0, 0, 0, 0) = 0, g(0, 0, 0, 0, 1) = 1;
    const auto r = QelSameGradientDirection(g, kSquare, 2.0);
    EXPECT_EQ(r.GetPixel(1, 1, 0, 0, 0), 8.0);
    // (2, 2) is itself below the threshold, so it gives 0 whatever its neighbours are.
    g(2, 2, 0, 0, 0) = 1, g(2, 2, 0, 0, 1) = 0;
    EXPECT_EQ(QelSameGradientDirection(g, kSquare, 2.0).GetPixel(2, 2, 0, 0, 0), 0.0);

    // 60-degree neighbours add 0.5 each; right angles add 0.
    auto d = Constant<QelReal>(3, 3, 0.5, std::sqrt(3.0) / 2);
    // The centre (2, 0) faces unit neighbours at 60°, giving 1 + 8 × 0.5 = 5. An angle of 0.9 rad
    // is below 60° ≈ 1.047 rad, so only the centre counts, giving 1. Angles 1.1 and 2.0 let all
    // neighbours in.
    d(1, 1, 0, 0, 0) = 2, d(1, 1, 0, 0, 1) = 0;
    EXPECT_NEAR(QelSameGradientDirection(d, kSquare, 0.5).GetPixel(1, 1, 0, 0, 0), 5.0, 1e-12);
    EXPECT_NEAR(QelSameGradientDirection(d, kSquare, 0.5, 0.9).GetPixel(1, 1, 0, 0, 0), 1.0, 1e-12);
    EXPECT_NEAR(QelSameGradientDirection(d, kSquare, 0.5, 1.1).GetPixel(1, 1, 0, 0, 0), 5.0, 1e-12);
    EXPECT_NEAR(QelSameGradientDirection(d, kSquare, 0.5, 2.0).GetPixel(1, 1, 0, 0, 0), 5.0, 1e-12);
    // (0, −2) is at a right angle to (2, 0), so the sum becomes 5 − 0.5 = 4.5.
    d(0, 0, 0, 0, 0) = 0, d(0, 0, 0, 0, 1) = -2;
    EXPECT_NEAR(QelSameGradientDirection(d, kSquare, 0.5).GetPixel(1, 1, 0, 0, 0), 4.5, 1e-12);
    // Zero gradients let in by a threshold of 0: 0/0 in the plain form, left out at an angle.
    const auto zero = Constant<QelReal>(3, 3, 0, 0);
    EXPECT_TRUE(std::isnan(QelSameGradientDirection(zero, kSquare, 0.0).GetPixel(1, 1, 0, 0, 0)));
    EXPECT_EQ(QelSameGradientDirection(zero, kSquare, 0.0, 0.5).GetPixel(1, 1, 0, 0, 0), 0.0);
    // The dot product of long gradients is exact: two products of -2^31 add up to 2^63.
    const auto extreme = Constant<QelLong>(3, 3, INT32_MIN, INT32_MIN);
    // Every dot product and squared magnitude here is 2^63, yet the result must still be nine
    // ones.
    EXPECT_NEAR(QelSameGradientDirection(extreme, kSquare, 1.0).GetPixel(1, 1, 0, 0, 0), 9.0,
                1e-12);
}

TEST(QelSameGradientDirection, RegionsThreadsAndRefusals) {
    const auto g = Constant<QelReal>(100, 100, 1, 2);
    // The 3 × 3 mask trims one pixel from each side of the 100 × 100 image, leaving 1..98.
    EXPECT_EQ(Bounds(QelSameGradientDirection(g, kSquare, 0.0).GetRoD()),
              (std::vector<int>{1, 1, 0, 0, 98, 98, 0, 0}));
    const auto row = QelImage<QelBool>(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 1, true);
    // A mask over x offsets 0..2 only trims two columns at the right and no rows.
    EXPECT_EQ(Bounds(QelSameGradientDirection(g, row, 0.0).GetRoD()),
              (std::vector<int>{0, 0, 0, 0, 97, 99, 0, 0}));
    const auto random = Image<QelLong>(50, 40, 2, Random<QelLong>(4000, 3));
    std::vector<double> results[2];
    for (const int threads : {1, 8}) {
        PoolSize pool(threads);
        // results[0] holds the single-thread run and results[1] the 8-thread run.
        results[threads == 8] = Read(QelSameGradientDirection(random, kSquare, 1e8, 0.3));
    }
    EXPECT_EQ(Bits(results[0]), Bits(results[1]));

    // This mask has two channels.
    const auto two = QelImage<QelBool>(kSquare.GetRoD(), 2, true);
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { QelSameGradientDirection(g, two, 0.0); },
         "QelSameGradientDirection only allows a mask with one channel"},
        {[&] { QelSameGradientDirection(g.Channel(0), two, 0.0, 1.0); },
         "QelSameGradientDirection only allows a mask with one channel"},
        {[&] { QelSameGradientDirection(g.Channel(0), kSquare, 0.0); },
         "QelSameGradientDirection only allows two channels gradient image"},
        {[&] { QelSameGradientDirection(QelImage<QelReal>(g.GetRoD(), 3, 0.0), kSquare, 0.0); },
         "QelSameGradientDirection only allows two channels gradient image"},
    };
    for (const auto& [f, message] : cases) EXPECT_EQ(ThrownMessage(f), message);
}

}  // namespace
