/*
 * Checks the logical operators on bool images and the bitwise operators on bool, byte, short and
 * long images, with image or scalar operands on either side. Logical results are 0 or 1 for any
 * nonzero byte, while bitwise results work on the stored bits, so the two families differ on bool
 * bytes other than 0 and 1. The last test covers channel-count errors, disjoint and overlapping
 * regions, channel views, and which results keep their operand's region object.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imaging/ops/pointwise/bitwise.h"
#include "imaging/ops/pointwise/logical.h"
#include "imaging/testing/image_test_util.h"

namespace {

using namespace qel_test;
using Bytes = std::vector<unsigned char>;

// One row of four pixels, x = 0..3.
const QelRect Row4{0, 0, 0, 0, 3, 0, 0, 0};

TEST(QelLogical, AnyNonzeroByteIsTrueAndResultsAreZeroOrOne) {
    const QelImage<QelBool> a = Image<QelBool>(Row4, 1, {0, 2, 2, 255});
    const QelImage<QelBool> b = Image<QelBool>(Row4, 1, {0, 0, 1, 7});
    EXPECT_EQ(Read(a && b), (Bytes{0, 0, 1, 1}));
    EXPECT_EQ(Read(a || b), (Bytes{0, 1, 1, 1}));
    // On bool images ~ is a logical not: 2 and 255 give 0, not their bit complements.
    EXPECT_EQ(Read(!a), (Bytes{1, 0, 0, 0}));
    EXPECT_EQ(Read(~a), (Bytes{1, 0, 0, 0}));
    // A true scalar passes each pixel's truth through, so 2 and 255 become 1.
    EXPECT_EQ(Read(a && true), (Bytes{0, 1, 1, 1}));
    EXPECT_EQ(Read(a || false), (Bytes{0, 1, 1, 1}));
    // With a constant scalar: all 0, all 1, in either order.
    EXPECT_EQ(Read(a && false), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(Read(true || a), (Bytes{1, 1, 1, 1}));
    EXPECT_EQ(Read(true && b), Read(b && true));
    EXPECT_EQ(Read(false || b), Read(b || false));
}

TEST(QelLogical, BitwiseOperatorsCombineBoolBytes) {
    // A byte 2 with a byte 1: nothing in common bit by bit, but both true.
    const QelImage<QelBool> two = Image<QelBool>(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, {2});
    const QelImage<QelBool> one = Image<QelBool>(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, {1});
    // Bitwise results keep the raw bits, so | gives 3, not 1.
    EXPECT_EQ(Read(two & one), Bytes{0});
    EXPECT_EQ(Read(two | one), Bytes{3});
    EXPECT_EQ(Read(two && one), Bytes{1});
    // On 0 and 1 the two families agree, and ^ marks where the masks differ.
    const QelImage<QelBool> a = Image<QelBool>(Row4, 1, {0, 0, 1, 1});
    const QelImage<QelBool> b = Image<QelBool>(Row4, 1, {0, 1, 0, 1});
    EXPECT_EQ(Read(a & b), Read(a && b));
    EXPECT_EQ(Read(a | b), Read(a || b));
    EXPECT_EQ(Read(a ^ b), (Bytes{0, 1, 1, 0}));
    // XOR with true inverts each pixel of a 0/1 mask.
    EXPECT_EQ(Read(a ^ true), (Bytes{1, 1, 0, 0}));
}

TEST(QelBitwise, EveryBitOfThePixel) {
    // Every bit is complemented: 200 becomes 55, and for signed types ~v is -v - 1, so -32768 and
    // INT32_MIN become the maximum.
    EXPECT_EQ(Read(~Image<QelByte>(Row4, 1, {0, 200, 255, 1})), (Bytes{255, 55, 0, 254}));
    EXPECT_EQ(Read(~Image<QelShort>(Row4, 1, {0, 5, -1, -32768})),
              (std::vector<QelShort>{-1, -6, 0, 32767}));
    EXPECT_EQ(Read(~Image<QelLong>(Row4, 1, {-1, 0, 5, INT32_MIN})),
              (std::vector<QelLong>{0, -1, -6, INT32_MAX}));
    // A short and 255 keeps the low byte.
    const QelImage<QelShort> s = Image<QelShort>(Row4, 1, {-1, -256, 0x1234, 255});
    // -256 is 0xFF00 as a short, so masking with 255 gives 0; 0x1234 keeps 0x34.
    EXPECT_EQ(Read(s & 255), (std::vector<QelShort>{255, 0, 0x34, 255}));
    EXPECT_EQ(Read(QelShort(255) & s), Read(s & 255));
    // OR with the sign bit sets the top bit: 0x1234 becomes 0x9234 and 255 becomes 0x80FF, both
    // negative as shorts.
    EXPECT_EQ(Read(s | QelShort(-32768)),
              (std::vector<QelShort>{-1, -256, QelShort(0x9234), QelShort(0x80FF)}));
    // XOR with -1 complements each pixel: -1 gives 0 and -256 gives 255.
    EXPECT_EQ(Read(QelShort(-1) ^ s), (std::vector<QelShort>{0, 255, ~0x1234, ~255}));
    const QelImage<QelLong> l = Image<QelLong>(Row4, 1, {-1, 0x0F0F0F0F, 0, INT32_MIN});
    const QelImage<QelLong> m = Image<QelLong>(Row4, 1, {0x12345678, -1, 7, -1});
    // INT32_MIN survives the AND with -1 and becomes INT32_MAX under XOR with -1.
    EXPECT_EQ(Read(l & m), (std::vector<QelLong>{0x12345678, 0x0F0F0F0F, 0, INT32_MIN}));
    EXPECT_EQ(Read(l | m), (std::vector<QelLong>{-1, -1, 7, -1}));
    EXPECT_EQ(Read(l ^ m), (std::vector<QelLong>{~0x12345678, ~0x0F0F0F0F, 7, INT32_MAX}));
    const QelImage<QelByte> b = Image<QelByte>(Row4, 1, {0xF0, 0x0F, 0xFF, 0});
    EXPECT_EQ(Read(b ^ QelByte(0xFF)), (Bytes{0x0F, 0xF0, 0, 0xFF}));
    EXPECT_EQ(Read(QelByte(0x3C) | b), (Bytes{0xFC, 0x3F, 0xFF, 0x3C}));
}

TEST(QelLogicalBitwise, ChannelMessagesRegionsAndViews) {
    const QelImage<QelBool> three(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 3, true);
    const QelImage<QelBool> one(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 1, true);
    // The message gives the first operand's channel count, then the second's.
    EXPECT_EQ(ThrownMessage([&] { three&& one; }), "operator&&: Diferent number of channels 3!=1");
    EXPECT_EQ(ThrownMessage([&] { one || three; }), "operator||: Diferent number of channels 1!=3");
    const QelImage<QelShort> two(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 2, QelShort(1));
    // three16 lies at (9, 9), away from two, yet the channel mismatch still throws, so regions
    // that do not overlap are no excuse.
    const QelImage<QelShort> three16(QelRect{9, 9, 0, 0, 9, 9, 0, 0}, 3, QelShort(1));
    EXPECT_EQ(ThrownMessage([&] { two ^ three16; }), "operator^: Diferent number of channels 2!=3");
    EXPECT_EQ(ThrownMessage([&] { two& three16; }), "operator&: Diferent number of channels 2!=3");
    EXPECT_EQ(ThrownMessage([&] { three16 | two; }), "operator|: Diferent number of channels 3!=2");

    // Disjoint regions: empty results with the first operand's channels.
    const QelImage<QelBool> far(QelRect{10, 0, 0, 0, 12, 3, 0, 0}, 3, true);
    EXPECT_TRUE((three && far).GetRoD().EmptyP());
    EXPECT_EQ((three || far).GetCSz(), 3);
    const QelImage<QelShort> farShort(QelRect{10, 0, 0, 0, 12, 3, 0, 0}, 2, QelShort(1));
    EXPECT_TRUE((two & farShort).GetRoD().EmptyP());
    EXPECT_EQ((two ^ farShort).GetCSz(), 2);

    // Overlap and channel views: each pixel against the pixel at its own coordinates.
    const QelImage<QelByte> wide =
        Image<QelByte>(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 2, {0x01, 0x02, 0x04, 0x10, 0x20, 0x40});
    const QelImage<QelByte> shifted =
        Image<QelByte>(QelRect{1, 0, 0, 0, 3, 0, 0, 0}, 1, {0xFF, 0xFF, 0xFF});
    // Only x = 1..2 overlap, so channel 1's 0x20 and 0x40 meet 0xFF, and the result has one
    // channel.
    const QelImage<QelByte> both = wide.Channel(1) & shifted;
    EXPECT_EQ(both.GetRoD().Rect(), (QelRect{1, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(both.GetCSz(), 1);
    EXPECT_EQ(Read(both), (Bytes{0x20, 0x40}));
    // Complementing channel 1 gives 0xEF, 0xDF and 0xBF on wide's own region object.
    const QelImage<QelByte> flipped = ~wide.Channel(1);
    EXPECT_EQ(flipped.GetRoD().Get(), wide.GetRoD().Get());
    EXPECT_EQ(Read(flipped), (Bytes{0xEF, 0xDF, 0xBF}));
    // Scalar forms keep the operand's region object.
    EXPECT_EQ((three && true).GetRoD().Get(), three.GetRoD().Get());
    EXPECT_EQ((!three).GetRoD().Get(), three.GetRoD().Get());
}

}  // namespace
