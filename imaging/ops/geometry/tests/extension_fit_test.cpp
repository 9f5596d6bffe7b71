#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/drawing/shapes.h"
#include "imaging/ops/geometry/extension_fit.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Image;
using qel_test::Pixels;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

template <class T>
class Fit : public testing::Test {};
using FitTypes = testing::Types<QelByte, QelShort, QelLong, QelReal>;
TYPED_TEST_SUITE(Fit, FitTypes);

// The band of radius 1 holds x = 1 and x = 3 only: both fits give the mean 15.5 (15 for the
// integers), whatever lies beyond the radius.
TYPED_TEST(Fit, FiveByOneFacts) {
    using T = TypeParam;
    const T mid = std::is_same_v<T, QelReal> ? T(15.5) : T(15);
    const QelImage<QelBool> mask = Row<QelBool>({0, 0, 1, 0, 0});
    for (const T far : {T(0), T(99)}) {
        const QelImage<T> image = Row<T>({far, 10, 0, 21, T(far + 1)});
        EXPECT_EQ(Read(QelExtendLinear(image, mask, 1)), (Pixels<T>{far, 10, mid, 21, T(far + 1)}));
        EXPECT_EQ(Read(QelExtendGauss(image, mask, 1, 1.0)),
                  (Pixels<T>{far, 10, mid, 21, T(far + 1)}));
    }
}

// Along a line the |d| interpolant between two band points is the straight line.
TEST(ExtendLinear, InterpolatesAlongALine) {
    const QelImage<QelReal> image = Row<QelReal>({0, 10, 0, 0, 0, 30, 0});
    const QelImage<QelBool> mask = Row<QelBool>({0, 0, 1, 1, 1, 0, 0});
    const Pixels<QelReal> out = Read(QelExtendLinear(image, mask, 1));
    EXPECT_NEAR(out[2], 15, 1e-12);
    EXPECT_NEAR(out[3], 20, 1e-12);
    EXPECT_NEAR(out[4], 25, 1e-12);
}

// Squared distances beyond 32 bits: two band points 49,999 pixels apart.
TEST(ExtendLinear, LongDistances) {
    const int w = 50000;
    QelImage<QelReal> image(QelRect{0, 0, 0, 0, w - 1, 0, 0, 0}, 1, 0.0);
    image(w - 1, 0, 0, 0, 0) = 1.0;
    QelImage<QelBool> mask(image.GetRoD(), 1, true);
    mask(0, 0, 0, 0, 0) = false;
    mask(w - 1, 0, 0, 0, 0) = false;
    const QelImage<QelReal> out = QelExtendLinear(image, mask, 1);
    EXPECT_NEAR(out(25000, 0, 0, 0, 0), 25000.0 / (w - 1), 1e-12);
}

// The Gaussian weights of every band point, against the distance's exponential.
TEST(ExtendGauss, WeightsAreGaussianInTheDistance) {
    const int w = 8, h = 6;
    const Pixels<QelReal> in = qel_test::Random<QelReal>(w * h, 3);
    Pixels<QelBool> m(w * h, 0);
    for (int y = 2; y < 4; ++y)
        for (int x = 3; x < 6; ++x) m[y * w + x] = 1;
    const QelImage<QelReal> image = Image<QelReal>(w, h, 1, in, -2, 1);
    const QelImage<QelBool> mask = Image<QelBool>(w, h, 1, m, -2, 1);
    const double sigma = 1.5;
    const QelImage<QelReal> out = QelExtendGauss(image, mask, 2, sigma);
    // The band: defined pixels that the disc of radius 2 around an undefined pixel covers.
    const QelImage<QelBool> disc = QelCircleIm(2);
    std::vector<bool> band(w * h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int u = x + dx, v = y + dy;
                    if (m[y * w + x] && disc(dx, dy, 0, 0, 0) && 0 <= u && u < w && 0 <= v &&
                        v < h && !m[v * w + u])
                        band[v * w + u] = true;
                }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!m[y * w + x]) {
                EXPECT_EQ(out(x - 2, y + 1, 0, 0, 0), in[y * w + x]);
                continue;
            }
            double sc = 0, sv = 0;
            for (int i = 0; i < w * h; ++i) {
                if (!band[i]) continue;
                const int u = i % w, v = i / w;
                const double c =
                    std::exp(-((u - x) * (u - x) + (v - y) * (v - y)) / (2 * sigma * sigma));
                sc += c;
                sv += c * in[i];
            }
            EXPECT_NEAR(out(x - 2, y + 1, 0, 0, 0), sv / sc, 1e-9) << x << ',' << y;
        }
}

TEST(Fit, EmptyBands) {
    // No undefined pixel: a copy of the image on R.
    const QelImage<QelShort> image = Row<QelShort>({3, -4, 5});
    EXPECT_EQ(Read(QelExtendLinear(image, Row<QelBool>({0, 0, 0}), 2)),
              (Pixels<QelShort>{3, -4, 5}));
    EXPECT_EQ(Read(QelExtendGauss(image, Row<QelBool>({0, 0, 0}), 2, 1.0)),
              (Pixels<QelShort>{3, -4, 5}));
    // Nothing defined: the linear fit gives 0 (false); the Gaussian's 0/0 gives 0 to integers.
    EXPECT_EQ(Read(QelExtendLinear(image, Row<QelBool>({1, 1, 1}), 2)),
              (Pixels<QelShort>{0, 0, 0}));
    EXPECT_EQ(Read(QelExtendLinear(Row<QelBool>({1, 1}), Row<QelBool>({1, 1}), 2)),
              (Pixels<QelBool>{0, 0}));
    EXPECT_EQ(Read(QelExtendGauss(image, Row<QelBool>({1, 1, 1}), 2, 1.0)),
              (Pixels<QelShort>{0, 0, 0}));
    EXPECT_TRUE(
        std::isnan(QelExtendGauss(Row<QelReal>({1}), Row<QelBool>({1}), 2, 1.0)(0, 0, 0, 0, 0)));
}

// One band pixel makes the system [0]: its weight and the value are infinite (255 in a byte,
// -1 in a short, through the saturated 64-bit truncation), or not a number (0) for a value 0.
TEST(ExtendLinear, OneBandPixel) {
    const QelImage<QelBool> mask = Row<QelBool>({0, 1});
    EXPECT_EQ(Read(QelExtendLinear(Row<QelByte>({10, 0}), mask, 1)), (Pixels<QelByte>{10, 255}));
    EXPECT_EQ(Read(QelExtendLinear(Row<QelShort>({-10, 0}), mask, 1)), (Pixels<QelShort>{-10, 0}));
    EXPECT_EQ(Read(QelExtendLinear(Row<QelLong>({0, 7}), mask, 1)), (Pixels<QelLong>{0, 0}));
    EXPECT_EQ(QelExtendLinear(Row<QelReal>({10, 0}), mask, 1)(1, 0, 0, 0, 0),
              std::numeric_limits<double>::infinity());
}

TEST(Fit, RefusalsInOrder) {
    const QelImage<QelByte> two = Row<QelByte>({1, 2, 3, 4}, 2);
    const QelImage<QelByte> one = Row<QelByte>({1, 2});
    const QelImage<QelBool> mask2 = Row<QelBool>({0, 1, 0, 1}, 2);
    for (const std::string name : {"QelExtendLinear", "QelExtendGauss"}) {
        const auto call = [&](const QelImage<QelByte>& im, const QelImage<QelBool>& m) {
            if (name == "QelExtendLinear")
                QelExtendLinear(im, m, 1);
            else
                QelExtendGauss(im, m, 1, 1.0);
        };
        EXPECT_EQ(ThrownMessage([&] { call(two, mask2); }),
                  name + ": It only accepts images with one channel (2)");
        EXPECT_EQ(ThrownMessage([&] { call(one, mask2); }),
                  name + ": Diferent number of channels 1!=2");
    }
    EXPECT_EQ(ThrownMessage([&] {
                  QelExtendLinear(one, Row<QelBool>({0, 1}), -1);
              }),
              "QelDrawCircle: Radius less than zero");
    EXPECT_EQ(ThrownMessage([&] {
                  QelExtendGauss(one, Row<QelBool>({0, 1}), 1, -1.0);
              }),
              "QelGaussianX: Sigma negative not allowed");
}

}  // namespace
