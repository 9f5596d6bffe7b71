#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "imaging/ops/geometry/polar.h"
#include "imaging/ops/geometry/polar_impl.h"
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
                if (method == QelNearest) {
                    EXPECT_EQ(q(1, r, 0, 0, c), in(10, 10 + r, 0, 0, c));
                }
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

// The polar rules written out plainly over a box source at z = t = 0, channel c.
template <class T>
T PolarReference(const QelImage<T>& in, double P, double Q, bool linear, T fill, int c = 0) {
    const QelRect b = in.GetRoD().Rect();
    auto inside = [&](long long x, long long y) {
        return b.BeginX <= x && x <= b.EndX && b.BeginY <= y && y <= b.EndY && b.BeginZ <= 0 &&
               0 <= b.EndZ && b.BeginT <= 0 && 0 <= b.EndT;
    };
    auto v = [&](long long x, long long y) { return in(int(x), int(y), 0, 0, c); };
    if (!linear) {
        const long long x = (long long)std::trunc(P >= 0 ? P + 0.5 : P - 0.5);
        const long long y = (long long)std::trunc(Q >= 0 ? Q + 0.5 : Q - 0.5);
        return inside(x, y) ? v(x, y) : fill;
    }
    const long long p0 = (long long)std::trunc(P), q0 = (long long)std::trunc(Q);
    const long long p1 = P >= 0 ? p0 + 1 : p0 - 1, q1 = Q >= 0 ? q0 + 1 : q0 - 1;
    const long long xs[4] = {p0, p1, p0, p1}, ys[4] = {q0, q0, q1, q1};
    bool all = true;
    for (int k = 0; k < 4; ++k) all = all && inside(xs[k], ys[k]);
    if (all) {
        const long long x0 = std::min(p0, p1), y0 = std::min(q0, q1);
        auto d = [&](long long x, long long y) { return static_cast<double>(v(x, y)); };
        const double fx = P - double(x0), fy = Q - double(y0);
        const double top = (d(x0 + 1, y0) - d(x0, y0)) * fx + d(x0, y0);
        const double bottom = (d(x0 + 1, y0 + 1) - d(x0, y0 + 1)) * fx + d(x0, y0 + 1);
        const double value = (bottom - top) * fy + top;
        if constexpr (std::is_floating_point_v<T>)
            return value;
        else
            return static_cast<T>(static_cast<std::int32_t>(value));
    }
    for (int k = 0; k < 4; ++k)
        if (inside(xs[k], ys[k])) return v(xs[k], ys[k]);
    return fill;
}

// Every pixel of the Cartesian image against the plain rule with glibc's arc tangent and root
// per pixel.
template <class T>
void ExpectFromPolar(const QelImage<T>& polar, double step, QelInterpolation method, T fill) {
    const QelImage<T> back = QelPolarToCartesianIm(polar, step, method, fill);
    const QelRect p = polar.GetRoD().Rect();
    const int R = p.EndY;
    ASSERT_EQ(back.GetRoD().Rect(), (QelRect{-R, -R, 0, 0, R, R, 0, 0}));
    ASSERT_EQ(back.GetCSz(), polar.GetCSz());
    const double per = 1.0 / (step > 0 ? step : 6.283185307179586 / p.EndX);
    for (int c = 0; c < polar.GetCSz(); ++c)
        for (int y = -R; y <= R; ++y)
            for (int x = -R; x <= R; ++x) {
                const double angle = std::atan2(double(-y), double(-x)) + 3.141592653589793;
                const double r = std::sqrt(double(x * x + y * y));
                ASSERT_EQ(qel_test::StoredBytes(back(x, y, 0, 0, c)),
                          qel_test::StoredBytes(
                              PolarReference(polar, angle * per, r, method == QelLinear, fill, c)))
                    << method << ' ' << x << ',' << y << ' ' << c;
            }
}

// Random doubles, a centre near a corner and a radius past the border, both directions and
// both rules, against the plain rules with the same sines, cosines, arc tangents and roots.
// Runs longer than a batch of positions both ways (R = 40, 126 columns), in every form of the
// loops, at 1 and 8 threads.
TEST(QelPolarTransforms, RandomImagesAgainstThePlainRules) {
    const QelRect box{-4, -3, 0, 0, 42, 29, 0, 0};
    const QelImage<QelReal> in =
        qel_test::Image<QelReal>(box, 1, qel_test::Random<QelReal>(QelRoDRef(box).NPixels(), 6));
    const double step = 0.05;
    const int R = 40;
    for (detail::VectorBuild build : qel_test::VectorBuilds)
        for (int threads : {1, 8})
            for (QelInterpolation method : {QelNearest, QelLinear}) {
                const qel_test::UseVectorBuild use(build);
                qel_test::PoolSize pool(threads);
                const bool linear = method == QelLinear;
                const QelImage<QelReal> polar =
                    QelCartesianToPolarIm(in, {-2, 1, 0, 0}, R, step, method, -7.0);
                const int n = int(6.283185307179586 / step + 0.5);
                ASSERT_EQ(polar.GetRoD().Rect(), (QelRect{0, 0, 0, 0, n, R, 0, 0}));
                for (int a = 0; a <= n; ++a)
                    for (int r = 0; r <= R; ++r) {
                        const double t = a * step;
                        const double X = r * std::cos(t) + -2.0, Y = r * std::sin(t) + 1.0;
                        ASSERT_EQ(qel_test::StoredBytes(polar(a, r, 0, 0, 0)),
                                  qel_test::StoredBytes(PolarReference(in, X, Y, linear, -7.0)))
                            << method << ' ' << a << ',' << r;
                    }
                ExpectFromPolar(polar, 0.0, method, -7.0);
            }
}

// Polar images of two channels whose rows begin past 0 or end early, with angle steps that
// leave columns out or wrap, and one (pi / 14) that puts the diagonals halfway between two
// columns: the rows y and -y share their radii and mirrored angles, no radius that could reach
// a row is left out, and the nearest column is the one glibc's arc tangent gives.
TEST(QelPolarToCartesianIm, ChannelsAndPartialRowsAgainstThePlainRule) {
    const QelRect boxes[] = {
        {0, 3, 0, 0, 90, 37, 0, 0}, {-5, 30, 0, 0, 70, 37, 0, 0}, {0, 0, 0, 0, 200, 66, 0, 0}};
    for (const QelRect& box : boxes) {
        const QelImage<QelByte> polar = qel_test::Image<QelByte>(
            box, 2, qel_test::Random<QelByte>(QelRoDRef(box).NPixels() * 2, 12));
        for (detail::VectorBuild build : qel_test::VectorBuilds)
            for (int threads : {1, 8})
                for (double step : {0.0, 0.07, 0.011, 3.141592653589793 / 14})
                    for (QelInterpolation method : {QelNearest, QelLinear}) {
                        const qel_test::UseVectorBuild use(build);
                        qel_test::PoolSize pool(threads);
                        ExpectFromPolar(polar, step, method, QelByte(9));
                    }
    }
}

// The linear rule from polar images of flat blocks of two values (their values land on whole
// numbers at whole radii, where a nearby angle could truncate one lower) and of random shorts
// (steep cells, wide values): each pixel is the one glibc's arc tangent gives.
TEST(QelPolarToCartesianIm, LinearNearWholeValuesAgainstThePlainRule) {
    const QelRect box{0, 0, 0, 0, 300, 45, 0, 0};
    qel_test::Pixels<QelByte> blocks;
    for (int y = box.BeginY; y <= box.EndY; ++y)
        for (int x = box.BeginX; x <= box.EndX; ++x)
            blocks.push_back((x / 3 + y / 2) % 2 ? 200 : 40);
    const QelImage<QelByte> flat = qel_test::Image<QelByte>(box, 1, blocks);
    const QelImage<QelShort> shorts =
        qel_test::Image<QelShort>(box, 1, qel_test::Random<QelShort>(QelRoDRef(box).NPixels(), 21));
    for (detail::VectorBuild build : qel_test::VectorBuilds)
        for (int threads : {1, 8})
            for (double step : {0.0, 0.021}) {
                const qel_test::UseVectorBuild use(build);
                qel_test::PoolSize pool(threads);
                ExpectFromPolar(flat, step, QelLinear, QelByte(9));
                ExpectFromPolar(shorts, step, QelLinear, QelShort(-3));
            }
}

// The estimate stands in for glibc's arc tangent only because it lies far within the margin of
// it: every pair of whole numbers up to 700 either way, with the origin and the axes, and pairs
// near the ends of an int.
TEST(QelPolarToCartesianIm, ArcTangentEstimateWithinItsBound) {
    double worst = 0;
    auto check = [&](double y, double x) {
        worst = std::max(worst, std::fabs(detail::ArcTangentEstimate(y, x) - std::atan2(y, x)));
    };
    for (int y = 0; y <= 700; ++y)
        for (int x = -700; x <= 700; ++x) check(y, x);
    for (double y : {0.0, 1.0, 3.0, 46341.0, 1e6 + 3, 2147483647.0})
        for (double x :
             {-2147483648.0, -2147483647.0, -99991.0, -1.0, 0.0, 1.0, 5.0, 46340.0, 2147483647.0})
            check(y, x);
    EXPECT_LT(worst, 1e-12);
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
