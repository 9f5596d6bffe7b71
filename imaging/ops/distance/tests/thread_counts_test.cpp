// The Euclidean distance map gives the same bits with one thread, with the processors' count and
// with a pool four times larger, whether its row and column passes run on the pool, on the
// calling thread as one part, or where the pattern decides.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>

#include "imaging/core/image.h"
#include "imaging/ops/distance/euclidean.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/thread_counts.h"

namespace {

using qel_test::PixelBytes;

// A w x h bool image at an odd origin, one pixel in `every` true (0: none).
QelImage<QelBool> Sites(int w, int h, unsigned every, unsigned seed) {
    std::mt19937 gen(seed);
    qel_test::Pixels<QelBool> bits(static_cast<std::size_t>(w) * h);
    for (auto& b : bits) b = every != 0 && gen() % every == 0 ? 1 : 0;
    return qel_test::Image<QelBool>(w, h, 1, bits, -7, 5);
}

TEST(DistanceThreadCounts, EuclideanMapGivesTheSameBits) {
    // 37 x 23 and 32 x 32 stay below the grain (at 4N parts the 23 rows are fewer than the
    // parts); 700 x 500 has columns and rows for 32 parts.
    struct Size {
        int w, h;
    };
    for (const Size s : {Size{37, 23}, Size{32, 32}, Size{700, 500}}) {
        SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h));
        const QelImage<QelBool> dense = Sites(s.w, s.h, 7, 1);
        // A few sites far apart: long runs and columns without a site.
        const QelImage<QelBool> sparse = Sites(s.w, s.h, 4000, 2);
        const QelImage<QelBool> none = Sites(s.w, s.h, 0, 3);
        qel_test::ExpectSameBitsAtEveryPoolSize({
            {"squared map, dense sites", [&] { return PixelBytes(QelSqrEuclideanDistMap(dense)); }},
            {"squared map, sparse sites",
             [&] { return PixelBytes(QelSqrEuclideanDistMap(sparse)); }},
            {"squared map, no site", [&] { return PixelBytes(QelSqrEuclideanDistMap(none)); }},
            {"map, sparse sites", [&] { return PixelBytes(QelEuclideanDistMap(sparse)); }},
        });
    }
}

}  // namespace
