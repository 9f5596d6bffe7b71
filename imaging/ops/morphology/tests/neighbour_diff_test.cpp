/*
 * Tests QelMaxL1Diff and QelMaxL2Diff. For each pixel, the result is the largest three-channel
 * difference, L1 or L2, between the pixel and each pixel x - b, where b runs over the element's
 * true shifts. Random colour images are compared bit for bit with a per-coordinate reference in
 * both vector builds. Small hand-made images check grey, bool, wrapping Long and NaN cases, plus
 * an empty result. Refusals are checked by their exact messages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "imaging/ops/morphology/neighbour_diff.h"
#include "imaging/ops/morphology/tests/morph_test_util.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Image;
using qel_test::Read;
using qel_test::ThrownMessage;

QelImage<QelBool> ElementOf(const QelRect& box, const std::vector<int>& bits) {
    return morph_test::Bools(box, 1, bits);
}

// Per pixel from coordinates: the largest distance to x - b.
template <class R, class T>
QelImage<R> Reference(const QelImage<T>& image, const QelImage<QelBool>& element, bool l1) {
    const QelRect eb = element.GetRoD().Rect(), ib = image.GetRoD().Rect();
    // Keeps only the pixels whose every shift in the element's box reads inside the image. With x
    // -1..2, y 0..1 over x -3..74, y 2..11, that gives x -1..73, y 3..11. A box wider than the
    // image leaves the region empty.
    const QelRect rb{ib.BeginX + eb.EndX, ib.BeginY + eb.EndY, 0, 0,
                     ib.EndX + eb.BeginX, ib.EndY + eb.BeginY, 0, 0};
    QelImage<R> out(rb, 1, R{});
    for (int y = rb.BeginY; y <= rb.EndY; ++y)
        for (int x = rb.BeginX; x <= rb.EndX; ++x) {
            // Only a strictly larger s replaces d, so a NaN sum never raises the result, and a
            // window of equal pixels gives 0.
            R d = 0;
            for (int by = eb.BeginY; by <= eb.EndY; ++by)
                for (int bx = eb.BeginX; bx <= eb.EndX; ++bx) {
                    if (!element(bx, by, 0, 0, 0)) continue;
                    double e[3];
                    std::int64_t sum = 0;
                    for (int c = 0; c < 3; ++c) {
                        const double a = double(image(x, y, 0, 0, c)),
                                     b = double(image(x - bx, y - by, 0, 0, c));
                        e[c] = a - b;
                        sum += std::int64_t(std::abs(a - b));
                    }
                    // Same uses memcmp, so the double sums add the three terms left to right, as
                    // written. Integer inputs sum truncated magnitudes in 64 bits before
                    // converting to R.
                    const R s = l1 ? (std::is_same_v<R, QelReal>
                                          ? R(std::fabs(e[0]) + std::fabs(e[1]) + std::fabs(e[2]))
                                          : R(sum))
                                   : R(std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]));
                    if (s > d) d = s;
                }
            out(x, y, 0, 0, 0) = d;
        }
    return out;
}

TEST(QelMaxDiff, RandomColourImagesAgainstCoordinates) {
    const auto element = ElementOf(QelRect{-1, 0, 0, 0, 2, 1, 0, 0}, {1, 0, 1, 1, 0, 1, 0, 1});
    // Rows long enough for the widest vector loops and their tails.
    const QelRect box{-3, 2, 0, 0, 74, 11, 0, 0};
    for (const bool baseline : {false, true}) {
        SCOPED_TRACE(baseline ? "baseline build" : "processor's build");
        std::optional<qel_test::BaselineVectors> build;
        if (baseline) build.emplace();
        // The metric is a template argument: only the exported pairs are named, so the test
        // links at every optimisation level.
        const auto check = [&]<class R, class T, bool L1>() {
            const auto image = morph_test::RandomImage<T>(box, 3, 7, true);
            QelImage<R> got;
            if constexpr (L1)
                got = QelMaxL1Diff<R, T>(image, element);
            else
                got = QelMaxL2Diff<R, T>(image, element);
            EXPECT_TRUE(morph_test::Same(got, Reference<R, T>(image, element, L1)));
        };
        // L1 of integer inputs gives QelLong; every other pair gives QelReal.
        check.template operator()<QelLong, QelBool, true>();
        check.template operator()<QelLong, QelByte, true>();
        check.template operator()<QelLong, QelShort, true>();
        check.template operator()<QelReal, QelReal, true>();
        check.template operator()<QelReal, QelBool, false>();
        check.template operator()<QelReal, QelByte, false>();
        check.template operator()<QelReal, QelShort, false>();
        check.template operator()<QelReal, QelReal, false>();
    }
    // A cut of a larger image (rows and channels farther apart than the region).
    const auto big = morph_test::RandomImage<QelShort>(QelRect{-8, -8, 0, 0, 20, 20, 0, 0}, 3, 2);
    const auto cut = big.Cut(QelRect{-2, -1, 0, 0, 12, 15, 0, 0});
    EXPECT_TRUE(morph_test::Same(QelMaxL1Diff<QelLong>(cut, element),
                                 Reference<QelLong, QelShort>(cut, element, true)));
}

TEST(QelMaxDiff, GreyBoolWrapAndNaN) {
    const auto neighbours = ElementOf(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, {1, 0, 1});
    // Grey stored as colour: three times (L1), root three times (L2) the grey difference.
    const auto grey = Image<QelByte>(3, 1, 3, {1, 5, 2, 1, 5, 2, 1, 5, 2});
    // Only x = 1 remains. Its 5 differs from the neighbours 1 and 2 by 4 and 3 in each channel, so
    // L1 is 3 * 4 = 12 and L2 is sqrt(3 * 16).
    EXPECT_EQ(Read(QelMaxL1Diff<QelLong>(grey, neighbours)), (qel_test::Pixels<QelLong>{12}));
    EXPECT_DOUBLE_EQ(Read(QelMaxL2Diff<QelReal>(grey, neighbours))[0], 4 * std::sqrt(3.0));
    // Only the origin: 0.
    EXPECT_EQ(Read(QelMaxL1Diff<QelLong>(grey, ElementOf(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, {1}))),
              (qel_test::Pixels<QelLong>{0, 0, 0}));
    // bool: the number of channels that differ.
    const auto bools = Image<QelBool>(3, 1, 3, {0, 1, 0, 1, 1, 1, 0, 0, 1});
    // At x = 1, the pixel (1, 1, 0) differs from x = 0's (0, 1, 0) in one channel and from x = 2's
    // (0, 1, 1) in two, giving 2 and sqrt 2.
    EXPECT_EQ(Read(QelMaxL1Diff<QelLong>(bools, neighbours)), (qel_test::Pixels<QelLong>{2}));
    EXPECT_DOUBLE_EQ(Read(QelMaxL2Diff<QelReal>(bools, neighbours))[0], std::sqrt(2.0));
    // Long differences wrap: INT32_MAX - INT32_MIN is -1 in 32 bits.
    const QelLong hi = std::numeric_limits<QelLong>::max(),
                  lo = std::numeric_limits<QelLong>::min();
    const auto longs = Image<QelLong>(2, 1, 3, {hi, lo, hi, lo, hi, lo});
    const auto right = ElementOf(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, {0, 1});
    // Only shift 1 is set, so the region is x = 1 alone, and each channel's difference wraps to
    // magnitude 1: 3 channels give 3 and sqrt 3.
    EXPECT_EQ(Read(QelMaxL1Diff<QelLong>(longs, right)), (qel_test::Pixels<QelLong>{3}));
    EXPECT_DOUBLE_EQ(Read(QelMaxL2Diff<QelReal>(longs, right))[0], std::sqrt(3.0));
    // NaN never raises the result.
    const auto reals = Image<QelReal>(3, 1, 3, {0, 1, qel_test::NaN, 0, 0, 0, 0, 0, 0});
    // At x = 1, channel 0 differs from its left neighbour by 1, and the right neighbour's NaN sum
    // is ignored.
    EXPECT_EQ(Read(QelMaxL1Diff<QelReal>(reals, neighbours))[0], 1.0);
    // An element larger than the image: an empty result.
    EXPECT_TRUE(
        QelMaxL2Diff<QelReal>(grey, ElementOf(QelRect{0, 0, 0, 0, 3, 0, 0, 0}, {1, 1, 1, 1}))
            .GetRoD()
            .EmptyP());
}

TEST(QelMaxDiff, Refusals) {
    const auto grey = Image<QelByte>(3, 1, 3, {1, 5, 2, 1, 5, 2, 1, 5, 2});
    const QelImage<QelBool> twoChannels(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 2, true);
    EXPECT_EQ(ThrownMessage([&] { QelMaxL1Diff<QelLong>(grey, twoChannels); }),
              "QelMaxL1Diff: Multichannel structuring elements are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelMaxL2Diff<QelReal>(grey, twoChannels); }),
              "QelMaxL2Diff: Multichannel structuring elements are not allowed");
    // An element with no true pixel is refused even on a one-channel image, so this check comes
    // before the channel check.
    const auto none = ElementOf(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, {0, 0});
    const auto one = QelImage<QelShort>(QelRect{0, 0, 0, 0, 3, 0, 0, 0}, 1, QelShort{0});
    EXPECT_EQ(ThrownMessage([&] { QelMaxL1Diff<QelLong>(one, none); }),
              "QelDisplacementArray::SymmetricFromNonZeroPixels Un elemento estructurante ha de "
              "tener como mínimo un pixel");
    const auto origin = ElementOf(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, {1});
    EXPECT_EQ(ThrownMessage([&] { QelMaxL1Diff<QelLong>(one, origin); }),
              "QelMaxL1Diff: images with 1 channels are not allowed");
    EXPECT_EQ(ThrownMessage([&] {
                  QelMaxL2Diff<QelReal>(QelImage<QelReal>(QelRect{0, 0, 0, 0, 3, 0, 0, 0}, 4, 0.0),
                                        origin);
              }),
              "QelMaxL2Diff: images with 4 channels are not allowed");
}

}  // namespace
