/*
 * Checks the pointwise logarithms, exponential, trigonometric and hyperbolic functions and atan2
 * on byte, short, long and double images. The logarithms go through single precision, and
 * float-specific values pin that down, while the other functions must match the C library's double
 * results bit for bit. The atan2 tests cover signed zeros, the intersection of the two operands'
 * regions and the rule on channel counts; the last test checks channels and empty regions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "imaging/ops/pointwise/elementary.h"
#include "imaging/testing/image_test_util.h"

namespace {

using namespace qel_test;
using Reals = std::vector<QelReal>;

constexpr double kPiRadians = 3.141592653589793;

TEST(QelLog, SinglePrecision) {
    // log 2 taken in float and widened gives 0.6931471824645996, not the double log 2.
    EXPECT_EQ(Read(QelLog(Row<QelByte>({2, 1}))), (Reals{0.6931471824645996, 0}));
    EXPECT_EQ(Read(QelLog10(Row<QelShort>({10, 1000}))), (Reals{1, 3}));
    // Rounded to a float first: 16777217 becomes 16777216.
    EXPECT_EQ(Read(QelLog(Row<QelLong>({16777217}))), Reals{std::log(16777216.0f)});
    // 1e39 is beyond the float range, so it becomes infinity before the logarithm; 0.1 is compared
    // with the log of 0.1f.
    EXPECT_EQ(Read(QelLog(Row<QelReal>({1e39, 0.1}))), (Reals{Inf, std::log(0.1f)}));
    EXPECT_EQ(Read(QelLog10(Row<QelReal>({1e39}))), Reals{Inf});
}

// Every pixel gets a value: -inf where the value is 0 in single precision, NaN where it is
// negative or NaN.
TEST(QelLog, NonPositiveValuesAreWritten) {
    EXPECT_EQ(Bits(Read(QelLog(Row<QelByte>({0, 1, 2})))), Bits({-Inf, 0, 0.6931471824645996}));
    // Both signed zeros and 1e-50, which is zero as a float, give -inf; -1 and NaN must give the
    // bits of the float std::log of the same values.
    EXPECT_EQ(Bits(Read(QelLog(Row<QelReal>({0.0, -0.0, 1e-50, -1.0, NaN})))),
              Bits({-Inf, -Inf, -Inf, std::log(-1.0f), std::log(NaN)}));
    const Reals log10 = Read(QelLog10(Row<QelShort>({0, -5})));
    EXPECT_EQ(log10[0], -Inf);
    EXPECT_TRUE(std::isnan(log10[1]));
}

TEST(QelExp, OverflowAndUnderflow) {
    // The exponential of a short's extremes saturates to inf and 0.
    EXPECT_EQ(Read(QelExp(Row<QelShort>({32767, -32768, 0}))), (Reals{Inf, 0, 1}));
    // exp(255) is about 5.56e110, beyond any float, so the exponential is computed and stored in
    // double.
    EXPECT_EQ(Read(QelExp(Row<QelByte>({255}))), Reals{std::exp(255.0)});
    EXPECT_NEAR(Read(QelExp(Row<QelByte>({255})))[0] / 5.56e110, 1, 1e-3);
}

// The C library's functions of the value converted to double, bit for bit, for every pixel type
// they exist for.
TEST(QelElementary, TheCLibrarysBits) {
    const std::vector<int> ints = {0, 1, -1, 7, 100, -32768, 32767};
    // Covers signed zeros, 710, which overflows exp and cosh, a tiny value, both infinities and
    // NaN.
    const Reals reals = {0.0,    -0.0,  0.5,    -0.75, 1.0,  2.0, 3.25,
                         -700.0, 710.0, 1e-300, Inf,   -Inf, NaN};
    // Pairs each C function with its short and double instantiations; a null short entry marks a
    // function tested on doubles only.
    struct Case {
        const char* name;
        double (*fn)(double);
        std::function<QelImage<QelReal>(const QelImage<QelShort>&)> onShort;
        std::function<QelImage<QelReal>(const QelImage<QelReal>&)> onReal;
    };
    const Case cases[] = {
        {"exp", std::exp, QelExp<QelShort>, QelExp<QelReal>},
        {"sin", std::sin, QelSin<QelShort>, QelSin<QelReal>},
        {"cos", std::cos, QelCos<QelShort>, QelCos<QelReal>},
        {"sinh", std::sinh, QelSinh<QelShort>, QelSinh<QelReal>},
        {"cosh", std::cosh, QelCosh<QelShort>, QelCosh<QelReal>},
        {"asin", std::asin, nullptr, QelAsin<QelReal>},
        {"acos", std::acos, nullptr, QelAcos<QelReal>},
        {"tan", std::tan, nullptr, QelTan<QelReal>},
        {"tanh", std::tanh, nullptr, QelTanh<QelReal>},
        {"atan", std::atan, nullptr, QelAtan<QelReal>},
    };
    Pixels<QelShort> shorts;
    for (int v : ints) shorts.push_back(static_cast<QelShort>(v));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reals want;
        for (double v : reals) want.push_back(c.fn(v));
        EXPECT_EQ(Bits(Read(c.onReal(Row<QelReal>(reals)))), Bits(want));
        // Functions without a short form stop after the double check.
        if (!c.onShort) continue;
        want.clear();
        // Short pixels go through int to double, so the expected values are the function of the
        // same integers.
        for (int v : ints) want.push_back(c.fn(v));
        EXPECT_EQ(Bits(Read(c.onShort(Row<QelShort>(shorts)))), Bits(want));
    }
    // INT32_MIN converts to -2147483648.0 exactly.
    EXPECT_EQ(Read(QelSin(Row<QelLong>({INT32_MIN}))), Reals{std::sin(-2147483648.0)});
    EXPECT_EQ(Read(QelCosh(Row<QelByte>({200}))), Reals{std::cosh(200.0)});
    // Arguments outside [-1, 1] give NaN.
    EXPECT_TRUE(std::isnan(Read(QelAsin(Row<QelReal>({2.0})))[0]));
    EXPECT_TRUE(std::isnan(Read(QelAcos(Row<QelReal>({2.0})))[0]));
}

TEST(QelAtan2, AngleOfThePointBA) {
    const QelImage<QelReal> a = Row<QelReal>({1, 0, 0, -0.0, 3});
    const QelImage<QelReal> b = Row<QelReal>({0, -1, 0, -1, 4});
    // QelAtan2(a, b) is atan2 of a over b: (0, -1) gives pi, (-0.0, -1) gives -pi and (0, 0) gives
    // 0.
    EXPECT_EQ(Read(QelAtan2(a, b)),
              (Reals{kPiRadians / 2, kPiRadians, 0, -kPiRadians, std::atan2(3.0, 4.0)}));
    // The intersection of the regions: only x = 1 and 2 are common.
    const QelImage<QelReal> c = Image<QelReal>(2, 1, 1, {1, 2}, 1);
    // Values pair by coordinate, not by position: x = 1 reads a's 0 and c's 1.
    const QelImage<QelReal> r = QelAtan2(a, c);
    EXPECT_EQ(r.GetRoD().BeginX(), 1);
    EXPECT_EQ(r.GetRoD().EndX(), 2);
    EXPECT_EQ(Read(r), (Reals{std::atan2(0.0, 1.0), std::atan2(0.0, 2.0)}));
    const QelImage<QelReal> far = Image<QelReal>(1, 1, 1, {1}, 50, 50);
    EXPECT_TRUE(QelAtan2(a, far).GetRoD().EmptyP());
}

TEST(QelAtan2, SecondOperandNeedsEveryChannelOfTheFirst) {
    const QelImage<QelReal> two = Row<QelReal>({1, 2, 3, 4}, 2);
    const QelImage<QelReal> three = Row<QelReal>({1, 2, 3, 4, 5, 6}, 3);
    // Fewer channels in b than in a is an error, reported as a's count, then b's.
    EXPECT_EQ(ThrownMessage([&] { QelAtan2(three, two); }),
              "QelAtan2: Diferent number of channels 3!=2");
    // More channels in b: its first ones are read.
    const QelImage<QelReal> r = QelAtan2(two, three);
    EXPECT_EQ(r.GetCSz(), 2);
    // Channels 0 and 1 of b are {1, 2} and {3, 4}, equal to a's, so every angle is atan2 of a
    // value with itself.
    EXPECT_EQ(Read(r), (Reals{std::atan2(1.0, 1.0), std::atan2(2.0, 2.0), std::atan2(3.0, 3.0),
                              std::atan2(4.0, 4.0)}));
}

TEST(QelElementary, ChannelsAndEmptyRegions) {
    const QelImage<QelByte> rgb = Row<QelByte>({1, 2, 3}, 3);
    // Each byte channel is exponentiated separately into a double image on the same region object.
    const QelImage<QelReal> e = QelExp(rgb);
    EXPECT_EQ(e.GetCSz(), 3);
    EXPECT_EQ(e.GetRoD().Get(), rgb.GetRoD().Get());
    EXPECT_EQ(Read(e), (Reals{std::exp(1.0), std::exp(2.0), std::exp(3.0)}));
    // An empty region keeps its three channels through QelLog.
    const QelImage<QelLong> empty(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 3, 1);
    EXPECT_EQ(QelLog(empty).GetCSz(), 3);
    EXPECT_TRUE(QelCos(empty).GetRoD().EmptyP());
}

}  // namespace
