#include <gtest/gtest.h>

#include <string>

#include "imaging/core/pointwise.h"
#include "imaging/ops/arith/additive.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

TEST(PointwiseFrame, ChannelCountsMustAgree) {
    const auto three = Image<QelByte>(2, 1, 3, {1, 2, 3, 4, 5, 6});
    const auto one = Image<QelByte>(2, 1, 1, {1, 2});
    EXPECT_EQ(ThrownMessage([&] { three + one; }), "operator+: Diferent number of channels 3!=1");
    EXPECT_EQ(ThrownMessage([&] { one + three; }), "operator+: Diferent number of channels 1!=3");
    EXPECT_EQ(ThrownMessage([&] { one - three; }), "operator-: Diferent number of channels 1!=3");
    EXPECT_EQ(ThrownMessage([&] { QelSymmetricSubtraction(three, one); }),
              "QelSymmetricSubtraction: Diferent number of channels 3!=1");
    // The scalar forms take any channel count.
    EXPECT_EQ(Read(three + QelByte(1)), (Pixels<QelByte>{2, 3, 4, 5, 6, 7}));
}

TEST(PointwiseFrame, ResultRegions) {
    // Two images over different boxes: the result covers their common box only.
    const auto a = Image<QelShort>(4, 3, 1, {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23});
    const auto b = Image<QelShort>(3, 3, 1, {100, 100, 100, 200, 200, 200, 300, 300, 300}, 2, 1);
    const auto sum = a + b;
    EXPECT_EQ(sum.GetRoD().Rect(), (QelRect{2, 1, 0, 0, 3, 2, 0, 0}));
    EXPECT_EQ(Read(sum), (Pixels<QelShort>{112, 113, 222, 223}));

    // Regions that do not meet: an empty image with a's channels.
    const auto far = Image<QelShort>(2, 1, 2, {1, 2, 3, 4}, 50, 50);
    const auto near = Image<QelShort>(2, 1, 2, {1, 2, 3, 4});
    const auto none = far - near;
    EXPECT_TRUE(none.GetRoD().EmptyP());
    EXPECT_EQ(none.GetCSz(), 2);

    // The scalar and unary forms share the operand's region object.
    EXPECT_EQ((a + QelShort(1)).GetRoD().Get(), a.GetRoD().Get());
    EXPECT_EQ((-a).GetRoD().Get(), a.GetRoD().Get());
    EXPECT_EQ((QelShort(1) - a).GetRoD().Get(), a.GetRoD().Get());
}

TEST(PointwiseFrame, ViewsAndSmallRegions) {
    PoolSize pool(8);
    // One channel of a three-channel image takes part as a one-channel image; the result is a
    // compact image of its own.
    const auto rgb = Image<QelByte>(2, 1, 3, {1, 2, 10, 20, 100, 200});
    const auto green = rgb.Channel(1);
    const auto sum = green + Image<QelByte>(2, 1, 1, {5, 5});
    EXPECT_EQ(sum.GetCSz(), 1);
    EXPECT_EQ(sum.GetRaster().GetSimpleRaster()->GetCSz(), 1);
    EXPECT_EQ(Read(sum), (Pixels<QelByte>{15, 25}));
    // A single pixel: shorter than the part count on every axis, computed by the first task.
    EXPECT_EQ(Read(Image<QelLong>(1, 1, 1, {41}) + 1), (Pixels<QelLong>{42}));
}

TEST(PointwiseFrame, SameResultForAnyPoolSize) {
    const int w = 123, h = 77;
    const auto a = Image<QelShort>(w, h, 2, Random<QelShort>(w * h * 2, 1));
    const auto b = Image<QelShort>(w, h, 2, Random<QelShort>(w * h * 2, 2), 3, 5);
    Pixels<QelShort> one, eight;
    {
        PoolSize pool(1);
        one = Read(QelSymmetricSubtraction(a, b));
    }
    {
        PoolSize pool(8);
        eight = Read(QelSymmetricSubtraction(a, b));
    }
    EXPECT_EQ(one, eight);
    EXPECT_EQ(one.size(), std::size_t((w - 3) * (h - 5) * 2));
}

}  // namespace

namespace {

// A rule with pixels that have no value: the zero pixels.
struct RuleNoZero {
    template <class T, class P>
    static bool Valid(P a, P) {
        return a != 0;
    }
    template <class T, class P>
    static P Apply(P a, P b) {
        return a + b;
    }
};
template <class T>
class CTaskNoZeroIN : public QelPointTaskIN<T, RuleNoZero> {};

TEST(PointwiseFrame, TaskFailuresAreReportedThenThrown) {
    PoolSize pool(4);
    // Four rows, one per part: the zeros sit in parts 1 and 3.
    const auto a = Image<QelLong>(2, 4, 1, {1, 1, 0, 1, 1, 1, 1, 0});
    testing::internal::CaptureStdout();
    const std::string message = ThrownMessage([&] { QelPointIN<CTaskNoZeroIN<QelLong>>(a, 1); });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(message, "Unknown exception in task");
    EXPECT_EQ(out,
              "Error en CTask 1 de tipo (anonymous namespace)::CTaskNoZeroIN<int>\n"
              "Error en CTask 3 de tipo (anonymous namespace)::CTaskNoZeroIN<int>\n");
    EXPECT_EQ(Read(QelPointIN<CTaskNoZeroIN<QelLong>>(a + 1, 1)),
              (Pixels<QelLong>{3, 3, 2, 3, 3, 3, 3, 2}));
}

}  // namespace
