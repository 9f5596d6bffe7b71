/*
 * Checks the byte, short, long and double colour-space conversions against hand-worked values and
 * against integer formulas rewritten in the test. Pixel builds one three-channel pixel, Components
 * and Ints read it back, and ExpectMaps runs a table of input and expected triples through one
 * byte conversion, tagging each failure with its input. One test sweeps every byte colour through
 * the HSV, HSL and grey conversions twice, the second time with a BaselineVectors object alive,
 * and checks both runs against the same reference arithmetic. The other tests cover channel-count
 * errors, empty regions, out-of-range values and storage shared with one-channel input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <tuple>
#include <vector>

#include "imaging/ops/pointwise/color_space.h"
#include "imaging/testing/image_test_util.h"

namespace {

using namespace qel_test;
using Bytes = std::vector<QelByte>;
using Reals = std::vector<QelReal>;
using Rgb = std::array<int, 3>;

constexpr double Pi = 3.141592653589793;

// One pixel of three channels.
template <class T>
QelImage<T> Pixel(T c0, T c1, T c2) {
    // Row lays values out one channel plane after another, so three values with three channels
    // make one pixel whose channel k is ck.
    return Row<T>({c0, c1, c2}, 3);
}
template <class T>
std::array<T, 3> Components(const QelImage<T>& image) {
    const auto v = Read(image);
    return {v.at(0), v.at(1), v.at(2)};
}
Rgb Ints(const QelImage<QelByte>& image) {
    const auto v = Components(image);
    return {v[0], v[1], v[2]};
}

using ByteConversion = QelImage<QelByte> (*)(const QelImage<QelByte>&);

void ExpectMaps(ByteConversion fn, const std::vector<std::pair<Rgb, Rgb>>& cases) {
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(testing::Message() << in[0] << "," << in[1] << "," << in[2]);
        EXPECT_EQ(Ints(fn(Pixel<QelByte>(in[0], in[1], in[2]))), out);
    }
}

TEST(QelColorSpace, HSV) {
    // Hue is 85 * difference / (2 * d) plus a sector offset of 0, 85 or 170, truncated toward zero
    // and raised by 255 when negative; for (255, 0, 128), 85 * -128 / 510 is -21, so the hue is
    // 234.
    ExpectMaps(QelRGBToHSV, {{{255, 0, 0}, {0, 255, 255}},
                             {{0, 255, 0}, {85, 255, 255}},
                             {{0, 0, 255}, {170, 255, 255}},
                             {{255, 255, 0}, {42, 255, 255}},
                             {{255, 0, 128}, {234, 255, 255}},
                             {{100, 100, 100}, {0, 0, 100}},
                             {{255, 0, 1}, {0, 255, 255}},  // -85 / 510 truncates to 0
                             {{0, 0, 0}, {0, 0, 0}}});
    // Hue 255 gives the same red as hue 0, and zero saturation gives the grey of the value
    // whatever the hue, as (200, 0, 77) shows.
    ExpectMaps(QelHSVToRGB, {{{0, 255, 255}, {255, 0, 0}},
                             {{85, 255, 255}, {0, 255, 0}},
                             {{170, 255, 255}, {0, 0, 255}},
                             {{255, 255, 255}, {255, 0, 0}},
                             {{42, 255, 255}, {255, 252, 0}},
                             {{200, 0, 77}, {77, 77, 77}}});
}

TEST(QelColorSpace, HSL) {
    // For (10, 20, 30): d is 20 and L is 20, S is 255 * 20 / (M + m = 40) = 127, and blue's hue is
    // 85 * -10 / 40 + 170 = 149.
    ExpectMaps(QelRGBToHSL, {{{255, 0, 0}, {0, 255, 127}},
                             {{10, 20, 30}, {149, 127, 20}},
                             {{255, 255, 255}, {0, 0, 255}},
                             {{0, 0, 0}, {0, 0, 0}}});
    // Lightness 127 and 128 at full saturation give (254, 0, 0) and (255, 1, 1), so one step of
    // lightness moves every channel by one.
    ExpectMaps(
        QelHSLToRGB,
        {{{0, 255, 127}, {254, 0, 0}}, {{0, 255, 128}, {255, 1, 1}}, {{99, 0, 31}, {31, 31, 31}}});
}

// The byte divisions are taken in single precision, and byte grey levels in integers; every
// colour must still give the integer quotients, truncated toward zero, and the double formula's
// grey.
TEST(QelColorSpace, EveryColourAgainstTheFormulas) {
    // 2^24 pixels on a 4096 by 4096 box, one for each byte triple.
    constexpr int N = 1 << 24;
    QelImage<QelByte> all(QelRect{0, 0, 0, 0, 4095, 4095, 0, 0}, 3, QelUndefinedPixels<QelByte>());
    auto* in = static_cast<QelByte*>(all.GetData());
    // Channel planes are N bytes apart; the low, middle and high bytes of i fill red, green and
    // blue, so every colour appears exactly once.
    for (int i = 0; i < N; ++i) {
        in[i] = static_cast<QelByte>(i);
        in[N + i] = static_cast<QelByte>(i >> 8);
        in[2 * N + i] = static_cast<QelByte>(i >> 16);
    }
    // Both builds of the loops.
    const QelImage<QelByte> hsvImage = QelRGBToHSV(all), hslImage = QelRGBToHSL(all);
    const QelImage<QelByte> grayImage = QelRGBToGray(all);
    // The second result of each conversion is made while this object exists; both sets must match
    // the same reference below.
    BaselineVectors baseline;
    const QelImage<QelByte> hsvBase = QelRGBToHSV(all), hslBase = QelRGBToHSL(all);
    const QelImage<QelByte> grayBase = QelRGBToGray(all);
    const auto bytes = [](const QelImage<QelByte>& image) {
        return static_cast<const QelByte*>(image.GetData());
    };
    const QelByte *hsv = bytes(hsvImage), *hsl = bytes(hslImage), *gray = bytes(grayImage);
    const QelByte *hsv0 = bytes(hsvBase), *hsl0 = bytes(hslBase), *gray0 = bytes(grayBase);
    int wrong = 0;
    // Stops after five failing pixels, so a broken conversion does not produce millions of
    // messages.
    for (int i = 0; i < N && wrong < 5; ++i) {
        const int r = in[i], g = in[N + i], b = in[2 * N + i];
        const int M = std::max(r, std::max(g, b)), m = std::min(r, std::min(g, b));
        const int d = M - m, L = (M + m) / 2;
        int h = 0, sv = 0, sl = 0;
        if (d != 0) {
            // The sector is picked by which channel equals the maximum, red first, so a tie such
            // as (255, 255, 0) takes the red formula: 85 * 255 / 510 = 42.
            h = r == M   ? 85 * (g - b) / (2 * d)
                : g == M ? 85 * (b - r) / (2 * d) + 85
                         : 85 * (r - g) / (2 * d) + 170;
            if (h < 0) h += 255;
            sv = 255 * d / M;
            // Below lightness 128 the denominator is M + m, otherwise 510 - M - m; since d != 0
            // keeps M + m between 1 and 509, neither is zero.
            sl = 255 * d / (L < 128 ? M + m : 510 - M - m);
        }
        // The grey is the double weighted sum plus 0.5, truncated; the additions stay grouped as
        // written, because floating-point sums taken in another order can round differently.
        const int grey = static_cast<int>((0.587 * g + 0.2989 * r) + 0.114 * b + 0.5);
        // Each pixel is checked in both result sets; the pointer comparison marks failures that
        // come from the baseline set.
        for (const auto& [v, l, y] : {std::tuple{hsv, hsl, gray}, std::tuple{hsv0, hsl0, gray0}}) {
            if (v[i] != h || v[N + i] != sv || v[2 * N + i] != M || l[i] != h || l[N + i] != sl ||
                l[2 * N + i] != L || y[i] != grey) {
                ++wrong;
                ADD_FAILURE() << r << "," << g << "," << b << (v == hsv ? "" : " (baseline)");
            }
        }
    }
}

TEST(QelColorSpace, HSIAndBack) {
    struct Case {
        Rgb rgb;
        double h, s, i;
    } const cases[] = {
        {{255, 0, 0}, 0, 1, 85},
        {{0, 0, 255}, 4 * Pi / 3, 1, 85},
        {{50, 100, 200}, 3.8553, 4.0 / 7, 350.0 / 3},
        {{90, 90, 90}, 0, 0, 90},
        {{0, 0, 0}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2]);
        const auto hsi = QelRGBToHSI(Pixel<QelShort>(c.rgb[0], c.rgb[1], c.rgb[2]));
        const auto v = Components(hsi);
        // The third case's hue is given to four places only, hence the looser tolerance.
        EXPECT_NEAR(v[0], c.h, 1e-4);
        EXPECT_NEAR(v[1], c.s, 1e-12);
        EXPECT_NEAR(v[2], c.i, 1e-12);
        // Every input type reads the same values.
        EXPECT_EQ(Bits(Read(QelRGBToHSI(Pixel<QelByte>(c.rgb[0], c.rgb[1], c.rgb[2])))),
                  Bits(Read(hsi)));
        EXPECT_EQ(Bits(Read(QelRGBToHSI(Pixel<QelReal>(c.rgb[0], c.rgb[1], c.rgb[2])))),
                  Bits(Read(hsi)));
        const auto back = Components(QelHSIToRGB(hsi));
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], c.rgb[k], 1e-9);
    }
    // A hue beyond 2pi falls in the last sector; NaN in the first.
    const auto wrapped = Components(QelHSIToRGB(Pixel<QelReal>(2 * Pi + 1, 0.5, 10)));
    EXPECT_EQ(wrapped[1], 5.0);
    EXPECT_TRUE(std::isnan(Components(QelHSIToRGB(Pixel<QelReal>(NAN, 0.5, 10)))[0]));
}

TEST(QelColorSpace, HSI2) {
    // The results are bytes: the three primaries share saturation 208 and intensity 85 = 765 / 3,
    // and only their hues differ.
    ExpectMaps(QelRGBToHSI2, {{{255, 0, 0}, {212, 208, 85}},
                              {{0, 255, 0}, {43, 208, 85}},
                              {{0, 0, 255}, {128, 208, 85}},
                              {{50, 100, 200}, {114, 108, 117}},
                              {{7, 7, 7}, {0, 0, 7}},
                              {{255, 255, 254}, {255, 1, 255}}});  // hue +pi is 255
    // Channels from 3 on come from the input.
    const QelImage<QelByte> five = Row<QelByte>({7, 255, 7, 0, 7, 0, 9, 8, 6, 5}, 5);
    const QelImage<QelByte> out = QelRGBToHSI2(five);
    EXPECT_EQ(out.GetCSz(), 5);
    EXPECT_EQ(Read(out), (Bytes{0, 212, 0, 208, 7, 85, 9, 8, 6, 5}));
    EXPECT_EQ(ThrownMessage([] {
                  QelRGBToHSI2(Row<QelByte>({1, 2}, 2));
              }),
              "QelRGBToHSI2 only allows color images");
}

TEST(QelColorSpace, LowLum) {
    // Binds a gain into a one-argument converter, so each case is called like the byte
    // conversions.
    const auto lowLum = [](double gain) {
        return [gain](const QelImage<QelByte>& a) { return QelLowLum(a, gain); };
    };
    // With gain 1 the first channel is the channel sum times 147, shifted right by 8 and held at
    // 255: (100, 50, 0) gives 150 * 147 >> 8 = 86, and white's 439 is cut to 255.
    const std::vector<std::pair<Rgb, Rgb>> unit = {{{255, 255, 255}, {255, 128, 128}},
                                                   {{100, 50, 0}, {86, 163, 188}},
                                                   {{0, 255, 0}, {146, 0, 231}},
                                                   {{0, 0, 255}, {146, 128, 0}}};
    for (const auto& [in, out] : unit)
        EXPECT_EQ(Ints(lowLum(1)(Pixel<QelByte>(in[0], in[1], in[2]))), out);
    // A negative intensity keeps its low eight bits: 150 * -147 >> 8 is -87.
    EXPECT_EQ(Ints(lowLum(-1)(Pixel<QelByte>(100, 50, 0)))[0], 169);
    // The product wraps in 32 bits: 765 * 2807232 is 2147532480, negative as a long.
    const double gain = 2807232 / 147.80166891254422 + 1e-9;
    EXPECT_EQ(Ints(lowLum(gain)(Pixel<QelByte>(255, 255, 255)))[0],
              static_cast<QelByte>(static_cast<std::int32_t>(765u * 2807232u) >> 8));
    // A large positive product is held at 255, not wrapped.
    EXPECT_EQ(Ints(lowLum(100)(Pixel<QelByte>(255, 255, 255)))[0], 255);
    // A NaN gain still gives 0 intensity for black and leaves the other two channels at 128.
    EXPECT_EQ(Ints(lowLum(NAN)(Pixel<QelByte>(0, 0, 0))), (Rgb{0, 128, 128}));
}

TEST(QelColorSpace, GrayAndBlackAndWhite) {
    // Three pixels in channel planes: (255, 255, 255), (0, 1, 0) and (0, 0, 1); green 1 weighs
    // 0.587 and rounds up to 1, while blue 1 weighs 0.114 and rounds down to 0.
    EXPECT_EQ(Read(QelRGBToGray(Row<QelByte>({255, 0, 0, 255, 1, 0, 255, 0, 1}, 3))),
              (Bytes{255, 1, 0}));
    // Adding 0.5 and truncating toward zero turns -9.999 into -9, not -10.
    EXPECT_EQ(Read(QelRGBToGray(Pixel<QelShort>(-10, -10, -10))), Pixels<QelShort>{-9});
    // 2147483647 * 0.9999 is about 2147268898.6, which rounds to 2147268899.
    EXPECT_EQ(Read(QelRGBToGray(Pixel<QelLong>(INT32_MAX, INT32_MAX, INT32_MAX))),
              Pixels<QelLong>{2147268899});
    // Double pixels are not rounded, and the weights sum to 0.9999.
    EXPECT_NEAR(Read(QelRGBToGray(Pixel<QelReal>(1, 1, 1)))[0], 0.9999, 1e-15);
    // The pixels are (255, 255, 254) and (1, 2, 0), giving 254 and 1.
    EXPECT_EQ(Read(QelColorToBW(Row<QelByte>({255, 1, 255, 2, 254, 0}, 3))), (Bytes{254, 1}));
    // One channel comes back as it is, sharing its storage.
    QelImage<QelByte> grey = Row<QelByte>({5, 6});
    const QelImage<QelByte> same = QelRGBToGray(grey), bw = QelColorToBW(grey);
    // Writing through the input after the calls shows that both results still read its storage.
    grey(0, 0, 0, 0, 0) = 99;
    EXPECT_EQ(Read(same), (Bytes{99, 6}));
    EXPECT_EQ(Read(bw), (Bytes{99, 6}));
}

TEST(QelColorSpace, ChannelChecksAndEmptyRegions) {
    const QelImage<QelByte> two = Row<QelByte>({1, 2}, 2);
    const QelImage<QelReal> realTwo = Row<QelReal>({1, 2}, 2);
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { QelRGBToHSV(two); }, "QelRGBToHSV only allows color images"},
        {[&] { QelHSVToRGB(two); }, "QelHSVToRGB only allows color images"},
        {[&] { QelRGBToHSL(two); }, "QelRGBToHSL only allows color images"},
        {[&] { QelHSLToRGB(two); }, "QelHSLToRGB only allows color images"},
        {[&] { QelRGBToHSI(two); }, "QelRGBToHSI only allows color images"},
        {[&] { QelRGBToHSI(realTwo); }, "QelRGBToHSI only allows color images"},
        {[&] { QelHSIToRGB(realTwo); }, "QelHSIToRGB only allows color images"},
        {[&] { QelLowLum(two, 1); }, "QelLowLum only allows color images"},
        {[&] { QelRGBToGray(two); },
         "QelRGBToGray: It only allows images with one or three channels"},
        {[&] { QelRGBToGray(realTwo); },
         "QelRGBToGray: It only allows images with one or three channels"},
        {[&] { QelColorToBW(two); },
         "QelColorToBW: It only allows images with one or three channels"},
    };
    for (const auto& [call, message] : cases) EXPECT_EQ(ThrownMessage(call), message);

    // End x of -1 before begin x of 0 makes the region empty, while the image still has three
    // channels.
    const QelImage<QelByte> empty(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 3, QelByte(1));
    EXPECT_TRUE(QelRGBToHSV(empty).GetRoD().EmptyP());
    // Empty input still gives the usual channel counts: three for colour results, one for grey and
    // black-and-white.
    EXPECT_EQ(QelHSLToRGB(empty).GetCSz(), 3);
    EXPECT_EQ(QelRGBToHSI(empty).GetCSz(), 3);
    EXPECT_EQ(QelRGBToGray(empty).GetCSz(), 1);
    EXPECT_EQ(QelColorToBW(empty).GetCSz(), 1);
    EXPECT_EQ(QelLowLum(empty, 1).GetCSz(), 3);
    const QelImage<QelByte> result = QelRGBToHSL(empty);
    // The empty result keeps the input's region object itself.
    EXPECT_EQ(result.GetRoD().Get(), empty.GetRoD().Get());
}

}  // namespace
