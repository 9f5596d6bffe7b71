/*
 * Checks QelSearchPatternL1 against LeastL1's exact costs at one and eight threads; the search
 * returns the least-L1 placement below a bound and lowers the bound to that cost. It also checks
 * QelSearchPatternL1GD, which takes no bound. Fixed cases cover a pattern cut from its own image,
 * no winner, channel and empty-pattern refusals, ties, pattern boxes away from the origin, and a
 * cost that wraps in 32 bits. At one task the search must give the first least placement in sweep
 * order; with more tasks it may give any placement of that cost.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/pattern/compare.h"
#include "imaging/ops/pattern/search.h"
#include "imaging/ops/pattern/tests/pattern_reference.h"
#include "imaging/testing/image_test_util.h"

namespace {

using namespace pattern_test;
using qel_test::Image;
using qel_test::PoolSize;
using qel_test::ThrownMessage;

// The point GD returns when no placement has an accepted cost.
const Point kGDNone = P(134217727, 134217727, 134217727, 134217727);

TEST(PatternSearch, ACutOutPatternIsFoundWhereItWasCut) {
    const auto image = RandomImage<QelByte>(QelRect{-3, 2, 0, 0, 60, 40, 0, 0}, 2, 3);
    // The copy keeps the cut box 10..17 x 12..15, so placement (0, 0) lays it back where it was
    // cut, at cost 0.
    const auto pattern = QelCopy(image.Cut(QelRect{10, 12, 0, 0, 17, 15, 0, 0}));
    for (const int threads : {1, 8}) {
        const PoolSize pool(threads);
        QelLong bound = 1000000;
        EXPECT_EQ(V(QelSearchPatternL1(image, pattern, bound)), V(P(0, 0)));
        EXPECT_EQ(bound, 0);
        EXPECT_EQ(V(QelSearchPatternL1GD<QelLong>(image, pattern)), V(P(0, 0)));
        // A bound of 0 is never beaten.
        QelLong zero = 0;
        EXPECT_EQ(V(QelSearchPatternL1(image, pattern, zero)), V(P(0, 0)));
        EXPECT_EQ(zero, 0);
    }
}

TEST(PatternSearch, NoWinner) {
    const auto image = RandomImage<QelShort>(QelRect{0, 0, 0, 0, 30, 20, 0, 0}, 1, 4, 100);
    const auto pattern = RandomImage<QelShort>(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 1, 5, 100);
    QelLong bound = 5;
    // No placement costs below 5 here, so the bound is left as it was.
    EXPECT_EQ(V(QelSearchPatternL1(image, pattern, bound)), V(P(0, 0)));
    EXPECT_EQ(bound, 5);
    // Longer than the image: nothing searched, the bound stays; GD has no placement to frame.
    const QelImage<QelShort> wide(QelRect{0, 0, 0, 0, 31, 0, 0, 0}, 1, QelShort{0});
    bound = 2147483647;
    EXPECT_EQ(V(QelSearchPatternL1(image, wide, bound)), V(P(0, 0)));
    EXPECT_EQ(bound, 2147483647);
    EXPECT_EQ(ThrownMessage([&] { QelSearchPatternL1GD<QelLong>(image, wide); }),
              "QelRaster: It is not allowed create a framed raster with an empty RoD");
    // GD accepts no cost of 2147483647 or more.
    const QelImage<QelLong> big(QelRect{0, 0, 0, 0, 3, 0, 0, 0}, 1, QelLong{INT32_MAX});
    const QelImage<QelLong> low(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 1, QelLong{-1});
    // Each placement costs 2 x (2147483647 + 1), beyond what GD accepts, so it reports kGDNone;
    // the real map of 3e9 below does the same.
    EXPECT_EQ(V(QelSearchPatternL1GD<QelLong>(big, low)), V(kGDNone));
    const QelImage<QelReal> far(QelRect{0, 0, 0, 0, 3, 0, 0, 0}, 1, 3e9);
    EXPECT_EQ(V(QelSearchPatternL1GD<QelReal>(far, QelImage<QelReal>(QelRect{}, 1, 0.0))),
              V(kGDNone));
}

TEST(PatternSearch, Refusals) {
    const auto image = RandomImage<QelReal>(QelRect{0, 0, 0, 0, 9, 9, 0, 0}, 3, 6);
    const auto one = RandomImage<QelReal>(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 1, 7);
    double bound = 1e9;
    EXPECT_EQ(ThrownMessage([&] { QelSearchPatternL1(image, one, bound); }),
              "QelSearchPatternL1: Diferent number of channels are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelSearchPatternL1GD<QelReal>(image, one); }),
              "QelSearchPatternL1GD: Diferent number of channels are not allowed");
    // A pattern with no pixels is refused.
    EXPECT_EQ(
        ThrownMessage([&] { QelSearchPatternL1(image.Channel(0), QelImage<QelReal>(), bound); }),
        "QelDisplacementValueArray<PixT>::FromPixels Un elemento estructurante ha de tener "
        "como mínimo un pixel");
}

TEST(PatternSearch, TiesAndBoxesAwayFromTheOrigin) {
    // Equal least costs at (2, 1) and (1, 3): one task gives the first in sweep order.
    QelImage<QelByte> image(QelRect{0, 0, 0, 0, 6, 5, 0, 0}, 1, QelByte{9});
    // Every other placement costs 201 - 9 = 192 and these two cost 1, so the bound drops to 1. Row
    // y 1 comes before y 3 in sweep order.
    image(2, 1, 0, 0, 0) = 200, image(1, 3, 0, 0, 0) = 200;
    const QelImage<QelByte> one(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, QelByte{201});
    const PoolSize pool(1);
    QelLong bound = 2147483647;
    EXPECT_EQ(V(QelSearchPatternL1(image, one, bound)), V(P(2, 1)));
    EXPECT_EQ(bound, 1);
    const Point gd = QelSearchPatternL1GD<QelLong>(image, one);
    EXPECT_TRUE(gd == P(2, 1) || gd == P(1, 3));
    // A box 5..9 along x over 0..99, best at -5: both give x = -5.
    std::vector<QelByte> row(100, 50);
    for (int x = 0; x < 5; ++x) row[x] = QelByte(x);
    const auto line = Image<QelByte>(100, 1, 1, row);
    // The pattern box x 5..9 reads row[0..4], the values 0..4. Placements run x -5..90, and -5
    // lays the pattern over x 0..4 at cost 0.
    const QelImage<QelByte> pattern(QelRect{5, 0, 0, 0, 9, 0, 0, 0}, 1, row.data());
    bound = 2147483647;
    EXPECT_EQ(V(QelSearchPatternL1(line, pattern, bound)), V(P(-5)));
    EXPECT_EQ(V(QelSearchPatternL1GD<QelLong>(line, pattern)), V(P(-5)));
}

// Random images of every type: at one task the first least placement in sweep order, at eight
// a least one; GD a least one, the same each run.
template <class T>
void ExpectSearchesFindTheLeast() {
    using R = QelPatternCost<T>;
    struct Case {
        QelRect image, pattern;
        int channels, levels;
    };
    // Small levels make ties, and levels 0 draws full-range values. The cases cover a box off the
    // origin with two z planes and two channels, a pattern off its origin, a one-pixel pattern and
    // a long row.
    const Case cases[] = {
        {{0, 0, 0, 0, 70, 50, 0, 0}, {0, 0, 0, 0, 3, 2, 0, 0}, 1, 4},
        {{-5, -5, 0, 0, 40, 30, 1, 0}, {-1, -1, 0, 0, 1, 1, 1, 0}, 2, 3},
        {{0, 0, 0, 0, 90, 9, 0, 0}, {4, 2, 0, 0, 9, 3, 0, 0}, 1, 0},
        {{0, 0, 0, 0, 300, 3, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 1, 0},
        {{0, 0, 0, 0, 1300, 4, 0, 0}, {0, 0, 0, 0, 5, 2, 0, 0}, 1, 5},
    };
    unsigned seed = 40;
    for (const Case& k : cases) {
        const auto image = RandomImage<T>(k.image, k.channels, seed++, k.levels);
        const auto pattern = RandomImage<T>(k.pattern, k.channels, seed++, k.levels);
        Point at;
        double least;
        // LeastL1's 64-bit or double costs give the first least placement in sweep order and its
        // cost.
        ASSERT_TRUE(LeastL1(image, pattern, 1e300, at, least));
        const auto taps = Taps(k.pattern, k.channels);
        const auto costAt = [&](const Point& p) {
            bool rejected;
            return ExactL1(image, pattern, p, taps, rejected);
        };
        // The one-task checks need the least below 2147483647, the integer starting bound and the
        // cap that GD accepts.
        if (least < 2147483647) {
            const PoolSize pool(1);
            R bound = R(2147483647);
            EXPECT_EQ(V(QelSearchPatternL1(image, pattern, bound)), V(at)) << seed;
            EXPECT_EQ(double(bound), least);
            const Point gd = QelSearchPatternL1GD<R>(image, pattern);
            EXPECT_EQ(costAt(gd), least) << seed;
            // A second GD call must return the same point.
            EXPECT_EQ(V(QelSearchPatternL1GD<R>(image, pattern)), V(gd));
        }
        const PoolSize pool(8);
        R bound = std::is_floating_point_v<R> ? R(1e300) : R(2147483647);
        const Point found = QelSearchPatternL1(image, pattern, bound);
        // At eight tasks only the cost at the point is checked, since any tied placement may be
        // returned.
        if (least < double(std::is_floating_point_v<R> ? 1e300 : 2147483647)) {
            EXPECT_EQ(costAt(found), least) << seed;
            EXPECT_EQ(double(bound), least);
        }
    }
}

TEST(PatternSearch, RandomImagesOfEveryType) {
    ExpectSearchesFindTheLeast<QelBool>();
    ExpectSearchesFindTheLeast<QelByte>();
    ExpectSearchesFindTheLeast<QelShort>();
    ExpectSearchesFindTheLeast<QelLong>();
    ExpectSearchesFindTheLeast<QelReal>();
}

TEST(PatternSearch, CostsDoNotWrapBelowTheBound) {
    // The two placements are z 0 and z 1. The search must pick the 5 at z 1 over the z 0 cost that
    // turns negative once wrapped.
    const WrappingPlanes planes;
    const auto& image = planes.image;
    const auto& pattern = planes.pattern;
    for (const int threads : {1, 8}) {
        const PoolSize pool(threads);
        QelLong bound = 2147483647;
        EXPECT_EQ(V(QelSearchPatternL1(image, pattern, bound)), V(P(0, 0, 1, 0)));
        EXPECT_EQ(bound, 5);
    }
    EXPECT_EQ(V(QelSearchPatternL1GD<QelLong>(image, pattern)), V(P(0, 0, 1, 0)));
    // The map keeps the 32-bit wrap.
    EXPECT_EQ(QelPatternCmpL1<QelLong>(image, pattern)(0, 0, 0, 0, 0), -1673567296);
}

}  // namespace
