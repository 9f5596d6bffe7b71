/*
 * Checks QelImIf, which takes each output value from the second argument where the condition byte
 * is non-zero and from the third where it is zero. Either value side may be a scalar. The tests
 * cover a one-channel condition steering every channel, per-channel conditions, the channel
 * errors, and the region when the three images sit over different boxes. They also check that
 * chosen values arrive bit for bit, including NaN payloads, negative zero and complex pairs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "imaging/ops/arith/imif.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

TEST(ImIf, ConditionChannels) {
    const auto a = Image<QelShort>(2, 1, 3, {1, 2, 3, 4, 5, 6});
    const auto b = Image<QelShort>(2, 1, 3, {-1, -2, -3, -4, -5, -6});
    // One condition channel steers all three; any non-zero byte selects.
    const auto c1 = Image<QelBool>(2, 1, 1, {7, 0});
    // Pixels run x fastest within each channel, so channel 0 is {1, 2}: x 0 takes a and x 1 takes
    // b.
    EXPECT_EQ(Read(QelImIf(c1, a, b)), (Pixels<QelShort>{1, -2, 3, -4, 5, -6}));
    EXPECT_EQ(Read(QelImIf(c1, a, QelShort(0))), (Pixels<QelShort>{1, 0, 3, 0, 5, 0}));
    EXPECT_EQ(Read(QelImIf(c1, QelShort(9), b)), (Pixels<QelShort>{9, -2, 9, -4, 9, -6}));
    // Three condition channels each steer their own.
    const auto c3 = Image<QelBool>(2, 1, 3, {1, 0, 0, 1, 1, 1});
    EXPECT_EQ(Read(QelImIf(c3, a, b)), (Pixels<QelShort>{1, -2, -3, 4, 5, 6}));

    const auto c2 = Image<QelBool>(2, 1, 2, {1, 0, 0, 1});
    const auto one = Image<QelShort>(2, 1, 1, {1, 2});
    const char* message = "QelImIf: Diferent number of channels";
    // The condition needs one channel or the images' count, a three-channel condition does not
    // steer one-channel images, and the two value images must match each other; unlike other
    // operators this message carries no counts.
    EXPECT_EQ(ThrownMessage([&] { QelImIf(c2, a, b); }), message);
    EXPECT_EQ(ThrownMessage([&] { QelImIf(c3, one, one); }), message);
    EXPECT_EQ(ThrownMessage([&] { QelImIf(c2, a, QelShort(1)); }), message);
    EXPECT_EQ(ThrownMessage([&] { QelImIf(c1, a, one); }), message);
}

TEST(ImIf, ScalarsAndRegions) {
    // NN: the condition's region and channels.
    const auto c3 = Image<QelBool>(2, 1, 3, {1, 0, 0, 1, 1, 1}, 4, 4);
    const auto nn = QelImIf<QelByte>(c3, 10, 20);
    EXPECT_EQ(nn.GetRoD().Get(), c3.GetRoD().Get());
    EXPECT_EQ(Read(nn), (Pixels<QelByte>{10, 20, 20, 10, 10, 10}));

    // The result covers the box common to the three images.
    const auto c = Image<QelBool>(3, 3, 1, {1, 0, 1, 0, 1, 0, 1, 0, 1});
    const auto a = Image<QelLong>(3, 3, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, 0);
    const auto b = Image<QelLong>(3, 3, 1, {-1, -2, -3, -4, -5, -6, -7, -8, -9}, 0, 1);
    const auto r = QelImIf(c, a, b);
    // a spans x 1..3, y 0..2 and b spans x 0..2, y 1..3, so the common box is x 1..2, y 1..2; at
    // (2, 1) the condition is 0, and b's local (2, 0) gives -3.
    EXPECT_EQ(r.GetRoD().Rect(), (QelRect{1, 1, 0, 0, 2, 2, 0, 0}));
    EXPECT_EQ(Read(r), (Pixels<QelLong>{4, -3, -5, 8}));

    // bool values, and a scalar 0 on the false side.
    const auto bits = Row<QelBool>({1, 1, 0, 0});
    EXPECT_EQ(Read(QelImIf(Row<QelBool>({1, 0, 1, 0}), bits, false)),
              (Pixels<QelBool>{1, 0, 0, 0}));
}

TEST(ImIf, ValuesAreCopiedBitForBit) {
    double odd;
    const std::uint64_t bits = 0xFFF8'0000'0000'1234u;  // a NaN with payload and sign
    std::memcpy(&odd, &bits, sizeof odd);
    const auto r = Read(QelImIf(Row<QelBool>({1, 0}), Row<QelReal>({odd, 1}), -0.0));
    std::uint64_t got;
    std::memcpy(&got, &r[0], sizeof got);
    EXPECT_EQ(got, bits);
    EXPECT_TRUE(r[1] == 0 && std::signbit(r[1]));
    using C = QelComplex;
    EXPECT_EQ(Read(QelImIf(Row<QelBool>({0, 1}), C(1, 2), C(3, 4))), (Pixels<C>{C(3, 4), C(1, 2)}));
}

}  // namespace
