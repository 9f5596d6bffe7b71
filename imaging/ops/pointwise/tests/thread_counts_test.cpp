// The look-up tables and the point-wise task classes give the same bits, and the same failure,
// with one thread, with the processors' count and with a pool four times larger, whether their
// batches run on the pool or on the calling thread: small images (below the grain, cut into
// columns at 4N parts) and a large one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/arith/additive.h"
#include "imaging/ops/pointwise/byte_norm.h"
#include "imaging/ops/pointwise/color_space.h"
#include "imaging/ops/pointwise/lut.h"
#include "imaging/ops/pointwise/maxcon.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/thread_counts.h"

namespace {

using qel_test::Bytes;
using qel_test::PixelBytes;

struct Size {
    int w, h;
};

TEST(QelPointwiseThreadCounts, SmallAndLargeImagesGiveTheSameBits) {
    for (const Size size : {Size{37, 23}, Size{32, 32}, Size{700, 500}}) {
        const int w = size.w, h = size.h;
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        const std::size_t n = std::size_t(w) * h;
        // An odd origin, so that the parts do not start on aligned pixels.
        const auto bytes =
            qel_test::Image<QelByte>(w, h, 1, qel_test::Random<QelByte>(n, 21), -3, 7);
        const auto rgb =
            qel_test::Image<QelByte>(w, h, 3, qel_test::Random<QelByte>(3 * n, 22), -3, 7);
        const auto shorts =
            qel_test::Image<QelShort>(w, h, 1, qel_test::Random<QelShort>(n, 23), -3, 7);
        // Tables: every byte (no test a pixel), bytes 40..219 (misses filled), and three channels
        // of reals.
        const auto full = qel_test::Image<QelShort>(256, 1, 1, qel_test::Random<QelShort>(256, 24));
        const auto part = qel_test::Image<QelByte>(QelRect{40, 0, 0, 0, 219, 0, 0, 0}, 1,
                                                   qel_test::Random<QelByte>(180, 25));
        const auto palette = qel_test::Image<QelReal>(QelRect{-32768, 0, 0, 0, 32767, 0, 0, 0}, 3,
                                                      qel_test::Random<QelReal>(3 * 65536, 26));
        qel_test::ExpectSameBitsAtEveryPoolSize({
            {"table of every byte", [&] { return PixelBytes(QelUnsafeLut(bytes, full)); }},
            {"table with misses filled",
             [&] { return PixelBytes(QelLut(bytes, part, QelByte{9})); }},
            {"table of three channels", [&] { return PixelBytes(QelLut(shorts, palette, 0.5)); }},
            {"stretch", [&] { return PixelBytes(QelMaxcon(shorts)); }},
            {"norm of three channels", [&] { return PixelBytes(QelNorm(rgb)); }},
            {"colour space", [&] { return PixelBytes(QelRGBToHSV(rgb)); }},
            {"add a scalar", [&] { return PixelBytes(shorts + QelShort{1234}); }},
        });
    }
}

// A table without fill fails at the region's first value outside it in sweep order, whatever
// the parts: here a column cut would meet the lower-left miss first.
TEST(QelPointwiseThreadCounts, FirstMissOfTheRegion) {
    for (const Size size : {Size{37, 23}, Size{700, 500}}) {
        const int w = size.w, h = size.h;
        qel_test::Pixels<QelByte> pixels(std::size_t(w) * h, 100);
        pixels[std::size_t(2) * w + (w - 4)] = 250;  // row 2, near the right
        pixels[std::size_t(h - 3) * w + 1] = 3;      // near the bottom, column 1
        const auto image = qel_test::Image<QelByte>(w, h, 1, pixels, -3, 7);
        const auto table = qel_test::Image<QelByte>(QelRect{40, 0, 0, 0, 219, 0, 0, 0}, 1,
                                                    qel_test::Random<QelByte>(180, 27));
        std::string first;
        qel_test::ExpectSameBitsAtEveryPoolSize({
            {"first miss",
             [&] {
                 first = qel_test::ThrownMessage([&] { QelUnsafeLut(image, table); });
                 return Bytes(first.begin(), first.end());
             }},
        });
        EXPECT_NE(first.find("250"), std::string::npos) << first;
    }
}

}  // namespace
