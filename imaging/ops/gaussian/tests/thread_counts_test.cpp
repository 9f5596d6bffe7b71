// The Gaussian and small-window filters give the same bits with one thread, with the
// processors' count and with a pool four times larger, on the pool and on the calling thread
// (where many of them run as one part), on small images and on one with rows for every part.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/gaussian/canny2.h"
#include "imaging/ops/gaussian/corcoef.h"
#include "imaging/ops/gaussian/derive_ex.h"
#include "imaging/ops/gaussian/gaussian_filters.h"
#include "imaging/ops/gaussian/gaussian_grad.h"
#include "imaging/ops/gaussian/gradient.h"
#include "imaging/ops/gaussian/same_direction.h"
#include "imaging/ops/gaussian/smooth.h"
#include "imaging/ops/gaussian/smooth_ex.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/thread_counts.h"

namespace {

using qel_test::Image;
using qel_test::PixelBytes;
using qel_test::Pixels;

// Smooth waves with noise: edges in every direction for the gradients and Canny, and values
// that make floating sums round differently in another order.
template <class T>
Pixels<T> Scene(int w, int h, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> noise(-20, 20);
    Pixels<T> out(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double v = 128 + 90 * std::sin(x / 6.3) * std::cos(y / 4.7) + noise(gen);
            out[static_cast<std::size_t>(y) * w + x] = static_cast<QelStoredPixel<T>>(
                std::is_floating_point_v<QelStoredPixel<T>> ? v / 7 : std::lround(v));
        }
    return out;
}

// A kernel or mask over the box [bx, bx + w - 1] x [by, by + h - 1].
template <class T>
QelImage<T> Window(int w, int h, int bx, int by, const Pixels<T>& values) {
    return Image<T>(w, h, 1, values, bx, by);
}

TEST(QelGaussianThreadCounts, SmallAndLargeImagesGiveTheSameBits) {
    const QelImage<QelReal> general =
        Window<QelReal>(3, 3, -1, -1, {0.5, 1.25, 0, 2, 3.5, 1, 0.75, 0, 1.5});
    const QelImage<QelLong> generalLong =
        Window<QelLong>(3, 3, -1, -1, {1, 2, 0, 2, 5, 1, 1, 0, 3});
    const QelImage<QelReal> column = Window<QelReal>(1, 5, 0, -2, {0.3, 1.1, 2.7, 1.1, 0.4});
    const QelImage<QelReal> row = Window<QelReal>(5, 1, -2, 0, {0.3, 1.1, 2.7, 1.1, 0.4});
    const QelImage<QelBool> box5 = Window<QelBool>(5, 5, -2, -2, Pixels<QelBool>(25, 1));
    const QelImage<QelBool> cross = Window<QelBool>(
        5, 5, -2, -2, {0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0});
    const QelImage<QelReal> pattern =
        Window<QelReal>(4, 3, 0, 0, {1, 3, 2, 5, 4, 0, 2, 1, 3, 6, 1, 2});
    // 32 x 32 and 37 x 23 stay below the grain (at 4N parts the latter's rows are cut into
    // columns); 400 x 300 has rows for every part.
    for (const auto& [w, h] : {std::pair{32, 32}, std::pair{37, 23}, std::pair{400, 300}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        // An odd origin, so that the parts do not start on aligned pixels.
        const QelImage<QelByte> bytes = Image<QelByte>(w, h, 1, Scene<QelByte>(w, h, 3), -3, 7);
        const QelImage<QelReal> reals = Image<QelReal>(w, h, 1, Scene<QelReal>(w, h, 4), 5, -2);
        const QelImage<QelLong> longs = Image<QelLong>(w, h, 1, Scene<QelLong>(w, h, 5), -1, 1);
        const QelImage<QelReal> gradient = QelSobel<QelReal, QelReal>(reals);
        qel_test::ExpectSameBitsAtEveryPoolSize({
            {"QelGaussianSmoothEx byte s1",
             [&] { return PixelBytes(QelGaussianSmoothEx(bytes, 1.0, 0)); }},
            {"QelGaussianSmoothEx double s2",
             [&] { return PixelBytes(QelGaussianSmoothEx(reals, 2.0, 0)); }},
            {"QelSmoothEx general kernel", [&] { return PixelBytes(QelSmoothEx(reals, general)); }},
            {"QelSmoothEx long kernel",
             [&] { return PixelBytes(QelSmoothEx(longs, generalLong)); }},
            {"QelSmoothEx row kernel", [&] { return PixelBytes(QelSmoothEx(reals, row)); }},
            {"QelSmoothEx column kernel", [&] { return PixelBytes(QelSmoothEx(bytes, column)); }},
            {"QelSmoothEx full mask", [&] { return PixelBytes(QelSmoothEx(bytes, box5)); }},
            {"QelSmoothEx cross mask", [&] { return PixelBytes(QelSmoothEx(reals, cross)); }},
            {"QelSmooth full mask", [&] { return PixelBytes(QelSmooth(bytes, box5)); }},
            {"QelSmooth full mask, double", [&] { return PixelBytes(QelSmooth(reals, box5)); }},
            {"QelSmooth cross mask", [&] { return PixelBytes(QelSmooth(reals, cross)); }},
            {"QelSmooth kernel", [&] { return PixelBytes(QelSmooth(longs, generalLong)); }},
            {"QelDeriveEx row", [&] { return PixelBytes(QelDeriveEx(reals, row)); }},
            {"QelDeriveEx column", [&] { return PixelBytes(QelDeriveEx(bytes, column)); }},
            {"QelGaussianGradModule byte s1",
             [&] { return PixelBytes(QelGaussianGradModule(bytes, 1.0, 0)); }},
            {"QelGaussianGrad double s2",
             [&] { return PixelBytes(QelGaussianGrad(reals, 2.0, 0)); }},
            {"QelSobel<long>", [&] { return PixelBytes(QelSobel<QelLong, QelByte>(bytes)); }},
            {"QelSobelDXY", [&] { return PixelBytes(QelSobelDXY<QelReal, QelReal>(reals, 1, 2)); }},
            {"QelPrewitt", [&] { return PixelBytes(QelPrewitt<QelLong, QelLong>(longs)); }},
            {"QelRoberts", [&] { return PixelBytes(QelRoberts<QelReal, QelReal>(reals)); }},
            {"QelLaplacian", [&] { return PixelBytes(QelLaplacian<QelLong, QelByte>(bytes)); }},
            {"QelSmooth 3x3", [&] { return PixelBytes(QelSmooth<QelLong, QelReal>(reals)); }},
            {"QelCompassFilter",
             [&] {
                 QelImage<QelByte> codes;
                 auto bits = PixelBytes(QelCompassFilter<QelLong, QelByte>(bytes, &codes));
                 const auto more = PixelBytes(codes);
                 bits.insert(bits.end(), more.begin(), more.end());
                 return bits;
             }},
            {"QelCanny byte s1", [&] { return PixelBytes(QelCanny(bytes, 1.0, 30.0, 80.0)); }},
            {"QelCanny double s1", [&] { return PixelBytes(QelCanny(reals, 1.0, 4.0, 12.0)); }},
            {"QelFastCanny", [&] { return PixelBytes(QelFastCanny(bytes, 0.7, 30.0, 80.0)); }},
            {"QelSuppressNonMaxima3",
             [&] {
                 return PixelBytes(QelSuppressNonMaxima3(
                     gradient, QelGaussianGradModule(reals, 1.0, 0), QelReal(20)));
             }},
            {"QelSameGradientDirection",
             [&] { return PixelBytes(QelSameGradientDirection(gradient, cross, 5.0, 0.5)); }},
            {"QelCorCoef", [&] { return PixelBytes(QelCorCoef(reals, pattern)); }},
        });
    }
}

}  // namespace
