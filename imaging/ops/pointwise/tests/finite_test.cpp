/*
 * Checks the NaN, infinity and finiteness predicates on double images. The cases include a value
 * found only in the last channel, a negated NaN, an empty region, and a framed image whose margins
 * hold NaN and inf outside the region that is read.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "imaging/ops/pointwise/finite.h"
#include "imaging/testing/image_test_util.h"

namespace {

using namespace qel_test;

TEST(QelFiniteness, Predicates) {
    struct Case {
        Pixels<QelReal> pixels;
        int channels;
        bool hasInf, hasNaN, finite;
    } const cases[] = {
        {{1.7976931348623157e308, 5e-324, -0.0, 0.0}, 1, false, false, true},
        {{1, 2, 3, 4, 5, -Inf}, 3, true, false, false},  // only in the last channel
        {{1, NaN, 2}, 1, false, true, false},
        {{NaN, 1, Inf}, 1, true, true, false},
        {{-NaN}, 1, false, true, false},
    };
    for (const Case& c : cases) {
        const QelImage<QelReal> image = Row<QelReal>(c.pixels, c.channels);
        EXPECT_EQ(QelImageHasInf(image), c.hasInf);
        EXPECT_EQ(QelImageHasNaN(image), c.hasNaN);
        EXPECT_EQ(QelImageIsFinite(image), c.finite);
    }
    // An empty region filled with NaN has no pixel to read, so it counts as finite.
    const QelImage<QelReal> empty(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 1, NaN);
    EXPECT_FALSE(QelImageHasInf(empty));
    EXPECT_FALSE(QelImageHasNaN(empty));
    EXPECT_TRUE(QelImageIsFinite(empty));
}

// Only the region's pixels are read: NaN and inf in a frame's margins do not count.
TEST(QelFiniteness, MarginsAreNotRead) {
    const QelRect box{1, 1, 0, 0, 2, 2, 0, 0}, margins{1, 1, 0, 0, 1, 1, 0, 0};
    // A 2 by 2 region at x, y = 1..2 with one pixel of margin on each side, so the raster spans
    // 0..3.
    QelImage<QelReal> framed(QelRoDRef(box), margins, 2, 1.5);
    for (int c = 0; c < 2; ++c)
        for (int y = 0; y <= 3; ++y)
            for (int x = 0; x <= 3; ++x)
                if (x == 0 || x == 3 || y == 0 || y == 3) framed(x, y, 0, 0, c) = c ? Inf : NaN;
    EXPECT_FALSE(QelImageHasNaN(framed));
    EXPECT_FALSE(QelImageHasInf(framed));
    EXPECT_TRUE(QelImageIsFinite(framed));
    // The whole raster holds them.
    const QelImage<QelReal> all(QelRoDRef(QelRect{0, 0, 0, 0, 3, 3, 0, 0}), framed.GetRaster());
    EXPECT_TRUE(QelImageHasNaN(all));
    EXPECT_TRUE(QelImageHasInf(all));
}

}  // namespace
