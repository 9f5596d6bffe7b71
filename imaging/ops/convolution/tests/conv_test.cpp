#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "imaging/ops/convolution/conv.h"
#include "imaging/ops/convolution/separable.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

const char* const ChannelMessage =
    "QelConv: convolution of Multichanel image and kernel with diferent number of channels is "
    "not allowed";

// A kernel of the values along x from x0, in one row at y = 0.
template <class O>
QelImage<O> XKernel(const Pixels<O>& weights, int x0 = 0) {
    return Image<O>(static_cast<int>(weights.size()), 1, 1, weights, x0);
}

template <class O, class I>
void ExpectRowExample() {
    const auto image = Row<I>({1, 2, 3, 4});
    const auto kernel = XKernel<O>({1, 2});
    const QelImage<O> conv = QelConv(image, kernel);
    EXPECT_EQ(conv.GetRoD().Rect(), (QelRect{1, 0, 0, 0, 3, 0, 0, 0}));
    EXPECT_EQ(Read(conv), (Pixels<O>{4, 7, 10}));
    if constexpr (QelCorrPair<O, I>) {
        const QelImage<O> corr = QelCorr(image, kernel);
        EXPECT_EQ(corr.GetRoD().Rect(), (QelRect{0, 0, 0, 0, 2, 0, 0, 0}));
        EXPECT_EQ(Read(corr), (Pixels<O>{5, 8, 11}));
    }
}

TEST(QelConvKernelImage, ConvolutionMirrorsAndCorrelationDoesNot) {
    ExpectRowExample<QelLong, QelByte>();
    ExpectRowExample<QelLong, QelShort>();
    ExpectRowExample<QelLong, QelSReal>();
    ExpectRowExample<QelSReal, QelLong>();
    ExpectRowExample<QelSReal, QelReal>();
    ExpectRowExample<QelReal, QelReal>();
    ExpectRowExample<QelReal, QelByte>();
}

TEST(QelConvKernelImage, OneWeightShiftsTheImage) {
    const auto image = Image<QelShort>(4, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, 10, 20);
    // Weight 3 at displacement (2, 1): the convolution moves the image by +d, the correlation
    // by -d; the region follows.
    const auto kernel = Image<QelLong>(QelRect{2, 1, 0, 0, 2, 1, 0, 0}, 1, {3});
    const QelImage<QelLong> conv = QelConv(image, kernel);
    EXPECT_EQ(conv.GetRoD().Rect(), (QelRect{12, 21, 0, 0, 15, 22, 0, 0}));
    EXPECT_EQ(conv(12, 21, 0, 0, 0), 3);
    EXPECT_EQ(conv(15, 22, 0, 0, 0), 24);
    const QelImage<QelLong> corr = QelCorr(image, kernel);
    EXPECT_EQ(corr.GetRoD().Rect(), (QelRect{8, 19, 0, 0, 11, 20, 0, 0}));
    EXPECT_EQ(corr(8, 19, 0, 0, 0), 3);
}

TEST(QelConvKernelImage, TheWholeKernelBoxShrinksTheResult) {
    const auto image = Image<QelReal>(5, 5, 1, Pixels<QelReal>(25, 1.0));
    // 3 x 3 box around the origin holding a single off-centre weight: the region still
    // shrinks by one on every side.
    Pixels<QelReal> w(9, 0.0);
    w[5] = 2.0;  // (1, 0)
    const QelImage<QelReal> conv =
        QelConv(image, Image<QelReal>(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, w));
    EXPECT_EQ(conv.GetRoD().Rect(), (QelRect{1, 1, 0, 0, 3, 3, 0, 0}));
    EXPECT_EQ(Read(conv), Pixels<QelReal>(9, 2.0));
    // A kernel wider than the image: an empty result with the result's channels.
    const QelImage<QelReal> none = QelConv(image, XKernel<QelReal>(Pixels<QelReal>(6, 1.0)));
    EXPECT_TRUE(none.GetRoD().EmptyP());
    EXPECT_EQ(none.GetCSz(), 1);
}

TEST(QelConvKernelImage, ChannelCases) {
    // Three channels (1, 2, 3 / 10, 20, 30 / 100, 200, 300) along x 0..2.
    const auto rgb = Row<QelLong>({1, 2, 3, 10, 20, 30, 100, 200, 300}, 3);
    // One-channel kernel: each channel filtered alone.
    const QelImage<QelLong> each = QelConv(rgb, XKernel<QelLong>({1, 1}));
    EXPECT_EQ(each.GetCSz(), 3);
    EXPECT_EQ(Read(each), (Pixels<QelLong>{3, 5, 30, 50, 300, 500}));
    // Three-channel kernel (1, 2, 3 at the origin) on three channels: one channel, the sum.
    const auto k3 = Image<QelLong>(1, 1, 3, {1, 2, 3});
    const QelImage<QelLong> sum = QelCorr(rgb, k3);
    EXPECT_EQ(sum.GetCSz(), 1);
    EXPECT_EQ(Read(sum), (Pixels<QelLong>{321, 642, 963}));
    // On one channel: one result channel per kernel channel.
    const QelImage<QelLong> spread = QelConv(Row<QelLong>({1, 2}), k3);
    EXPECT_EQ(spread.GetCSz(), 3);
    EXPECT_EQ(Read(spread), (Pixels<QelLong>{1, 2, 2, 4, 3, 6}));
    // In the sum case an all-zero channel is allowed; spread, it fails the call.
    const auto k3zero = Image<QelLong>(1, 1, 3, {1, 0, 3});
    EXPECT_EQ(Read(QelConv(rgb, k3zero)), (Pixels<QelLong>{301, 602, 903}));
    EXPECT_EQ(ThrownMessage([&] {
                  QelConv(Row<QelLong>({1, 2}), k3zero);
              }),
              "QelDisplacementValueArray<PixT>::SymmetricFromNonZeroPixels Un elemento "
              "estructurante ha de tener como mínimo un pixel");
    // Two channels against three: the same message for both operations.
    const auto two = Row<QelLong>({1, 2, 3, 4}, 2);
    EXPECT_EQ(ThrownMessage([&] { QelConv(two, k3); }), ChannelMessage);
    EXPECT_EQ(ThrownMessage([&] { QelCorr(two, k3); }), ChannelMessage);
}

TEST(QelConvKernelImage, WeightsThatTakeNoPart) {
    const auto image = Row<QelReal>({1, 2, 3, 4});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Read(QelConv(image, XKernel<QelReal>({1, nan}))), (Pixels<QelReal>{2, 3, 4}));
    EXPECT_EQ(ThrownMessage([&] {
                  QelConv(image, XKernel<QelReal>({0, nan}));
              }),
              "QelDisplacementValueArray<PixT>::SymmetricFromNonZeroPixels Un elemento "
              "estructurante ha de tener como mínimo un pixel");
    EXPECT_EQ(ThrownMessage([&] { QelCorr(image, QelImage<QelReal>()); }),
              "QelDisplacementValueArray<PixT>::FromNonZeroPixels Un elemento estructurante ha "
              "de tener como mínimo un pixel");
}

TEST(QelConvKernelImage, TermArithmeticOfEachPair) {
    // Long sums wrap.
    EXPECT_EQ(Read(QelConv(Row<QelByte>({255, 255}), XKernel<QelLong>({INT32_MAX / 255, 3}))),
              (Pixels<QelLong>{static_cast<QelLong>(0x7FFFFF80u + 765u)}));
    // Each float product truncated before it is added: 0.5 + 0.5 gives 0.
    EXPECT_EQ(Read(QelConv(Row<QelSReal>({0.5f, 0.5f}), XKernel<QelLong>({1, 1}))),
              (Pixels<QelLong>{0}));
    EXPECT_EQ(Read(QelConv(Row<QelReal>({-2.7, 1.9}), XKernel<QelLong>({1, 1}))),
              (Pixels<QelLong>{-1}));
    // Beyond 32 bits and NaN: the library's truncation, -2^31.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Read(QelConv(Row<QelReal>({3e9}), XKernel<QelLong>({1}))),
              (Pixels<QelLong>{INT32_MIN}));
    EXPECT_EQ(Read(QelConv(Row<QelReal>({nan, 1.0}), XKernel<QelLong>({1, 5}))),
              (Pixels<QelLong>{static_cast<QelLong>(1u + 0x80000000u)}));
    // Float from double: the product in double, rounded to float, summed in float.
    const double tiny = 1e-10;
    EXPECT_EQ(Read(QelConv(Row<QelReal>({1.0 + tiny}), XKernel<QelSReal>({3.0f}))),
              (Pixels<QelSReal>{static_cast<float>(3.0 * (1.0 + tiny))}));
    // Bool pixels count 0 or 1.
    const QelImage<QelBool> flags = Image<QelBool>(3, 1, 1, {1, 0, 1});
    EXPECT_EQ(Read(QelConv(flags, XKernel<QelReal>({0.5, 2}))), (Pixels<QelReal>{2, 0.5}));
}

// The plain definition: at every result pixel, the sum over the kernel's non-zero weights in
// sweep order (channels outermost), starting with the first term.
QelImage<QelReal> Reference(const QelImage<QelReal>& image, const QelImage<QelReal>& kernel,
                            bool mirror) {
    const QelRect ir = image.GetRoD().Rect(), kr = kernel.GetRoD().Rect();
    const int sign = mirror ? -1 : 1;
    QelRect box;
    box.BeginX = mirror ? ir.BeginX + kr.EndX : ir.BeginX - kr.BeginX;
    box.EndX = mirror ? ir.EndX + kr.BeginX : ir.EndX - kr.EndX;
    box.BeginY = mirror ? ir.BeginY + kr.EndY : ir.BeginY - kr.BeginY;
    box.EndY = mirror ? ir.EndY + kr.BeginY : ir.EndY - kr.EndY;
    box.BeginZ = mirror ? ir.BeginZ + kr.EndZ : ir.BeginZ - kr.BeginZ;
    box.EndZ = mirror ? ir.EndZ + kr.BeginZ : ir.EndZ - kr.EndZ;
    box.BeginT = box.EndT = 0;
    QelImage<QelReal> out(box, 1, 0.0);
    for (int z = box.BeginZ; z <= box.EndZ; ++z)
        for (int y = box.BeginY; y <= box.EndY; ++y)
            for (int x = box.BeginX; x <= box.EndX; ++x) {
                bool first = true;
                double sum = 0;
                for (int c = 0; c < kernel.GetCSz(); ++c)
                    for (int kz = kr.BeginZ; kz <= kr.EndZ; ++kz)
                        for (int ky = kr.BeginY; ky <= kr.EndY; ++ky)
                            for (int kx = kr.BeginX; kx <= kr.EndX; ++kx) {
                                const double w = kernel(kx, ky, kz, 0, c);
                                if (!(w < 0 || w > 0)) continue;
                                const double term =
                                    image(x + sign * kx, y + sign * ky, z + sign * kz, 0, c) * w;
                                sum = first ? term : sum + term;
                                first = false;
                            }
                out(x, y, z, 0, 0) = sum;
            }
    return out;
}

TEST(QelConvKernelImage, RandomImagesMatchThePlainDefinitionAtAnyPoolSize) {
    // A view into a larger raster (offsets against the view's own raster), a 3-D kernel off
    // the origin with zeros and a NaN, and a two-channel sum.
    const QelImage<QelReal> big =
        Image<QelReal>(QelRect{-5, -5, 0, 0, 60, 40, 3, 0}, 2, Random<QelReal>(66 * 46 * 4 * 2, 3));
    const QelImage<QelReal> image = big.Cut(QelRect{0, 0, 0, 0, 50, 30, 3, 0});
    Pixels<QelReal> w = Random<QelReal>(4 * 3 * 2 * 2, 4);
    w[1] = 0, w[7] = std::numeric_limits<double>::quiet_NaN(), w[30] = 0;
    const QelImage<QelReal> kernel = Image<QelReal>(QelRect{-1, 2, 0, 0, 2, 4, 1, 0}, 2, w);
    for (const bool mirror : {true, false}) {
        const QelImage<QelReal> expected = Reference(image, kernel, mirror);
        for (const int threads : {1, 8}) {
            PoolSize pool(threads);
            const QelImage<QelReal> got = mirror ? QelConv(image, kernel) : QelCorr(image, kernel);
            ASSERT_EQ(got.GetRoD().Rect(), expected.GetRoD().Rect());
            EXPECT_EQ(Read(got), Read(expected)) << "mirror " << mirror << ", " << threads;
        }
    }
}

// The wider build's blocks (256 bytes of accumulators) give the baseline's bits for every kind
// of term: runs of two blocks and a tail, a 3 x 3 kernel with a zero and negative weights.
// Double pixels also take rows of a 128-pixel block, a 32-pixel block and a tail.
template <class O, class I>
void ExpectSameConvOnBothBuilds(unsigned seed, int width = 75) {
    const QelImage<I> image = Image<I>(width, 6, 2, Random<I>(width * 6 * 2, seed));
    Pixels<O> w = Random<O>(9, seed + 1);
    w[4] = 0;
    const QelImage<O> kernel = Image<O>(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, w);
    ExpectSameOnBothBuilds(std::to_string(sizeof(O)) + "/" + std::to_string(sizeof(I)),
                           [&] { return QelConv(image, kernel); });
}

TEST(QelConvKernelImage, WideBuildGivesTheBaselineBits) {
    ExpectSameConvOnBothBuilds<QelReal, QelReal>(1);
    {
        // Whole rows in one part (the pool would cut these short rows along x).
        PoolSize pool(1);
        ExpectSameConvOnBothBuilds<QelReal, QelReal>(13, 2 + 128 + 32 + 13);
    }
    ExpectSameConvOnBothBuilds<QelReal, QelByte>(3);
    ExpectSameConvOnBothBuilds<QelLong, QelShort>(5);
    ExpectSameConvOnBothBuilds<QelLong, QelReal>(7);
    ExpectSameConvOnBothBuilds<QelSReal, QelReal>(9);
    ExpectSameConvOnBothBuilds<QelSReal, QelByte>(11);
    // A row step then a column step through the ring of rows (double and byte inputs).
    const QelKernel<QelReal> separable(
        Image<QelReal>(QelRect{-2, 0, 0, 0, 2, 0, 0, 0}, 1, Random<QelReal>(5, 13)),
        Image<QelReal>(QelRect{0, -1, 0, 0, 0, 2, 0, 0}, 1, Random<QelReal>(4, 14)),
        QelImage<QelReal>(), QelImage<QelReal>());
    const QelImage<QelReal> real = Image<QelReal>(75, 12, 1, Random<QelReal>(75 * 12, 15));
    const QelImage<QelByte> bytes = Image<QelByte>(75, 12, 1, Random<QelByte>(75 * 12, 16));
    ExpectSameOnBothBuilds("separable 8/8", [&] { return QelConv(real, separable); });
    ExpectSameOnBothBuilds("separable 8/1", [&] { return QelConv(bytes, separable); });
}

// Double kernels that are whole boxes of weights take four rows at a time, each loaded input
// vector serving every row whose window covers it: the baseline's bits for convolution and
// correlation by 3 x 3, 15 x 15, one-column and 5 x 2 boxes and a separable kernel (its column
// pass is a one-column box), rows of 32- and 8-pixel blocks and a tail, row counts that leave a
// group short, two channels of a view into a wider raster, infinities, NaN and -0.0 pixels, at
// 1 and 8 threads; a box with a zero weight (not a whole box) stays run by run.
TEST(QelConvKernelImage, WholeBoxDoubleKernelsGiveTheBaselineBits) {
    const int w = 3 + 32 * 3 + 8 + 5 + 14, h = 25;
    Pixels<QelReal> pixels = Random<QelReal>((w + 6) * (h + 2) * 2, 21);
    pixels[5 * (w + 6) + 40] = std::numeric_limits<double>::infinity();
    pixels[9 * (w + 6) + 3] = std::numeric_limits<double>::quiet_NaN();
    pixels[12 * (w + 6) + 70] = -0.0;
    const QelImage<QelReal> big = Image<QelReal>(w + 6, h + 2, 2, pixels, -3, -1);
    const QelImage<QelReal> image = big.Cut(QelRect{0, 0, 0, 0, w - 1, h - 1, 0, 0});
    Pixels<QelReal> holed = Random<QelReal>(9, 22);
    holed[4] = 0;
    const std::vector<QelImage<QelReal>> kernels = {
        Image<QelReal>(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, Random<QelReal>(9, 23)),
        Image<QelReal>(QelRect{-7, -7, 0, 0, 7, 7, 0, 0}, 1, Random<QelReal>(225, 24)),
        Image<QelReal>(QelRect{0, -1, 0, 0, 0, 2, 0, 0}, 1, Random<QelReal>(4, 25)),
        Image<QelReal>(QelRect{-3, 0, 0, 0, 1, 1, 0, 0}, 1, Random<QelReal>(10, 26)),
        Image<QelReal>(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, holed)};
    const QelKernel<QelReal> separable(
        Image<QelReal>(QelRect{-2, 0, 0, 0, 2, 0, 0, 0}, 1, Random<QelReal>(5, 27)),
        Image<QelReal>(QelRect{0, -3, 0, 0, 0, 2, 0, 0}, 1, Random<QelReal>(6, 28)),
        QelImage<QelReal>(), QelImage<QelReal>());
    for (const int threads : {1, 8}) {
        PoolSize pool(threads);
        for (std::size_t i = 0; i < kernels.size(); ++i) {
            const std::string what =
                "kernel " + std::to_string(i) + ", " + std::to_string(threads) + " threads";
            ExpectSameOnBothBuilds("conv " + what, [&] { return QelConv(image, kernels[i]); });
            ExpectSameOnBothBuilds("corr " + what, [&] { return QelCorr(image, kernels[i]); });
        }
        ExpectSameOnBothBuilds("separable", [&] { return QelConv(image, separable); });
    }
}

// f() on every build of the hot loops (widest first) and at 1 and 8 threads: the same bytes as
// on the baseline build at 1 thread.
template <class F>
void ExpectSameOnEveryBuild(const std::string& what, const F& f) {
    std::string baseline;
    {
        PoolSize pool(1);
        BaselineVectors use;
        baseline = StoredBytes(f());
    }
    for (const detail::VectorBuild build : VectorBuilds)
        for (const int threads : {1, 8}) {
            PoolSize pool(threads);
            UseVectorBuild use(build);
            EXPECT_TRUE(StoredBytes(f()) == baseline)
                << what << ", build " << static_cast<int>(build) << ", " << threads << " threads";
        }
}

// Grid kernels of every pair that takes rows of runs at once (float, long and double sums of
// integer and float inputs) and of the pairs that stay run by run (float of double, long of
// floating inputs): convolution and correlation by 3 x 3, 7 x 7 and 5 x 2 boxes over rows that
// hold blocks of every width and a tail, row counts that leave a group short, two channels of a
// view into a wider raster, with infinities, NaN and -0.0 among float pixels.
template <class O, class I>
void ExpectGridRowsOnEveryBuild(unsigned seed) {
    const int w = 2 * 256 + 64 + 16 + 8 + 5 + 6, h = 19;
    Pixels<I> pixels = Random<I>((w + 6) * (h + 2) * 2, seed);
    if constexpr (std::is_floating_point_v<I>) {
        pixels[5 * (w + 6) + 40] = std::numeric_limits<I>::infinity();
        pixels[9 * (w + 6) + 3] = std::numeric_limits<I>::quiet_NaN();
        pixels[12 * (w + 6) + 70] = -0.0;
    }
    const QelImage<I> big = Image<I>(w + 6, h + 2, 2, pixels, -3, -1);
    const QelImage<I> image = big.Cut(QelRect{0, 0, 0, 0, w - 1, h - 1, 0, 0});
    const QelRect boxes[] = {
        {-1, -1, 0, 0, 1, 1, 0, 0}, {-3, -3, 0, 0, 3, 3, 0, 0}, {-3, 0, 0, 0, 1, 1, 0, 0}};
    for (const QelRect& box : boxes) {
        const int n = (box.EndX - box.BeginX + 1) * (box.EndY - box.BeginY + 1);
        Pixels<O> weights = Random<O>(n, seed + n);
        if constexpr (std::is_same_v<O, QelLong>)
            for (auto& v : weights) v = v % 1000 == 0 ? 7 : v % 1000;
        const QelImage<O> kernel = Image<O>(box, 1, weights);
        const std::string what = std::to_string(sizeof(O)) + "/" + std::to_string(sizeof(I)) +
                                 (std::is_floating_point_v<I> ? "f" : "") + " box of " +
                                 std::to_string(n);
        ExpectSameOnEveryBuild("conv " + what, [&] { return QelConv(image, kernel); });
        if constexpr (QelCorrPair<O, I>)
            ExpectSameOnEveryBuild("corr " + what, [&] { return QelCorr(image, kernel); });
    }
}

TEST(QelConvKernelImage, GridRowsOfEveryPairGiveTheBaselineBits) {
    ExpectGridRowsOnEveryBuild<QelSReal, QelSReal>(31);
    ExpectGridRowsOnEveryBuild<QelSReal, QelByte>(32);
    ExpectGridRowsOnEveryBuild<QelSReal, QelShort>(33);
    ExpectGridRowsOnEveryBuild<QelSReal, QelLong>(34);
    ExpectGridRowsOnEveryBuild<QelSReal, QelReal>(35);
    ExpectGridRowsOnEveryBuild<QelReal, QelByte>(36);
    ExpectGridRowsOnEveryBuild<QelReal, QelShort>(37);
    ExpectGridRowsOnEveryBuild<QelReal, QelLong>(38);
    ExpectGridRowsOnEveryBuild<QelReal, QelSReal>(39);
    ExpectGridRowsOnEveryBuild<QelReal, QelBool>(40);
    ExpectGridRowsOnEveryBuild<QelLong, QelByte>(41);
    ExpectGridRowsOnEveryBuild<QelLong, QelShort>(42);
    ExpectGridRowsOnEveryBuild<QelLong, QelLong>(43);
    ExpectGridRowsOnEveryBuild<QelLong, QelReal>(44);
}

}  // namespace
