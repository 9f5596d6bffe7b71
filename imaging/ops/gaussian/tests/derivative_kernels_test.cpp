/*
 * Checks the sampled Gaussian derivative kernels: the weights on each axis and the radius chosen
 * from sigma, bit-exact agreement with the plain formulas, oriented kernels limited to a
 * half-width band, rotated 2-D kernels and their one-sided variants, the Laplacian-of-Gaussian
 * kernel, and the exact refusal text for a bad sigma, radius or derivative order. Weights are
 * compared either rounded to six places or bit for bit, through the shared test helpers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "imaging/ops/gaussian/derivative_kernels.h"
#include "imaging/ops/gaussian/kernels.h"
#include "imaging/ops/gaussian/tests/kernel_weights.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

// Reads one kernel row across the kernel's own x range, which starts at a negative x for centred
// kernels.
std::vector<double> KernelRow(const QelImage<QelReal>& k, int y) {
    std::vector<double> out;
    for (int x = k.GetRoD().BeginX(); x <= k.GetRoD().EndX(); ++x) out.push_back(k(x, y, 0, 0, 0));
    return out;
}

// A plain left-to-right total, for checks that need only the sum.
double Sum(const std::vector<double>& v) {
    double s = 0;
    for (double w : v) s += w;
    return s;
}

TEST(QelGaussianDerivative, OneAxisWeights) {
    struct Case {
        double sigma;
        int nd, radius;
        std::vector<double> weights;
    };
    // Radius 0 lets sigma choose the size: sigma 1 gives five taps, sigma 2 seven and sigma 0.2
    // three; sigma 0 with radius 0 gives the single weight 1.
    const Case cases[] = {
        {1.0, 0, 0, {0.053991, 0.241971, 0.398942, 0.241971, 0.053991}},
        {1.0, 1, 0, {0.107982, 0.241971, 0, -0.241971, -0.107982}},
        {1.0, 2, 0, {0.161973, 0, -0.398942, 0, 0.161973}},
        {2.0, 1, 0, {0.048569, 0.060493, 0.044008, 0, -0.044008, -0.060493, -0.048569}},
        {0.2, 1, 0, {0.000186, 0, -0.000186}},  // the rule's 0 raised to 1
        {0.0, 0, 0, {1.0}},
        {0.0, 0, 2, {0, 0, 1, 0, 0}},  // sigma 0 with a radius: the unit impulse
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rounded(Read(QelGaussianX_D(c.sigma, c.nd, c.radius))), c.weights)
            << c.sigma << " " << c.nd;
    // The sampled order-0 weights sum to 0.990866, not 1, so this kernel is not normalised.
    EXPECT_NEAR(Sum(Read(QelGaussianX_D(1.0, 0, 0))), 0.990866, 5e-7);
    // The other axes carry the same weights on their own axis.
    const auto x = Read(QelGaussianX_D(1.0, 1, 0));
    // The Y, Z and T kernels hold the same five weights, laid along their own axis from -2 to 2.
    for (const auto& [k, box] :
         {std::pair{QelGaussianY_D(1.0, 1, 0), std::vector<int>{0, -2, 0, 0, 0, 2, 0, 0}},
          {QelGaussianZ_D(1.0, 1, 0), {0, 0, -2, 0, 0, 0, 2, 0}},
          {QelGaussianT_D(1.0, 1, 0), {0, 0, 0, -2, 0, 0, 0, 2}}}) {
        EXPECT_EQ(Bounds(k.GetRoD()), box);
        EXPECT_EQ(Bits(Read(k)), Bits(x));
    }
}

TEST(QelGaussianDerivative, BitsOfThePlainFormulas) {
    const double s = 1.3;
    // The constants are written out and the products kept in a fixed order, so the expected
    // doubles match the kernels bit for bit; regrouping any of this arithmetic can change the last
    // bit and fail the test.
    const double a = 0.3989422804014327 / s, b = 1 / ((s + s) * s);
    const double c = -1.0 / (s * 2.5066282746310002 * s * s);
    const double d = 1.4142135623730951 / (s * 3.5449077018110318 * s * s * s * s);
    std::vector<double> g0, g1, g2;
    for (int i = -2; i <= 2; ++i) {
        const double e = std::exp(-double(i * i) * b);
        g0.push_back(e * a), g1.push_back(e * (i * c));
        // Order 2 builds its exponent from 0.5 / (s * s) rather than from b.
        g2.push_back(std::exp(-double(i * i) * (0.5 / (s * s))) * ((i * i - s * s) * d));
    }
    EXPECT_EQ(Bits(Read(QelGaussianX_D(s, 0, 0))), Bits(g0));
    EXPECT_EQ(Bits(Read(QelGaussianX_D(s, 1, 0))), Bits(g1));
    EXPECT_EQ(Bits(Read(QelGaussianX_D(s, 2, 0))), Bits(g2));
    // Separable products: x factor times y factor, y outer.
    std::vector<double> product;
    // y outer and x inner, so weights are listed row by row: order 1 along x times order 0 along
    // y.
    for (double wy : g0)
        for (double wx : g1) product.push_back(wx * wy);
    EXPECT_EQ(Bits(Read(QelGaussian2D_D(s, 1, 0, 0.0, 0))), Bits(product));
    // Explicit radii 2, 2 give the same region as the radius chosen for s 1.3, whose g0 has five
    // taps.
    EXPECT_EQ(Bits(Read(QelGaussianXY_D(s, s, 1, 0, 0.0, 2, 2))), Bits(product));
}

TEST(QelGaussianDerivative, OrientedKernels) {
    const auto line = Read(QelGaussianX_D(1.0, 1, 2));
    const std::vector<double> zeros(5, 0.0);
    // At angle 0 the band, of half-width 0 or 0.5, keeps only row 0, which matches the one-axis
    // kernel of radius 2; every other row is zero.
    for (const double halfWidth : {0.0, 0.5}) {
        const auto k = QelGaussianX_D(1.0, 1, 0.0, halfWidth, 2);
        EXPECT_EQ(Bounds(k.GetRoD()), (std::vector<int>{-2, -2, 0, 0, 2, 2, 0, 0}));
        for (int y = -2; y <= 2; ++y) EXPECT_EQ(Bits(KernelRow(k, y)), Bits(y == 0 ? line : zeros));
    }
    // Left keeps u <= 0, Right u >= 0; both keep the origin.
    const auto left = KernelRow(QelGaussianX_DLeft(1.0, 1, 0.0, 0.0, 2), 0);
    const auto right = KernelRow(QelGaussianX_DRight(1.0, 1, 0.0, 0.0, 2), 0);
    // The origin weight line[2] appears in both halves.
    EXPECT_EQ(Bits(left), Bits({line[0], line[1], line[2], 0, 0}));
    EXPECT_EQ(Bits(right), Bits({0, 0, line[2], line[3], line[4]}));
    // Outside the disk: the corners of a 45-degree band.
    const auto diag = QelGaussianX_D(1.0, 0, std::numbers::pi / 4, 3.0, 2);
    EXPECT_EQ(diag(2, 2, 0, 0, 0), 0.0);
    EXPECT_GT(diag(1, 1, 0, 0, 0), 0.0);
    // A negative halfWidth computes no pixel, so a bad order is never tested.
    EXPECT_EQ(Read(QelGaussianX_D(1.0, 7, 0.3, -1.0, 2)), std::vector<double>(25, 0.0));
}

TEST(QelGaussianDerivative, RotatedAndOneSidedKernels) {
    // Order 1 along x turned a quarter turn matches order 1 along y within 1e-15.
    const auto quarter = Read(QelGaussian2D_D(1.0, 1, 0, std::numbers::pi / 2, 2));
    const auto separable = Read(QelGaussian2D_D(1.0, 0, 1, 0.0, 2));
    // An angle of 1e-9 gives the negative of the unrotated y derivative, within 1e-9.
    const auto tiny = Read(QelGaussian2D_D(1.0, 0, 1, 1e-9, 2));
    for (std::size_t i = 0; i < separable.size(); ++i) {
        EXPECT_NEAR(quarter[i], separable[i], 1e-15);
        EXPECT_NEAR(tiny[i], -separable[i], 1e-9);  // the rotated frame has v = -y
    }
    // Sigma 1 gives radius 2 on both axes; sigma 0.2 at angle 0 keeps a single row x -1..1, but at
    // angle 0.5 spans y -1..1 as well.
    EXPECT_EQ(Bounds(QelGaussian2D_D(1.0, 1, 0, 0.0, 0).GetRoD()),
              (std::vector<int>{-2, -2, 0, 0, 2, 2, 0, 0}));
    EXPECT_EQ(Bounds(QelGaussian2D_D(0.2, 1, 0, 0.0, 0).GetRoD()),
              (std::vector<int>{-1, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(Bounds(QelGaussian2D_D(0.2, 1, 0, 0.5, 0).GetRoD()),
              (std::vector<int>{-1, -1, 0, 0, 1, 1, 0, 0}));
    // Each sigma sets its own axis: sigma 2 along y gives y -3..3 while x stays at -2..2.
    EXPECT_EQ(Bounds(QelGaussianXY_D(1.0, 2.0, 1, 0, 0, 0).GetRoD()),
              (std::vector<int>{-2, -3, 0, 0, 2, 3, 0, 0}));
    EXPECT_EQ(Bounds(QelGaussianXY_D(0.2, 2.0, 0, 1, 0.3, 0, 0).GetRoD()),
              (std::vector<int>{-1, -3, 0, 0, 1, 3, 0, 0}));
    // Sigma 0 of order 0 at an angle: the unit impulse.
    const auto impulse = Read(QelGaussian2D_D(0.0, 0, 0, 0.3, 1));
    EXPECT_EQ(impulse, (std::vector<double>{0, 0, 0, 0, 1, 0, 0, 0, 0}));

    // Each one-sided kernel sums to zero; its cut column holds the single value -m in every row,
    // and its centre column equals the rotated full kernel's centre column shifted down by m.
    for (const bool leftSide : {true, false}) {
        const auto k =
            leftSide ? QelGaussian2D_DL(1.0, 1, 0, 0.0, 2) : QelGaussian2D_DR(1.0, 1, 0, 0.0, 2);
        const auto rotated = QelGaussian2D_D(1.0, 1, 0, 1e-300, 2);  // u = x
        EXPECT_NEAR(Sum(Read(k)), 0.0, 1e-15);
        const double cut = leftSide ? 2 : -2;  // the column beyond sigma
        const double m = -k(static_cast<int>(cut), 0, 0, 0, 0);
        for (int y = -2; y <= 2; ++y) {
            EXPECT_EQ(k(static_cast<int>(cut), y, 0, 0, 0), -m);
            EXPECT_DOUBLE_EQ(k(0, y, 0, 0, 0), rotated(0, y, 0, 0, 0) - m);
        }
    }
}

TEST(QelLoG2D, WeightsAndRefusals) {
    // Sigma 1 gives a 5 x 5 kernel, symmetric in x and y, with centre -0.318310 and a total of
    // -0.148623 rather than 0.
    const auto k = QelLoG2D(1.0, 0);
    EXPECT_EQ(Bounds(k.GetRoD()), (std::vector<int>{-2, -2, 0, 0, 2, 2, 0, 0}));
    EXPECT_EQ(Rounded(KernelRow(k, 0)),
              (std::vector<double>{0.043079, -0.096532, -0.318310, -0.096532, 0.043079}));
    EXPECT_EQ(Rounded(KernelRow(k, -1)),
              (std::vector<double>{0.039193, 0, -0.096532, 0, 0.039193}));
    EXPECT_EQ(Rounded(KernelRow(k, 2)),
              (std::vector<double>{0.017490, 0.039193, 0.043079, 0.039193, 0.017490}));
    EXPECT_NEAR(Sum(Read(k)), -0.148623, 1e-6);
    EXPECT_EQ(ThrownMessage([] { QelLoG2D(0.0, 2); }), "QelLoG2D: Sigma 0 not allowed");
    EXPECT_EQ(ThrownMessage([] { QelLoG2D(1.0, -1); }), "QelLoG2D: Radius negative not allowed");
    EXPECT_EQ(ThrownMessage([] { QelLoG2D(-2.0, 0); }), "QelLoG2D: Radius negative not allowed");
}

TEST(QelGaussianDerivative, Refusals) {
    const double nan = NaN;
    // The checks run sigma, then radius, then order: (0.0, 2, 3) is refused for sigma 0 despite
    // its valid radius, and a NaN sigma is refused with the negative-sigma message before the
    // radius -1 is reached.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[=] { QelGaussianX_D(nan, 1, -1); }, "QelGaussianX_D: Sigma negative not allowed"},
        {[] { QelGaussianX_D(1.0, 1, -1); }, "QelGaussianX_D: Radius negative not allowed"},
        {[] { QelGaussianX_D(0.0, 1, 0); }, "QelGaussianX_D: Sigma 0 not allowed"},
        {[] { QelGaussianX_D(0.0, 2, 3); }, "QelGaussianX_D: Sigma 0 not allowed"},
        {[] { QelGaussianX_D(1.0, 3, 2); },
         "QelGaussianX_D only accept derivatives of orden 0,1 or 2 (nd=3)"},
        {[] { QelGaussianX_D(1.0, -1, 2); },
         "QelGaussianX_D only accept derivatives of orden 0,1 or 2 (nd=-1)"},
        {[] { QelGaussianY_D(0.0, 1, 0); }, "QelGaussianY_D: Sigma 0 not allowed"},
        {[] { QelGaussianZ_D(0.0, 1, 1); }, "QelGaussianZ_D: Sigma 0 not allowed"},
        {[] { QelGaussianT_D(-1.0, 1, 1); }, "QelGaussianT_D: Sigma negative not allowed"},
        {[] { QelGaussianT_D(1.0, 4, 1); },
         "QelGaussianT_D only accept derivatives of orden 0,1 or 2 (nd=4)"},
        {[] { QelGaussianX_DLeft(-1.0, 1, 0.0, 1.0, 2); },
         "QelGaussianX_D: SigmaX negative not allowed"},
        {[] { QelGaussianX_DRight(1.0, 1, 0.0, 1.0, -2); },
         "QelGaussianX_D: Radius negative not allowed"},
        {[] { QelGaussianX_D(0.0, 1, 0.0, 1.0, 0); }, "QelGaussianX_D: SigmaX 0 not allowed"},
        {[] { QelGaussianX_D(1.0, 3, 0.0, 0.0, 2); },
         "QelGaussianX_D only accept derivatives of orden 0,1 or 2 (ndx=3)"},
        {[] { QelGaussian2D_D(-1.0, 1, 0, 0.5, 2); },
         "QelGaussian2D_D: Sigma negative not allowed"},
        {[] { QelGaussian2D_DL(1.0, 1, 0, 0.0, -1); },
         "QelGaussian2D_D: Radius negative not allowed"},
        {[] { QelGaussian2D_DR(0.0, 0, 1, 0.0, 0); }, "QelGaussian2D_D: Sigma 0 not allowed"},
        {[] { QelGaussian2D_D(1.0, 3, 5, 0.5, 2); },
         "QelGaussian2D_D only accept derivatives of orden 0,1 or 2 (ndx=3)"},
        {[] { QelGaussian2D_D(1.0, 0, 5, 0.5, 2); },
         "QelGaussian2D_D only accept derivatives of orden 0,1 or 2 (ndy=5)"},
        {[] { QelGaussian2D_D(-1.0, 1, 0, 0.0, 2); }, "QelGaussianX_D: Sigma negative not allowed"},
        {[] { QelGaussian2D_D(1.0, 0, 3, 0.0, 2); },
         "QelGaussianY_D only accept derivatives of orden 0,1 or 2 (nd=3)"},
        {[] { QelGaussianXY_D(1.0, -1.0, 0, 0, 0.5, 1, 1); },
         "QelGaussian2D_D: SigmaY negative not allowed"},
        {[] { QelGaussianXY_D(-1.0, -1.0, 0, 0, 0.5, 1, 1); },
         "QelGaussian2D_D: SigmaX negative not allowed"},
        {[] { QelGaussianXY_D(1.0, 1.0, 0, 0, 0.5, 1, -1); },
         "QelGaussian2D_D: Radius negative not allowed"},
        {[] { QelGaussianXY_D(0.0, 0.0, 0, 1, 0.5, 0, 0); },
         "QelGaussian2D_D: SigmaX 0 not allowed"},
        {[] { QelGaussianXY_D(1.0, 0.0, 1, 0, 0.5, 0, 0); },
         "QelGaussian2D_D: SigmaY 0 not allowed"},
        {[] { QelGaussianXY_D(1.0, 0.0, 0, 1, 0.5, 0, 2); },
         "QelGaussian2D_D: SigmaY 0 not allowed"},
        {[] { QelGaussianXY_D(1.0, 1.0, 0, 0, 1, -1); },
         "QelGaussianY_D: Radius negative not allowed"},
    };
    // At angle 0, QelGaussian2D_D reports through the per-axis kernels' messages and at other
    // angles under its own name; QelGaussianXY_D reports SigmaX before SigmaY when both fail, and
    // its six-argument form reports through QelGaussianY_D.
    for (const auto& [f, message] : cases) EXPECT_EQ(ThrownMessage(f), message);
}

}  // namespace
