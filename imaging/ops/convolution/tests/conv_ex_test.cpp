#include <gtest/gtest.h>

#include <limits>

#include "imaging/ops/convolution/conv.h"
#include "imaging/ops/convolution/conv_ex.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

TEST(QelConvEx, KeepsTheRegionAndReadsZeroOutside) {
    const auto image = Image<QelShort>(3, 2, 2, {1, 2, 3, 4, 5, 6, 10, 20, 30, 40, 50, 60}, 5, 7);
    // 1 at (1, 0): result(x, y) = input(x - 1, y); the first column stays 0.
    const auto shift = Image<QelLong>(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 1, {0, 1});
    const QelImage<QelLong> moved = QelConvEx(image, shift);
    EXPECT_EQ(moved.GetRoD().Get(), image.GetRoD().Get());  // the input's own region
    EXPECT_EQ(moved.GetCSz(), 2);
    EXPECT_EQ(Read(moved), (Pixels<QelLong>{0, 1, 2, 0, 4, 5, 0, 10, 20, 0, 40, 50}));
    // One weight at the origin scales; pixels on other planes add at the same (x, y).
    EXPECT_EQ(Read(QelConvEx(image, Image<QelLong>(1, 1, 1, {3}))),
              (Pixels<QelLong>{3, 6, 9, 12, 15, 18, 30, 60, 90, 120, 150, 180}));
    const auto planes = Image<QelReal>(QelRect{0, 0, 0, 0, 0, 0, 1, 1}, 1, {1, 0.5, 0, 0.25});
    EXPECT_EQ(Read(QelConvEx(image.Channel(0), planes)),
              (Pixels<QelReal>{1.75, 3.5, 5.25, 7, 8.75, 10.5}));
}

TEST(QelConvEx, KernelsWithoutWeightsAndRefusals) {
    const auto image = Image<QelByte>(2, 2, 3, Pixels<QelByte>(12, 9));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const QelImage<QelReal>& none :
         {Image<QelReal>(2, 1, 1, {0.0, nan}), QelImage<QelReal>()}) {
        const QelImage<QelReal> zero = QelConvEx(image, none);
        EXPECT_EQ(zero.GetCSz(), 3);
        EXPECT_EQ(Read(zero), Pixels<QelReal>(12, 0.0));
    }
    EXPECT_EQ(ThrownMessage([&] {
                  QelConvEx(image, Image<QelReal>(1, 1, 2, {1, 1}));
              }),
              "QelConvEx: Multichannel kernels are not allowed");
}

TEST(QelConvEx, LongResultsTruncateEachAddition) {
    const auto image = Row<QelReal>({2.7, -2.7});
    EXPECT_EQ(Read(QelConvEx(image, Image<QelLong>(1, 1, 1, {1}))), (Pixels<QelLong>{2, -2}));
    // Two contributions of 0.6 each: truncated after every addition, 0.
    const auto half = Row<QelSReal>({0.6f, 0.6f});
    const auto two = Image<QelLong>(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 1, {1, 1});
    EXPECT_EQ(Read(QelConvEx(half, two)), (Pixels<QelLong>{0, 0}));
}

// Where the whole kernel lies inside the input, the extended convolution is the convolution;
// integer sums do not depend on the order of the contributions. 45 weights: more than the
// ring holds.
TEST(QelConvEx, InsideTheBorderItIsTheConvolution) {
    const auto image = Image<QelShort>(37, 23, 2, Random<QelShort>(37 * 23 * 2, 1), -4, 3);
    auto weights = Random<QelLong>(45, 2);
    weights[7] = 0;
    const auto kernel = Image<QelLong>(QelRect{-4, -2, 0, 0, 4, 2, 0, 0}, 1, weights);
    const QelImage<QelLong> inner = QelConv(image, kernel);
    for (const int threads : {1, 8}) {
        PoolSize pool(threads);
        const QelImage<QelLong> all = QelConvEx(image, kernel);
        EXPECT_EQ(Read(all.Cut(inner.GetRoD())), Read(inner)) << threads;
        // The corner reads only the kernel pixels that land on the input.
        const int x0 = image.GetRoD().BeginX(), y0 = image.GetRoD().BeginY();
        std::uint32_t corner = 0;
        for (int ky = -2; ky <= 0; ++ky)
            for (int kx = -4; kx <= 0; ++kx)
                corner += static_cast<std::uint32_t>(kernel(kx, ky, 0, 0, 0)) *
                          static_cast<std::uint32_t>(image(x0 - kx, y0 - ky, 0, 0, 1));
        EXPECT_EQ(all(x0, y0, 0, 0, 1), static_cast<QelLong>(corner));
    }
}

}  // namespace
