#include <gtest/gtest.h>

#include <complex>
#include <limits>

#include "imaging/ops/arith/compare.h"

namespace {

const QelRect Box{0, 0, 0, 0, 2, 1, 0, 0};

TEST(QelImageEquality, ChannelsRegionsThenPixels) {
    const QelImage<QelShort> a(Box, 2, QelShort(4));
    EXPECT_TRUE(a == a);
    EXPECT_TRUE(a == QelCopy(a));
    // Equal pixels on another channel count or another region are another image.
    EXPECT_FALSE(a == QelImage<QelShort>(Box, 1, QelShort(4)));
    EXPECT_FALSE(a == QelImage<QelShort>(QelRect{1, 0, 0, 0, 3, 1, 0, 0}, 2, QelShort(4)));
    EXPECT_FALSE(a == a.Cut(QelRect{0, 0, 0, 0, 1, 1, 0, 0}));
    // A view with the same region and channels compares pixel by pixel.
    const QelImage<QelShort> big(QelRect{-5, -5, 0, 0, 5, 5, 0, 0}, 2, QelShort(4));
    const QelImage<QelShort> view = big.Cut(Box);
    EXPECT_TRUE(view == a);
    big(2, 1, 0, 0, 1) = 5;  // the last pixel of the last channel
    EXPECT_FALSE(view == a);
    EXPECT_TRUE(view != a);
    EXPECT_FALSE(a != QelCopy(a));
}

TEST(QelImageEquality, WithAScalarEveryChannelMustHoldIt) {
    QelImage<QelByte> a(Box, 3, 9);
    EXPECT_TRUE(a == 9);
    EXPECT_TRUE(9 == a);
    EXPECT_FALSE(a != 9);
    a(1, 1, 0, 0, 2) = 8;
    EXPECT_FALSE(a == 9);
    EXPECT_FALSE(9 == a);
    EXPECT_TRUE(a != 9);
    EXPECT_TRUE(9 != a);
    EXPECT_TRUE(a.Channels(0, 1) == 9);
}

TEST(QelImageEquality, EmptyImages) {
    const QelImage<QelLong> empty(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 2, 0);
    EXPECT_TRUE(empty == QelImage<QelLong>(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 2, 5));
    EXPECT_FALSE(empty == QelImage<QelLong>(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 1, 0));
    // No pixel differs from any scalar.
    EXPECT_TRUE(empty == 123);
    EXPECT_FALSE(empty != 123);
}

TEST(QelImageEquality, PixelTypes) {
    // Bool pixels compare as their bytes.
    QelImage<QelBool> flags(Box, 1, true);
    QelImage<QelBool> other = QelCopy(flags);
    EXPECT_TRUE(flags == other);
    reinterpret_cast<unsigned char&>(other(0, 0, 0, 0, 0)) = 2;
    EXPECT_FALSE(flags == other);
    EXPECT_FALSE(other == true);

    EXPECT_TRUE(QelImage<QelReal>(Box, 1, -0.0) == 0.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QelImage<QelReal> withNan(Box, 1, 1.0);
    withNan(1, 0, 0, 0, 0) = nan;
    // A NaN equals nothing, not even itself: an image holding one differs from itself.
    EXPECT_FALSE(withNan == withNan);
    EXPECT_TRUE(withNan != withNan);
    EXPECT_FALSE(withNan == nan);

    const QelImage<QelComplex> c(Box, 1, QelComplex(1, 2));
    EXPECT_TRUE(c == QelComplex(1, 2));
    EXPECT_FALSE(c == QelComplex(1, 3));
    EXPECT_FALSE(c == QelComplex(0, 2));
    EXPECT_TRUE(QelComplex(1, 3) != c);
}

}  // namespace
