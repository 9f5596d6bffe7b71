#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "imaging/ops/watershed/histogram_thresholds.h"
#include "imaging/ops/watershed/local_otsu.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

QelImage<QelBool> Square3() {
    return Image<QelBool>(3, 3, 1, Pixels<QelBool>(9, 1), -1, -1);
}

// Per result pixel: the window's values counted into a 256-bin histogram and its Otsu
// threshold.
QelImage<QelBool> Reference(const QelImage<QelByte>& image, const QelImage<QelBool>& element) {
    const QelRoDRef& e = element.GetRoD();
    const QelRoDRef& r = image.GetRoD();
    // Where the window and the pixel itself lie in the image.
    const QelRect box{std::max(r.BeginX(), r.BeginX() - e.BeginX()),
                      std::max(r.BeginY(), r.BeginY() - e.BeginY()),
                      0,
                      0,
                      std::min(r.EndX(), r.EndX() - e.EndX()),
                      std::min(r.EndY(), r.EndY() - e.EndY()),
                      0,
                      0};
    QelImage<QelBool> result(box, 1, QelUndefinedPixels<QelBool>());
    if (result.GetRoD().EmptyP()) return result;
    QelImage<QelLong> counts(QelRect{0, 0, 0, 0, 255, 0, 0, 0}, 1, QelLong{0});
    for (int y = box.BeginY; y <= box.EndY; ++y)
        for (int x = box.BeginX; x <= box.EndX; ++x) {
            counts.SetPixels(QelLong{0});
            for (int v = e.BeginY(); v <= e.EndY(); ++v)
                for (int u = e.BeginX(); u <= e.EndX(); ++u)
                    if (element(u, v, 0, 0, 0)) ++counts(image(x + u, y + v, 0, 0, 0), 0, 0, 0, 0);
            result(x, y, 0, 0, 0) = image(x, y, 0, 0, 0) >= QelHistogramOtsu(counts);
        }
    return result;
}

TEST(QelLocalOtsu, StatedCases) {
    // Windows of 10s and 200s: threshold 11, so 10 is false and 200 true; a window of one
    // value gives threshold 0 (true). The result lies one pixel inside the 5 x 5 image.
    const auto image = Image<QelByte>(5, 5, 1, {10,  200, 10,  10, 200,  //
                                                10,  10,  200, 10, 10,   //
                                                200, 10,  10,  10, 10,   //
                                                10,  10,  10,  10, 10,   //
                                                10,  10,  10,  10, 10},
                                      4, 7);
    const QelImage<QelBool> r = QelLocalOtsu(image, Square3());
    EXPECT_EQ(Bounds(r.GetRoD()), (std::vector<int>{5, 8, 0, 0, 7, 10, 0, 0}));
    EXPECT_EQ(r.GetCSz(), 1);
    EXPECT_EQ(Read(r), (Pixels<QelBool>{0, 1, 0,  //
                                        0, 0, 0,  //
                                        0, 1, 1}));
}

TEST(QelLocalOtsu, Errors) {
    const auto image = Image<QelByte>(5, 5, 1, Random<QelByte>(25, 1));
    const auto twoChannels = Image<QelByte>(5, 5, 2, Random<QelByte>(50, 2));
    const auto element2 = Image<QelBool>(3, 3, 2, Pixels<QelBool>(18, 1), -1, -1);
    EXPECT_EQ(ThrownMessage([&] { QelLocalOtsu(image, element2); }),
              "QelLocalOtsu: Multichannel structuring elements are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelLocalOtsu(twoChannels, element2); }),
              "QelLocalOtsu: Multichannel structuring elements are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelLocalOtsu(twoChannels, Square3()); }),
              "QelLocalOtsu: Multichannel images are not allowed");
    EXPECT_EQ(ThrownMessage([&] {
                  QelLocalOtsu(image, Image<QelBool>(3, 3, 1, Pixels<QelBool>(9, 0), -1, -1));
              }),
              "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener "
              "como mínimo un pixel");
    // An element larger than the image: nothing to binarise.
    const auto large = Image<QelBool>(7, 7, 1, Pixels<QelBool>(49, 1), -3, -3);
    EXPECT_TRUE(QelLocalOtsu(image, large).GetRoD().EmptyP());
}

// An element whose box leaves out the origin: the window lies beside the pixel, and the result
// keeps to the pixels of the image (one row and column fewer than the window alone allows).
TEST(QelLocalOtsu, ElementBesideTheOrigin) {
    const auto image = Image<QelByte>(24, 24, 1, Random<QelByte>(24 * 24, 5));
    const auto element = Image<QelBool>(3, 3, 1, Pixels<QelBool>(9, 1), 1, 1);
    const QelImage<QelBool> r = QelLocalOtsu(image, element);
    EXPECT_EQ(Bounds(r.GetRoD()), (std::vector<int>{0, 0, 0, 0, 20, 20, 0, 0}));
    EXPECT_EQ(Read(r), Read(Reference(image, element)));
}

// Random images and elements (holes, off-origin boxes, a single row or pixel) against the
// per-pixel reference, for several pool sizes (above 32 the parts stay at 32).
TEST(QelLocalOtsu, LikeAPerPixelReference) {
    std::mt19937 gen(17);
    struct Shape {
        int w, h, x0, y0;
    };
    const std::vector<Shape> shapes = {{3, 3, -1, -1}, {5, 3, 0, -2}, {1, 1, 0, 0},
                                       {7, 1, -3, 0},  {4, 6, 1, 1},  {9, 9, -4, -4}};
    for (std::size_t k = 0; k < shapes.size(); ++k) {
        const Shape& s = shapes[k];
        Pixels<QelBool> bits(std::size_t(s.w) * s.h);
        for (auto& b : bits) b = gen() % 4 != 0;
        bits[gen() % bits.size()] = 1;
        const auto element = Image<QelBool>(s.w, s.h, 1, bits, s.x0, s.y0);
        // Few grey levels make ties; a cut leaves the raster wider than the region.
        Pixels<QelByte> pixels = Random<QelByte>(47 * 39, unsigned(k));
        if (k % 2)
            for (auto& v : pixels) v = static_cast<QelByte>(v % 5 * 40);
        const auto image =
            Image<QelByte>(47, 39, 1, pixels, 3, -2).Cut(QelRect{4, -1, 0, 0, 47, 34, 0, 0});
        const auto expected = Read(Reference(image, element));
        for (const int threads : {1, 8, 40}) {
            PoolSize pool(threads);
            EXPECT_EQ(Read(QelLocalOtsu(image, element)), expected)
                << "element " << k << ", " << threads << " threads";
        }
        BaselineVectors baseline;
        EXPECT_EQ(Read(QelLocalOtsu(image, element)), expected) << "element " << k << ", baseline";
    }
}

// Windows of 9,000,000 pixels, nearly all 250, whose sums pass 2^31 (summed in 32 bits, the
// threshold would be 151): 200,000 pixels of 10 and of 150 inside every window, and a few more
// where the windows differ, at the result pixels.
TEST(QelLocalOtsu, LargeWindows) {
    constexpr int Side = 3000, Width = Side + 4;
    Pixels<QelByte> pixels(std::size_t(Width) * Width, 250);
    for (int y = 10; y < 110; ++y)
        for (int x = 10; x < 2010; ++x) {
            pixels[std::size_t(y) * Width + x] = 10;
            pixels[std::size_t(y + 200) * Width + x] = 150;
        }
    const std::vector<QelByte> corner = {10, 150, 250, 150, 10,  250, 250, 150, 150,
                                         10, 150, 10,  150, 250, 150, 10,  150, 150,
                                         10, 250, 150, 150, 10,  250, 150};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) pixels[std::size_t(y) * Width + x] = corner[y * 5 + x];
    const auto image = Image<QelByte>(Width, Width, 1, pixels);
    const auto element =
        Image<QelBool>(Side, Side, 1, Pixels<QelBool>(std::size_t(Side) * Side, 1));
    const QelImage<QelBool> r = QelLocalOtsu(image, element);
    EXPECT_EQ(Bounds(r.GetRoD()), (std::vector<int>{0, 0, 0, 0, 4, 4, 0, 0}));
    // The window at (x, y) holds the corner pixels at (u >= x, v >= y).
    Pixels<QelBool> expected;
    QelImage<QelLong> counts(QelRect{0, 0, 0, 0, 255, 0, 0, 0}, 1, QelLong{0});
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            counts.SetPixels(QelLong{0});
            counts(10, 0, 0, 0, 0) = counts(150, 0, 0, 0, 0) = 200000;
            counts(250, 0, 0, 0, 0) = Side * Side - 400000;
            for (int v = y; v < 5; ++v)
                for (int u = x; u < 5; ++u)
                    --counts(250, 0, 0, 0, 0), ++counts(corner[v * 5 + u], 0, 0, 0, 0);
            expected.push_back(corner[y * 5 + x] >= QelHistogramOtsu(counts));
        }
    EXPECT_EQ(Read(r), expected);
}

}  // namespace
