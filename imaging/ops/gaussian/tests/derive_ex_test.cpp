/*
 * Checks QelDeriveEx, which applies a one-axis kernel (a row along x or a column along y) to each
 * channel of an image and keeps the input's region. A few hand-worked facts fix the edge rules,
 * truncation and refusals. Reference then rebuilds every output pixel on its own, and
 * CheckAgainstReference compares it with the operator for several kernel boxes, pixel types and
 * thread counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/convert.h"
#include "imaging/ops/gaussian/derive_ex.h"
#include "imaging/ops/gaussian/tests/term_arith.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

TEST(QelDeriveEx, Facts) {
    // Row kernel {-1, 0, 1} over x -1..1 on {10, 20, 40}: x is clamped at the ends, so x=0 gives
    // -10+20=10, x=1 gives -10+40=30 and x=2 gives -20+40=20.
    const auto row = Row<QelByte>({10, 20, 40});
    const auto diff = Row<QelLong>({-1, 0, 1});
    EXPECT_EQ(Read(QelDeriveEx(row, Image<QelLong>({-1, 0, 0, 0, 1, 0, 0, 0}, 1, {-1, 0, 1}))),
              (Pixels<QelLong>{10, 30, 20}));
    // The same weights along y, where taps outside the column are left out instead of clamped: y=0
    // gives 0*10+1*20=20 and y=2 gives -1*20=-20.
    const auto column = Image<QelByte>(1, 3, 1, {10, 20, 40});
    EXPECT_EQ(Read(QelDeriveEx(column, Image<QelLong>({0, -1, 0, 0, 0, 1, 0, 0}, 1, {-1, 0, 1}))),
              (Pixels<QelLong>{20, 30, -20}));
    // Each product truncated: 0.6 + 0.6 gives 0.
    EXPECT_EQ(Read(QelDeriveEx(Image<QelReal>(3, 2, 1, std::vector<double>(6, 0.6)),
                               Row<QelLong>({1, 1}))),
              (Pixels<QelLong>(6, 0)));
    // A one-pixel kernel at the origin is a column kernel and scales.
    EXPECT_EQ(Read(QelDeriveEx(Row<QelShort>({-3, 4}), Row<QelReal>({2.5}))),
              (std::vector<double>{-7.5, 10}));
    EXPECT_TRUE(QelDeriveEx(QelImage<QelByte>(), diff).GetRoD().EmptyP());
    // A kernel without the plane z = t = 0 weighs nothing.
    EXPECT_EQ(
        Read(QelDeriveEx(row, Image<QelLong>(QelRect{-1, 0, 1, 0, 1, 0, 1, 0}, 1, {5, 5, 5}))),
        (Pixels<QelLong>{0, 0, 0}));
    EXPECT_EQ(ThrownMessage([&] {
                  QelDeriveEx(row, Image<QelLong>(3, 3, 1, Pixels<QelLong>(9, 1), -1, -1));
              }),
              "QelDeriveEx: Only accepts unidimensional kernels");
    // This kernel is also two-dimensional, yet the channel message is the one thrown, so channels
    // are checked before dimensions.
    EXPECT_EQ(ThrownMessage([&] {
                  QelDeriveEx(row, Image<QelLong>(3, 3, 2, Pixels<QelLong>(18, 1), -1, -1));
              }),
              "QelDeriveEx: Multichannel kernels are not allowed");
}

// Per-pixel reference: x clamps to the row's ends, y leaves the missing taps out.
template <class R, class T>
std::vector<R> Reference(const QelImage<T>& image, const QelImage<R>& kernel, bool column) {
    const QelRect b = image.GetRoD().Rect(), k = kernel.GetRoD().Rect();
    std::vector<R> out;
    for (int c = 0; c < image.GetCSz(); ++c)
        for (int y = b.BeginY; y <= b.EndY; ++y)
            for (int x = b.BeginX; x <= b.EndX; ++x) {
                R acc{};
                bool first = true;
                // d runs over the kernel's extent on its own axis only; the other axis of the
                // kernel is read at 0.
                for (int d = column ? k.BeginY : k.BeginX; d <= (column ? k.EndY : k.EndX); ++d) {
                    int px = x, py = y;
                    if (column) {
                        py += d;
                        // A missing y tap adds nothing and leaves first set, so a pixel with no
                        // tap inside keeps R{}; the box y -4..-2 does this at the top row of the
                        // three-row view.
                        if (py < b.BeginY || py > b.EndY) continue;
                    } else {
                        px = std::clamp(x + d, b.BeginX, b.EndX);
                    }
                    const R w = column ? kernel(0, d, 0, 0, 0) : kernel(d, 0, 0, 0, 0);
                    const R term = Term(w, static_cast<QelStoredPixel<T>>(image(px, py, 0, 0, c)));
                    // The sum starts from the first present tap's term and then adds the rest in
                    // order of d.
                    acc = first ? term : Add(acc, term);
                    first = false;
                }
                out.push_back(acc);
            }
    return out;
}

template <class R, class T>
void CheckAgainstReference(unsigned seed) {
    // A view into a larger raster, so rows and columns do not start at the raster's start.
    const auto big = Image<T>(QelRect{-3, -2, 0, 0, 40, 30, 0, 0}, 3, Random<T>(44 * 33 * 3, seed));
    // The second view is 2 x 3, narrower than most kernel boxes, so clamping and dropped taps
    // cover most of its pixels.
    const std::vector<QelImage<T>> images = {big.Cut(QelRect{0, 0, 0, 0, 37, 22, 0, 0}),
                                             big.Cut(QelRect{1, 1, 0, 0, 2, 3, 0, 0})};
    const std::vector<QelRect> boxes = {{-2, 0, 0, 0, 3, 0, 0, 0},
                                        {0, -3, 0, 0, 0, 1, 0, 0},
                                        {1, 0, 0, 0, 4, 0, 0, 0},
                                        {0, -4, 0, 0, 0, -2, 0, 0},
                                        {-7, 0, 0, 0, 7, 0, 0, 0}};
    for (const QelRect& box : boxes) {
        // Every box is one pixel thick, so this is its length, e.g. 15 for x -7..7.
        const std::size_t n = (box.EndX - box.BeginX + 1) * (box.EndY - box.BeginY + 1);
        auto weights = Random<R>(n, seed + n);
        if constexpr (std::is_same_v<R, QelLong>)
            for (auto& w : weights) w = w % 2000 - 1000;
        const auto kernel = Image<R>(box, 1, weights);
        for (const auto& image : images) {
            // A box whose x extent is 0..0 counts as a column, which matches the one-tap fact
            // above.
            const auto expected = Reference(image, kernel, box.BeginX == 0 && box.EndX == 0);
            for (const int threads : {1, 8}) {
                PoolSize pool(threads);
                const auto r = QelDeriveEx(image, kernel);
                // At both thread counts the result keeps exactly the input's region.
                EXPECT_EQ(Bounds(r.GetRoD()), Bounds(image.GetRoD()));
                EXPECT_EQ(Read(r), expected) << "box " << box.BeginX << "," << box.BeginY;
            }
        }
    }
}

TEST(QelDeriveEx, AgainstPerPixelReference) {
    CheckAgainstReference<QelLong, QelByte>(1);
    CheckAgainstReference<QelLong, QelShort>(2);
    CheckAgainstReference<QelLong, QelLong>(3);  // wrapping
    CheckAgainstReference<QelLong, QelReal>(4);  // truncated products
    CheckAgainstReference<QelLong, QelBool>(5);
    CheckAgainstReference<QelReal, QelByte>(6);
    CheckAgainstReference<QelReal, QelReal>(7);
}

}  // namespace
