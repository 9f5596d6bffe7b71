/*
 * Checks operator* and QelPointProduct. On two multichannel images of equal width, operator* sums
 * the channel products into a one-channel dot product, while QelPointProduct keeps the channels
 * apart. Under both, a one-channel image scales every channel. The tests also pin integer
 * wrapping, complex products without conjugation, the left-to-right order of the floating sum, and
 * that the scalar forms agree for each pixel type.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imaging/core/pointwise.h"
#include "imaging/ops/arith/multiply.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

TEST(Multiply, DotProductAndPointProduct) {
    const auto a = Image<QelByte>(1, 1, 3, {1, 2, 3}), b = Image<QelByte>(1, 1, 3, {4, 5, 6});
    const auto dot = a * b;
    EXPECT_EQ(dot.GetCSz(), 1);
    // 1*4 + 2*5 + 3*6 = 32.
    EXPECT_EQ(Read(dot), (Pixels<QelByte>{32}));
    const auto point = QelPointProduct(a, b);
    EXPECT_EQ(point.GetCSz(), 3);
    EXPECT_EQ(Read(point), (Pixels<QelByte>{4, 10, 18}));
    // Two one-channel images: the plain product either way.
    const auto x = Row<QelShort>({3, -4}), y = Row<QelShort>({5, 6});
    EXPECT_EQ(Read(x * y), (Pixels<QelShort>{15, -24}));
    EXPECT_EQ(Read(QelPointProduct(x, y)), (Pixels<QelShort>{15, -24}));
}

TEST(Multiply, OneChannelScalesEveryChannel) {
    const auto one = Image<QelLong>(2, 1, 1, {2, 3});
    const auto three = Image<QelLong>(2, 1, 3, {1, 2, 10, 20, 100, 200});
    const Pixels<QelLong> expected{2, 6, 20, 60, 200, 600};
    EXPECT_EQ(Read(one * three), expected);
    EXPECT_EQ(Read(three * one), expected);
    EXPECT_EQ(Read(QelPointProduct(one, three)), expected);
    EXPECT_EQ(Read(QelPointProduct(three, one)), expected);
    EXPECT_EQ((one * three).GetCSz(), 3);
}

TEST(Multiply, ChannelMessages) {
    const auto two = Image<QelReal>(1, 1, 2, {1, 2}), three = Image<QelReal>(1, 1, 3, {1, 2, 3});
    EXPECT_EQ(ThrownMessage([&] { two* three; }),
              "operator*: Diferent number of channels and no one channel image 2!=3");
    EXPECT_EQ(ThrownMessage([&] { three* two; }),
              "operator*: Diferent number of channels and no one channel image 3!=2");
    EXPECT_EQ(ThrownMessage([&] { QelPointProduct(two, three); }),
              "QelPointProduct: Diferent number of channels and no one channel image 2!=3");
}

TEST(Multiply, Wrapping) {
    // 16*16 = 256 wraps to 0 in a byte, 200*200 = 40000 wraps to -25536 in a short, and
    // 65536*65536 = 2^32 is expected to wrap to 0.
    EXPECT_EQ(Read(Row<QelByte>({16}) * Row<QelByte>({16})), (Pixels<QelByte>{0}));
    EXPECT_EQ(Read(Row<QelShort>({200}) * QelShort(200)), (Pixels<QelShort>{-25536}));
    EXPECT_EQ(Read(Row<QelLong>({65536}) * Row<QelLong>({65536})), (Pixels<QelLong>{0}));
    // The dot product wraps as well: 256 + 256 is 0 in a byte.
    EXPECT_EQ(Read(Image<QelByte>(1, 1, 2, {16, 16}) * Image<QelByte>(1, 1, 2, {16, 16})),
              (Pixels<QelByte>{0}));
}

TEST(Multiply, RealsAndComplex) {
    using C = QelComplex;
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(Read(Row<C>({C(0, 1)}) * Row<C>({C(0, 1)})), (Pixels<C>{C(-1, 0)}));
    // No conjugation: i*i + 1*1 is 0.
    EXPECT_EQ(Read(Image<C>(1, 1, 2, {C(0, 1), C(1, 0)}) * Image<C>(1, 1, 2, {C(0, 1), C(1, 0)})),
              (Pixels<C>{C(0, 0)}));
    // The plain formula: no recovery of the infinity.
    const auto p = Read(Row<C>({C(inf, 0)}) * C(0, 1))[0];
    EXPECT_TRUE(std::isnan(p.real()));
    EXPECT_EQ(p.imag(), inf);
    EXPECT_TRUE(std::isnan(Read(Row<QelReal>({0}) * inf)[0]));

    // Four channels: summed from channel 0 upwards, each step rounded.
    const Pixels<QelReal> x{1e16, 1, -1e16, 1}, y{1, 1, 1, 3};
    // 1e16 + 1 rounds back to 1e16 (the spacing there is 2 and the tie goes to even). Adding -1e16
    // then gives 0, and adding 3 gives 3, so the expected value is 3 rather than the exact 4.
    const double expected = ((x[0] * y[0] + x[1] * y[1]) + x[2] * y[2]) + x[3] * y[3];
    EXPECT_EQ(Read(Image<QelReal>(1, 1, 4, x) * Image<QelReal>(1, 1, 4, y)),
              (Pixels<QelReal>{expected}));
}

template <class T>
class MultiplyTyped : public testing::Test {};
using MulTypes = testing::Types<QelByte, QelShort, QelLong, QelReal, QelComplex>;
TYPED_TEST_SUITE(MultiplyTyped, MulTypes);

TYPED_TEST(MultiplyTyped, ScalarFormsAgree) {
    using T = TypeParam;
    // 42 values fill 7 x 3 pixels in 2 channels; the scalar is a single value drawn with another
    // seed.
    const auto a = Image<T>(7, 3, 2, Random<T>(42, 5));
    const T s = Random<T>(1, 6)[0];
    const auto ref = Read(a * s);
    EXPECT_EQ(Read(s * a), ref);
    EXPECT_EQ(Read(QelPointProduct(a, s)), ref);
    EXPECT_EQ(Read(QelPointProduct(s, a)), ref);
    // The scalar form reuses the image's region object, not just an equal box.
    EXPECT_EQ((s * a).GetRoD().Get(), a.GetRoD().Get());
}

// The written-out two- and three-channel sums equal the general one.
TYPED_TEST(MultiplyTyped, DotProductsOfEveryWidth) {
    using T = TypeParam;
    for (int c = 2; c <= 5; ++c) {
        const auto a = Image<T>(6, 2, c, Random<T>(12 * c, c));
        const auto b = Image<T>(6, 2, c, Random<T>(12 * c, c + 10));
        // The expected sum starts from the channel-0 product and adds each further channel in
        // order with the stored type's wrapping add, so integer results wrap as operator* does.
        auto expected = Read(a.Channel(0) * b.Channel(0));
        for (int k = 1; k < c; ++k) {
            const auto pk = Read(a.Channel(k) * b.Channel(k));
            for (std::size_t i = 0; i < expected.size(); ++i)
                expected[i] = QelWrapAdd<QelStoredPixel<T>>(expected[i], pk[i]);
        }
        EXPECT_EQ(Read(a * b), expected) << c << " channels";
    }
}

}  // namespace
