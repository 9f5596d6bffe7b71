/*
 * Checks division and remainder. Integers truncate toward zero and the remainder takes the
 * dividend's sign. A short quotient out of range wraps, while an integer division by zero, or the
 * most negative long divided by -1, fails the task that meets it. Each failing task prints a line
 * and the call throws one message. Real and complex division follow IEEE rules. A one-channel
 * divisor applies to every channel, but only `%` accepts equal channel counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "imaging/ops/arith/divide.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

TEST(Divide, IntegerTruncation) {
    // 7 / 2 = 3 and 200 % 7 = 200 - 196 = 4.
    EXPECT_EQ(Read(Row<QelByte>({7}) / Row<QelByte>({2})), (Pixels<QelByte>{3}));
    EXPECT_EQ(Read(Row<QelByte>({200}) % QelByte(7)), (Pixels<QelByte>{4}));
    // The quotient truncates toward zero: -7 / 2 = -3.
    EXPECT_EQ(Read(Row<QelLong>({-7, -7, 7}) / Row<QelLong>({2, 2, -2})),
              (Pixels<QelLong>{-3, -3, -3}));
    // The remainder takes the dividend's sign: -7 % 2 = -1 and 7 % -2 = 1.
    EXPECT_EQ(Read(Row<QelLong>({-7, 7}) % Row<QelLong>({2, -2})), (Pixels<QelLong>{-1, 1}));
    // A short quotient is taken in 32 bits and wraps back: no failure.
    EXPECT_EQ(Read(Row<QelShort>({-32768}) / QelShort(-1)), (Pixels<QelShort>{-32768}));
    EXPECT_EQ(Read(Row<QelShort>({-32768}) % QelShort(-1)), (Pixels<QelShort>{0}));
    // The scalar on the left divides.
    const auto a = Row<QelLong>({3, 4, 5});
    // 12/3 = 4, 12/4 = 3, 12/5 = 2, and the remainders are 0, 0, 2.
    EXPECT_EQ(Read(12 / a), (Pixels<QelLong>{4, 3, 2}));
    EXPECT_EQ(Read(12 % a), (Pixels<QelLong>{0, 0, 2}));
}

// The stdout lines of the failed tasks, and the message thrown.
std::pair<std::string, std::string> Failure(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    const std::string message = ThrownMessage(f);
    return {testing::internal::GetCapturedStdout(), message};
}

TEST(Divide, NoIntegerQuotientFailsTheTask) {
    PoolSize pool(2);
    // Two rows, one per task: the zero is in the second one.
    const auto a = Image<QelByte>(2, 2, 1, {1, 2, 3, 4});
    // The zero is the third pixel, so only task 1, which handles the second row, fails.
    const auto zeroAt3 = Image<QelByte>(2, 2, 1, {1, 1, 0, 1});
    auto [out, message] = Failure([&] { a / zeroAt3; });
    EXPECT_EQ(message, "Unknown exception in task");
    EXPECT_EQ(out, "Error en CTask 1 de tipo CTaskDivII<unsigned char>\n");

    // A zero scalar fails every task with pixels.
    std::tie(out, message) = Failure([&] { a % QelByte(0); });
    EXPECT_EQ(message, "Unknown exception in task");
    EXPECT_EQ(out,
              "Error en CTask 0 de tipo CTaskModIN<unsigned char>\n"
              "Error en CTask 1 de tipo CTaskModIN<unsigned char>\n");

    const QelLong lmin = std::numeric_limits<QelLong>::min();
    // For QelLong the quotient of INT_MIN / -1 is not wrapped as it is for short; the task fails
    // instead.
    std::tie(out, message) = Failure([&] { Row<QelLong>({lmin}) / QelLong(-1); });
    EXPECT_EQ(message, "Unknown exception in task");
    EXPECT_EQ(out, "Error en CTask 0 de tipo CTaskDivIN<int>\n");
    std::tie(out, message) = Failure([&] { lmin % Row<QelLong>({-1}); });
    EXPECT_EQ(message, "Unknown exception in task");
    EXPECT_EQ(out, "Error en CTask 0 de tipo CTaskModNI<int>\n");
}

TEST(Divide, RealsAndComplex) {
    const double inf = std::numeric_limits<double>::infinity();
    // 1/0 = inf, -1/0 = -inf, 1/-0.0 = -inf, and 0/0 = NaN.
    const auto q = Read(Row<QelReal>({1, -1, 1, 0}) / Row<QelReal>({0, 0, -0.0, 0}));
    EXPECT_EQ(q[0], inf);
    EXPECT_EQ(q[1], -inf);
    EXPECT_EQ(q[2], -inf);
    EXPECT_TRUE(std::isnan(q[3]));

    using C = QelComplex;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto c = Read(Row<C>({C(1, 0), C(1, 0), C(5, 7), C(3, -2)}) /
                        Row<C>({C(0, 1), C(0, 0), C(nan, 0), C(1, 1)}));
    // 1 / i = -i.
    EXPECT_EQ(c[0], C(0, -1));
    for (int i : {1, 2}) {
        EXPECT_TRUE(std::isnan(c[i].real()) && std::isnan(c[i].imag())) << i;
        EXPECT_FALSE(std::signbit(c[i].real()) || std::signbit(c[i].imag())) << i;
    }
    // (3-2i)(1-i)/2 = (1-5i)/2 = 0.5-2.5i.
    EXPECT_EQ(c[3], C(0.5, -2.5));
}

TEST(Divide, Channels) {
    const auto three = Image<QelShort>(2, 1, 3, {10, 20, 30, 40, 50, 60});
    const auto one = Image<QelShort>(2, 1, 1, {2, 5});
    // The divisor {2,5} divides each channel: {10,20}, {30,40} and {50,60} give 5,4 | 15,8 |
    // 25,12.
    EXPECT_EQ(Read(three / one), (Pixels<QelShort>{5, 4, 15, 8, 25, 12}));
    // `/` rejects any divisor with more than one channel, even when the channel counts match.
    EXPECT_EQ(ThrownMessage([&] { three / three; }),
              "operator/: second multichannel image is not allowed image (3,3)");
    EXPECT_EQ(ThrownMessage([&] { one / three; }),
              "operator/: second multichannel image is not allowed image (1,3)");
    // `%` needs equal channel counts, so a one-channel divisor fails here.
    EXPECT_EQ(ThrownMessage([&] { three % one; }), "operator%: Diferent number of channels 3!=1");
    EXPECT_EQ(Read(three % Image<QelShort>(2, 1, 3, {3, 3, 7, 7, 9, 9})),
              (Pixels<QelShort>{1, 2, 2, 5, 5, 6}));
    // Regions that do not meet: the dividend's channels.
    const auto far = Image<QelShort>(1, 1, 1, {1}, 9, 9);
    EXPECT_EQ((three / far).GetCSz(), 3);
    // The result keeps the dividend's three channels even though its region is empty.
    EXPECT_TRUE((three / far).GetRoD().EmptyP());
}

}  // namespace
