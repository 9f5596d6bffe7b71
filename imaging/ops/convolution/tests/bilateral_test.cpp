/*
 * Checks QelBilateralConv against Reference, a plain per-pixel weighted mean, for every result and
 * pixel type pair. Results must agree bit for bit at 1 and 8 threads and with BaselineVectors, and
 * the output region is checked too. Other tests cover the order in which bad kernels are refused,
 * zero weight sums and the INT32_MIN / -1 quotient. QelBilateral is compared with DoubleReference
 * on every vector build. QelMaskMaxVol is tested for its best placement and for refusals that
 * leave its outputs untouched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "imaging/ops/convolution/bilateral.h"
#include "imaging/ops/convolution/mask_max_vol.h"
#include "imaging/ops/gaussian/kernels.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

// ThrownMessage results are compared with these strings exactly, so the text must match the
// library's byte for byte.
const char* const Multichannel = "QelBilateralConv: it not allows  multichanel kernels";
const char* const Dimensions = "QelBilateralConv: Dimensions of value kernel not allowed";

// The plain definition over a 2-D image: space pixels in sweep order, neighbours at p - d.
template <class R, class T>
Pixels<R> Reference(const QelImage<T>& image, const QelImage<R>& space, const QelImage<R>& value) {
    // The result keeps only the x, y where every p - d lands in the image: image x 3..10 with
    // kernel x -1..2 gives x 5..9.
    const QelRect ir = image.GetRoD().Rect(), kr = space.GetRoD().Rect(),
                  vr = value.GetRoD().Rect();
    Pixels<R> out;
    for (int c = 0; c < image.GetCSz(); ++c)
        for (int y = ir.BeginY + kr.EndY; y <= ir.EndY + kr.BeginY; ++y)
            for (int x = ir.BeginX + kr.EndX; x <= ir.EndX + kr.BeginX; ++x) {
                // Pixels go through int32 so long pixels take part in 32-bit modular differences
                // like the other types.
                const auto v = static_cast<std::int32_t>(image(x, y, 0, 0, c));
                // Long results sum in uint32, so sums wrap modulo 2^32 without signed overflow;
                // other results sum in double.
                std::conditional_t<std::is_same_v<R, QelLong>, std::uint32_t, double> s = 0, w = 0;
                for (int dy = kr.BeginY; dy <= kr.EndY; ++dy)
                    for (int dx = kr.BeginX; dx <= kr.EndX; ++dx) {
                        const R k = space(dx, dy, 0, 0, 0);
                        // Skips 0, -0.0 and NaN weights; k != k holds only for NaN.
                        if (!(k != 0) || k != k) continue;
                        const auto u = static_cast<std::int32_t>(image(x - dx, y - dy, 0, 0, c));
                        // Subtracting in uint32 wraps instead of overflowing: v = INT32_MIN, u = 1
                        // gives INT32_MAX.
                        const auto d = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) -
                                                                 static_cast<std::uint32_t>(u));
                        // A difference outside the value kernel's x range is skipped, not weighed
                        // by 0, so an infinite k adds no 0 × inf NaN there.
                        if (d < vr.BeginX || d > vr.EndX) continue;
                        if constexpr (std::is_same_v<R, QelLong>) {
                            const std::uint32_t wj =
                                static_cast<std::uint32_t>(value(d, 0, 0, 0, 0)) *
                                static_cast<std::uint32_t>(k);
                            // Both the product and the running sums wrap modulo 2^32.
                            s += static_cast<std::uint32_t>(u) * wj, w += wj;
                        } else {
                            const double wj = value(d, 0, 0, 0, 0) * k;
                            s += static_cast<double>(u) * wj, w += wj;
                        }
                    }
                if constexpr (std::is_same_v<R, QelLong>) {
                    const auto sn = static_cast<std::int32_t>(s), wn = static_cast<std::int32_t>(w);
                    out.push_back(wn == 0 ? 0
                                  : wn == -1 && sn == std::numeric_limits<std::int32_t>::min()
                                      ? sn
                                      : sn / wn);
                } else {
                    out.push_back(s / w);
                }
            }
    return out;
}

template <class R, class T>
void CheckAgainstReference(unsigned seed) {
    // The seeded generator makes each type pair's images and kernels reproducible.
    std::mt19937 gen(seed);
    for (int round = 0; round < 6; ++round) {
        // The last round's rows are longer than a block of the run-wise double form.
        const int w = round == 5 ? 300 : 8 + gen() % 12, h = 5 + gen() % 8, c = 1 + round % 2;
        Pixels<T> pixels = Random<T>(w * h * c, seed + round);
        // Odd rounds fold non-bool pixels into 0..8 so many differences land inside the value
        // kernel.
        if constexpr (!std::is_same_v<T, QelBool>)
            if (round % 2)
                for (auto& v : pixels) v = static_cast<QelStoredPixel<T>>(v % 9);
        // The image starts at (3, -2), so the bounds check sees a non-zero origin.
        const QelImage<T> image = Image<T>(w, h, c, pixels, 3, -2);
        // A space kernel of up to 4 x 3 around the origin with zeros (and NaN) among its weights.
        const int kw = 1 + gen() % 4, kh = 1 + gen() % 3, kx = -static_cast<int>(gen() % kw),
                  ky = -static_cast<int>(gen() % kh);
        // kx lies in -(kw-1)..0 and ky likewise, so the kernel box always contains the origin.
        Pixels<R> k(kw * kh);
        for (auto& v : k) {
            // Long weights are -1..3, so negative and zero weights both occur.
            if constexpr (std::is_same_v<R, QelLong>)
                v = static_cast<R>(gen() % 5) - 1;
            else
                v = gen() % 5 == 0 ? 0.0 : std::uniform_real_distribution<double>(-0.5, 1)(gen);
        }
        // A one-pixel kernel's k[0] is also its last weight, which is overwritten next.
        if constexpr (std::is_same_v<R, QelReal>)
            if (kw * kh > 1) k[0] = NaN;
        // Round 3 of double has an infinite weight (0 x k is then NaN, not 0, where a
        // difference falls outside the value kernel).
        k[k.size() - 1] =
            std::is_same_v<R, QelReal> && round == 3 ? std::numeric_limits<R>::infinity() : 3;
        // The last weight is 3 or infinity, never 0, so the kernel always keeps a weight that
        // takes part and is never refused.
        const QelImage<R> space =
            Image<R>(QelRect{kx, ky, 0, 0, kx + kw - 1, ky + kh - 1, 0, 0}, 1, k);
        // Round 4's value kernel reaches past every difference of two bytes.
        const int vb = round == 4 ? -300 : -static_cast<int>(gen() % 9),
                  ve = round == 4 ? 270 : static_cast<int>(gen() % 9);
        // The value kernel spans differences vb..ve with weights 1..7.
        Pixels<R> vv(ve - vb + 1);
        for (auto& v : vv) v = static_cast<R>(1 + gen() % 7);
        // A one-row kernel indexed by the difference along x.
        const QelImage<R> value = Image<R>(QelRect{vb, 0, 0, 0, ve, 0, 0, 0}, 1, vv);
        const Pixels<R> expected = Reference(image, space, value);
        // Three runs of the same call (1 thread; 8 threads; 8 threads with BaselineVectors) must
        // all give the reference's values.
        for (const auto& [threads, baseline] : {std::pair{1, false}, {8, false}, {8, true}}) {
            PoolSize pool(threads);
            std::optional<BaselineVectors> use;
            // The BaselineVectors object lives until the end of this loop body, covering the call
            // below.
            if (baseline) use.emplace();
            const QelImage<R> out = QelBilateralConv<R, T>(image, space, value);
            // Expected region: x 3+kx+kw-1 .. 3+w-1+kx; w = 10, kx = -1, kw = 3 gives 4..11.
            EXPECT_EQ(Bounds(out.GetRoD()),
                      (std::vector<int>{3 + kx + kw - 1, -2 + ky + kh - 1, 0, 0, 3 + w - 1 + kx,
                                        -2 + h - 1 + ky, 0, 0}));
            // Double results are compared as bits, so NaN results and signed zeros must match
            // exactly.
            if constexpr (std::is_same_v<R, QelReal>)
                EXPECT_EQ(Bits(Read(out)), Bits(expected))
                    << "round " << round << " " << threads << " " << baseline;
            else
                EXPECT_EQ(Read(out), expected) << "round " << round << " " << threads;
        }
    }
}

// A separate seed for each pair gives each one different rounds.
TEST(BilateralConv, EveryPairAgreesWithThePlainDefinition) {
    CheckAgainstReference<QelLong, QelBool>(1);
    CheckAgainstReference<QelLong, QelByte>(2);
    CheckAgainstReference<QelLong, QelShort>(3);
    CheckAgainstReference<QelLong, QelLong>(4);
    CheckAgainstReference<QelReal, QelBool>(5);
    CheckAgainstReference<QelReal, QelByte>(6);
    CheckAgainstReference<QelReal, QelShort>(7);
    CheckAgainstReference<QelReal, QelLong>(8);
}

// One-byte pixels under a 7 x 7 disk and a value kernel over every difference: runs shorter
// than a tile of 16 adjacent pixels, one tile, one past it, and longer ones whose last tile
// overlaps the one before it.
TEST(BilateralConv, ByteRunsOfEveryLengthAgreeWithThePlainDefinition) {
    // Weights exp(-r²/18) inside radius 3, zero in the rest of the 7 x 7 box.
    Pixels<QelReal> disk(49, 0.0);
    for (int y = -3; y <= 3; ++y)
        for (int x = -3; x <= 3; ++x)
            if (x * x + y * y <= 9) disk[(y + 3) * 7 + x + 3] = std::exp(-(x * x + y * y) / 18.0);
    const QelImage<QelReal> space = Image<QelReal>(QelRect{-3, -3, 0, 0, 3, 3, 0, 0}, 1, disk);
    const QelImage<QelReal> value = QelGaussianX(25.0, 255);
    // Rows of run + 6 pixels under the 7-wide disk leave result rows of exactly run pixels.
    for (const int run : {15, 16, 17, 33, 45}) {
        const Pixels<QelByte> bytes = Random<QelByte>((run + 6) * 9, run);
        Pixels<QelBool> flags(bytes.size());
        // The bool image takes each byte's parity, so both images share one layout.
        for (std::size_t i = 0; i < bytes.size(); ++i) flags[i] = bytes[i] % 2 != 0;
        const QelImage<QelByte> image = Image<QelByte>(run + 6, 9, 1, bytes);
        const QelImage<QelBool> boolImage = Image<QelBool>(run + 6, 9, 1, flags);
        const Pixels<QelReal> expected = Reference(image, space, value),
                              expectedBool = Reference(boolImage, space, value);
        for (const auto& [threads, baseline] : {std::pair{1, false}, {8, false}, {8, true}}) {
            PoolSize pool(threads);
            std::optional<BaselineVectors> use;
            if (baseline) use.emplace();
            EXPECT_EQ(Bits(Read(QelBilateralConv<QelReal, QelByte>(image, space, value))),
                      Bits(expected))
                << run << " " << threads << " " << baseline;
            EXPECT_EQ(Bits(Read(QelBilateralConv<QelReal, QelBool>(boolImage, space, value))),
                      Bits(expectedBool))
                << run << " " << threads << " " << baseline;
        }
    }
}

// The refusals come in a fixed order: space channels, value channels, value kernel shape, then a
// space kernel with no weight that takes part.
TEST(BilateralConv, RefusesKernelsInOrder) {
    const QelImage<QelByte> image = Image<QelByte>(5, 5, 1, Pixels<QelByte>(25, 1));
    const QelImage<QelReal> space = QelGaussian2D(1, 1);
    const QelImage<QelReal> value = QelGaussianX(2, 3);
    // A one-pixel kernel with two channels, used in turn as space and as value kernel.
    const QelImage<QelReal> two(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 2, 1.0);
    EXPECT_EQ(ThrownMessage([&] { QelBilateralConv(image, two, value); }), Multichannel);
    EXPECT_EQ(ThrownMessage([&] { QelBilateralConv(image, space, two); }), Multichannel);
    // A value kernel that spans y, starts off y = 0 or spans z is refused with the same message.
    for (const QelRect& box : {QelRect{-3, 0, 0, 0, 3, 1, 0, 0}, QelRect{-3, 1, 0, 0, 3, 1, 0, 0},
                               QelRect{-3, 0, 0, 0, 3, 0, 1, 0}})
        EXPECT_EQ(
            ThrownMessage([&] { QelBilateralConv(image, space, QelImage<QelReal>(box, 1, 1.0)); }),
            Dimensions);
    // An all-NaN space kernel has no weight that takes part.
    EXPECT_EQ(ThrownMessage([&] {
                  QelBilateralConv(
                      image, QelImage<QelReal>(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 1, NaN), value);
              }),
              "QelDisplacementValueArray<PixT>::SymmetricFromNonZeroPixels Un elemento "
              "estructurante ha de tener como mínimo un pixel");
}

TEST(BilateralConv, ZeroWeightSumsAndTheOneOverflowingQuotient) {
    const QelImage<QelShort> image = Image<QelShort>(3, 3, 1, Pixels<QelShort>(9, 7));
    // Every value weight is 0, so each weight sum is 0 and each double result is NaN.
    const QelImage<QelReal> zeroValue(QelRect{-2, 0, 0, 0, 2, 0, 0, 0}, 1, 0.0);
    for (double v : Read(QelBilateralConv(image, QelGaussian2D(1, 1), zeroValue)))
        EXPECT_TRUE(std::isnan(v));
    const QelImage<QelLong> zeroLong(QelRect{-2, 0, 0, 0, 2, 0, 0, 0}, 1, QelLong{0});
    // A 3 x 3 image under a 3 x 3 kernel gives one pixel; its zero weight sum yields 0 for long.
    EXPECT_EQ(
        Read(QelBilateralConv(
            image, QelImage<QelLong>(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, QelLong{1}), zeroLong)),
        Pixels<QelLong>{0});
    // S = -2^31 over W = -1.
    const QelLong min = std::numeric_limits<QelLong>::min();
    // Weight -1 × 1 gives W = -1; S = INT32_MIN × -1 wraps back to INT32_MIN.
    const QelImage<QelLong> big = Image<QelLong>(1, 1, 1, Pixels<QelLong>{min});
    EXPECT_EQ(Read(QelBilateralConv(
                  big, QelImage<QelLong>(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, QelLong{-1}),
                  QelImage<QelLong>(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, QelLong{1}))),
              Pixels<QelLong>{min});
    // A value kernel on x 5..9 weighs only those differences: the centre (difference 0) and
    // the neighbour 3 below it fall out, the one 6 below stays.
    const QelImage<QelLong> row = Image<QelLong>(3, 1, 1, Pixels<QelLong>{4, 10, 7});
    const QelImage<QelLong> across(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 1, QelLong{1});
    const QelImage<QelLong> fiveToNine(QelRect{5, 0, 0, 0, 9, 0, 0, 0}, 1, QelLong{2});
    // Centre 10: the difference to 4 is 6 (kept, weight 2) and to 7 is 3 (dropped), so S = 8, W =
    // 2 and the result is 4.
    EXPECT_EQ(Read(QelBilateralConv(row, across, fiveToNine)), Pixels<QelLong>{4});
}

TEST(Bilateral, StepsSurviveAndConstantsStay) {
    // 0 | 4 in short with value sigma 2 (value radius 3): nothing crosses the step.
    Pixels<QelShort> step(12 * 8);
    // Columns 0..4 hold 0 and columns 5..11 hold 4.
    for (int i = 0; i < 12 * 8; ++i) step[i] = i % 12 < 5 ? 0 : 4;
    for (double v : Read(QelBilateral(Image<QelShort>(12, 8, 1, step), 3, 2, 2)))
        EXPECT_TRUE(v == 0 || v == 4) << v;
    // Bytes weigh every difference: a step of 200 leaks a little.
    Pixels<QelByte> high(12 * 8);
    for (int i = 0; i < 12 * 8; ++i) high[i] = i % 12 < 5 ? 0 : 200;
    const Pixels<QelReal> leak = Read(QelBilateral(Image<QelByte>(12, 8, 1, high), 3, 10, 2));
    // The leak is positive but tiny: the weight across the 200 step is far below 1e-30.
    EXPECT_GT(leak[2], 0);
    EXPECT_LT(leak[2], 1e-30);
    // A constant double image, shrunk by the radius.
    const QelImage<QelReal> flat =
        QelBilateral(Image<QelReal>(9, 7, 2, Pixels<QelReal>(126, 2.5)), 1.5, 3, 2);
    // A 9 x 7 image shrinks by 2 on every side, to x 2..6 and y 2..4.
    EXPECT_EQ(Bounds(flat.GetRoD()), (std::vector<int>{2, 2, 0, 0, 6, 4, 0, 0}));
    for (double v : Read(flat)) EXPECT_NEAR(v, 2.5, 1e-12);
}

// The plain definition of the double form: exp(-(Δ² a)) × (c × k) per neighbour, every
// difference weighed.
Pixels<QelReal> DoubleReference(const QelImage<QelReal>& image, const QelImage<QelReal>& space,
                                double s) {
    // a = 1 / (2s²); c scales every weight by the same factor.
    const double c = 0.3989422804014327 / s, a = 1 / ((s + s) * s);
    const QelRect ir = image.GetRoD().Rect(), kr = space.GetRoD().Rect();
    Pixels<QelReal> expected;
    for (int ch = 0; ch < image.GetCSz(); ++ch)
        for (int y = ir.BeginY + kr.EndY; y <= ir.EndY + kr.BeginY; ++y)
            for (int x = ir.BeginX + kr.EndX; x <= ir.EndX + kr.BeginX; ++x) {
                double sum = 0, weight = 0;
                for (int dy = kr.BeginY; dy <= kr.EndY; ++dy)
                    for (int dx = kr.BeginX; dx <= kr.EndX; ++dx) {
                        const double k = space(dx, dy, 0, 0, 0);
                        // The same skip rule as Reference: zero, -0.0 and NaN weights take no
                        // part.
                        if (!(k != 0) || k != k) continue;
                        const double u = image(x - dx, y - dy, 0, 0, ch),
                                     d = image(x, y, 0, 0, ch) - u;
                        // Bits are compared, so this order of operations has to follow the
                        // library's exactly.
                        const double w = std::exp(-(d * d * a)) * (c * k);
                        sum += u * w, weight += w;
                    }
                // A zero weight sum yields NaN here as well.
                expected.push_back(sum / weight);
            }
    return expected;
}

TEST(Bilateral, DoubleWeightsEveryDifferenceByItsGaussian) {
    // Rows of two 16-pixel blocks and a tail, two channels; among the pixels equal neighbours
    // (a zero difference), infinities, NaN, -0.0, a subnormal and differences whose Gaussian
    // underflows; value sigmas from wide (every exponent near 0) to narrow (most far below -512).
    Pixels<QelReal> pixels = Random<QelReal>(41 * 7 * 2, 5);
    // Rounding every third pixel after /100 makes equal neighbours, and so zero differences.
    for (std::size_t i = 0; i < pixels.size(); i += 3) pixels[i] = std::round(pixels[i] / 100);
    pixels[50] = Inf, pixels[123] = -Inf, pixels[200] = NaN, pixels[260] = -0.0;
    pixels[300] = 1e-310, pixels[350] = 1e300;
    const QelImage<QelReal> image = Image<QelReal>(41, 7, 2, pixels);
    const QelImage<QelReal> space = QelGaussian2D(1, 1);
    // From a sigma where every exponent is near 0 to one where most Gaussians underflow.
    for (const double s : {1e12, 400.0, 20.0, 0.7, 1e-3}) {
        const auto expected = Bits(DoubleReference(image, space, s));
        // Each vector build must give the reference's bits.
        for (const detail::VectorBuild build : VectorBuilds) {
            UseVectorBuild use(build);
            EXPECT_EQ(Bits(Read(QelBilateral(image, 1, s, 1))), expected)
                << "sigma " << s << ", build " << static_cast<int>(build);
        }
    }
}

TEST(MaskMaxVol, FindsTheLargestPlacement) {
    int x = -7, y = -7;
    QelLong v = -7;
    // Rows 1 2 3 4 / 5 6 7 8 / 9 9 9 1.
    const QelImage<QelByte> image = Image<QelByte>(4, 3, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 1});
    // A mask as large as the image has one placement, summing 36 + 28 = 64.
    QelMaskMaxVol(image, Image<QelBool>(4, 3, 1, Pixels<QelBool>(12, 1), 5, 5), &x, &y, &v);
    EXPECT_EQ((std::vector<int>{x, y, v}), (std::vector<int>{0, 0, 64}));
    // A one-pixel mask finds the first 9 in row order, at (0, 2).
    QelMaskMaxVol(image, Image<QelBool>(1, 1, 1, {1}), &x, &y, &v);
    EXPECT_EQ((std::vector<int>{x, y, v}), (std::vector<int>{0, 2, 9}));
    // A 2 x 2 mask whose box starts at (-1, -1): the box's offset from the image's corner.
    QelMaskMaxVol(image, Image<QelBool>(2, 2, 1, {1, 1, 1, 1}, -1, -1), &x, &y, &v);
    // The 2 x 2 sums peak at 6 + 7 + 9 + 9 = 31, for the window from column 1, row 1.
    EXPECT_EQ((std::vector<int>{x, y, v}), (std::vector<int>{1, 1, 31}));
    double dv = 0;
    // The pair sums are -0.5 and 1.25, so the best starts at x = 1.
    QelMaskMaxVol(Image<QelReal>(3, 1, 1, {0.5, -1, 2.25}), Image<QelBool>(2, 1, 1, {1, 1}), &x, &y,
                  &dv);
    EXPECT_EQ(dv, 1.25);
    EXPECT_EQ(x, 1);

    // Refusals leave the results as they were.
    x = y = v = -7;
    // A one-pixel mask with two channels.
    const QelImage<QelBool> two = Image<QelBool>(1, 1, 2, {1, 1});
    EXPECT_EQ(ThrownMessage([&] { QelMaskMaxVol(image, two, &x, &y, &v); }),
              "QelMaskMaxVol: image and mask with different number of channels");
    EXPECT_EQ(ThrownMessage([&] {
                  QelMaskMaxVol(image, Image<QelBool>(5, 1, 1, Pixels<QelBool>(5, 1)), &x, &y, &v);
              }),
              "QelMaskMaxVol: the mask is larger than the image");
    EXPECT_EQ(ThrownMessage([&] {
                  QelMaskMaxVol(image, Image<QelBool>(1, 4, 1, Pixels<QelBool>(4, 1)), &x, &y, &v);
              }),
              "QelMaskMaxVol: the mask is larger than the image");
    EXPECT_EQ(ThrownMessage([&] {
                  QelMaskMaxVol(Image<QelByte>(2, 1, 2, {1, 2, 3, 4}), two, &x, &y, &v);
              }),
              "QelSearchMax: It only allows single channel images");
    EXPECT_EQ(ThrownMessage([&] {
                  QelMaskMaxVol(image, Image<QelBool>(2, 1, 1, {0, 0}), &x, &y, &v);
              }),
              "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener "
              "como mínimo un pixel");
    // None of the five refusals wrote x, y or v.
    EXPECT_EQ((std::vector<int>{x, y, v}), (std::vector<int>{-7, -7, -7}));
}

}  // namespace
