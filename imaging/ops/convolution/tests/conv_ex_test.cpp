#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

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

// Weights at (x, y, z, t) of a one-channel kernel over their bounding box, zero elsewhere.
struct Weight {
    int x, y, z, t;
    double w;
};
template <class O>
QelImage<O> KernelOf(const std::vector<Weight>& weights) {
    QelRect box{weights[0].x, weights[0].y, weights[0].z, weights[0].t,
                weights[0].x, weights[0].y, weights[0].z, weights[0].t};
    for (const Weight& k : weights) {
        box.BeginX = std::min(box.BeginX, k.x), box.EndX = std::max(box.EndX, k.x);
        box.BeginY = std::min(box.BeginY, k.y), box.EndY = std::max(box.EndY, k.y);
        box.BeginZ = std::min(box.BeginZ, k.z), box.EndZ = std::max(box.EndZ, k.z);
        box.BeginT = std::min(box.BeginT, k.t), box.EndT = std::max(box.EndT, k.t);
    }
    QelImage<O> kernel(box, 1, O{});
    // A NaN weight has no integer form: a long kernel holds 0 there.
    for (const Weight& k : weights)
        if (!std::is_integral_v<O> || !std::isnan(k.w))
            kernel(k.x, k.y, k.z, k.t, 0) = static_cast<O>(k.w);
    return kernel;
}

// Each pixel's contributions added one by one in the kernel's sweep order, from 0, as one thread
// adds them: a double result of float pixels (r + w × v in double), or a long result of short
// pixels (wrapping 32-bit sums).
template <class O, class I>
Pixels<O> AddedInKernelOrder(const QelImage<I>& image, const QelImage<O>& kernel) {
    const QelRect in = image.GetRoD().Rect(), k = kernel.GetRoD().Rect();
    std::vector<Weight> weights;  // the pixels that take part, in the kernel's sweep order
    for (int kt = k.BeginT; kt <= k.EndT; ++kt)
        for (int kz = k.BeginZ; kz <= k.EndZ; ++kz)
            for (int ky = k.BeginY; ky <= k.EndY; ++ky)
                for (int kx = k.BeginX; kx <= k.EndX; ++kx)
                    if (const O w = kernel(kx, ky, kz, kt, 0); w < 0 || w > 0)
                        weights.push_back({kx, ky, kz, kt, static_cast<double>(w)});
    Pixels<O> out;
    for (int c = 0; c < image.GetCSz(); ++c)
        for (int t = in.BeginT; t <= in.EndT; ++t)
            for (int z = in.BeginZ; z <= in.EndZ; ++z)
                for (int y = in.BeginY; y <= in.EndY; ++y)
                    for (int x = in.BeginX; x <= in.EndX; ++x) {
                        O r = 0;
                        for (const Weight& kw : weights) {
                            const int sx = x - kw.x, sy = y - kw.y;
                            if (sx < in.BeginX || sx > in.EndX || sy < in.BeginY || sy > in.EndY)
                                continue;
                            const I v = image(sx, sy, z, t, c);
                            const O w = static_cast<O>(kw.w);
                            if constexpr (std::is_same_v<O, QelLong>)
                                r = static_cast<QelLong>(static_cast<std::uint32_t>(r) +
                                                         static_cast<std::uint32_t>(w) *
                                                             static_cast<std::uint32_t>(v));
                            else
                                r = r + w * static_cast<double>(v);
                        }
                        out.push_back(r);
                    }
    return out;
}

// A result of several bands of rows, with planes and channels, and kernels whose moved inputs
// cover part of a band, miss whole bands, or miss the image: the plain sums in the kernel's order
// bit for bit on every build, at any pool size.
TEST(QelConvEx, EveryBandMatchesTheSumsInKernelOrder) {
    const QelRect box{-5, 3, 0, 0, 194, 122, 1, 1};
    const std::size_t n = 200 * 120 * 2 * 2 * 2;
    const auto floats = Image<QelSReal>(box, 2, Random<QelSReal>(n, 3));
    const auto shorts = Image<QelShort>(box, 2, Random<QelShort>(n, 4));
    const std::vector<std::vector<Weight>> kernels = {
        {{0, 0, 0, 0, 0.75},
         {1, -1, 0, 0, -1.5},
         {-2, 1, 0, 0, 3},
         {0, 45, 1, 0, 0.5},
         {-1, 30, 1, 1, NaN},
         {1, 2, 0, 0, 0}},
        {{150, 100, 0, 0, 2}},  // only the lower right corner: the first bands stay 0
        {{0, -200, 0, 0, 1}},   // misses the image
    };
    for (std::size_t i = 0; i < kernels.size(); ++i) {
        const QelImage<QelReal> realKernel = KernelOf<QelReal>(kernels[i]);
        const QelImage<QelLong> longKernel = KernelOf<QelLong>(kernels[i]);
        const auto reals = AddedInKernelOrder(floats, realKernel);
        const auto longs = AddedInKernelOrder(shorts, longKernel);
        for (const detail::VectorBuild build : VectorBuilds) {
            const UseVectorBuild use(build);
            for (const int threads : {1, 8}) {
                const PoolSize pool(threads);
                const std::string where = "kernel " + std::to_string(i) + ", build " +
                                          std::to_string(static_cast<int>(build)) + ", " +
                                          std::to_string(threads) + " threads";
                const auto real = Read(QelConvEx(floats, realKernel));
                EXPECT_EQ(Bits(real), Bits(reals)) << where;
                EXPECT_EQ(Read(QelConvEx(shorts, longKernel)), longs) << where;
            }
        }
    }
}

}  // namespace
