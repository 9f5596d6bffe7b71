// The convolution family's task classes give the same bits with one thread, with the
// processors' count and with a pool four times larger, on the pool and on the calling thread:
// small images (one part on the caller; at 4N parts their rows are cut into columns) and a large
// one (parts on the pool, halos at every band).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/convolution/accum.h"
#include "imaging/ops/convolution/bilateral.h"
#include "imaging/ops/convolution/conv.h"
#include "imaging/ops/convolution/conv_ex.h"
#include "imaging/ops/convolution/kernel.h"
#include "imaging/ops/convolution/rank_order.h"
#include "imaging/ops/convolution/separable.h"
#include "imaging/ops/convolution/window_sum.h"
#include "imaging/ops/convolution/window_sum_masked.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/thread_counts.h"

namespace {

using qel_test::PixelBytes;

// A box of weights centred on the origin, (2r + 1) wide and tall.
QelImage<QelReal> Kernel(int r, unsigned seed) {
    const int side = 2 * r + 1;
    return qel_test::Image<QelReal>(QelRect{-r, -r, 0, 0, r, r, 0, 0}, 1,
                                    qel_test::Random<QelReal>(side * side, seed));
}

// A full box element, (2r + 1) wide and tall.
QelImage<QelBool> Box(int r) {
    return QelImage<QelBool>(QelRoDRef(QelRect{-r, -r, 0, 0, r, r, 0, 0}), 1, true);
}

TEST(ConvolutionThreadCounts, SmallAndLargeImagesGiveTheSameBits) {
    struct Size {
        int w, h;
    };
    for (const Size size : {Size{37, 23}, Size{32, 32}, Size{320, 288}}) {
        const int w = size.w, h = size.h;
        const auto n = static_cast<std::size_t>(w) * h;
        // An odd origin, so that the parts do not start on aligned pixels or restart positions.
        const auto bytes =
            qel_test::Image<QelByte>(w, h, 1, qel_test::Random<QelByte>(n, 11), -3, 7);
        const auto reals =
            qel_test::Image<QelReal>(w, h, 1, qel_test::Random<QelReal>(n, 12), -3, 7);
        const auto bools =
            qel_test::Image<QelBool>(w, h, 1, qel_test::Random<QelBool>(n, 13), -3, 7);
        const auto masks =
            qel_test::Image<QelBool>(w, h, 1, qel_test::Random<QelBool>(n, 14), -3, 7);
        const QelImage<QelReal> k3 = Kernel(1, 15);
        // A sparse kernel whose terms reach 40 rows and 9 columns away: the moved inputs miss
        // whole parts.
        QelImage<QelReal> far(QelRoDRef(QelRect{-9, -40, 0, 0, 9, 40, 0, 0}), 1, 0.0);
        far(-9, -40, 0, 0, 0) = 0.75, far(0, 0, 0, 0, 0) = -1.5, far(9, 40, 0, 0, 0) = 3.25;
        far(2, -1, 0, 0, 0) = 1e-3;
        const QelKernel<QelReal> rowColumn(
            qel_test::Image<QelReal>(QelRect{-2, 0, 0, 0, 2, 0, 0, 0}, 1,
                                     qel_test::Random<QelReal>(5, 16)),
            qel_test::Image<QelReal>(QelRect{0, -2, 0, 0, 0, 2, 0, 0}, 1,
                                     qel_test::Random<QelReal>(5, 17)),
            QelImage<QelReal>(), QelImage<QelReal>());
        // A disk of radius 3: sums slide along x, each row from a direct sum.
        QelImage<QelBool> disk(QelRoDRef(QelRect{-3, -3, 0, 0, 3, 3, 0, 0}), 1, false);
        for (int y = -3; y <= 3; ++y)
            for (int x = -3; x <= 3; ++x) disk(x, y, 0, 0, 0) = x * x + y * y <= 9;
        const QelRect box5{-2, -2, 0, 0, 2, 2, 0, 0};
        const std::string at = std::to_string(w) + " x " + std::to_string(h) + ": ";
        qel_test::ExpectSameBitsAtEveryPoolSize({
            {at + "QelConvEx 3 x 3 double kernel on bytes",
             [&] { return PixelBytes(QelConvEx(bytes, k3)); }},
            {at + "QelConvEx sparse far kernel on doubles",
             [&] { return PixelBytes(QelConvEx(reals, far)); }},
            {at + "QelConv 3 x 3 on bytes", [&] { return PixelBytes(QelConv(bytes, k3)); }},
            {at + "QelConv 3 x 3 on doubles", [&] { return PixelBytes(QelConv(reals, k3)); }},
            {at + "QelConv row then column kernel on bytes",
             [&] { return PixelBytes(QelConv(bytes, rowColumn)); }},
            {at + "QelCorr row then column kernel on doubles (passes)",
             [&] { return PixelBytes(QelCorr(reals, rowColumn)); }},
            {at + "QelXAccumImage bytes",
             [&] { return PixelBytes(QelXAccumImage<QelLong>(bytes)); }},
            {at + "QelXAccumImage doubles",
             [&] { return PixelBytes(QelXAccumImage<QelReal>(reals)); }},
            {at + "QelSum 5 x 5 box bytes",
             [&] { return PixelBytes(QelSum<QelLong>(bytes, box5)); }},
            {at + "QelSum 5 x 5 box doubles",
             [&] { return PixelBytes(QelSum<QelReal>(reals, box5)); }},
            {at + "QelSum column of 9 doubles",
             [&] {
                 return PixelBytes(QelSum<QelReal>(reals, QelRect{0, -4, 0, 0, 0, 4, 0, 0}));
             }},
            {at + "QelSum row of 9 doubles",
             [&] {
                 return PixelBytes(QelSum<QelReal>(reals, QelRect{-4, 0, 0, 0, 4, 0, 0, 0}));
             }},
            {at + "QelSum disk mask doubles",
             [&] { return PixelBytes(QelSum<QelReal>(reals, disk)); }},
            {at + "QelSumMasked disk bytes",
             [&] { return PixelBytes(QelSumMasked<QelLong>(bytes, disk, masks, QelLong{-1})); }},
            {at + "QelMedian 3 x 3 bytes", [&] { return PixelBytes(QelMedian(bytes, Box(1))); }},
            {at + "QelMedian 3 x 3 doubles", [&] { return PixelBytes(QelMedian(reals, Box(1))); }},
            {at + "QelMedian disk doubles", [&] { return PixelBytes(QelMedian(reals, disk)); }},
            {at + "QelRankOrder 7 x 7 bytes (column histograms)",
             [&] { return PixelBytes(QelRankOrder(bytes, Box(3), 30.0)); }},
            {at + "QelRankOrder disk bools",
             [&] { return PixelBytes(QelRankOrder(bools, disk, 40.0)); }},
            {at + "QelMedianMasked 3 x 3 doubles",
             [&] { return PixelBytes(QelMedianMasked(reals, Box(1), masks)); }},
            {at + "QelBilateral bytes",
             [&] { return PixelBytes(QelBilateral(bytes, 1.5, 20.0, 2)); }},
        });
    }
}

}  // namespace
