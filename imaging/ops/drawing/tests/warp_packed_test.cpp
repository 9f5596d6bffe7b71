#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/drawing/packed.h"
#include "imaging/ops/drawing/warp.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Image;
using qel_test::Read;
using qel_test::ThrownMessage;
using Pt = QelBasePoint<int>;

constexpr double Identity[2][3] = {{1, 0, 0}, {0, 1, 0}};

template <class T>
class DrawWarp : public testing::Test {};
using WarpTypes = testing::Types<QelBool, QelByte, QelShort, QelLong, QelReal>;
TYPED_TEST_SUITE(DrawWarp, WarpTypes);

// The identity copies the overlap (nearest) or the overlap less the source's last column and row
// (linear: their second neighbours lie outside); the rest of the destination stays.
TYPED_TEST(DrawWarp, IdentityCopiesTheOverlap) {
    using T = TypeParam;
    const auto src = Image<T>(3, 2, 1, {1, 1, 1, 1, 1, 1}, 1, 0);  // x 1..3, y 0..1
    for (const QelInterpolation method : {QelNearest, QelLinear}) {
        QelImage<T> dst(QelRect{0, 0, 0, 0, 4, 1, 0, 0}, 1, T(0));
        QelDrawWarpAffine2D(dst, src, Identity, method, 0);
        const qel_test::Pixels<T> nearest{0, 1, 1, 1, 0, 0, 1, 1, 1, 0};
        const qel_test::Pixels<T> linear{0, 1, 1, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(Read(dst), method == QelNearest ? nearest : linear) << method;
    }
}

TYPED_TEST(DrawWarp, ChecksComeFirst) {
    using T = TypeParam;
    QelImage<T> dst(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 3, T(0));
    const QelImage<T> src(dst.GetRoD(), 1, T(1));
    EXPECT_EQ(ThrownMessage([&] { QelDrawWarpAffine2D(dst, src, Identity, QelNearest, -1); }),
              "negative number of channel");
    EXPECT_EQ(ThrownMessage([&] { QelDrawWarpAffine2D(dst, src, Identity, QelLinear, 3); }),
              "out of channel range");
    EXPECT_EQ(
        ThrownMessage([&] { QelDrawWarpAffine2D(dst, src, Identity, QelInterpolation(2), 0); }),
        "QelWarpAffine2D: Unknown interpolation method");
    QelDrawWarpAffine2D(dst, src, Identity, QelNearest, 2);
    EXPECT_EQ(Read(dst), (qel_test::Pixels<T>{0, 0, 0, 0, 1, 1})) << "only channel 2";
}

// Nearest rounds halves away from zero: the destination pixel 0 looks at u = +-2.5.
TEST(DrawWarp, NearestRoundsHalvesAwayFromZero) {
    const auto src = Image<QelShort>(7, 1, 1, {-3, -2, -1, 0, 1, 2, 3}, -3, 0);
    for (const auto& [shift, expected] : {std::pair{2.5, 3}, {-2.5, -3}, {2.49, 2}, {-2.49, -2}}) {
        const double m[2][3] = {{1, 0, shift}, {0, 1, 0}};
        QelImage<QelShort> dst(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, short(99));
        QelDrawWarpAffine2D(dst, src, m, QelNearest, 0);
        EXPECT_EQ(dst(0, 0, 0, 0, 0), expected) << shift;
    }
}

// A translation draws the source 10 pixels toward larger x; linear sampling between x = 0
// (10) and x = -1 (30) weighs them by |u - trunc(u)|, in the pixel type.
TEST(DrawWarp, TranslationAndLinearWeights) {
    const auto src = Image<QelByte>(2, 2, 1, {30, 10, 30, 10}, -1, 0);  // x -1..0
    const double shift[2][3] = {{1, 0, -10}, {0, 1, 0}};
    QelImage<QelByte> moved(QelRect{8, 0, 0, 0, 11, 1, 0, 0}, 1, 0);
    QelDrawWarpAffine2D(moved, src, shift, QelNearest, 0);
    EXPECT_EQ(Read(moved), (qel_test::Pixels<QelByte>{0, 30, 10, 0, 0, 30, 10, 0}));

    for (const auto& [u, expected] : {std::pair{-0.25, 15}, {-0.75, 25}}) {
        const double m[2][3] = {{0, 0, u}, {0, 0, 0}};  // every pixel looks at (u, 0)
        QelImage<QelByte> dst(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, 0);
        QelDrawWarpAffine2D(dst, src, m, QelLinear, 0);
        EXPECT_EQ(dst(0, 0, 0, 0, 0), expected) << u;
    }
    // Longs far apart: the difference is exact, not wrapped.
    const auto wide = Image<QelLong>(2, 2, 1, {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX});
    QelImage<QelLong> mid(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, 0);
    const double half[2][3] = {{0, 0, 0.5}, {0, 0, 0}};
    QelDrawWarpAffine2D(mid, wide, half, QelLinear, 0);
    EXPECT_EQ(mid(0, 0, 0, 0, 0), 0);
}

// Bool linear sampling: true where a neighbour of non-zero weight is true.
TEST(DrawWarp, BoolLinearIsTrueWhereAWeightedNeighbourIs) {
    const auto src = Image<QelBool>(3, 2, 1, {0, 1, 0, 0, 0, 0});
    for (const auto& [u, expected] : {std::pair{0.0, false}, {0.5, true}, {1.0, true}}) {
        const double m[2][3] = {{0, 0, u}, {0, 0, 0}};
        QelImage<QelBool> dst(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, false);
        QelDrawWarpAffine2D(dst, src, m, QelLinear, 0);
        EXPECT_EQ(dst(0, 0, 0, 0, 0), expected) << u;
    }
}

// Positions that are not a number or beyond the int range lie outside the source.
TEST(DrawWarp, PositionsBeyondTheIntRangeAreOutside) {
    const QelImage<QelReal> src(QelRect{-5, -5, 0, 0, 5, 5, 0, 0}, 1, 1.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double c : {nan, 4294967296.0, -4294967296.0, 2147483648.0}) {
        const double m[2][3] = {{0, 0, c}, {0, 0, 0}};
        for (const QelInterpolation method : {QelNearest, QelLinear}) {
            QelImage<QelReal> dst(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, 7.0);
            QelDrawWarpAffine2D(dst, src, m, method, 0);
            EXPECT_EQ(dst(0, 0, 0, 0, 0), 7.0) << c << method;
        }
    }
}

// A packed colour's bytes go to channels 0, 1 and 2; the top byte nowhere; one channel short,
// the first two calls are drawn before the missing one raises.
TEST(PackedColour, BytesToChannelsInTurn) {
    QelImage<QelByte> image(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 3, 0);
    QelDrawLine(image, Pt{0, 0, 0, 0}, Pt{3, 0, 0, 0}, 0xFF332211u);
    QelDrawFilledRect(image, QelRect{0, 2, 0, 0, 1, 3, 0, 0}, 0x030201u);
    QelDrawFilledCircle(image, Pt{3, 3, 0, 0}, 0, 0x060504u);
    QelDrawMask(image, Image<QelBool>(1, 1, 1, {1}), Pt{3, 1, 0, 0}, 0x090807u);
    const std::vector<std::vector<int>> expected = {
        {17, 34, 51}, {0, 0, 0}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const Pt at[] = {{2, 0, 0, 0}, {2, 1, 0, 0}, {1, 3, 0, 0}, {3, 3, 0, 0}, {3, 1, 0, 0}};
    for (int i = 0; i < 5; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(image(at[i], c), expected[i][c]) << i << c;

    QelImage<QelByte> grey(QelRect{0, 0, 0, 0, 3, 0, 0, 0}, 1, 0);
    EXPECT_EQ(ThrownMessage([&] {
                  QelDrawLine(grey, Pt{0, 0, 0, 0}, Pt{3, 0, 0, 0}, 0x332211u);
              }),
              "QelDrawLine: Out of channel range");
    EXPECT_EQ(Read(grey), (qel_test::Pixels<QelByte>{17, 17, 17, 17}));
    QelImage<QelByte> two(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 2, 0);
    EXPECT_EQ(ThrownMessage([&] { QelDrawMask(two, Image<QelBool>(1, 1, 1, {1}), 0x0201u); }),
              "out of channel range");
    EXPECT_EQ(Read(two), (qel_test::Pixels<QelByte>{1, 2}));
}

}  // namespace
