/*
 * Tests QelSmooth in its two forms. With a numeric kernel, each output is the weighted sum divided
 * by the sum of the weights, and the expected values are worked out by hand. With a boolean mask,
 * each output is the mean over the mask's true pixels, checked against MaskReference, a
 * brute-force mean, for every pixel type, for pools of 1 and 8 threads and for every vector build.
 * Output bounds, empty results and the messages thrown for bad kernels and masks are covered too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "imaging/ops/gaussian/smooth.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

TEST(QelSmooth, KernelForm) {
    const auto bytes = Row<QelByte>({3, 8, 1, 6, 250});
    const auto k121 = Image<QelLong>(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 1, {1, 2, 1});
    const auto r = QelSmooth(bytes, k121);
    EXPECT_EQ(Bounds(r.GetRoD()), (std::vector<int>{1, 0, 0, 0, 3, 0, 0, 0}));
    // Output x runs 1..3. At x = 3 the sum is 1 + 2*6 + 250 = 263, and 263 / 4 truncates to 65.
    EXPECT_EQ(Read(r), (Pixels<QelLong>{20 / 4, 16 / 4, 263 / 4}));
    // Two kernel channels on one image channel: each divided by the sum over both.
    const auto two = QelSmooth(Row<QelReal>({1, 2, 3}), Image<QelReal>(2, 1, 2, {1, 1, 2, 0}));
    EXPECT_EQ(Read(two), (std::vector<double>{3 / 4.0, 5 / 4.0, 2 / 4.0, 4 / 4.0}));
    // Weights summing to 0: IEEE quotients for double, 0 for long.
    const auto zero = Row<QelReal>({1, -1});
    // Output x = 0 gives (1 - 2) / 0 = -Inf, and x = 1 gives (2 - 2) / 0 = NaN.
    const auto ieee = Read(QelSmooth(Row<QelReal>({1, 2, 2}), zero));
    EXPECT_EQ(ieee[0], -Inf);
    EXPECT_TRUE(std::isnan(ieee[1]));
    EXPECT_EQ(Read(QelSmooth(Row<QelLong>({1, 2, 2}), Row<QelLong>({1, -1}))),
              (Pixels<QelLong>{0, 0}));
    constexpr QelLong lo = std::numeric_limits<QelLong>::min();
    // The weight sum is -1, and both pixels must come back unchanged, including the minimum.
    EXPECT_EQ(Read(QelSmooth(Row<QelLong>({lo, 4}), Row<QelLong>({-1}))), (Pixels<QelLong>{lo, 4}));
    // A kernel with no nonzero weight is refused rather than giving an empty sum.
    EXPECT_EQ(ThrownMessage([&] {
                  QelSmooth(bytes, Row<QelLong>({0, 0}));
              }),
              "QelDisplacementValueArray<PixT>::FromNonZeroPixels Un elemento estructurante ha de "
              "tener como mínimo un pixel");
    // The image and kernel channel counts differ, and neither is 1.
    EXPECT_EQ(ThrownMessage([&] {
                  QelSmooth(Row<QelByte>({1, 2, 3, 4}, 2), Image<QelLong>(1, 1, 3, {1, 1, 1}));
              }),
              "QelConv: convolution of Multichanel image and kernel with diferent number of "
              "channels is not allowed");
}

// The mean over the mask's true pixels, read at x + b, summed in double in sweep order.
template <class T>
std::vector<double> MaskReference(const QelImage<T>& image, const QelImage<QelBool>& mask) {
    // Output positions run from b.Begin - m.Begin to b.End - m.End, so every masked read stays
    // inside the image.
    const QelRect b = image.GetRoD().Rect(), m = mask.GetRoD().Rect();
    std::vector<double> out;
    int n = 0;
    // Only channel 0 of the mask is read, both here and in the sum below.
    for (auto v : Read(mask)) n += v != 0;
    for (int c = 0; c < image.GetCSz(); ++c)
        for (int y = b.BeginY - m.BeginY; y <= b.EndY - m.EndY; ++y)
            for (int x = b.BeginX - m.BeginX; x <= b.EndX - m.EndX; ++x) {
                double s = 0;
                for (int my = m.BeginY; my <= m.EndY; ++my)
                    for (int mx = m.BeginX; mx <= m.EndX; ++mx)
                        if (mask(mx, my, 0, 0, 0))
                            s += static_cast<double>(
                                static_cast<QelStoredPixel<T>>(image(x + mx, y + my, 0, 0, c)));
                // Multiplies by the reciprocal rather than dividing. For every type but QelReal,
                // the result must match these bits exactly.
                out.push_back(s * (1.0 / n));
            }
    return out;
}

template <class T>
void CheckSmoothMasks(unsigned seed) {
    // x -2..40 and y 1..33 give 43 * 33 pixels in each of 2 channels.
    const auto image =
        Image<T>(QelRect{-2, 1, 0, 0, 40, 33, 0, 0}, 2, Random<T>(43 * 33 * 2, seed));
    // The masks include boxes that slide, a wide box, a single column, a random pattern and a lone
    // true pixel off the origin.
    const std::vector<QelImage<QelBool>> masks = {
        Image<QelBool>(3, 3, 1, Pixels<QelBool>(9, 1), -1, -1),  // full box, slides
        Image<QelBool>(7, 7, 1, Pixels<QelBool>(49, 1), -3, -3),
        Image<QelBool>(QelRect{-2, 1, 0, 0, 9, 3, 0, 0}, 1, Pixels<QelBool>(36, 1)),  // wide
        Image<QelBool>(1, 3, 1, {1, 1, 1}, 0, -1),  // N = E: direct
        Image<QelBool>(QelRect{-3, -2, 0, 0, 2, 1, 0, 0}, 1, Random<QelBool>(24, seed)),
        Image<QelBool>(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 1, {0, 0, 1}),  // image(x + 2)
    };
    for (const auto& mask : masks) {
        const auto expected = MaskReference(image, mask);
        for (const int threads : {1, 8})
            for (const detail::VectorBuild build : VectorBuilds) {
                // Every pool size and vector build must give the same values as the single
                // reference.
                PoolSize pool(threads);
                const UseVectorBuild use(build);
                const auto r = QelSmooth(image, mask);
                const QelRect b = image.GetRoD().Rect(), m = mask.GetRoD().Rect();
                EXPECT_EQ(Bounds(r.GetRoD()),
                          (std::vector<int>{b.BeginX - m.BeginX, b.BeginY - m.BeginY, 0, 0,
                                            b.EndX - m.EndX, b.EndY - m.EndY, 0, 0}));
                if constexpr (std::is_same_v<T, QelReal>) {
                    // The running sum carries rounding along the row.
                    const auto got = Read(r);
                    ASSERT_EQ(got.size(), expected.size());
                    for (std::size_t i = 0; i < got.size(); ++i)
                        EXPECT_NEAR(got[i], expected[i], 1e-9);
                } else {
                    EXPECT_EQ(Bits(Read(r)), Bits(expected));
                }
            }
    }
}

// Each type gets its own seed, so image and random mask contents differ per type.
TEST(QelSmooth, MasksAgainstPerPixelMeans) {
    CheckSmoothMasks<QelBool>(1);
    CheckSmoothMasks<QelByte>(2);
    CheckSmoothMasks<QelShort>(3);
    CheckSmoothMasks<QelLong>(4);
    CheckSmoothMasks<QelReal>(5);
}

TEST(QelSmooth, MaskEdges) {
    const auto image = Image<QelByte>(4, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    // One true pixel at (2, 0): image(x + 2), ending 2 earlier.
    const auto r = QelSmooth(image, Image<QelBool>(3, 1, 1, {0, 0, 1}));
    // A mask spanning x 0..2 on a width-4 image leaves output x 0..1.
    EXPECT_EQ(Bounds(r.GetRoD()), (std::vector<int>{0, 0, 0, 0, 1, 1, 0, 0}));
    EXPECT_EQ(Read(r), (std::vector<double>{3, 4, 7, 8}));
    // A mask wider than the image yields an empty region instead of throwing.
    EXPECT_TRUE(QelSmooth(image, Image<QelBool>(5, 1, 1, Pixels<QelBool>(5, 1))).GetRoD().EmptyP());
    EXPECT_EQ(ThrownMessage([&] {
                  QelSmooth(image, Image<QelBool>(1, 1, 2, {1, 1}));
              }),
              "QelSmooth only allows a mask with one channel");
    // An all-false mask throws, with a message naming a different class from the all-zero
    // kernel's.
    EXPECT_EQ(ThrownMessage([&] {
                  QelSmooth(image, Image<QelBool>(2, 1, 1, {0, 0}));
              }),
              "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener como "
              "mínimo un pixel");
}

}  // namespace
