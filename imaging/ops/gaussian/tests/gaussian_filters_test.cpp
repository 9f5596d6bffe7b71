#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "imaging/ops/convolution/conv.h"
#include "imaging/ops/gaussian/derivative_kernels.h"
#include "imaging/ops/gaussian/folded_passes.h"
#include "imaging/ops/gaussian/gaussian_filters.h"
#include "imaging/ops/gaussian/kernels.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

// Same region and channels, each value within a few ulps of the input's largest magnitude.
void ExpectNear(const QelImage<QelReal>& r, const QelImage<QelReal>& expected, double largest) {
    ASSERT_EQ(Bounds(r.GetRoD()), Bounds(expected.GetRoD()));
    ASSERT_EQ(r.GetCSz(), expected.GetCSz());
    const auto a = Read(r), b = Read(expected);
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-14 * largest) << i;
}

TEST(QelGaussianSmooth, ZeroSigmaIsAConversion) {
    const auto bytes = Image<QelByte>(3, 2, 1, {1, 2, 3, 4, 5, 255}, 4, 7);
    for (const double zero : {0.0, -0.0, NaN}) {
        const auto r = QelGaussianSmooth(bytes, zero, -3);
        EXPECT_EQ(Bounds(r.GetRoD()), Bounds(bytes.GetRoD()));
        EXPECT_EQ(Read(r), (std::vector<double>{1, 2, 3, 4, 5, 255}));
        // Orders and radii are not read.
        EXPECT_EQ(Read(QelGaussianDerive(bytes, zero, 7, -1, -3)), Read(r));
        EXPECT_EQ(Read(QelGaussianXYDerive(bytes, zero, zero, 7, 7, -1, -1)), Read(r));
    }
    const auto reals = Image<QelReal>(2, 2, 1, {1, 2, 3, 4});
    EXPECT_EQ(&QelGaussianSmooth(reals, 0.0, 0)(0, 0, 0, 0, 0), &reals(0, 0, 0, 0, 0));
    EXPECT_EQ(Read(QelGaussianSmooth(Image<QelBool>(2, 1, 1, {0, 1}), 0.0, 0)),
              (std::vector<double>{0, 1}));
}

TEST(QelGaussianSmooth, PassesAndRegions) {
    const auto image = Image<QelShort>(10, 10, 2, Random<QelShort>(200, 3));
    for (const int threads : {1, 8}) {
        PoolSize pool(threads);
        const auto r = QelGaussianSmooth(image, 1.0, 0);
        EXPECT_EQ(Bounds(r.GetRoD()), (std::vector<int>{2, 2, 0, 0, 7, 7, 0, 0}));
        EXPECT_EQ(r.GetCSz(), 2);
        // The order of summation is open: the two convolutions up to rounding.
        const auto expected = QelConv(QelConv(image, QelGaussianX(1.0, 0)), QelGaussianY(1.0, 0));
        ExpectNear(r, expected, 32768);
        const auto d = QelGaussianXYDerive(image, 1.0, 2.0, 1, 2, 0, 1);
        const auto dExpected =
            QelConv(QelConv(image, QelGaussianX_D(1.0, 1, 0)), QelGaussianY_D(2.0, 2, 1));
        ExpectNear(d, dExpected, 32768);
    }
    // Sigma 0.2: radius 0, the kernel [1]; the derivative's x kernel is raised to radius 1.
    const auto small = Image<QelByte>(5, 5, 1, Random<QelByte>(25, 4));
    EXPECT_EQ(Bounds(QelGaussianSmooth(small, 0.2, 0).GetRoD()), Bounds(small.GetRoD()));
    EXPECT_EQ(Bounds(QelGaussianDerive(small, 0.2, 1, 0, 0).GetRoD()),
              (std::vector<int>{1, 0, 0, 0, 3, 4, 0, 0}));
    // A column: the one-sigma forms smooth along y only; the x-y form runs x too.
    const auto column = Image<QelLong>(1, 20, 1, Random<QelLong>(20, 5));
    EXPECT_EQ(Bounds(QelGaussianSmooth(column, 1.0, 0).GetRoD()),
              (std::vector<int>{0, 2, 0, 0, 0, 17, 0, 0}));
    EXPECT_TRUE(QelGaussianXYSmooth(column, 1.0, 1.0, 0, 0).GetRoD().EmptyP());
    const auto row = Image<QelLong>(20, 1, 1, Random<QelLong>(20, 6));
    EXPECT_EQ(Bounds(QelGaussianSmooth(row, 1.0, 0).GetRoD()),
              (std::vector<int>{2, 0, 0, 0, 17, 0, 0, 0}));
    EXPECT_TRUE(QelGaussianSmooth(Image<QelByte>(1, 1, 1, {9}), 1.0, 0).GetRoD().EmptyP());
    // sigmaX 0: y only, radiusX never read.
    EXPECT_EQ(Bounds(QelGaussianXYSmooth(small, 0.0, 1.0, -5, 0).GetRoD()),
              (std::vector<int>{0, 2, 0, 0, 4, 2, 0, 0}));
}

// Folded passes against the two convolutions, on random images of each pixel type (two
// channels, two planes, a view into a wider raster off the origin, rows wider than the vector
// blocks): smoothing and derivatives of each order, radii up to 8 and one whose outer taps
// underflow to 0. The same bits at 1 and 8
// threads and on both builds of the loops.
template <class T>
void ExpectFoldedPasses(unsigned seed) {
    const QelRect box{-3, 2, 0, 0, 340, 30, 1, 0};
    const auto wide =
        Image<T>(QelRect{-9, 0, 0, 0, 345, 33, 1, 0}, 2, Random<T>(355 * 34 * 2 * 2, seed));
    const QelImage<T> image = wide.Cut(box);
    double largest = 1;
    for (const auto v : Read(image)) largest = std::max(largest, std::abs(double(v)));
    struct Case {
        double sx, sy;
        int ndx, ndy, rx, ry;
    };
    for (const Case& c : std::vector<Case>{{1, 1, 0, 0, 0, 0},
                                           {2, 2, 0, 0, 0, 0},
                                           {5, 5, 0, 0, 0, 0},
                                           {1, 2, 1, 0, 0, 0},
                                           {2, 1, 0, 2, 1, 3},
                                           {1.5, 1, 2, 1, 2, 0},
                                           {0.5, 1, 0, 0, 30, 4}}) {
        const auto run = [&] {
            return QelGaussianXYDerive(image, c.sx, c.sy, c.ndx, c.ndy, c.rx, c.ry);
        };
        const auto expected = QelConv(QelConv(image, QelGaussianX_D(c.sx, c.ndx, c.rx)),
                                      QelGaussianY_D(c.sy, c.ndy, c.ry));
        std::string one;
        {
            PoolSize pool(1);
            const auto r = run();
            ExpectNear(r, expected, largest);
            one = StoredBytes(r);
        }
        PoolSize pool(8);
        EXPECT_TRUE(StoredBytes(run()) == one) << c.sx << " " << c.ndx << " " << c.ndy;
        ExpectSameOnBothBuilds("folded", run);
    }
    ExpectNear(QelGaussianSmooth(image, 2.0, 0),
               QelConv(QelConv(image, QelGaussianX(2.0, 0)), QelGaussianY(2.0, 0)), largest);
}

TEST(QelGaussianSmooth, FoldedPassesMatchTheConvolutions) {
    ExpectFoldedPasses<QelBool>(11);
    ExpectFoldedPasses<QelByte>(12);
    ExpectFoldedPasses<QelShort>(13);
    ExpectFoldedPasses<QelLong>(14);
    ExpectFoldedPasses<QelReal>(15);
}

// One pass of the folded form against each pixel's sum written out (the centre term, else the
// first pair, then the pairs by distance), bit for bit: every count of pairs (those with loops
// of their own and the general blocks), with and without a centre, both signs, rows shorter and
// longer than the blocks, both builds.
TEST(QelGaussianSmooth, FoldedPassKeepsTheFoldedOrder) {
    const auto line = Random<QelReal>(700, 21);
    for (int pairs = 0; pairs <= 6; ++pairs)
        for (const bool centre : {true, false})
            for (const int sign : {1, -1}) {
                if (!centre && pairs == 0) continue;
                detail::FoldedTaps taps;
                taps.centre = centre ? 0.3 : 0;
                taps.sign = sign;
                for (int k = 0; k < pairs; ++k)
                    taps.distance.push_back(k + 1), taps.weight.push_back(0.1 + 0.07 * k);
                taps.reach = pairs;
                const double* c = line.data() + 10;
                std::vector<const double*> before, after;
                for (int k = 0; k < pairs; ++k)
                    before.push_back(c - (k + 1)), after.push_back(c + 3 * (k + 1));
                const detail::FoldedRows rows{c, before.data(), after.data()};
                for (const std::ptrdiff_t n : {1, 7, 35, 77, 600}) {
                    std::vector<double> expected(n), out(n);
                    for (std::ptrdiff_t i = 0; i < n; ++i) {
                        const auto pair = [&](int k) {
                            const double a = before[k][i], b = after[k][i];
                            return taps.weight[k] * (sign > 0 ? a + b : a - b);
                        };
                        double s = centre ? taps.centre * c[i] : pair(0);
                        for (int k = centre ? 0 : 1; k < pairs; ++k) s += pair(k);
                        expected[i] = s;
                    }
                    const std::string what = std::to_string(pairs) + " " + std::to_string(centre) +
                                             " " + std::to_string(sign) + " " + std::to_string(n);
                    detail::FoldedPass(out.data(), rows, taps, n);
                    EXPECT_TRUE(out == expected) << what;
                    BaselineVectors baseline;
                    detail::FoldedPass(out.data(), rows, taps, n);
                    EXPECT_TRUE(out == expected) << what << " baseline";
                }
            }
}

TEST(QelGaussianDerive, RampsAndMessages) {
    const auto ramp = Image<QelReal>(9, 9, 1, [] {
        std::vector<double> p;
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x) p.push_back(x);
        return p;
    }());
    const auto d = QelGaussianDerive(ramp, 1.0, 1, 0, 0);
    double moment = 0, sum = 0;
    for (int i = -2; i <= 2; ++i) {
        moment += -i * QelGaussianX_D(1.0, 1, 0)(i, 0, 0, 0, 0);
        sum += QelGaussianY_D(1.0, 0, 0)(0, i, 0, 0, 0);
    }
    for (double v : Read(d)) EXPECT_NEAR(v, moment * sum, 1e-12);
    EXPECT_GT(moment * sum, 0.9);  // the derivative's own sign
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { QelGaussianSmooth(ramp, -1.0, 0); }, "QelGaussianY: Sigma negative not allowed"},
        {[&] {
             QelGaussianSmooth(ramp.Cut(QelRect{0, 0, 0, 0, 8, 0, 0, 0}), -1.0, 0);
         },
         "QelGaussianX: Sigma negative not allowed"},
        {[&] { QelGaussianXYSmooth(ramp, -1.0, 1.0, 0, 0); },
         "QelGaussianX: Sigma negative not allowed"},
        {[&] { QelGaussianDerive(ramp, 1.0, 3, 0, 0); },
         "QelGaussianX_D only accept derivatives of orden 0,1 or 2 (nd=3)"},
        {[&] { QelGaussianDerive(ramp, 1.0, 3, 4, 0); },
         "QelGaussianY_D only accept derivatives of orden 0,1 or 2 (nd=4)"},
        {[&] { QelGaussianXYDerive(ramp, 0.0, 1.0, 3, 1, 0, 0); }, "(nothing thrown)"},
    };
    for (const auto& [f, message] : cases) EXPECT_EQ(ThrownMessage(f), message);
}

}  // namespace
