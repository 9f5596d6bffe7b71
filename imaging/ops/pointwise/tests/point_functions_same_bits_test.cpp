// The point functions and colour conversions give the same bits whatever the pool size, and on
// both builds of their loops.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "imaging/ops/pointwise/byte_norm.h"
#include "imaging/ops/pointwise/color_space.h"
#include "imaging/ops/pointwise/colorimetric.h"
#include "imaging/ops/pointwise/complex_parts.h"
#include "imaging/ops/pointwise/elementary.h"
#include "imaging/ops/pointwise/sqr.h"
#include "imaging/testing/image_test_util.h"

namespace {

using namespace qel_test;

// The result's pixels as bytes, so that doubles compare bit for bit.
template <class R>
std::vector<unsigned char> Raw(const QelImage<R>& image) {
    // Read's result is copied byte for byte, so the comparison is exact: two NaNs with the same
    // bits match, and 0.0 and -0.0 differ, where operator== on doubles would say otherwise.
    const auto pixels = Read(image);
    std::vector<unsigned char> out(pixels.size() * sizeof(pixels[0]));
    // memcpy must not get the possibly null data() of an empty vector, even with a zero size, so
    // an empty result skips the copy.
    if (!out.empty()) std::memcpy(out.data(), pixels.data(), out.size());
    return out;
}

// Runs op once with PoolSize 1 and once with PoolSize 8, then compares the raw bytes; each
// PoolSize object is confined to its own block, so the first is destroyed before the second is
// made.
template <class R>
void ExpectSameForAnyPool(const char* name, const std::function<QelImage<R>()>& op) {
    SCOPED_TRACE(name);
    std::vector<unsigned char> one, eight;
    {
        PoolSize pool(1);
        one = Raw(op());
    }
    {
        PoolSize pool(8);
        eight = Raw(op());
    }
    // Two empty results would compare equal and pass, so the test also demands that op produced
    // something.
    EXPECT_FALSE(one.empty());
    EXPECT_TRUE(one == eight);
}

// 97 and 61 are both prime, so neither dimension divides evenly by a pool of 8.
constexpr int W = 97, H = 61;

template <class T>
QelImage<T> RandomImage(int channels, unsigned seed) {
    // The size_t operand makes the product W*H*channels in size_t; each call passes its own seed
    // so the inputs differ.
    return Image<T>(W, H, channels, Random<T>(std::size_t{W} * H * channels, seed), 3, -2);
}

TEST(PointFunctionsPoolSizes, SameBits) {
    const auto b3 = RandomImage<QelByte>(3, 1);
    const auto s2 = RandomImage<QelShort>(2, 2);
    const auto l4 = RandomImage<QelLong>(4, 3);
    const auto d3 = RandomImage<QelReal>(3, 4);
    const auto d3b = RandomImage<QelReal>(3, 5);
    const auto z1 = RandomImage<QelComplex>(1, 6);
    auto unit = Random<QelReal>(std::size_t{W} * H * 3, 7);
    for (double& v : unit) v = v / 1000;  // [-1, 1], as sRGB and XYZ components
    // u3 holds the scaled values for the conversions that take sRGB or XYZ components.
    const auto u3 = Image<QelReal>(W, H, 3, unit);

    ExpectSameForAnyPool<QelByte>("QelImToByte", [&] { return QelImToByte(d3); });
    ExpectSameForAnyPool<QelByte>("QelImToByte short", [&] { return QelImToByte(s2); });
    ExpectSameForAnyPool<QelReal>("QelNorm", [&] { return QelNorm(s2); });
    // The template argument picks the result pixel type, here long for the long input.
    ExpectSameForAnyPool<QelLong>("QelSqrNorm", [&] { return QelSqrNorm<QelLong>(l4); });
    ExpectSameForAnyPool<QelReal>("QelNormL1", [&] { return QelNormL1<QelReal>(d3); });
    ExpectSameForAnyPool<QelLong>("QelSqr", [&] { return QelSqr<QelLong>(l4); });
    ExpectSameForAnyPool<QelReal>("QelSqrt", [&] { return QelSqrt(d3); });
    ExpectSameForAnyPool<QelReal>("QelLog", [&] { return QelLog(d3); });
    ExpectSameForAnyPool<QelReal>("QelExp", [&] { return QelExp(s2); });
    ExpectSameForAnyPool<QelReal>("QelTan", [&] { return QelTan(d3); });
    ExpectSameForAnyPool<QelReal>("QelAtan2", [&] { return QelAtan2(d3, d3b); });
    ExpectSameForAnyPool<QelReal>("QelComplexModule", [&] { return QelComplexModule(z1); });
    ExpectSameForAnyPool<QelByte>("QelRGBToHSV", [&] { return QelRGBToHSV(b3); });
    ExpectSameForAnyPool<QelByte>("QelHSVToRGB", [&] { return QelHSVToRGB(b3); });
    ExpectSameForAnyPool<QelByte>("QelRGBToHSL", [&] { return QelRGBToHSL(b3); });
    ExpectSameForAnyPool<QelByte>("QelHSLToRGB", [&] { return QelHSLToRGB(b3); });
    ExpectSameForAnyPool<QelReal>("QelRGBToHSI", [&] { return QelRGBToHSI(b3); });
    ExpectSameForAnyPool<QelReal>("QelHSIToRGB", [&] { return QelHSIToRGB(d3); });
    ExpectSameForAnyPool<QelByte>("QelRGBToHSI2", [&] { return QelRGBToHSI2(b3); });
    ExpectSameForAnyPool<QelByte>("QelLowLum", [&] { return QelLowLum(b3, 1.5); });
    ExpectSameForAnyPool<QelByte>("QelRGBToGray", [&] { return QelRGBToGray(b3); });
    ExpectSameForAnyPool<QelReal>("QelRGBToGray double", [&] { return QelRGBToGray(d3); });
    ExpectSameForAnyPool<QelByte>("QelColorToBW", [&] { return QelColorToBW(b3); });
    ExpectSameForAnyPool<QelReal>("QelsRGBToLinearRGB", [&] { return QelsRGBToLinearRGB(b3); });
    ExpectSameForAnyPool<QelReal>("QelsRGBToXYZ", [&] { return QelsRGBToXYZ(b3); });
    ExpectSameForAnyPool<QelByte>("QelXYZTosRGB", [&] { return QelXYZTosRGB(u3); });
    ExpectSameForAnyPool<QelReal>("QelsRGBToCIELAB", [&] { return QelsRGBToCIELAB(b3); });
    ExpectSameForAnyPool<QelReal>("QelsRGBToCIELAB double", [&] { return QelsRGBToCIELAB(u3); });
}

// For each view pair VectorViews gives for seed, every op defined for T is run through
// ExpectSameOnBothBuilds; the if constexpr guards keep ops that have no overload for T from being
// compiled at all.
template <class T>
void BothBuildsOn(unsigned seed) {
    for (const ViewPair<T>& v : VectorViews<T>(seed)) {
        const QelImage<T>& a = v.a;
        // same prefixes the view's name to the op's name, so a failure says both which view and
        // which op.
        const auto same = [&](const char* op, const auto& f) {
            ExpectSameOnBothBuilds(v.name + " " + op, f);
        };
        if constexpr (QelPixelListHas<T, QelImToBytePixels>)
            same("QelImToByte", [&] { return QelImToByte(a); });
        if constexpr (QelPixelListHas<T, QelSqrLongPixels>)
            same("QelSqr<long>", [&] { return QelSqr<QelLong>(a); });
        if constexpr (QelPixelListHas<T, QelSqrRealPixels>)
            same("QelSqr<double>", [&] { return QelSqr<QelReal>(a); });
        if constexpr (QelPixelListHas<T, QelNormPixels>) {
            using R = std::conditional_t<std::is_same_v<T, QelReal>, QelReal, QelLong>;
            same("QelNorm", [&] { return QelNorm(a); });
            same("QelSqrNorm", [&] { return QelSqrNorm<R>(a); });
            same("QelNormL1", [&] { return QelNormL1<R>(a); });
            same("QelSqrt", [&] { return QelSqrt(a); });
            same("QelLog", [&] { return QelLog(a); });
            same("QelExp", [&] { return QelExp(a); });
        }
        if constexpr (std::is_same_v<T, QelReal>)
            same("QelAtan2", [&] { return QelAtan2(a, v.b); });
        if constexpr (std::is_same_v<T, QelComplex>) {
            same("QelComplexModule", [&] { return QelComplexModule(a); });
            same("QelConjg", [&] { return QelConjg(a); });
        }
        // The colour conversions need exactly three channels, so views with any other count skip
        // the rest of the loop body.
        if (a.GetCSz() != 3) continue;
        if constexpr (QelPixelListHas<T, QelColorPixels>) {
            same("QelRGBToGray", [&] { return QelRGBToGray(a); });
            same("QelRGBToHSI", [&] { return QelRGBToHSI(a); });
        }
        if constexpr (std::is_same_v<T, QelByte>) {
            same("QelRGBToHSV", [&] { return QelRGBToHSV(a); });
            same("QelHSVToRGB", [&] { return QelHSVToRGB(a); });
            same("QelRGBToHSL", [&] { return QelRGBToHSL(a); });
            same("QelHSLToRGB", [&] { return QelHSLToRGB(a); });
            same("QelRGBToHSI2", [&] { return QelRGBToHSI2(a); });
            same("QelLowLum", [&] { return QelLowLum(a, 0.75); });
            same("QelColorToBW", [&] { return QelColorToBW(a); });
            same("QelsRGBToXYZ", [&] { return QelsRGBToXYZ(a); });
            same("QelsRGBToCIELAB", [&] { return QelsRGBToCIELAB(a); });
        }
        if constexpr (std::is_same_v<T, QelReal>) {
            same("QelHSIToRGB", [&] { return QelHSIToRGB(a); });
            same("QelXYZTosRGB", [&] { return QelXYZTosRGB(a); });
            same("QelsRGBToCIELAB", [&] { return QelsRGBToCIELAB(a); });
        }
    }
}

// Each pixel type gets its own seed, so the six runs use different random data.
TEST(PointFunctionsBuilds, SameBits) {
    BothBuildsOn<QelBool>(1);
    BothBuildsOn<QelByte>(100);
    BothBuildsOn<QelShort>(200);
    BothBuildsOn<QelLong>(300);
    BothBuildsOn<QelReal>(400);
    BothBuildsOn<QelComplex>(500);
}

}  // namespace
