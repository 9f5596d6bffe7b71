/*
 * Checks QelGaussianGrad and QelGaussianGradModule against the same work done with QelConv: the
 * image converted to doubles, convolved along x and then y with a derivative and a smoothing
 * kernel per channel, and cut to the gradient's region. Channels and modulus must match bit for
 * bit, so the order of summation counts as well as the values. Ramps, narrow images and refusal
 * messages follow.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/ops/convolution/conv.h"
#include "imaging/ops/gaussian/derivative_kernels.h"
#include "imaging/ops/gaussian/gaussian_grad.h"
#include "imaging/ops/gaussian/kernels.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

// The two passes of one component as convolutions, on the gradient's region.
QelImage<QelReal> Component(const QelImage<QelReal>& image, const QelImage<QelReal>& kx,
                            const QelImage<QelReal>& ky, const QelRoDRef& region) {
    // Cutting to region makes both sides cover the same pixels, since the gradient's region is the
    // input shrunk by the kernel radius.
    return QelConv(QelConv(image, kx), ky).Cut(region);
}

template <class T>
void CheckAgainstConvolutions(const QelImage<T>& image, double sigma, int radius) {
    const QelImage<QelReal> real = static_cast<QelImage<QelReal>>(image);
    for (const int threads : {1, 8}) {
        PoolSize pool(threads);
        const auto g = QelGaussianGrad(image, sigma, radius);
        const auto m = QelGaussianGradModule(image, sigma, radius);
        ASSERT_EQ(g.GetCSz(), 2);
        // r is the radius the derivative kernel actually takes, which can exceed radius, as with
        // sigma 0.2 and radius 0.
        const int r = QelGaussianX_D(sigma, 1, radius).GetRoD().EndX();
        const QelRect b = image.GetRoD().Rect();
        // Fewer than 2r+1 rows gives an empty region; otherwise each side loses r pixels.
        if (b.EndY - b.BeginY < 2 * r)
            EXPECT_TRUE(g.GetRoD().EmptyP());
        else
            EXPECT_EQ(Bounds(g.GetRoD()), (std::vector<int>{b.BeginX + r, b.BeginY + r, 0, 0,
                                                            b.EndX - r, b.EndY - r, 0, 0}));
        const auto gx = Read(Component(real, QelGaussianX_D(sigma, 1, radius),
                                       QelGaussianY(sigma, radius), g.GetRoD()));
        const auto gy = Read(Component(real, QelGaussianX(sigma, radius),
                                       QelGaussianY_D(sigma, 1, radius), g.GetRoD()));
        // Channel 0 is the x derivative and channel 1 the y derivative.
        EXPECT_EQ(Bits(Read(g.Channel(0))), Bits(gx));
        EXPECT_EQ(Bits(Read(g.Channel(1))), Bits(gy));
        std::vector<double> modulus;
        for (std::size_t i = 0; i < gx.size(); ++i)
            modulus.push_back(std::sqrt(gx[i] * gx[i] + gy[i] * gy[i]));
        EXPECT_EQ(Bits(Read(m)), Bits(modulus));
        EXPECT_EQ(Bounds(m.GetRoD()), Bounds(g.GetRoD()));
    }
}

TEST(QelGaussianGrad, EqualsTheConvolutionsOfTheDoubleImage) {
    const QelRect box{-3, 2, 0, 0, 36, 30, 0, 0};
    // The box spans x -3..36 and y 2..30, so 40 x 29 pixels.
    const std::size_t n = 40 * 29;
    CheckAgainstConvolutions(Image<QelByte>(box, 1, Random<QelByte>(n, 1)), 1.0, 0);
    CheckAgainstConvolutions(Image<QelShort>(box, 1, Random<QelShort>(n, 2)), 2.0, 0);
    CheckAgainstConvolutions(Image<QelLong>(box, 1, Random<QelLong>(n, 3)), 1.5, 4);
    CheckAgainstConvolutions(Image<QelBool>(box, 1, Random<QelBool>(n, 4)), 1.0, 0);
    CheckAgainstConvolutions(Image<QelReal>(box, 1, Random<QelReal>(n, 5)), 0.2, 0);  // r = 1
    // Rasters of 31 x 7 and 31 x 5 pixels: only a few rows, which exercises the branch above at
    // sigma 2.
    CheckAgainstConvolutions(
        Image<QelReal>(QelRect{0, 0, 0, 0, 30, 6, 0, 0}, 1, Random<QelReal>(217, 6)), 2.0, 0);
    CheckAgainstConvolutions(
        Image<QelReal>(QelRect{0, 0, 0, 0, 30, 4, 0, 0}, 1, Random<QelReal>(155, 6)), 2.0, 0);
}

TEST(QelGaussianGrad, RampsRegionsAndRefusals) {
    std::vector<double> ramp;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) ramp.push_back(x - 2.0 * y);
    const auto g = QelGaussianGrad(Image<QelReal>(12, 12, 1, ramp), 1.0, 0);
    double moment = 0;
    // First moment of the x derivative kernel at sigma 1 over taps -2..2; on I = x - 2y channel 0
    // equals it and channel 1 equals -2 times it.
    for (int i = -2; i <= 2; ++i) moment += -i * QelGaussianX_D(1.0, 1, 0)(i, 0, 0, 0, 0);
    for (double v : Read(g.Channel(0))) EXPECT_NEAR(v, moment, 1e-12);
    for (double v : Read(g.Channel(1))) EXPECT_NEAR(v, -2 * moment, 1e-12);
    // Narrower than the kernel: empty, with the channels.
    const auto narrow = QelGaussianGrad(Image<QelByte>(4, 20, 1, Random<QelByte>(80, 1)), 1.0, 0);
    EXPECT_TRUE(narrow.GetRoD().EmptyP());
    EXPECT_EQ(narrow.GetCSz(), 2);
    const auto three = Image<QelByte>(5, 5, 3, Random<QelByte>(75, 2));
    const auto one = Image<QelByte>(5, 5, 1, Random<QelByte>(25, 2));
    // The channel check comes before the sigma and radius checks; sigma 0 is refused here at any
    // radius; at sigma 1e-3 every derivative sample underflows and the displacement-array builder
    // refuses an empty set.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { QelGaussianGrad(three, -1.0, -1); },
         "QelGaussianGrad: It only allows monochannel images"},
        {[&] { QelGaussianGradModule(three, 1.0, 0); },
         "QelGaussianGradModule: It only allows monochannel images"},
        {[&] { QelGaussianGrad(one, -1.0, 0); }, "QelGaussianX_D: Sigma negative not allowed"},
        {[&] { QelGaussianGradModule(one, 1.0, -1); },
         "QelGaussianX_D: Radius negative not allowed"},
        {[&] { QelGaussianGrad(one, 0.0, 0); }, "QelGaussianX_D: Sigma 0 not allowed"},
        {[&] { QelGaussianGrad(one, 0.0, 2); }, "QelGaussianX_D: Sigma 0 not allowed"},
        // Every derivative sample underflows.
        {[&] { QelGaussianGrad(one, 1e-3, 1); },
         "QelDisplacementValueArray<PixT>::SymmetricFromNonZeroPixels Un elemento estructurante "
         "ha de tener como mínimo un pixel"},
    };
    for (const auto& [f, message] : cases) EXPECT_EQ(ThrownMessage(f), message);
}

}  // namespace
