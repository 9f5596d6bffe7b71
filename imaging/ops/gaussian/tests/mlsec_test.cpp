/*
 * Checks the three forms QelMLSECST, QelMLSECST2 and QelMLSECST_MatLab on a bright or dark line, a
 * flat image, a ramp, random images and a stack of planes and frames. StepByStep rebuilds the
 * measure from whole-image library operations plus a per-pixel eigenvector rule, and it is the
 * bit-exact reference. Its channel 0 is compared with QelMLSECST using integration factor 3. All
 * four of its channels (measure, w_x, w_y, B) are compared with QelMLSECST2 using factor 4.
 * Results must also be identical at 1 and 8 threads and in every vector build, and each plane of a
 * stack must equal that plane filtered alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "imaging/ops/arith/additive.h"
#include "imaging/ops/arith/multiply.h"
#include "imaging/ops/convolution/separable.h"
#include "imaging/ops/gaussian/derivative_kernels.h"
#include "imaging/ops/gaussian/gaussian_filters.h"
#include "imaging/ops/gaussian/kernels.h"
#include "imaging/ops/gaussian/mlsec.h"
#include "imaging/ops/geometry/channels.h"
#include "imaging/ops/geometry/translate.h"
#include "imaging/ops/pointwise/sqr.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

// A vertical line of Gaussian profile, bright (sign 1) or dark (-1), at x = 20.
QelImage<QelReal> Line(double sign) {
    // The image is 41 columns by 50 rows, stored row by row. Its profile peaks at 100 + 50·sign on
    // x = 20. Two pixels out it is 100 ± 50·e^-0.5 ≈ 100 ± 30.3.
    std::vector<double> p;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 41; ++x)
            p.push_back(100 + sign * 50 * std::exp(-(x - 20) * (x - 20) / 8.0));
    return Image<QelReal>(41, 50, 1, p);
}

TEST(QelMLSECST, RidgesValleysAndFlatAreas) {
    for (const double sign : {1.0, -1.0}) {
        auto line = Line(sign);
        const auto r = QelMLSECST(line, 1.0, 2.0, 1.0);
        const auto r2 = QelMLSECST2(line, 1.0, 2.0, 1.0);
        const auto rm = QelMLSECST_MatLab(line, 1.0, 2.0);
        for (int y : {20, 25}) {
            // A bright line must give a clearly positive value on its ridge and a dark line a
            // clearly negative one, checked at two rows well inside the image, for all three
            // forms.
            EXPECT_GT(sign * r(20, y, 0, 0, 0), 0.1);
            EXPECT_GT(sign * r2(20, y, 0, 0, 0), 0.1);
            EXPECT_GT(sign * rm(20, y, 0, 0, 0), 0.1);
        }
    }
    // Constant: the tensor vanishes, so does B.
    auto flat = Image<QelReal>(20, 20, 1, std::vector<double>(400, 7.0));
    for (double v : Read(QelMLSECST(flat, 1.0, 1.0, 1.0))) EXPECT_EQ(v, 0.0);
    // A ramp along x: Jxy = 0 and Jxx > Jyy with Lx > 0 give w = (1, 0) everywhere.
    std::vector<double> ramp;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ramp.push_back(3.0 * x);
    auto rampImage = Image<QelReal>(20, 20, 1, ramp);
    // c = 0 makes k zero in the rule, so B is exactly 1 instead of an exponential.
    const auto m = QelMLSECST2(rampImage, 1.0, 1.0, 0.0);
    // (Ly is 0 up to the rounding of the derivative kernel's sum.)
    for (double v : Read(m.Channel(1))) EXPECT_NEAR(v, 1.0, 1e-12);
    for (double v : Read(m.Channel(2))) EXPECT_NEAR(v, 0.0, 1e-12);
    for (double v : Read(m.Channel(3))) EXPECT_EQ(v, 1.0);  // c = 0: B = 1
    // w is the same at every pixel, so its central difference, and with it the measure, is zero.
    for (double v : Read(m.Channel(0))) EXPECT_NEAR(v, 0.0, 1e-12);
}

// The measure step by step with the library's whole-image operations and the per-pixel rule:
// R, w_x, w_y, B as channels (integration radius factor f).
QelImage<QelReal> StepByStep(const QelImage<QelReal>& image, double sd, double si, double c,
                             int f = 3) {
    // With sd 1 and si 2, rD is 4, and rI is 6 for f = 3 or 8 for f = 4; these are the per-side
    // trims the region test adds up.
    const int rD = static_cast<int>(4 * sd), rI = static_cast<int>(f * si);
    const QelImage<QelReal> none;
    // Lx is one separable pass: a first-derivative Gaussian along x times a plain Gaussian along
    // y. Ly swaps the two. The two empty images leave the kernel's third and fourth parts unset.
    const auto lx = QelConv(
        image, QelKernel<QelReal>(QelGaussianX_D(sd, 1, rD), QelGaussianY(sd, rD), none, none));
    const auto ly = QelConv(
        image, QelKernel<QelReal>(QelGaussianX(sd, rD), QelGaussianY_D(sd, 1, rD), none, none));
    // The structure tensor entries are smoothed Lx², Ly² and Lx·Ly, all with radius rI.
    const auto jxx = QelGaussianSmooth(QelSqr<QelReal>(lx), si, rI);
    const auto jyy = QelGaussianSmooth(QelSqr<QelReal>(ly), si, rI);
    const auto jxy = QelGaussianSmooth(lx * ly, si, rI);
    // k = -2c². For c = 0.01 it is -0.0002, so B = 1 - exp(-mu / 0.0002) climbs from 0 toward 1 as
    // mu grows. k = 0 is handled apart below so that mu is never divided by zero.
    const double k = c * (-2) * c;
    QelImage<QelReal> wx(jxy.GetRoD(), 1, 0.0), wy(jxy.GetRoD(), 1, 0.0), b(jxy.GetRoD(), 1, 0.0);
    const QelRect r = jxy.GetRoD().Rect();
    const auto sign = [](double v) { return v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0; };
    for (int y = r.BeginY; y <= r.EndY; ++y)
        for (int x = r.BeginX; x <= r.EndX; ++x) {
            const double a = jxx(x, y, 0, 0, 0), bb = jyy(x, y, 0, 0, 0), s = jxy(x, y, 0, 0, 0);
            const double d = a - bb, gx = lx(x, y, 0, 0, 0), gy = ly(x, y, 0, 0, 0);
            double u = 0, v = 0, mu = 0;
            // (t, 1) normalised is the eigenvector of [[a, s], [s, bb]] for the larger eigenvalue
            // λ. This is t = s / (λ - a) rewritten. Example: a = 3, bb = 1, s = 1 gives d = 2, t =
            // (2 + √8) / 2 ≈ 2.414 and w ≈ (0.924, 0.383).
            if (s != 0) {
                const double t = (d + std::sqrt(d * d + 4 * s * s)) * (0.5 / s);
                u = t / std::sqrt(t * t + 1), v = 1 / std::sqrt(t * t + 1);
                // w is flipped to point along the gradient; a gradient perpendicular to w leaves w
                // zero.
                const double g = u * gx + v * gy;
                if (g == 0) u = v = 0;
                if (g < 0) u = -u, v = -v;
                // mu is the squared gap between the two eigenvalues.
                mu = d * d + 4 * s * s;
            } else if (a != 0 || bb != 0) {
                if (a > bb)
                    u = sign(gx);
                else
                    v = sign(gy);
                mu = d * d;
            }
            wx(x, y, 0, 0, 0) = u, wy(x, y, 0, 0, 0) = v;
            // mu = 0 gives B = 0 unless c = 0. Because mu / k ≤ 0, B stays within [0, 1].
            b(x, y, 0, 0, 0) = k == 0 ? 1 : 1 - std::exp(mu / k);
        }
    // s1 and s2 each add w_x moved one pixel along x to w_y moved one pixel along y, in opposite
    // directions. Half their difference is a central-difference divergence of w, which B then
    // weights. The moves trim one more pixel per side.
    const auto s1 = QelTranslate(wx, 1, 0, 0, 0) + QelTranslate(wy, 0, 1, 0, 0);
    const auto s2 = QelTranslate(wx, -1, 0, 0, 0) + QelTranslate(wy, 0, -1, 0, 0);
    const QelImage<QelReal> measure = ((s2 - s1) * -0.5) * b;
    const QelImage<QelReal>* parts[] = {&measure, &wx, &wy, &b};
    // The channel order is measure, w_x, w_y, B, which is QelMLSECST2's layout.
    return QelAppendChannels(4, parts);
}

TEST(QelMLSECST, RegionsChannelsAndThreads) {
    // The region is 50 × 40 and lies off the origin: x −5..44, y 3..42.
    auto image = Image<QelReal>(QelRect{-5, 3, 0, 0, 44, 42, 0, 0}, 1, Random<QelReal>(50 * 40, 3));
    std::vector<double> one, eight;
    for (const int threads : {1, 8}) {
        PoolSize pool(threads);
        const auto r = QelMLSECST(image, 1.0, 2.0, 0.01);
        const auto r2 = QelMLSECST2(image, 1.0, 2.0, 0.01);
        // rD = 4; the smoothing radii 6 and 8; one more for the divergence.
        EXPECT_EQ(Bounds(r.GetRoD()), (std::vector<int>{6, 14, 0, 0, 33, 31, 0, 0}));
        EXPECT_EQ(Bounds(r2.GetRoD()), (std::vector<int>{8, 16, 0, 0, 31, 29, 0, 0}));
        ASSERT_EQ(r2.GetCSz(), 4);
        for (int y = 16; y <= 29; ++y)
            for (int x = 8; x <= 31; ++x) {
                const double wx = r2(x, y, 0, 0, 1), wy = r2(x, y, 0, 0, 2), b = r2(x, y, 0, 0, 3);
                const double len = wx * wx + wy * wy;
                // w must be zero or a unit vector, and B must lie in [0, 1].
                EXPECT_TRUE(len == 0 || std::abs(len - 1) < 1e-12);
                EXPECT_TRUE(b >= 0 && b <= 1);
            }
        const auto rm = QelMLSECST_MatLab(image, 1.0, 2.0);
        // The MatLab form trims only 2 pixels per side.
        EXPECT_EQ(Bounds(rm.GetRoD()), (std::vector<int>{-3, 5, 0, 0, 42, 40, 0, 0}));
        auto& out = threads == 1 ? one : eight;
        for (const auto& im : {r, r2, rm})
            for (double v : Read(im)) out.push_back(v);
    }
    // Both thread counts must give identical bits for all three forms.
    EXPECT_EQ(Bits(one), Bits(eight));
    // c = 0.01 exercises the exponential, and c = 0 the B = 1 branch.
    for (const double c : {0.01, 0.0}) {
        const auto expected = StepByStep(image, 1.0, 2.0, c);
        const auto r = QelMLSECST(image, 1.0, 2.0, c);
        EXPECT_EQ(Bounds(r.GetRoD()), Bounds(expected.GetRoD()));
        EXPECT_EQ(Bits(Read(r)), Bits(Read(expected.Channel(0))));
    }
    // sigmaI 0.2: both integration radii are 0, so the two forms agree.
    EXPECT_EQ(Bits(Read(QelMLSECST(image, 1.0, 0.2, 1.0))),
              Bits(Read(QelMLSECST2(image, 1.0, 0.2, 1.0).Channel(0))));

    auto three = Image<QelReal>(10, 10, 3, Random<QelReal>(300, 4));
    // Each call must throw exactly this message. The MatLab form reports the channel mismatch from
    // the image addition.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { QelMLSECST(three, 1, 1, 1); }, "QelMLSECST: It only allows monochannel images"},
        {[&] { QelMLSECST2(three, 1, 1, 1); }, "QelMLSECST2: It only allows monochannel images"},
        {[&] { QelMLSECST_MatLab(three, 1, 1); }, "operator+: Diferent number of channels 3!=1"},
        {[&] { QelMLSECST(image, -1, 1, 1); }, "QelGaussianY: Sigma negative not allowed"},
        {[&] { QelMLSECST2(image, 0, 1, 1); }, "QelGaussianX_D: Sigma 0 not allowed"},
        {[&] { QelMLSECST(image, 1, -1, 1); }, "QelGaussianY: Sigma negative not allowed"},
    };
    for (const auto& [f, message] : cases) EXPECT_EQ(ThrownMessage(f), message);
}

// Both forms bit for bit against the steps one image after the other, on rows wider than the
// vector blocks, at 1 and 8 threads and on both builds; sigmaI 0 (no smoothing) and a steep
// factor (B's exponential underflowing or not) included.
TEST(QelMLSECST, EqualsTheStepsOneImageAfterTheOther) {
    // The region is 101 × 60 pixels, x −7..93 and y 2..61.
    auto image =
        Image<QelReal>(QelRect{-7, 2, 0, 0, 93, 61, 0, 0}, 1, Random<QelReal>(101 * 60, 9));
    struct Case {
        double sd, si, c;
    };
    // The cases are: ordinary values; fractional sigmas; si 0, so rI is 0; c 1e-6, where mu / k is
    // hugely negative and the exponential may underflow; and c 0, for B = 1.
    for (const Case& k : {Case{1.0, 2.0, 1.0}, Case{0.7, 1.3, 0.01}, Case{1.0, 0.0, 1.0},
                          Case{1.0, 2.0, 1e-6}, Case{0.4, 0.5, 0.0}}) {
        const auto r = StepByStep(image, k.sd, k.si, k.c);
        // f = 4 reproduces QelMLSECST2's integration radius.
        const auto r2 = StepByStep(image, k.sd, k.si, k.c, 4);
        for (const detail::VectorBuild build : VectorBuilds)
            for (const int threads : {1, 8}) {
                PoolSize pool(threads);
                const UseVectorBuild narrow(build);
                // PoolSize and UseVectorBuild fix the thread count and the vector build for these
                // calls.
                const auto ours = QelMLSECST(image, k.sd, k.si, k.c);
                const auto ours2 = QelMLSECST2(image, k.sd, k.si, k.c);
                EXPECT_EQ(Bounds(ours.GetRoD()), Bounds(r.GetRoD()));
                EXPECT_EQ(Bits(Read(ours)), Bits(Read(r.Channel(0)))) << k.sd << " " << k.si;
                EXPECT_EQ(Bounds(ours2.GetRoD()), Bounds(r2.GetRoD()));
                EXPECT_EQ(Bits(Read(ours2)), Bits(Read(r2))) << k.sd << " " << k.si;
            }
    }
    // Planes and frames each on their own: a plane of the stack gives the plane alone's bits.
    const QelRect box{0, 0, 0, 0, 40, 30, 1, 1};
    // The stack is 41 × 31 with two z planes and two t frames.
    auto stack = Image<QelReal>(box, 1, Random<QelReal>(41 * 31 * 4, 10));
    for (const int threads : {1, 8}) {
        PoolSize pool(threads);
        const auto r = QelMLSECST(stack, 1.0, 1.5, 0.1);
        const auto r2 = QelMLSECST2(stack, 1.0, 1.5, 0.1);
        for (const int t : {0, 1})
            for (const int z : {0, 1}) {
                // Plane (z, t) is cut out and moved to z = t = 0, so it stands as an image alone.
                auto plane =
                    QelTranslate(stack.Cut(QelRect{0, 0, z, t, 40, 30, z, t}), 0, 0, -z, -t);
                // Takes the same plane out of the stack's result for comparison.
                const auto at = [&](const QelImage<QelReal>& im) {
                    QelRect b = im.GetRoD().Rect();
                    b.BeginZ = b.EndZ = z, b.BeginT = b.EndT = t;
                    return Read(im.Cut(b));
                };
                EXPECT_EQ(Bits(at(r)), Bits(Read(QelMLSECST(plane, 1.0, 1.5, 0.1))));
                EXPECT_EQ(Bits(at(r2)), Bits(Read(QelMLSECST2(plane, 1.0, 1.5, 0.1))));
            }
    }
}

}  // namespace
