/*
 * Checks sRGB decoding to linear values, sRGB to XYZ and back, and sRGB to CIELAB on single
 * three-channel pixels. The cases cover exact values where the arithmetic can be reproduced, the
 * clamping of out-of-range XYZ, truncation on the way back to bytes, channel-count errors and
 * empty regions.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "imaging/ops/pointwise/colorimetric.h"
#include "imaging/testing/image_test_util.h"

namespace {

using namespace qel_test;
using Bytes = std::vector<QelByte>;
using Reals = std::vector<QelReal>;

template <class T>
QelImage<T> ColourPixel(T c0, T c1, T c2) {
    return Row<T>({c0, c1, c2}, 3);
}

// Sizes are asserted first, so the loop never reads past either vector; each failure names its
// index.
void ExpectNear(const Reals& got, const Reals& want, double tolerance) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], tolerance) << k;
}

TEST(QelColorimetric, DecodingOfBytes) {
    // 0 to 10 decode linearly, 11 on by the power law.
    const Reals linear = Read(QelsRGBToLinearRGB(ColourPixel<QelByte>(0, 10, 255)));
    // 10 / 255 falls in the linear segment, and 255 decodes to exactly 1.
    EXPECT_EQ(linear, (Reals{0, 0.0030352698354883753, 1}));
    // The one-channel decoder gives bit-identical values to the per-channel sRGB decoding.
    EXPECT_EQ(Read(QelMonochromeToLinearMonochrome(Row<QelByte>({0, 10, 255}))), linear);
    EXPECT_NEAR(Read(QelMonochromeToLinearMonochrome(Row<QelByte>({128})))[0], 0.2158605, 1e-7);
    // The expected value is built from these exact constants, so the comparison is bit for bit.
    const double c = 11 * 0.00392156862745098;
    EXPECT_EQ(Read(QelsRGBToLinearRGB(ColourPixel<QelByte>(11, 11, 11)))[0],
              std::pow(c * 0.9478672985781991 + 0.05213270142180095, 2.4));
}

TEST(QelColorimetric, XYZAndBack) {
    ExpectNear(Read(QelsRGBToXYZ(ColourPixel<QelByte>(255, 255, 255))), {0.9505, 1, 1.089}, 1e-15);
    EXPECT_EQ(Read(QelsRGBToXYZ(ColourPixel<QelByte>(0, 0, 0))), (Reals{0, 0, 0}));
    // The blue component comes to 254.99 and is truncated.
    EXPECT_EQ(Read(QelXYZTosRGB(ColourPixel<QelReal>(0.9505, 1, 1.089))), (Bytes{255, 255, 254}));
    EXPECT_EQ(Read(QelXYZTosRGB(ColourPixel<QelReal>(0, 0, 0))), (Bytes{0, 0, 0}));
    // Out of range: negative to 0, beyond 1 to 255, NaN to 0.
    EXPECT_EQ(Read(QelXYZTosRGB(ColourPixel<QelReal>(-1, 0, 0))), (Bytes{0, 251, 0}));
    EXPECT_EQ(Read(QelXYZTosRGB(ColourPixel<QelReal>(NAN, 0, 0))), (Bytes{0, 0, 0}));
    EXPECT_EQ(Read(QelXYZTosRGB(ColourPixel<QelReal>(5, 5, 5))), (Bytes{255, 255, 255}));
    // A round trip of mid grey loses one step on blue, because the return truncates.
    EXPECT_EQ(Read(QelXYZTosRGB(QelsRGBToXYZ(ColourPixel<QelByte>(128, 128, 128)))),
              (Bytes{128, 128, 127}));
}

TEST(QelColorimetric, CIELAB) {
    // White lands on L = 100 with no chroma, and black is exactly zero.
    ExpectNear(Read(QelsRGBToCIELAB(ColourPixel<QelByte>(255, 255, 255))), {100, 0, 0}, 1e-9);
    EXPECT_EQ(Read(QelsRGBToCIELAB(ColourPixel<QelByte>(0, 0, 0))), (Reals{0, 0, 0}));
    ExpectNear(Read(QelsRGBToCIELAB(ColourPixel<QelByte>(255, 0, 0))), {53.2406, 80.0942, 67.2015},
               1e-4);
    // Through the linear branch.
    ExpectNear(Read(QelsRGBToCIELAB(ColourPixel<QelByte>(1, 1, 1))), {0.2742, 0, 0}, 1e-4);
    // The double member decodes its values as they are.
    EXPECT_EQ(Bits(Read(QelsRGBToCIELAB(ColourPixel<QelReal>(1, 0, 0)))),
              Bits(Read(QelsRGBToCIELAB(ColourPixel<QelByte>(255, 0, 0)))));
    // Double input is not clamped, so a negative colour gives a negative lightness.
    EXPECT_LT(Read(QelsRGBToCIELAB(ColourPixel<QelReal>(-0.5, -0.5, -0.5)))[0], 0);
}

TEST(QelColorimetric, ChannelChecksAndEmptyRegions) {
    const QelImage<QelByte> one = Row<QelByte>({1, 2});
    const QelImage<QelByte> rgb = ColourPixel<QelByte>(1, 2, 3);
    // The RGB converters refuse one-channel images of either type, and the monochrome decoder
    // refuses three channels.
    EXPECT_EQ(ThrownMessage([&] { QelsRGBToCIELAB(one); }),
              "QelsRGBToCIELAB only allows color images");
    EXPECT_EQ(ThrownMessage([&] {
                  QelsRGBToCIELAB(Row<QelReal>({1, 2}));
              }),
              "QelsRGBToCIELAB only allows color images");
    EXPECT_EQ(ThrownMessage([&] { QelsRGBToLinearRGB(one); }),
              "QelsRGBToLinearRGB only allows color images");
    EXPECT_EQ(ThrownMessage([&] { QelsRGBToXYZ(one); }), "QelsRGBToXYZ only allows color images");
    EXPECT_EQ(ThrownMessage([&] {
                  QelXYZTosRGB(Row<QelReal>({1, 2}));
              }),
              "QelXYZTosRGB only allows color images");
    EXPECT_EQ(ThrownMessage([&] { QelMonochromeToLinearMonochrome(rgb); }),
              "QelMonochromeToLinearMonochrome only allows monochrome images");
    // An empty three-channel region gives empty double results that keep three channels.
    const QelImage<QelByte> empty(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 3, QelByte(1));
    const QelImage<QelReal> lab = QelsRGBToCIELAB(empty);
    EXPECT_TRUE(lab.GetRoD().EmptyP());
    EXPECT_EQ(lab.GetCSz(), 3);
    EXPECT_EQ(QelsRGBToXYZ(empty).GetCSz(), 3);
}

}  // namespace
