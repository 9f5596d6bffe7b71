/*
 * Checks the Gaussian kernel builders: weights rounded to six places, the radius each sigma gets
 * when the radius is 0, the exact bits of the X, XY and 2D kernels against the plain formula, the
 * integer kernels, and the refusal messages. The X builder sets the pattern; Y, Z and T are
 * checked to place the same weights on their own axis.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imaging/ops/gaussian/kernels.h"
#include "imaging/ops/gaussian/tests/kernel_weights.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

TEST(QelGaussian, OneAxisWeightsAndRadiusRule) {
    struct Case {
        double sigma;
        int radius;
        std::vector<double> weights;
    };
    // Radius 0 chooses the width from sigma; a given radius is kept, as sigma 1 with radius 1
    // shows by renormalising three taps.
    const Case cases[] = {
        {1.0, 0, {0.054489, 0.244201, 0.402620, 0.244201, 0.054489}},
        {0.5, 0, {0.106507, 0.786986, 0.106507}},
        {1.0, 1, {0.274069, 0.451863, 0.274069}},
        {0.3, 0, {1.0}},
        {0.0, 0, {1.0}},
        {0.0, 2, {0, 0, 1, 0, 0}},  // sigma 0 with a radius: the unit impulse
    };
    for (const Case& c : cases) {
        const auto k = QelGaussianX(c.sigma, c.radius);
        const int r = static_cast<int>(c.weights.size()) / 2;
        EXPECT_EQ(Bounds(k.GetRoD()), (std::vector<int>{-r, 0, 0, 0, r, 0, 0, 0})) << c.sigma;
        EXPECT_EQ(Rounded(Read(k)), c.weights) << c.sigma;
    }
    // Radius 0 means int(1.5 sigma + 0.5): sigma 2 gives 3.5, so 3; sigma 3 gives 5; 0.34 gives
    // 1.01, so 1; 0.33 gives 0.995, so 0.
    for (const auto& [sigma, r] : {std::pair{2.0, 3}, {3.0, 5}, {0.34, 1}, {0.33, 0}})
        EXPECT_EQ(QelGaussianX(sigma, 0).GetRoD().EndX(), r) << sigma;
    // Along Y, Z and T: the same weights on the builder's axis.
    const std::vector<double> y2 = {0.070159, 0.131075, 0.190713, 0.216106,
                                    0.190713, 0.131075, 0.070159};
    for (const auto& [box, k] :
         {std::pair{std::vector<int>{0, -3, 0, 0, 0, 3, 0, 0}, QelGaussianY(2.0, 0)},
          {{0, 0, -3, 0, 0, 0, 3, 0}, QelGaussianZ(2.0, 0)},
          {{0, 0, 0, -3, 0, 0, 0, 3}, QelGaussianT(2.0, 0)}}) {
        EXPECT_EQ(Bounds(k.GetRoD()), box);
        EXPECT_EQ(Rounded(Read(k)), y2);
    }
}

TEST(QelGaussian, BitsOfThePlainFormulas) {
    for (const double sigma : {0.4, 1.0, 1.7, 3.0, 12.5}) {
        const auto k = QelGaussianX(sigma, 0);
        const int r = static_cast<int>(1.5 * sigma + 0.5);
        // a scales every tap and b is 1/(2 sigma^2); the centre tap takes a itself.
        const double a = 0.3989422804014327 / sigma, b = 1 / ((sigma + sigma) * sigma);
        std::vector<double> raw;
        for (int i = -r; i <= r; ++i) raw.push_back(i == 0 ? a : std::exp(-double(i * i) * b) * a);
        double s = 0;
        for (double w : raw) s += w;
        std::vector<double> expected;
        // Each weight is multiplied by the reciprocal of the sum rather than divided by it, which
        // the builder must match to give these exact bits.
        for (double w : raw) expected.push_back(w * (1.0 / s));
        EXPECT_EQ(Bits(Read(k)), Bits(expected)) << sigma;

        // The XY kernel is the outer product: for each y weight the x weights in order, so storage
        // runs along x first.
        const auto k2 = QelGaussianXY(sigma, sigma + 1, 0, 1);
        const auto ky = Read(QelGaussianY(sigma + 1, 1));
        std::vector<double> product;
        for (double wy : ky)
            for (double wx : expected) product.push_back(wx * wy);
        EXPECT_EQ(Bounds(k2.GetRoD()), (std::vector<int>{-r, -1, 0, 0, r, 1, 0, 0}));
        EXPECT_EQ(Bits(Read(k2)), Bits(product)) << sigma;
    }
    // At sigma 1 the 2D kernel spans 5 x 5, radius 2 on both axes.
    const auto k = QelGaussian2D(1.0, 0);
    EXPECT_EQ(Bounds(k.GetRoD()), (std::vector<int>{-2, -2, 0, 0, 2, 2, 0, 0}));
    EXPECT_NEAR(k(0, 0, 0, 0, 0), 0.162103, 5e-7);
    EXPECT_NEAR(k(2, -2, 0, 0, 0), 0.002969, 5e-7);
    // Each axis takes its own radius from its own sigma: 2 for sigma 1 and 3 for sigma 2.
    EXPECT_EQ(Bounds(QelGaussianXY(1.0, 2.0, 0, 0).GetRoD()),
              (std::vector<int>{-2, -3, 0, 0, 2, 3, 0, 0}));
}

TEST(QelGaussianInt, ValuesAndExtent) {
    struct Case {
        double sigma;
        int scale;
        std::vector<QelLong> values;
    };
    // At sigma 1, scale 0 gives the same taps as scale 10; sigma 0 gives a single 1 at any scale,
    // while sigma 0.05 gives a single 0.
    const Case cases[] = {
        {1.0, 10, {2, 3, 2}},
        {1.0, 0, {2, 3, 2}},
        {1.0, 100, {5, 24, 39, 24, 5}},
        {2.0, 0, {1, 2, 3, 3, 3, 2, 1}},
        {0.5, 5, {3}},
        {0.05, 0, {0}},
        {0.0, 7, {1}},
    };
    for (const Case& c : cases) {
        const auto k = QelGaussianIntX(c.sigma, c.scale);
        const int r = static_cast<int>(c.values.size()) / 2;
        EXPECT_EQ(Bounds(k.GetRoD()), (std::vector<int>{-r, 0, 0, 0, r, 0, 0, 0}));
        EXPECT_EQ(Read(k), c.values) << c.sigma << " " << c.scale;
    }
    // The T form puts the same five taps along t.
    EXPECT_EQ(Bounds(QelGaussianIntT(1.0, 100).GetRoD()),
              (std::vector<int>{0, 0, 0, -2, 0, 0, 0, 2}));
    EXPECT_EQ(Read(QelGaussianIntY(1.0, 100)), (std::vector<QelLong>{5, 24, 39, 24, 5}));
}

TEST(QelGaussian, Refusals) {
    const double nan = NaN;
    // A NaN sigma gets the negative-sigma message, and the sigma check comes before the radius and
    // scale checks; QelGaussian2D reports through the X builder; very large values give the radius
    // limit (2e9) or the integer sigma limit (3e8).
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[] { QelGaussianX(-1.0, 3); }, "QelGaussianX: Sigma negative not allowed"},
        {[=] { QelGaussianZ(nan, -1); }, "QelGaussianZ: Sigma negative not allowed"},
        {[] { QelGaussianX(1.0, -1); }, "QelGaussianX: Radius negative not allowed"},
        {[] { QelGaussianT(1.0, -1); }, "QelGaussianT: Radius negative not allowed"},
        {[] { QelGaussian2D(-1.0, 0); }, "QelGaussianX: Sigma negative not allowed"},
        {[] { QelGaussianXY(1.0, -1.0, 0, 0); }, "QelGaussianY: Sigma negative not allowed"},
        {[] { QelGaussianXY(1.0, 1.0, 0, -2); }, "QelGaussianY: Radius negative not allowed"},
        {[] { QelGaussianY(2e9, 0); }, "QelGaussianY: Radius too large"},
        {[] { QelGaussianX(1.0, 2147483647); }, "QelGaussianX: Radius too large"},
        {[] { QelGaussianIntX(1.0, -1); }, "QelGaussianIntX: Scale negative not allowed"},
        {[=] { QelGaussianIntT(nan, -1); }, "QelGaussianIntT: Sigma negative not allowed"},
        {[] { QelGaussianIntZ(1.0, -1); }, "QelGaussianIntZ: Scale negative not allowed"},
        {[] { QelGaussianIntY(3e8, 0); }, "QelGaussianIntY: Sigma too large"},
    };
    for (const auto& [f, message] : cases) EXPECT_EQ(ThrownMessage(f), message);
}

}  // namespace
