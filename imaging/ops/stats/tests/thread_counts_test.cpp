// Small images run their parts on the calling thread and large ones on the pool: either way an
// operation gives the same bits with one thread, with the processors' count and with a pool
// four times larger, for each kind of operation the pattern runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/arith/additive.h"
#include "imaging/ops/gaussian/gaussian_filters.h"
#include "imaging/ops/stats/extrema.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/thread_counts.h"

namespace {

using qel_test::Bytes;
using qel_test::PixelBytes;

TEST(QelThreadCounts, SmallAndLargeImagesGiveTheSameBits) {
    // 37 x 23 stays far below the grain (and at 4N parts its rows are cut into columns);
    // 2048 x 1024 is well above it for every kind.
    for (const int side : {37, 2048}) {
        const int w = side, h = side == 37 ? 23 : 1024;
        const auto pa = qel_test::Random<QelByte>(static_cast<std::size_t>(w) * h, 5);
        const auto pb = qel_test::Random<QelByte>(static_cast<std::size_t>(w) * h, 6);
        // An odd origin, so that the parts do not start on aligned pixels.
        const QelImage<QelByte> a = qel_test::Image<QelByte>(w, h, 1, pa, -3, 7);
        const QelImage<QelByte> b = qel_test::Image<QelByte>(w, h, 1, pb, -3, 7);
        qel_test::ExpectSameBitsAtEveryPoolSize({
            {"point-wise: add", [&] { return PixelBytes(a + b); }},
            {"windowed: Gaussian smoothing",
             [&] { return PixelBytes(QelGaussianSmooth(a, 1.0, 0)); }},
            {"reduction: extremes",
             [&] {
                 QelByte lo = 0, hi = 0;
                 QelMinMax(a, lo, hi);
                 return Bytes{lo, hi};
             }},
        });
    }
}

}  // namespace
