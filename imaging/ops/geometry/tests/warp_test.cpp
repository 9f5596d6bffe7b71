/*
 * Tests QelWarpAffine2D and QelWarp2D against Reference, a plain scalar version of nearest and
 * linear sampling. Each result pixel is compared byte for byte with Reference at the position the
 * map gives. The runs cover several pixel types, each vector build, 1 and 8 threads, and regions
 * partly outside the input. Smaller tests pin down rounding, linear edge cases, the matrix form,
 * refusals and second-order maps. The last tests check that large results are bit for bit the same
 * at 1, 3 and 8 threads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "imaging/ops/geometry/warp.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::ThrownMessage;

// Inclusive test on all four bounds; x and y come as long long so that positions far beyond an int
// can be tested without wrapping.
bool In(const QelRect& b, long long x, long long y, int z, int t) {
    return b.BeginX <= x && x <= b.EndX && b.BeginY <= y && y <= b.EndY && b.BeginZ <= z &&
           z <= b.EndZ && b.BeginT <= t && t <= b.EndT;
}

// The two sampling rules written out plainly, cell coordinates in 64-bit integers.
template <class T>
T Reference(const QelImage<T>& in, double X, double Y, int z, int t, int c, T fill, bool linear) {
    const QelRect b = in.GetRoD().Rect();
    const bool empty = in.GetRoD().EmptyP();
    // A NaN position or an empty input always gives the fill, whatever the method.
    if (std::isnan(X) || std::isnan(Y) || empty) return fill;
    if (!linear) {
        // Nearest rounds halves away from zero: 2.5 goes to 3, -0.5 to -1, 0.5 to 1.
        const double rx = std::trunc(X >= 0 ? X + 0.5 : X - 0.5);
        const double ry = std::trunc(Y >= 0 ? Y + 0.5 : Y - 0.5);
        // Positions past 3e9 in size lie outside every box of 32-bit bounds, so they give the fill
        // before any conversion to an integer.
        if (std::fabs(rx) > 3e9 || std::fabs(ry) > 3e9) return fill;
        if (!In(b, (long long)rx, (long long)ry, z, t)) return fill;
        return in(int(rx), int(ry), z, t, c);
    }
    const double tx = std::trunc(X), ty = std::trunc(Y);
    if (std::fabs(tx) > 3e9 || std::fabs(ty) > 3e9) return fill;
    // This is the floor for non-integers, but an integral negative X also steps down: X = -2.5
    // gives x0 = -3, and X = -3.0 gives x0 = -4 with fx = 1.
    const long long x0 = (long long)tx - (X < 0 ? 1 : 0), y0 = (long long)ty - (Y < 0 ? 1 : 0);
    // Both corner cells must be inside the input, even when a weight is 0, or the result is the
    // fill.
    if (!In(b, x0, y0, z, t) || !In(b, x0 + 1, y0 + 1, z, t)) return fill;
    auto p = [&](long long x, long long y) -> double {
        const T v = in(int(x), int(y), z, t, c);
        // Bools and bytes are read as 0..255, so a stored byte of 200 is not taken as negative.
        if constexpr (sizeof(T) == 1)  // bool and bytes as 0..255
            return static_cast<unsigned char>(v);
        else
            return static_cast<double>(v);
    };
    const double fx = X - double(x0), fy = Y - double(y0);
    // The comparison is byte for byte, so these steps keep one fixed order: interpolate along x on
    // both rows, then along y.
    const double top = (p(x0 + 1, y0) - p(x0, y0)) * fx + p(x0, y0);
    const double bottom = (p(x0 + 1, y0 + 1) - p(x0, y0 + 1)) * fx + p(x0, y0 + 1);
    const double v = (bottom - top) * fy + top;
    // Bools become true for any nonzero value, floats are kept, and integers are cut toward zero
    // through int32: 10.5 gives 10 and -10.5 gives -10.
    if constexpr (std::is_same_v<T, QelBool>)
        return v != 0;
    else if constexpr (std::is_floating_point_v<T>)
        return v;
    else
        return static_cast<T>(static_cast<std::int32_t>(v));
}

template <class T>
void ExpectWarp(const QelImage<T>& in, const QelRect& region, double m[2][3], T fill, bool linear) {
    const QelImage<T> out =
        QelWarpAffine2D(in, QelRoDRef(region), m, linear ? QelLinear : QelNearest, fill);
    ASSERT_EQ(out.GetRoD().Rect(), region);
    ASSERT_EQ(out.GetCSz(), in.GetCSz());
    for (int c = 0; c < in.GetCSz(); ++c)
        for (int t = region.BeginT; t <= region.EndT; ++t)
            for (int z = region.BeginZ; z <= region.EndZ; ++z)
                for (int y = region.BeginY; y <= region.EndY; ++y)
                    for (int x = region.BeginX; x <= region.EndX; ++x) {
                        // The products are grouped as the y part plus the x term; with a different
                        // grouping the sums could differ in their last bit.
                        const double X = (m[0][1] * y + m[0][2]) + m[0][0] * x;
                        const double Y = (m[1][1] * y + m[1][2]) + m[1][0] * x;
                        ASSERT_EQ(qel_test::StoredBytes(out(x, y, z, t, c)),
                                  qel_test::StoredBytes(Reference(in, X, Y, z, t, c, fill, linear)))
                            << (linear ? "linear" : "nearest") << " at " << x << ',' << y << ','
                            << z << ',' << t << ',' << c;
                    }
}

template <class T>
class Affine : public testing::Test {};
using WarpTypes = testing::Types<QelBool, QelByte, QelShort, QelLong, QelReal>;
TYPED_TEST_SUITE(Affine, WarpTypes);

// Rotations, scalings, shears and whole shifts over an input with negative bounds, planes and
// channels; result regions partly outside and with an extra plane; 1 and 8 threads, both builds
// of the loops.
TYPED_TEST(Affine, RandomMapsAgainstTheScalarRules) {
    using T = TypeParam;
    // Input x -9..14, y -4..11, two planes at t 0; the result regions below reach outside it on
    // every side.
    const QelRect box{-9, -4, 0, 0, 14, 11, 1, 0};
    qel_test::Pixels<T> px = qel_test::Random<T>(QelRoDRef(box).NPixels() * 2, 21);
    // Each value lies within 7 of INT32_MAX or INT32_MIN, so two neighbours can differ by about
    // 2^32 in Reference's differences.
    if constexpr (std::is_same_v<T, QelLong>)  // some differences beyond 32 bits too
        for (auto& v : px) v = (v % 2 == 0) ? INT32_MAX - (v & 7) : INT32_MIN + (v & 7);
    const QelImage<T> in = qel_test::Image<T>(box, 2, px);
    const T fill = static_cast<T>(1);
    const double a = 10 * M_PI / 180;
    // The maps are the identity, a half shift, a 10-degree rotation scaled by 1.2 with a shift, a
    // general shear, a whole shift, one with a NaN constant (every X is NaN), and one whose x
    // scale of 1e12 sends nearly every X out of range.
    double maps[][2][3] = {{{1, 0, 0}, {0, 1, 0}},
                           {{1, 0, 0.5}, {0, 1, -0.5}},
                           {{std::cos(a) * 1.2, -std::sin(a) * 1.2, 2.25},
                            {std::sin(a) * 1.2, std::cos(a) * 1.2, -3.5}},
                           {{0.7, 0.3, -1}, {-0.2, 1.3, 0.1}},
                           {{1, 0, -3}, {0, 1, 2}},
                           {{0, 0, std::numeric_limits<double>::quiet_NaN()}, {0, 1, 0}},
                           {{1e12, 0, 0}, {0, 1, 0}},
                           // X = Y = -0 at (0, 0): pixel (0, 0).
                           {{-1, -1, -0.0}, {-1, -1, -0.0}}};
    for (detail::VectorBuild build : qel_test::VectorBuilds)
        for (int threads : {1, 8}) {
            const qel_test::UseVectorBuild use(build);
            qel_test::PoolSize pool(threads);
            for (auto& m : maps)
                for (bool linear : {false, true}) {
                    // This region reaches past the input on all sides and has a plane at z = 2,
                    // which the input lacks, so those pixels must be the fill.
                    ExpectWarp(in, QelRect{-12, -6, 0, 0, 16, 13, 2, 0}, m, fill, linear);
                    ExpectWarp(in, QelRect{3, 2, 1, 0, 5, 2, 1, 0}, m, fill, linear);
                    // Runs of several position batches, the last one short.
                    ExpectWarp(in, QelRect{-70, -2, 0, 0, 90, 1, 0, 0}, m, fill, linear);
                }
        }
}

TEST(QelWarpAffine2D, PartsFacts) {
    double shift[2][3] = {{1, 0, 0.5}, {0, 1, 0}};
    const QelImage<QelShort> row = qel_test::Image<QelShort>(6, 1, 1, {1, 2, 3, 4, 5, 6}, -3, 0);
    const QelImage<QelShort> n =
        QelWarpAffine2D(row, QelRoDRef(-3, 0, 0, 0, 2, 0, 0, 0), shift, QelNearest, QelShort(-9));
    // Column x holds x + 4: -0.5 rounds to column -1 (3), 0.5 to 1 (5), 2.5 to 3, outside.
    EXPECT_EQ(qel_test::Read(n), (qel_test::Pixels<QelShort>{1, 2, 3, 5, 6, -9}));

    // With X = x + 0.5 at (0, 0), columns 0 and 1 give 10 and 11, the value is 10.5, and it is cut
    // to 10.
    double half[2][3] = {{1, 0, 0.5}, {0, 1, 0}};
    const QelImage<QelByte> bytes = qel_test::Image<QelByte>(2, 2, 1, {10, 11, 10, 11});
    EXPECT_EQ(QelWarpAffine2D(bytes, QelRoDRef(0, 0, 0, 0, 0, 0, 0, 0), half, QelLinear,
                              QelByte(0))(0, 0, 0, 0, 0),
              10);
    const QelImage<QelShort> neg = qel_test::Image<QelShort>(2, 2, 1, {-10, -11, -10, -11});
    // The same position over -10 and -11 gives -10.5, which is cut toward zero to -10, not floored
    // to -11.
    EXPECT_EQ(QelWarpAffine2D(neg, QelRoDRef(0, 0, 0, 0, 0, 0, 0, 0), half, QelLinear, QelShort(0))(
                  0, 0, 0, 0, 0),
              -10);

    // X = -3.0 takes columns -4 and -3: with column -4 missing it is the fill.
    double at[2][3] = {{0, 0, -3.0}, {0, 0, 0}};
    const QelImage<QelReal> r = qel_test::Image<QelReal>(3, 2, 1, {1, 2, 3, 4, 5, 6}, -3, 0);
    EXPECT_EQ(
        QelWarpAffine2D(r, QelRoDRef(0, 0, 0, 0, 0, 0, 0, 0), at, QelLinear, -1.0)(0, 0, 0, 0, 0),
        -1.0);
    // Here columns -4..-1 hold 1..4 over 5..8, and x0 = -4 with fx = 1 gives a top of 2 and a
    // bottom of 6; with fy = 0 the result is 2.
    const QelImage<QelReal> r2 = qel_test::Image<QelReal>(4, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, -4, 0);
    EXPECT_EQ(
        QelWarpAffine2D(r2, QelRoDRef(0, 0, 0, 0, 0, 0, 0, 0), at, QelLinear, -1.0)(0, 0, 0, 0, 0),
        2.0);
}

TEST(QelWarpAffine2D, MatrixFormAndRefusals) {
    const QelImage<QelByte> in =
        qel_test::Image<QelByte>(5, 4, 1, qel_test::Random<QelByte>(20, 2));
    // A 3 by 3 matrix whose third row (7, 8, 9) is not an affine row. The results equal those of
    // the 2 by 3 array, so only the first two rows are used.
    KvMatrix h(3, 3, 0.0);
    const double rows[3][3] = {{0.9, 0.1, 0.3}, {-0.2, 1.1, 0.6}, {7, 8, 9}};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) h(r, k) = rows[r][k];
    double m[2][3] = {{0.9, 0.1, 0.3}, {-0.2, 1.1, 0.6}};
    const QelRoDRef region(-1, -1, 0, 0, 5, 4, 0, 0);
    for (QelInterpolation method : {QelNearest, QelLinear})
        EXPECT_EQ(qel_test::StoredBytes(QelWarpAffine2D(in, region, h, method, QelByte(7))),
                  qel_test::StoredBytes(QelWarpAffine2D(in, region, m, method, QelByte(7))));
    EXPECT_EQ(ThrownMessage([&] {
                  // Method values outside the two known ones, here 2 and below -1, are refused for
                  // both the array and the matrix form.
                  QelWarpAffine2D(in, region, m, static_cast<QelInterpolation>(2), QelByte(0));
              }),
              "QelWarpAffine2D: Unknown interpolation method");
    EXPECT_EQ(ThrownMessage([&] {
                  QelWarpAffine2D(in, region, h, static_cast<QelInterpolation>(-1), QelByte(0));
              }),
              "QelWarpAffine2D: Unknown interpolation method");
    KvMatrix small(2, 2, 0.0);
    EXPECT_EQ(ThrownMessage([&] { QelWarpAffine2D(in, region, small, QelNearest, QelByte(0)); }),
              "QelWarpAffine2D: the matrix is 2 x 2, it needs 2 x 3 at least");
    const QelImage<QelByte> empty(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 1,
                                  QelUndefinedPixels<QelByte>());
    // An empty input warped to a two-pixel region gives the fill 4 twice, not a refusal.
    EXPECT_EQ(qel_test::Read(QelWarpAffine2D(empty, QelRoDRef(0, 0, 0, 0, 1, 0, 0, 0), m, QelLinear,
                                             QelByte(4))),
              (qel_test::Pixels<QelByte>{4, 4}));
}

// Second-order maps against the scalar rules on both builds of the loops and at 1 and 8
// threads, and with no second-order terms bit for bit the affine warp of the first-order
// coefficients.
TYPED_TEST(Affine, SecondOrderMaps) {
    using T = TypeParam;
    // Six coefficients per output coordinate: X = m0 x^2 + m1 x y + m2 y^2 + m3 x + m4 y + m5, and
    // the same for Y with the second row.
    const QelRect box{-7, -5, 0, 0, 9, 6, 0, 0};
    const QelImage<T> in =
        qel_test::Image<T>(box, 2, qel_test::Random<T>(QelRoDRef(box).NPixels() * 2, 8));
    const T fill = static_cast<T>(0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The third map has no second-order terms and matches the affine map in the last check.
    double maps[][2][6] = {
        {{0.05, -0.02, 0.01, 0.9, 0.2, -0.3}, {0.01, 0.03, -0.04, -0.1, 1.1, 0.7}},
        {{0.25, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0}},
        {{0, 0, 0, 0.8, 0.35, -1.25}, {0, 0, 0, -0.3, 0.9, 2.5}},
        // Positions that are not numbers, beyond an int, or that round to INT32_MIN or just
        // past it, beside ones inside; -0.5 and 0.5 round away from zero (columns -1 and 1).
        {{nan, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 1, 0}},
        {{0, 0, 0, 0.5, 0, 0}, {1e12, 0, 0, 0, 1, 0}},
        {{0, 0, 0, 1, 0, -2147483648.4}, {0, 0, 0, 0, 1, 0}},
        {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 1e-3, 0, -2147483649.2}},
        {{0, 0, 0, -0.5, 0, 0}, {0, 0, 0, 0, -0.5, 0}}};
    // The first region adds a plane at z = 1 that the input lacks, so it is the fill. The second
    // is one long row, so it takes several batches of positions.
    for (const QelRect& region :
         {QelRect{-9, -6, 0, 0, 10, 8, 1, 0}, QelRect{-80, -1, 0, 0, 75, 1, 0, 0}})
        for (detail::VectorBuild build : qel_test::VectorBuilds)
            for (int threads : {1, 8})
                for (auto& m : maps)
                    for (QelInterpolation method : {QelNearest, QelLinear}) {
                        const qel_test::UseVectorBuild use(build);
                        qel_test::PoolSize pool(threads);
                        const QelImage<T> out = QelWarp2D(in, QelRoDRef(region), m, method, fill);
                        ASSERT_EQ(out.GetRoD().Rect(), region);
                        for (int c = 0; c < 2; ++c)
                            for (int z = region.BeginZ; z <= region.EndZ; ++z)
                                for (int y = region.BeginY; y <= region.EndY; ++y)
                                    for (int x = region.BeginX; x <= region.EndX; ++x) {
                                        // The order of operations matches the one the expected
                                        // bytes need: the y terms are folded first and then added
                                        // to the x terms.
                                        const double cx = (m[0][2] * y + m[0][4]) * y + m[0][5];
                                        const double cy = (m[1][2] * y + m[1][4]) * y + m[1][5];
                                        const double X = ((m[0][0] * (x * x) + m[0][1] * (x * y)) +
                                                          m[0][3] * x) +
                                                         cx;
                                        const double Y = ((m[1][0] * (x * x) + m[1][1] * (x * y)) +
                                                          m[1][3] * x) +
                                                         cy;
                                        ASSERT_EQ(
                                            qel_test::StoredBytes(out(x, y, z, 0, c)),
                                            qel_test::StoredBytes(Reference(in, X, Y, z, 0, c, fill,
                                                                            method == QelLinear)))
                                            << x << ',' << y << ',' << z << ',' << c;
                                    }
                    }
    const QelRect region{-9, -6, 0, 0, 10, 8, 1, 0};
    double affine[2][3] = {{0.8, 0.35, -1.25}, {-0.3, 0.9, 2.5}};
    for (QelInterpolation method : {QelNearest, QelLinear})
        EXPECT_EQ(
            qel_test::StoredBytes(QelWarp2D(in, QelRoDRef(region), maps[2], method, fill)),
            qel_test::StoredBytes(QelWarpAffine2D(in, QelRoDRef(region), affine, method, fill)));
}

// Results large enough to be shared out among the tasks in many units (bands of rows taken in
// turn): 3 and 8 threads give the 1-thread image. Every result is kept, so that none is made in
// a reused block that already holds the pixels.
template <class T>
void ExpectSameAtAnyThreadCount() {
    // A 257 by 131 input with two planes, warped to an 1100 by 960 region, which is large enough
    // to be split among the tasks.
    const QelRect box{-20, -10, 0, 0, 236, 120, 1, 0};
    const QelImage<T> in =
        qel_test::Image<T>(box, 2, qel_test::Random<T>(QelRoDRef(box).NPixels() * 2, 5));
    const QelRoDRef region(QelRect{-40, -30, 0, 0, 1059, 929, 0, 0});
    double affine[2][3] = {{0.2, -0.05, -10.5}, {0.04, 0.19, -8.25}};
    double second[2][6] = {{1e-4, 2e-5, -1e-5, 0.15, 0.02, -12},
                           {-2e-5, 1e-4, 3e-5, 0.01, 0.17, -9}};
    // The same pixels bit for bit (the results share their region and channels).
    const auto same = [](const QelImage<T>& a, const QelImage<T>& b) {
        // The sweep walks a's region over both rasters. Each step covers a run from GetStart1 to
        // GetEnd1 inclusive, which is why one pixel's size is added to the byte count, and a null
        // start ends the sweep.
        for (QelGenericSweep2 s(a.GetRoD(), a.GetRaster(), b.GetRaster()); s.GetStart1();
             s.Next()) {
            const auto* p = static_cast<const char*>(s.GetStart1());
            if (std::memcmp(p, s.GetStart2(),
                            static_cast<const char*>(s.GetEnd1()) - p + sizeof(QelStoredPixel<T>)))
                return false;
        }
        return true;
    };
    for (QelInterpolation method : {QelNearest, QelLinear}) {
        std::vector<QelImage<T>> kept;
        for (int threads : {1, 3, 8}) {
            qel_test::PoolSize pool(threads);
            kept.push_back(QelWarpAffine2D(in, region, affine, method, T(1)));
            kept.push_back(QelWarp2D(in, region, second, method, T(1)));
        }
        // The kept list is [affine, second] for 1 thread, then for 3 and for 8. So i % 2 picks the
        // 1-thread result of the same warp, and indices 2 and 3 are the 3-thread ones.
        for (std::size_t i = 2; i < kept.size(); ++i)
            EXPECT_TRUE(same(kept[i], kept[i % 2]))
                << (i % 2 ? "QelWarp2D" : "QelWarpAffine2D") << " method " << method << ", "
                << (i < 4 ? 3 : 8) << " threads";
    }
}

TEST(QelWarps, LargeResultsAtAnyThreadCount) {
    ExpectSameAtAnyThreadCount<QelByte>();
    ExpectSameAtAnyThreadCount<QelReal>();
}

TEST(QelWarp2D, SquareTermAndRefusal) {
    const QelImage<QelLong> in = qel_test::Image<QelLong>(5, 1, 1, {0, 1, 2, 3, 4});
    double m[2][6] = {{0.25, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0}};
    // X = x^2 / 4 over x -4..4 and Y = y, on a row whose column k holds k.
    const QelImage<QelLong> out =
        QelWarp2D(in, QelRoDRef(-4, 0, 0, 0, 4, 0, 0, 0), m, QelNearest, QelLong(-1));
    // x^2 / 4 rounded: columns 4, 2, 1, 0, 0, 0, 1, 2, 4.
    EXPECT_EQ(qel_test::Read(out), (qel_test::Pixels<QelLong>{4, 2, 1, 0, 0, 0, 1, 2, 4}));
    // Far columns: x * x beyond 32 bits is formed exactly (2^32 / 2^32 = 1).
    double far[2][6] = {{1.0 / 4294967296.0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0}};
    // 65536 * 65536 is 2^32 and would wrap to 0 in 32 bits, reading column 0 (value 0). The
    // expected 1 shows that the full product is used.
    EXPECT_EQ(QelWarp2D(in, QelRoDRef(65536, 0, 0, 0, 65536, 0, 0, 0), far, QelNearest,
                        QelLong(-1))(65536, 0, 0, 0, 0),
              1);
    // Unknown methods are refused with QelWarp2D's own message.
    EXPECT_EQ(ThrownMessage([&] {
                  QelWarp2D(in, QelRoDRef(0, 0, 0, 0, 1, 0, 0, 0), m,
                            static_cast<QelInterpolation>(5), QelLong(0));
              }),
              "QelWarp2D: Unknown interpolation method");
}

}  // namespace
