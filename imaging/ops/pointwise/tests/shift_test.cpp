/*
 * Checks the image shift operators on byte, short and long pixels in three forms: image by image,
 * image by scalar and scalar by image. The expected tables show that only the low 5 bits of a
 * count are used, so 33 acts as 1 and -1 as 31. Results keep the low bits of the pixel type, and
 * right shifts of negative values fill with the sign bit. Fixed cases come first. A random sweep
 * then compares every count from -40 to 40 against shifts done in 64 bits. Further checks cover
 * channel mismatch messages and non-overlapping regions.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "imaging/ops/pointwise/shift.h"
#include "imaging/testing/image_test_util.h"

namespace {

using namespace qel_test;

// value, count, left shift, right shift.
template <class T>
struct ShiftCase {
    T value, count, left, right;
};

// Each case through every form: image-image, image-scalar and scalar-image.
template <class T>
void CheckShifts(const std::vector<ShiftCase<T>>& cases) {
    // All cases go into one row n pixels wide, so the image-image form is checked for every case
    // in one call.
    const int n = static_cast<int>(cases.size());
    const QelRect box{0, 0, 0, 0, n - 1, 0, 0, 0};
    std::vector<T> values, counts, left, right;
    for (const ShiftCase<T>& c : cases) {
        values.push_back(c.value), counts.push_back(c.count);
        left.push_back(c.left), right.push_back(c.right);
    }
    const QelImage<T> v = Image<T>(box, 1, values), k = Image<T>(box, 1, counts);
    EXPECT_EQ(Read(v << k), left);
    EXPECT_EQ(Read(v >> k), right);
    for (int i = 0; i < n; ++i) {
        const ShiftCase<T>& c = cases[i];
        // Unary + promotes byte values to int, so the trace prints numbers and not characters.
        SCOPED_TRACE(testing::Message() << +c.value << " by " << +c.count);
        const QelImage<T> one = Image<T>(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, {c.value});
        const QelImage<T> count = Image<T>(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, {c.count});
        EXPECT_EQ(Read(one << c.count)[0], c.left);
        EXPECT_EQ(Read(one >> c.count)[0], c.right);
        EXPECT_EQ(Read(c.value << count)[0], c.left);
        EXPECT_EQ(Read(c.value >> count)[0], c.right);
    }
}

// Example: 200 << 3 is 1600, whose low byte is 1600 - 1536 = 64, and 200 >> 3 is 25; 255 by 32 is
// unchanged because 32 & 31 is 0.
TEST(QelShift, UnsignedChar) {
    CheckShifts<QelByte>({
        {1, 7, 128, 0},
        {1, 8, 0, 0},
        {255, 1, 254, 127},
        {200, 3, 64, 25},
        {128, 255, 0, 0},  // 255 counts as 31
        {128, 33, 0, 64},  // 33 counts as 1
        {255, 32, 255, 255},
    });
}

// Example: -8 << 20 is -8388608 in 32 bits, and its low 16 bits are 0; -8 >> 20 fills with the
// sign and gives -1; 1 << 15 lands on the sign bit of a short, -32768.
TEST(QelShift, Short) {
    CheckShifts<QelShort>({
        {-8, 1, -16, -4},
        {-8, 20, 0, -1},
        {8, 20, 0, 0},
        {1, 15, -32768, 0},
        {1, 16, 0, 0},
        {3, -1, 0, 0},  // -1 counts as 31
        {-32768, 15, 0, -1},
        {-32768, 32, -32768, -32768},
    });
}

// Example: 16 by 33 uses count 1 and gives 32 and 8; INT32_MIN << 1 pushes the only set bit out
// and gives 0.
TEST(QelShift, Long) {
    CheckShifts<QelLong>({
        {1, 31, INT32_MIN, 0},
        {1, 32, 1, 1},  // count 0
        {-1, 31, INT32_MIN, -1},
        {16, 33, 32, 8},
        {INT32_MIN, 1, 0, INT32_MIN / 2},
        {0x40000000, -31, INT32_MIN, 0x20000000},  // -31 counts as 1
    });
}

TEST(QelShift, ScalarFormsOverWholeImages) {
    const QelImage<QelByte> steps =
        Image<QelByte>(QelRect{0, 0, 0, 0, 3, 1, 0, 0}, 1, {0, 1, 2, 3, 4, 5, 6, 7});
    // With the scalar on the left, the result takes the image's region and each count shifts the
    // same 1.
    EXPECT_EQ(Read(QelByte(1) << steps), (std::vector<QelByte>{1, 2, 4, 8, 16, 32, 64, 128}));
    EXPECT_EQ((QelByte(1) << steps).GetRoD().Get(), steps.GetRoD().Get());
    const QelImage<QelByte> odd =
        Image<QelByte>(QelRect{0, 0, 0, 0, 3, 0, 0, 0}, 2, {0, 1, 7, 255, 254, 100, 3, 128});
    // Values are listed channel by channel, and each channel is shifted on its own; for example
    // 255 >> 1 is 127 and 3 >> 1 is 1.
    EXPECT_EQ(Read(odd >> 1), (std::vector<QelByte>{0, 0, 3, 127, 127, 50, 1, 64}));
    EXPECT_EQ((odd >> 1).GetCSz(), 2);
}

TEST(QelShift, ChannelMessagesAndRegions) {
    const QelImage<QelLong> one(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 1, 1);
    const QelImage<QelLong> three(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 3, 1);
    // A channel mismatch throws, and the message names the operator and both counts in operand
    // order.
    EXPECT_EQ(ThrownMessage([&] { one >> three; }), "operator>>: Diferent number of channels 1!=3");
    EXPECT_EQ(ThrownMessage([&] { three << one; }), "operator<<: Diferent number of channels 3!=1");
    // far covers y 10..13 while three covers y 0..3, so the two share no pixels; << then gives an
    // empty region, and >> still keeps three channels.
    const QelImage<QelLong> far(QelRect{0, 10, 0, 0, 3, 13, 0, 0}, 3, 1);
    EXPECT_TRUE((three << far).GetRoD().EmptyP());
    EXPECT_EQ((three >> far).GetCSz(), 3);
}

// Every count from -40 to 40 on random values, against shifts in 64 bits.
template <class T>
class QelShiftRandom : public testing::Test {};
using ShiftTypes = testing::Types<QelByte, QelShort, QelLong>;
TYPED_TEST_SUITE(QelShiftRandom, ShiftTypes);

TYPED_TEST(QelShiftRandom, MatchesWideShifts) {
    using T = TypeParam;
    const PoolSize pool(4);
    std::mt19937 random(3);
    // The distribution runs in 64 bits across T's full range, so even QelLong's extremes can be
    // drawn.
    std::uniform_int_distribution<std::int64_t> pick(std::numeric_limits<T>::min(),
                                                     std::numeric_limits<T>::max());
    std::vector<T> values, counts;
    // 81 counts with 5 values each make 405 pixels, matching the 81 by 5 box.
    for (int count = -40; count <= 40; ++count)
        for (int i = 0; i < 5; ++i) {
            values.push_back(static_cast<T>(pick(random)));
            counts.push_back(static_cast<T>(count));
        }
    const QelRect box{0, 0, 0, 0, 80, 4, 0, 0};
    const QelImage<T> v = Image<T>(box, 1, values), k = Image<T>(box, 1, counts);
    const std::vector<T> left = Read(v << k), right = Read(v >> k);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The count is cut to 8 bits and then to 5, as the operators do: -40 becomes 216 as a
        // byte, and 216 & 31 is 24.
        const int c = static_cast<int>(static_cast<std::uint8_t>(counts[i]) & 31);
        const std::int64_t wide = values[i];
        // Truncation to T keeps the low bits of the exact 64-bit result.
        const std::int64_t l = static_cast<std::int64_t>(static_cast<std::uint64_t>(wide) << c);
        // The 64-bit right shift fills with the sign, as the fixed cases expect of the operators.
        const std::int64_t r = wide >> c;
        // ASSERT stops at the first mismatch, so a wrong rule gives one failure and not hundreds.
        ASSERT_EQ(left[i], static_cast<T>(l)) << +values[i] << " << " << +counts[i];
        ASSERT_EQ(right[i], static_cast<T>(r)) << +values[i] << " >> " << +counts[i];
    }
}

}  // namespace
