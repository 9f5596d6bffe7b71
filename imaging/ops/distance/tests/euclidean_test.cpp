/*
 * Checks QelSqrEuclideanDistMap, which gives each pixel its squared Euclidean distance to the
 * nearest true pixel, and QelEuclideanDistMap, which gives the square root. BruteForce is the
 * reference: it tries every pair of pixels. Tests compare against it and against closed forms
 * under several thread-pool sizes set through PoolSize. They check that long distances are capped
 * at Inf and that 3-D or multichannel images are refused while a single channel or an empty image
 * is accepted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/distance/euclidean.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Image;
using qel_test::Pixels;
using qel_test::PoolSize;
using qel_test::Read;
using qel_test::ThrownMessage;

// The value the map gives where no true pixel is near enough: 45250^2 = 2047562500 exceeds it, so
// that pixel reads Inf, and an image with no true pixel reads Inf everywhere.
constexpr QelLong Inf = 2047483647;

// Squared distances by trying every true pixel.
Pixels<QelLong> BruteForce(const Pixels<QelBool>& bits, int w, int h) {
    // Starting every pixel at Inf makes pixels with no true pixel keep Inf, as the maps do.
    Pixels<QelLong> out(bits.size(), Inf);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int v = 0; v < h; ++v)
                for (int u = 0; u < w; ++u)
                    if (bits[v * w + u]) {
                        // The sum is formed in 64 bits; taking the min with a value that starts at
                        // Inf keeps the result at or below Inf before it narrows to QelLong.
                        const std::int64_t d = std::int64_t(x - u) * (x - u) + (y - v) * (y - v);
                        out[y * w + x] =
                            static_cast<QelLong>(std::min<std::int64_t>(out[y * w + x], d));
                    }
    return out;
}

TEST(QelSqrEuclideanDistMap, OneSiteAtAnyPoolSize) {
    const int w = 37, h = 23, x0 = 5, y0 = 17;
    Pixels<QelBool> bits(w * h, 0);
    bits[y0 * w + x0] = 1;
    Pixels<QelLong> expected;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) expected.push_back((x - x0) * (x - x0) + (y - y0) * (y - y0));
    // The last two arguments move the image's region away from the origin; the expected values
    // still hold because distances depend only on differences, and the map must keep the input's
    // region.
    const QelImage<QelBool> in = Image<QelBool>(w, h, 1, bits, -4, 9);
    // The same results are required with one thread and with eight, so splitting the work must not
    // change any value.
    for (const int threads : {1, 8}) {
        PoolSize pool(threads);
        const QelImage<QelLong> map = QelSqrEuclideanDistMap(in);
        EXPECT_EQ(Read(map), expected) << threads;
        EXPECT_EQ(qel_test::Bounds(map.GetRoD()), qel_test::Bounds(in.GetRoD()));
        // The real map must be the exact square root of each squared distance: EXPECT_EQ leaves no
        // room for rounding.
        const Pixels<QelReal> root = Read(QelEuclideanDistMap(in));
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(root[i], std::sqrt(double(expected[i])));
    }
    // Fewer rows (and columns) than tasks: the first part holds everything.
    PoolSize pool(8);
    const QelImage<QelBool> strip = Image<QelBool>(3, 2, 1, {0, 0, 1, 0, 0, 0});
    // The only site is (2, 0): row 0 gives 4, 1, 0 and row 1 gives 4+1 = 5, 1+1 = 2, 0+1 = 1.
    EXPECT_EQ(Read(QelSqrEuclideanDistMap(strip)), (Pixels<QelLong>{4, 1, 0, 5, 2, 1}));
}

TEST(QelSqrEuclideanDistMap, RandomImagesMatchEveryPairOfPixels) {
    // The fixed seed keeps the random images the same on every run.
    std::mt19937 gen(9);
    struct Case {
        int w, h, percent;
    };
    // The cases include single pixels, single rows and columns, all-false images (0%) and all-true
    // images (100%).
    for (const Case c :
         {Case{1, 1, 100}, Case{1, 1, 0}, Case{40, 1, 5}, Case{1, 40, 5}, Case{33, 29, 0},
          Case{33, 29, 100}, Case{33, 29, 1}, Case{33, 29, 30}, Case{70, 3, 10}, Case{17, 64, 2}}) {
        Pixels<QelBool> bits(c.w * c.h);
        for (auto& b : bits) b = static_cast<int>(gen() % 100) < c.percent;
        for (const int threads : {1, 3, 8}) {
            PoolSize pool(threads);
            EXPECT_EQ(Read(QelSqrEuclideanDistMap(Image<QelBool>(c.w, c.h, 1, bits))),
                      BruteForce(bits, c.w, c.h))
                << c.w << "x" << c.h << " " << c.percent << "% " << threads;
        }
    }
}

TEST(QelSqrEuclideanDistMap, LongLinesStayExactAndDistancesStopAtTheInfinity) {
    // 19999^2 needs more than the 32-bit numerators; 49999^2 is beyond the infinity.
    Pixels<QelBool> row(50000, 0);
    // With the only site at index 0, pixel i's exact value is i*i.
    row[0] = 1;
    const Pixels<QelLong> across = Read(QelSqrEuclideanDistMap(Image<QelBool>(50000, 1, 1, row)));
    EXPECT_EQ(across[19999], 399960001);
    // 45249^2 = 2047472001 is still at or below Inf and is kept exactly; one pixel further,
    // 45250^2, is capped.
    EXPECT_EQ(across[45249], 2047472001);
    EXPECT_EQ(across[45250], Inf);
    EXPECT_EQ(across[49999], Inf);
    // The same pixels laid out as a column must give the same values from the vertical pass.
    const Pixels<QelLong> down = Read(QelSqrEuclideanDistMap(Image<QelBool>(1, 50000, 1, row)));
    EXPECT_EQ(down[19999], 399960001);
    EXPECT_EQ(down[49999], Inf);
}

TEST(QelSqrEuclideanDistMap, RefusalsAndTheEmptyImage) {
    // Its z range ends at 1, so the image has two planes and is 3-D.
    const QelImage<QelBool> planes(QelRect{0, 0, 0, 0, 3, 3, 1, 0}, 1, false);
    EXPECT_EQ(ThrownMessage([&] { QelSqrEuclideanDistMap(planes); }),
              "QelEuclidean2DistMap: it only allows bidimensional images");
    // The storage decides: one plane of a 3-D image is still refused.
    EXPECT_EQ(ThrownMessage([&] { QelEuclideanDistMap(planes.Plane(1)); }),
              "QelEuclidean2DistMap: it only allows bidimensional images");
    const QelImage<QelBool> channels(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 2, true);
    EXPECT_EQ(ThrownMessage([&] { QelSqrEuclideanDistMap(channels); }),
              "QelEuclidean2DistMap: it don't allow multichannel images");
    // A single channel of the two-channel image is accepted; its 4 x 4 pixels are all true, so
    // every distance is 0.
    EXPECT_EQ(Read(QelSqrEuclideanDistMap(channels.Channel(1))), Pixels<QelLong>(16, 0));
    // A default-constructed image gives an empty region instead of a throw.
    EXPECT_TRUE(QelSqrEuclideanDistMap(QelImage<QelBool>()).GetRoD().EmptyP());
    // A 2 x 1 image with no true pixel: each pixel gets sqrt(Inf).
    EXPECT_EQ(
        Read(QelEuclideanDistMap(QelImage<QelBool>(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 1, false))),
        Pixels<QelReal>(2, std::sqrt(double(Inf))));
}

}  // namespace
