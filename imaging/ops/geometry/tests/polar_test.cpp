#include <gtest/gtest.h>

#include <cmath>

#include "imaging/ops/geometry/polar.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::ThrownMessage;

constexpr double kHalfPi = 1.5707963267948966;

// Pixel (x, y) holds 100 x + y + 1 in every channel, times the channel's number plus one.
QelImage<QelLong> Labelled(const QelRect& box, int channels) {
    qel_test::Pixels<QelLong> px;
    for (int c = 0; c < channels; ++c)
        for (int y = box.BeginY; y <= box.EndY; ++y)
            for (int x = box.BeginX; x <= box.EndX; ++x) px.push_back((100 * x + y + 1) * (c + 1));
    return qel_test::Image<QelLong>(box, channels, px);
}

TEST(QelCartesianToPolarIm, SizesAndQuarterSteps) {
    const QelImage<QelLong> in = Labelled(QelRect{0, 0, 0, 0, 20, 20, 0, 0}, 3);
    const QelImage<QelLong> full =
        QelCartesianToPolarIm(in, {10, 10, 0, 0}, 100, 0.0, QelNearest, QelLong(-1));
    EXPECT_EQ(full.GetRoD().Rect(), (QelRect{0, 0, 0, 0, 628, 100, 0, 0}));
    EXPECT_EQ(full.GetCSz(), 3);
    for (QelInterpolation method : {QelNearest, QelLinear}) {
        const QelImage<QelLong> q =
            QelCartesianToPolarIm(in, {10, 10, 0, 0}, 5, kHalfPi, method, QelLong(-1));
        ASSERT_EQ(q.GetRoD().Rect(), (QelRect{0, 0, 0, 0, 4, 5, 0, 0}));
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r <= 5; ++r) {
                EXPECT_EQ(q(0, r, 0, 0, c), in(10 + r, 10, 0, 0, c)) << method << ' ' << r;
                EXPECT_EQ(q(2, r, 0, 0, c), in(10 - r, 10, 0, 0, c)) << method << ' ' << r;
                EXPECT_EQ(q(4, r, 0, 0, c), q(0, r, 0, 0, c)) << method << ' ' << r;
                if (method == QelNearest) EXPECT_EQ(q(1, r, 0, 0, c), in(10, 10 + r, 0, 0, c));
            }
    }
}

// Past the right border only (p0, q0) of the cell is inside: it is taken unchanged; further
// out nothing is, and the fill follows.
TEST(QelCartesianToPolarIm, LinearAtTheBorderKeepsTheFirstInsidePixel) {
    const QelImage<QelReal> in = qel_test::Image<QelReal>(3, 1, 1, {1, 2, 3});
    const QelImage<QelReal> out = QelCartesianToPolarIm(in, {0, 0, 0, 0}, 4, 0.3, QelLinear, -1.0);
    // Column 0 runs along +x at y = 0: row 0..2 on the pixels; row 2 needs column 3 and row 1,
    // missing, so it keeps (2, 0); rows 3 and 4 have nothing inside.
    EXPECT_EQ(out(0, 0, 0, 0, 0), 1.0);
    EXPECT_EQ(out(0, 2, 0, 0, 0), 3.0);
    EXPECT_EQ(out(0, 3, 0, 0, 0), -1.0);
}

TEST(QelPolarToCartesianIm, QuarterTurnLayout) {
    const QelImage<QelLong> polar = Labelled(QelRect{0, 0, 0, 0, 4, 2, 0, 0}, 1);
    const QelImage<QelLong> out = QelPolarToCartesianIm(polar, 0.0, QelNearest, QelLong(-1));
    ASSERT_EQ(out.GetRoD().Rect(), (QelRect{-2, -2, 0, 0, 2, 2, 0, 0}));
    auto at = [&](int a, int r) { return polar(a, r, 0, 0, 0); };
    EXPECT_EQ(out(1, 0, 0, 0, 0), at(4, 1));
    EXPECT_EQ(out(0, 1, 0, 0, 0), at(1, 1));
    EXPECT_EQ(out(-1, 0, 0, 0, 0), at(2, 1));
    EXPECT_EQ(out(0, -1, 0, 0, 0), at(3, 1));
    EXPECT_EQ(out(0, 0, 0, 0, 0), at(2, 0));
    EXPECT_EQ(out(2, 2, 0, 0, 0), -1);
}

TEST(QelPolarToCartesianIm, RoundTripPutsTheCentreAtTheOrigin) {
    const QelImage<QelByte> in =
        qel_test::Image<QelByte>(9, 7, 1, qel_test::Random<QelByte>(63, 5), -2, -1);
    const QelImage<QelByte> polar =
        QelCartesianToPolarIm(in, {3, 2, 0, 0}, 4, 0.1, QelNearest, QelByte(0));
    const QelImage<QelByte> back = QelPolarToCartesianIm(polar, 0.1, QelNearest, QelByte(0));
    EXPECT_EQ(back(0, 0, 0, 0, 0), in(3, 2, 0, 0, 0));
}

TEST(QelPolarTransforms, Refusals) {
    const QelImage<QelByte> in(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 1, QelByte(0));
    EXPECT_EQ(ThrownMessage([&] {
                  QelCartesianToPolarIm(in, {1, 1, 0, 0}, 2, 0.0, static_cast<QelInterpolation>(2),
                                        QelByte(0));
              }),
              "QelCartesianToPolarIm: Unknown interpolation method");
    EXPECT_EQ(ThrownMessage([&] {
                  QelPolarToCartesianIm(in, 0.0, static_cast<QelInterpolation>(7), QelByte(0));
              }),
              "QelPolarToCartesianIm: Unknown interpolation method");
    EXPECT_EQ(ThrownMessage([&] {
                  QelCartesianToPolarIm(in, {1, 1, 0, 0}, 2, 1e-12, QelNearest, QelByte(0));
              }),
              "QelCartesianToPolarIm: the angle step 1e-12 gives more columns than an int holds");
}

}  // namespace
