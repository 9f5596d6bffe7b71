// Small images run their parts on the calling thread and large ones on the pool: either way an
// operation gives the same bits with one thread, with the processors' count and with a pool
// four times larger, for each kind of operation the pattern runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/arith/additive.h"
#include "imaging/ops/gaussian/gaussian_filters.h"
#include "imaging/ops/stats/extrema.h"
#include "imaging/ops/stats/histogram.h"
#include "imaging/ops/stats/moments.h"
#include "imaging/ops/stats/projection.h"
#include "imaging/ops/stats/sums.h"
#include "imaging/ops/stats/value_count.h"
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

namespace {

// The integer reductions (exact, so independent of the cut) and the projections and channel
// sums (each result pixel folded within one part): small images and a large one, odd origins.
TEST(QelThreadCounts, ReductionsGiveTheSameBits) {
    for (const auto [w, h] : {std::pair{37, 23}, std::pair{32, 32}, std::pair{700, 500}}) {
        const std::size_t n = std::size_t(w) * h;
        const auto bytes =
            qel_test::Image<QelByte>(w, h, 1, qel_test::Random<QelByte>(n, 31), 5, -9);
        const auto pairs =
            qel_test::Image<QelByte>(w, h, 2, qel_test::Random<QelByte>(2 * n, 32), 5, -9);
        const auto shorts =
            qel_test::Image<QelShort>(w, h, 3, qel_test::Random<QelShort>(3 * n, 33), 5, -9);
        const auto reals =
            qel_test::Image<QelReal>(w, h, 1, qel_test::Random<QelReal>(n, 34), 5, -9);
        qel_test::ExpectSameBitsAtEveryPoolSize({
            {"histogram of every byte value",
             [&] { return PixelBytes(QelHistogram(bytes, 0, QelByte{0}, QelByte{255})); }},
            {"histogram of byte pairs",
             [&] { return PixelBytes(QelHistogram(pairs, 0, QelByte{0}, QelByte{255})); }},
            {"histogram of 16 byte levels",
             [&] { return PixelBytes(QelHistogram(bytes, 16, QelByte{10}, QelByte{200})); }},
            {"histogram of 50 real levels",
             [&] { return PixelBytes(QelHistogram(reals, 50, -900.0, 900.0)); }},
            {"value counts, bytes", [&] { return PixelBytes(QelPixelValueCnt(bytes)); }},
            {"value counts, shorts",
             [&] { return PixelBytes(QelPixelValueCnt(shorts.Channel(1))); }},
            {"projection sums along x, reals",
             [&] { return PixelBytes(QelProjectX<QelReal>(reals)); }},
            {"projection sums along y, shorts",
             [&] { return PixelBytes(QelProjectY<QelLong>(shorts)); }},
            {"projection maxima along y, reals", [&] { return PixelBytes(QelProjectMaxY(reals)); }},
            {"channel sums", [&] { return PixelBytes(QelSumChannels<QelLong>(shorts)); }},
            {"mean and variance",
             [&] {
                 const std::vector<double> v{QelMean(shorts), QelVariance(reals),
                                             QelStdDeviation(bytes)};
                 return qel_test::ValueBytes(v);
             }},
            {"extremes of shorts",
             [&] {
                 QelShort lo = 0, hi = 0;
                 QelMinMax(shorts, lo, hi);
                 return qel_test::ValueBytes(std::vector<QelShort>{lo, hi});
             }},
        });
    }
}

}  // namespace
