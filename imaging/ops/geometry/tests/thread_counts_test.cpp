// The geometric operations give the same bits with one thread, with the processors' count and
// with a pool four times larger, whether their batches run on the pool or on the calling thread:
// small images (below the grain, cut into columns at 4N parts) and a large one.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/geometry/binning.h"
#include "imaging/ops/geometry/polar.h"
#include "imaging/ops/geometry/rotate.h"
#include "imaging/ops/geometry/warp.h"
#include "imaging/ops/geometry/warp_lut.h"
#include "imaging/ops/geometry/zoom.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/thread_counts.h"

namespace {

using qel_test::PixelBytes;

template <class T>
QelImage<T> RandomImage(int w, int h, int c, unsigned seed) {
    // An odd origin, so that the parts do not start on aligned pixels or whole blocks.
    return qel_test::Image<T>(w, h, c, qel_test::Random<T>(std::size_t(w) * h * c, seed), -3, 7);
}

struct Size {
    int w, h;
};

TEST(QelGeometryThreadCounts, SmallAndLargeImagesGiveTheSameBits) {
    for (const Size size : {Size{37, 23}, Size{32, 32}, Size{700, 500}}) {
        const int w = size.w, h = size.h;
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        const auto bytes = RandomImage<QelByte>(w, h, 1, 11);
        const auto shorts = RandomImage<QelShort>(w, h, 2, 12);
        const auto singles = RandomImage<QelSReal>(w, h, 1, 13);
        const auto reals = RandomImage<QelReal>(w, h, 1, 14);
        // A turn of about 17 degrees, a scale and a shift: the results sample the image's inside
        // and its outside. The second-order warp bends it further.
        double affine[2][3] = {{0.92, -0.28, 5.5}, {0.29, 0.95, 3.25}};
        double second[2][6] = {{2e-4, -1e-4, 3e-5, 0.9, -0.2, 4.0},
                               {-1e-4, 2e-4, 1e-4, 0.3, 0.85, -6.0}};
        // The warps' results over regions of their own, beyond the image; the large one has
        // more units than bands at N threads, so that the tasks share them out.
        const QelRoDRef region(QelRect{-5, 2, 0, 0, w + 3, h + 9, 0, 0});
        const QelRoDRef wide(w > 100 ? QelRect{-20, -10, 0, 0, 939, 689, 0, 0}
                                     : QelRect{-5, 2, 0, 0, w + 3, h + 9, 0, 0});
        // A polar image whose radius stays small.
        const auto polar = RandomImage<QelByte>(w, h > 150 ? 150 : h, 1, 15);
        std::vector<QelLong> columns(std::size_t(w) + 9);
        for (std::size_t i = 0; i < columns.size(); ++i)
            columns[i] = QelLong(-3 + int(i * 7919 % unsigned(w)));
        const QelImage<QelLong> lutx(QelRect{-2, 0, 0, 0, w + 6, 0, 0, 0}, 1, columns.data());
        qel_test::ExpectSameBitsAtEveryPoolSize({
            {"zoom 2 x 2, bytes", [&] { return PixelBytes(QelZoom2D(bytes, 2, 2)); }},
            {"zoom 3 x 3, bytes", [&] { return PixelBytes(QelZoom2D(bytes, 3, 3)); }},
            {"zoom 5 x 2, bytes", [&] { return PixelBytes(QelZoom2D(bytes, 5, 2)); }},
            {"zoom 2 x 3, singles", [&] { return PixelBytes(QelZoom2D(singles, 2, 3)); }},
            {"binning 2 x 2, bytes", [&] { return PixelBytes(QelBinning2D(bytes, 2, 2)); }},
            {"binning 2 x 2, singles", [&] { return PixelBytes(QelBinning2D(singles, 2, 2)); }},
            {"binning 3 x 3, shorts", [&] { return PixelBytes(QelBinning2D(shorts, 3, 3)); }},
            {"binning 4 x 4, bytes", [&] { return PixelBytes(QelBinning2D(bytes, 4, 4)); }},
            {"binning 5 x 3, reals", [&] { return PixelBytes(QelBinning2D(reals, 5, 3)); }},
            {"binning 3 x 2, bytes", [&] { return PixelBytes(QelBinning2D(bytes, 3, 2)); }},
            {"affine warp, nearest, bytes",
             [&] {
                 return PixelBytes(QelWarpAffine2D(bytes, wide, affine, QelNearest, QelByte{7}));
             }},
            {"affine warp, linear, reals",
             [&] {
                 return PixelBytes(QelWarpAffine2D(reals, region, affine, QelLinear, QelReal{-1}));
             }},
            {"second-order warp, linear, shorts",
             [&] { return PixelBytes(QelWarp2D(shorts, region, second, QelLinear, QelShort{3})); }},
            {"column look-up warp", [&] { return PixelBytes(QelWarpXLut(shorts, lutx)); }},
            {"quarter turn", [&] { return PixelBytes(QelRotateZ(shorts, 90)); }},
            {"transpose", [&] { return PixelBytes(QelTranspose(bytes)); }},
            {"to polar",
             [&] {
                 return PixelBytes(QelCartesianToPolarIm(reals,
                                                         QelBasePoint<int>{w / 3, h / 2, 0, 0},
                                                         h / 2 + 5, 0.02, QelLinear, 0.0));
             }},
            {"from polar",
             [&] {
                 return PixelBytes(QelPolarToCartesianIm(polar, 0.05, QelNearest, QelByte{0}));
             }},
        });
    }
}

}  // namespace
