/*
 * Exercises a simple ordered list, the kernel built from one image or from up to four one-axis
 * images, and the convolution and correlation that apply it. Expected values come from small
 * hand-worked images, from comparing a separable kernel with the kernel image of its product, and
 * from comparing a multichannel chain with each channel filtered on its own. Long arithmetic is
 * checked to wrap at 32 bits, results to match at one and eight pool threads, and each refusal by
 * its exact message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "imaging/ops/convolution/conv.h"
#include "imaging/ops/convolution/separable.h"
#include "imaging/testing/image_test_util.h"
#include "services/kernel/simple_list.h"

using namespace qel_test;

namespace {

// A copy must not share storage with its source: writing through a's front after copying leaves b
// at "one two three". Self-assignment must leave the list intact, and a moved-from list must be
// empty and still take appends.
TEST(KvSimpleList, KeepsInsertionOrderAndCopiesDeeply) {
    KvSimpleList<std::string> a;
    EXPECT_TRUE(a.EmptyP());
    // The comma operator runs the three appends left to right, so the expected order is one, two,
    // three.
    a.Append("one"), a.Append("two"), a.Append("three");
    KvSimpleList<std::string> b(a);
    a.Front() = "changed";
    EXPECT_EQ(std::vector<std::string>(b.begin(), b.end()),
              (std::vector<std::string>{"one", "two", "three"}));
    b = a;
    // Self-assignment must keep all three entries and the "changed" front copied in by the line
    // above.
    b = b;
    EXPECT_EQ(b.Size(), 3u);
    EXPECT_EQ(b.Front(), "changed");
    b.Clear();
    EXPECT_TRUE(b.EmptyP());
    b.Append("again");  // the tail is back at the head
    EXPECT_EQ(std::vector<std::string>(b.begin(), b.end()), std::vector<std::string>{"again"});
    // After the move, a reports empty and a later append gives it one entry while c keeps three,
    // so the two lists share no nodes.
    KvSimpleList<std::string> c(std::move(a));
    EXPECT_TRUE(a.EmptyP());
    a.Append("new");
    EXPECT_EQ(c.Size(), 3u);
    EXPECT_EQ(a.Size(), 1u);
}

// Flattens channel c's factors into rows of {value, x, y, z, t} in stored order; the value is cast
// to int so factors of any pixel type compare as integers.
template <class T>
std::vector<std::vector<int>> Factors(const QelSubKernel<T>& s, int c) {
    std::vector<std::vector<int>> out;
    for (const QelKernelFactor<T>& f : s.GetFactors(c))
        out.push_back({static_cast<int>(f.value), f.x, f.y, f.z, f.t});
    return out;
}

TEST(QelKernel, FactorsInSweepOrderPerChannel) {
    // Two channels on x -1..1, y 0..1: channel 0 (0 1 0 / 2 0 3), channel 1 all zero.
    const auto image =
        Image<QelLong>(QelRect{-1, 0, 0, 0, 1, 1, 0, 0}, 2, {0, 1, 0, 2, 0, 3, 0, 0, 0, 0, 0, 0});
    const QelKernel<QelLong> k(image);
    EXPECT_EQ(k.GetCSz(), 2);
    // A kernel made from a single image holds exactly one sub-kernel, whatever its channel count.
    ASSERT_EQ(k.GetKernels().Size(), 1u);
    const QelSubKernel<QelLong>& s = k.GetKernels().Front();
    // Factors follow the x-fastest sweep and zero pixels are skipped: row y=0 gives only 1 at x=0,
    // row y=1 gives 2 at x=-1 and 3 at x=1. So Sum is 1+2+3=6 and SumSqr is 1+4+9=14.
    EXPECT_EQ(Factors(s, 0),
              (std::vector<std::vector<int>>{{1, 0, 0, 0, 0}, {2, -1, 1, 0, 0}, {3, 1, 1, 0, 0}}));
    // Channel 1 is all zeros, so it keeps an empty factor list and its sums are 0 both per
    // sub-kernel and for the whole kernel.
    EXPECT_TRUE(s.GetFactors(1).EmptyP());
    EXPECT_EQ(s.Sum(0), 6);
    EXPECT_EQ(s.SumSqr(0), 14);
    EXPECT_EQ(s.Sum(1), 0);
    EXPECT_EQ(k.Sum(1), 0);
    // Double: +0, -0 and NaN give no factor.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QelKernel<QelReal> d(Row<QelReal>({0.0, -0.0, nan, 0.5}));
    EXPECT_EQ(d.GetKernels().Front().GetFactors(0).Size(), 1u);
    EXPECT_EQ(d.Sum(0), 0.5);
}

TEST(QelKernel, SeparableFormAndItsSums) {
    // x is a five-tap row (sum 9, squares 1+4+9+4+1=19) and y a five-tap column of ones (sum 5,
    // squares 5).
    const auto x = Image<QelReal>(QelRect{-2, 0, 0, 0, 2, 0, 0, 0}, 1, {1, 2, 3, 2, 1});
    const auto y = Image<QelReal>(QelRect{0, -2, 0, 0, 0, 2, 0, 0}, 1, {1, 1, 1, 1, 1});
    const QelImage<QelReal> none;
    const QelKernel<QelReal> k(x, y, none, none);
    EXPECT_EQ(k.GetCSz(), 1);
    ASSERT_EQ(k.GetKernels().Size(), 2u);
    // Sub-kernels are stored in axis order, so the x image comes first in the list.
    EXPECT_EQ(k.GetKernels().Front().GetRect(), x.GetRoD().Rect());  // x first
    // The kernel's sums are products over its steps: 9*5=45, and SumSqr is 19*5=95.
    EXPECT_EQ(k.Sum(0), 45.0);
    EXPECT_EQ(k.SumSqr(0), 19.0 * 5);
    // The kernel's rect spans every step's extent on its own axis, here -2..2 on both x and y.
    EXPECT_EQ(k.Rect(), (QelRect{-2, -2, 0, 0, 2, 2, 0, 0}));
    // Four empty images: no sub-kernel, CSz -1, sums 1.
    const QelKernel<QelReal> empty(none, none, none, none);
    EXPECT_EQ(empty.GetCSz(), -1);
    EXPECT_TRUE(empty.GetKernels().EmptyP());
    EXPECT_EQ(empty.Sum(3), 1.0);
    EXPECT_EQ(empty.SumSqr(0), 1.0);
    // Long sums and products wrap.
    const QelKernel<QelLong> big(Row<QelLong>({65536, 65536}));
    // 65536+65536 fits in 32 bits, but each square is 2^32, which wraps to 0, so SumSqr is 0.
    EXPECT_EQ(big.Sum(0), 131072);
    EXPECT_EQ(big.SumSqr(0), 0);
    const QelKernel<QelLong> two(Row<QelLong>({65536}),
                                 Image<QelLong>(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, {65536}),
                                 QelImage<QelLong>(), QelImage<QelLong>());
    // The product of the two steps' sums is 65536*65536 = 2^32, which wraps to 0.
    EXPECT_EQ(two.Sum(0), 0);
}

TEST(QelKernel, SeparableFormRefusals) {
    const QelImage<QelReal> none;
    // Five pixels wide and two tall spans two axes, so it cannot serve as the x step.
    const auto wide = Image<QelReal>(5, 2, 1, Pixels<QelReal>(10, 1.0));
    EXPECT_EQ(ThrownMessage([&] { QelKernel<QelReal>(wide, none, none, none); }),
              "QelLSKernel::QelKernel: Non linear kernel aren't allowed");
    // A column given as the z image is not linear along z; the test runs before the channels'.
    const auto column = Image<QelReal>(1, 3, 3, Pixels<QelReal>(9, 1.0));
    EXPECT_EQ(ThrownMessage([&] { QelKernel<QelReal>(Row<QelReal>({1}), none, column, none); }),
              "QelLSKernel::QelKernel: Non linear kernel aren't allowed");
    // The column is linear along y and so passes the shape test, but it has three channels against
    // the row's one.
    EXPECT_EQ(ThrownMessage([&] {
                  QelKernel<QelReal>(Row<QelReal>({1, 2}), column, none, none);
              }),
              "QelLSKernel::QelKernel: kernels with different number of channels");
    // One pixel serves any axis; an empty image takes no part in the channel test.
    const QelImage<QelReal> emptyThree(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 3, 0.0);
    const QelKernel<QelReal> ok(none, Row<QelReal>({2}), emptyThree, Row<QelReal>({3}));
    EXPECT_EQ(ok.GetKernels().Size(), 2u);
    // The two single-pixel steps on y and t are the only sub-kernels, and Sum is 2*3=6.
    EXPECT_EQ(ok.Sum(0), 6.0);
}

TEST(QelKernel, FramesAndValidRegions) {
    const auto centred =
        Image<QelLong>(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, Pixels<QelLong>(9, 1));
    const QelSubKernel<QelLong> c(centred);
    // The frame holds how far the kernel reaches below and above the origin on each axis: one
    // pixel each way for a centred 3x3.
    EXPECT_EQ(c.GetFrame(), (QelRect{1, 1, 0, 0, 1, 1, 0, 0}));
    const QelRoDRef region(0, 0, 0, 0, 99, 49, 0, 0);
    // A centred kernel shrinks the region by one on each side, and flipped and direct placement
    // agree.
    EXPECT_EQ(c.SymmetricRoD(region).Rect(), (QelRect{1, 1, 0, 0, 98, 48, 0, 0}));
    EXPECT_EQ(c.DirectRoD(region).Rect(), (QelRect{1, 1, 0, 0, 98, 48, 0, 0}));
    const auto corner = Image<QelLong>(QelRect{0, 0, 0, 0, 2, 2, 0, 0}, 1, Pixels<QelLong>(9, 1));
    const QelSubKernel<QelLong> k(corner);
    const QelRoDRef ten(0, 0, 0, 0, 9, 9, 0, 0);
    // With taps at 0..2, the flipped kernel reads p-2..p, so outputs start at 2. The direct kernel
    // reads p..p+2, so they end at 9-2=7.
    EXPECT_EQ(k.SymmetricRoD(ten).Rect(), (QelRect{2, 2, 0, 0, 9, 9, 0, 0}));
    EXPECT_EQ(k.DirectRoD(ten).Rect(), (QelRect{0, 0, 0, 0, 7, 7, 0, 0}));
    EXPECT_EQ(k.GetSymmetricFrame(), (QelRect{2, 2, 0, 0, 0, 0, 0, 0}));
    // A region two pixels wide cannot hold a three-wide kernel, so the result is empty.
    EXPECT_TRUE(k.SymmetricRoD(QelRoDRef(0, 0, 0, 0, 1, 9, 0, 0)).EmptyP());
    // Factors off the plane: the rect covers z too, and copies keep it.
    const auto deep = Image<QelLong>(QelRect{0, 0, -1, 0, 0, 0, 1, 0}, 1, {1, 1, 1});
    QelSubKernel<QelLong> d(deep);
    EXPECT_EQ(d.GetRect(), (QelRect{0, 0, -1, 0, 0, 0, 1, 0}));
    // A z extent of -1..1 shrinks only z, from 0..4 to 1..3; x and y have zero extent and stay
    // whole.
    EXPECT_EQ(d.SymmetricRoD(QelRoDRef(0, 0, 0, 0, 4, 4, 4, 0)).Rect(),
              (QelRect{0, 0, 1, 0, 4, 4, 3, 0}));
    // Assigning from c and then from a temporary must restore the z extent, so both assignment
    // forms copy the rect.
    d = c;
    d = QelSubKernel<QelLong>(deep);
    EXPECT_EQ(d.GetRect(), (QelRect{0, 0, -1, 0, 0, 0, 1, 0}));
}

TEST(QelKernel, CopiesAreDeep) {
    auto* k = new QelKernel<QelReal>(Row<QelReal>({1, 2}));
    QelKernel<QelReal> copy(*k);
    QelKernel<QelReal> assigned(Row<QelReal>({9}));
    assigned = *k;
    assigned = assigned;
    // The original is deleted before any check, so copy and assigned must own their sub-kernels.
    delete k;
    EXPECT_EQ(copy.Sum(0), 3.0);
    EXPECT_EQ(assigned.Sum(0), 3.0);
    EXPECT_EQ(assigned.GetKernels().Size(), 1u);
    QelKernel<QelReal> moved(std::move(copy));
    EXPECT_EQ(copy.Sum(0), 3.0);  // moving copies
    EXPECT_EQ(moved.Sum(0), 3.0);
}

TEST(QelConvKernel, RowExampleAndSeparableBox) {
    const QelImage<QelLong> none;
    const QelKernel<QelLong> k(Row<QelLong>({1, 10}), none, none, none);
    const auto image = Row<QelByte>({1, 2, 3, 4, 5, 6});
    const QelImage<QelLong> conv = QelConv(image, k);
    // Convolution flips the taps: output p is in[p]*1 + in[p-1]*10, so it needs p-1 >= 0 and
    // starts at 1. For example out[1] = 2 + 10*1 = 12.
    EXPECT_EQ(conv.GetRoD().Rect(), (QelRect{1, 0, 0, 0, 5, 0, 0, 0}));
    EXPECT_EQ(Read(conv), (Pixels<QelLong>{12, 23, 34, 45, 56}));
    const QelImage<QelLong> corr = QelCorr(image, k);
    // Correlation reads forward: output p is in[p]*1 + in[p+1]*10, so out[0] = 1 + 20 = 21, and
    // the last output is at 4.
    EXPECT_EQ(corr.GetRoD().Rect(), (QelRect{0, 0, 0, 0, 4, 0, 0, 0}));
    EXPECT_EQ(Read(corr), (Pixels<QelLong>{21, 32, 43, 54, 65}));

    const auto ones = Image<QelReal>(5, 5, 1, Pixels<QelReal>(25, 1.0));
    const QelKernel<QelReal> b(Image<QelReal>(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 1, {1, 2, 1}),
                               Image<QelReal>(QelRect{0, -1, 0, 0, 0, 1, 0, 0}, 1, {1, 2, 1}),
                               QelImage<QelReal>(), QelImage<QelReal>());
    const QelImage<QelReal> smooth = QelConv(ones, b);
    // A 1 2 1 tap by 1 2 1 tap kernel on ones gives (1+2+1)*(1+2+1)=16 everywhere, and the 5x5
    // region loses one pixel per side.
    EXPECT_EQ(smooth.GetRoD().Rect(), (QelRect{1, 1, 0, 0, 3, 3, 0, 0}));
    EXPECT_EQ(Read(smooth), Pixels<QelReal>(9, 16.0));
    // Symmetric about the origin: convolution and correlation agree.
    EXPECT_EQ(Read(QelCorr(ones, b)), Read(smooth));
    // Wider than the image: an empty region.
    EXPECT_TRUE(QelConv(Row<QelReal>({1, 2}), b).GetRoD().EmptyP());
    // Long from double truncates before the passes; long passes wrap.
    EXPECT_EQ(Read(QelConv(Row<QelReal>({2.9, -2.9}), QelKernel<QelLong>(Row<QelLong>({1})))),
              (Pixels<QelLong>{2, -2}));
    // The only output, at x=1, is INT32_MAX + 1, which wraps to INT32_MIN.
    EXPECT_EQ(Read(QelConv(Row<QelLong>({INT32_MAX, 1}), QelKernel<QelLong>(Row<QelLong>({1, 1})))),
              (Pixels<QelLong>{INT32_MIN}));
}

TEST(QelConvKernel, ChannelModes) {
    const QelImage<QelReal> none;
    // One channel of the image, a kernel of two channels (1 and 2 at the origin): spread.
    const auto k2 = Image<QelReal>(1, 1, 2, {1, 2});
    const auto image = Row<QelLong>({1, 2, 3});
    const QelImage<QelReal> spread = QelConv(image, QelKernel<QelReal>(k2));
    EXPECT_EQ(spread.GetCSz(), 2);
    // Output channels are stored one after another: 1*{1,2,3}, then 2*{1,2,3}.
    EXPECT_EQ(Read(spread), (Pixels<QelReal>{1, 2, 3, 2, 4, 6}));
    // Two channels (a, b) with 1 at the origin in both kernel channels: a + b.
    const auto ab = Row<QelReal>({1, 2, 3, 10, 20, 30}, 2);
    // With matching channel counts above one, each image channel is filtered by its kernel channel
    // and the results are summed into a single channel.
    const QelImage<QelReal> sum = QelCorr(ab, QelKernel<QelReal>(Image<QelReal>(1, 1, 2, {1, 1})));
    EXPECT_EQ(sum.GetCSz(), 1);
    EXPECT_EQ(Read(sum), (Pixels<QelReal>{11, 22, 33}));
    // Three channels, a one-channel kernel: each channel alone with the same weights.
    const auto rgb = Row<QelReal>({1, 2, 3, 4, 5, 6}, 3);
    // Each of the three two-pixel channels {1,2}, {3,4} and {5,6} is summed on its own, giving 3,
    // 7 and 11.
    EXPECT_EQ(Read(QelConv(rgb, QelKernel<QelReal>(Row<QelReal>({1, 1})))),
              (Pixels<QelReal>{3, 7, 11}));
    // Mismatches, each with its own text; an empty chain too.
    EXPECT_EQ(ThrownMessage([&] { QelConv(rgb, QelKernel<QelReal>(k2)); }),
              "QelConv: multichannel Image and kernel with different number of channels are "
              "not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelCorr(rgb, QelKernel<QelReal>(k2)); }),
              "QelCorr: multichannel Image and kernel with different number of channels are "
              "not allowed");
    const QelKernel<QelReal> empty(none, none, none, none);
    // An empty kernel reports CSz -1, which is refused against a three-channel image but not
    // against the one-channel image below.
    EXPECT_EQ(ThrownMessage([&] { QelConv(rgb, empty); }),
              "QelConv: multichannel Image and kernel with different number of channels are "
              "not allowed");
    const QelImage<QelReal> nothing = QelConv(Row<QelReal>({1, 2}), empty);
    EXPECT_TRUE(nothing.GetRoD().EmptyP());
    // A channel without factors contributes nothing.
    const auto k2zero = Image<QelReal>(2, 1, 2, {1, 1, 0, 0});
    // Spread form: channel 0 gives 1+2 and 2+3, and the factorless channel 1 gives zeros across
    // the same region.
    EXPECT_EQ(Read(QelConv(Row<QelReal>({1, 2, 3}), QelKernel<QelReal>(k2zero))),
              (Pixels<QelReal>{3, 5, 0, 0}));
    // Summed form: only image channel 0 meets a nonzero kernel channel, so the result equals
    // channel 0's {3,5}.
    EXPECT_EQ(Read(QelConv(Row<QelReal>({1, 2, 3, 10, 20, 30}, 2), QelKernel<QelReal>(k2zero))),
              (Pixels<QelReal>{3, 5}));
}

// Channel c of a several-step kernel is channel c of every step: the same as filtering with
// each channel's own one-channel kernel in turn.
TEST(QelConvKernel, MultichannelChainsComposeChannelByChannel) {
    // Channel 0 of x is 1 2 1 and channel 1 is 0 1 -1. Channel 0 of y is 3 1 and channel 1 is 2 0,
    // on y=0..1.
    const auto x = Image<QelLong>(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 2, {1, 2, 1, 0, 1, -1});
    const auto y = Image<QelLong>(QelRect{0, 0, 0, 0, 0, 1, 0, 0}, 2, {3, 1, 2, 0});
    const QelImage<QelLong> none;
    const QelKernel<QelLong> k(x, y, none, none);
    // Builds the one-channel chain for channel c, which is the reference that channel c of k must
    // match.
    const auto kc = [&](int c) {
        return QelKernel<QelLong>(x.Channel(c), y.Channel(c), none, none);
    };
    const auto image = Image<QelLong>(6, 5, 1, Random<QelLong>(30, 1));
    const QelImage<QelLong> spread = QelConv(image, k);
    ASSERT_EQ(spread.GetCSz(), 2);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(Read(spread.Channel(c)), Read(QelConv(image, kc(c)))) << c;
    const auto two = Image<QelLong>(6, 5, 2, Random<QelLong>(60, 2));
    const QelImage<QelLong> sum = QelCorr(two, k);
    ASSERT_EQ(sum.GetCSz(), 1);
    const QelImage<QelLong> a = QelCorr(two.Channel(0), kc(0));
    const QelImage<QelLong> b = QelCorr(two.Channel(1), kc(1));
    Pixels<QelLong> expected = Read(a);
    const Pixels<QelLong> second = Read(b);
    // The per-channel results are added through uint32 so the reference wraps exactly as the
    // summed long output does.
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<QelLong>(static_cast<std::uint32_t>(expected[i]) +
                                           static_cast<std::uint32_t>(second[i]));
    EXPECT_EQ(Read(sum), expected);
}

// The separable kernel equals the kernel image of its product, and the result does not
// depend on the pool's size.
TEST(QelConvKernel, SeparableMatchesTheProductKernelImage) {
    const QelImage<QelLong> none;
    const auto x = Image<QelLong>(QelRect{-2, 0, 0, 0, 1, 0, 0, 0}, 1, {1, -3, 5, 2});
    const auto y = Image<QelLong>(QelRect{0, 1, 0, 0, 0, 3, 0, 0}, 1, {7, 0, -1});
    Pixels<QelLong> product;
    for (QelLong wy : {7, 0, -1})
        for (QelLong wx : {1, -3, 5, 2}) product.push_back(wx * wy);
    const auto full = Image<QelLong>(QelRect{-2, 1, 0, 0, 1, 3, 0, 0}, 1, product);
    // The short image has two channels and is placed at origin -3,4, so a one-channel kernel
    // filters each channel on its own.
    const auto image = Image<QelShort>(40, 30, 2, Random<QelShort>(2400, 5), -3, 4);
    const QelImage<QelLong> expected = QelConv(image, full);
    // The separable result must match the full kernel's region and pixels for each pool size.
    for (const int threads : {1, 8}) {
        PoolSize pool(threads);
        const QelImage<QelLong> got = QelConv(image, QelKernel<QelLong>(x, y, none, none));
        ASSERT_EQ(got.GetRoD().Rect(), expected.GetRoD().Rect());
        EXPECT_EQ(Read(got), Read(expected));
    }
    // Steps along x and z of a 3-D image: the z step shrinks the region along z, so no read
    // leaves the source.
    const auto z = Image<QelLong>(QelRect{0, 0, -1, 0, 0, 0, 1, 0}, 1, {2, 0, 5});
    Pixels<QelLong> xz;
    for (QelLong wz : {2, 0, 5})
        for (QelLong wx : {1, -3, 5, 2}) xz.push_back(wx * wz);
    // z is the outer loop and x the inner. The single y row means the pixel order matches the x
    // -2..1, z -1..1 rect.
    const auto fullXZ = Image<QelLong>(QelRect{-2, 0, -1, 0, 1, 0, 1, 0}, 1, xz);
    const auto volume = Image<QelLong>(QelRect{0, 0, 0, 0, 9, 3, 4, 0}, 1, Random<QelLong>(200, 6));
    const QelImage<QelLong> deep = QelCorr(volume, QelKernel<QelLong>(x, none, z, none));
    // x taps -2..1 shrink 0..9 to 2..8, z taps -1..1 shrink 0..4 to 1..3, and y has no step, so it
    // keeps 0..3.
    EXPECT_EQ(deep.GetRoD().Rect(), (QelRect{2, 0, 1, 0, 8, 3, 3, 0}));
    EXPECT_EQ(Read(deep), Read(QelCorr(volume, fullXZ)));
}

}  // namespace
