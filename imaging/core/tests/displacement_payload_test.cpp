/*
 * Checks the two displacement arrays that carry a payload, both built against a 100 x 50
 * one-channel target. QelDisplacementValueArray copies each chosen element pixel's value next to
 * its offset. QelDisplacementAddressArray keeps a pointer into the element instead. Row builds
 * tiny elements whose offsets are x + 100·y, plus 5000 per channel, so expected entries can be
 * written out by hand. Each builder replaces what the array held before, and the filters and
 * Disarrange then shrink or reorder it; the tests chain these calls on one array and depend on
 * that replacement.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/displacement.h"
#include "imaging/core/image.h"
#include "services/kernel/exception.h"
#include "services/testing/thrown_message.h"

namespace {

// XSz 100 and YSz 50 make one row 100 offsets long and one channel plane 5000 offsets long; every
// expected offset below follows from these two sizes.
const QelRaster kTarget(QelRect{0, 0, 0, 0, 99, 49, 0, 0}, 1, QelPixelType::Byte);
// A refusal message is the builder's qualified name followed by this text, which starts with a
// space.
const std::string kNoPixel = " Un elemento estructurante ha de tener como mínimo un pixel";

// An element on x = -1, 0, 1 of row 0.
template <class T>
QelImage<T> Row(std::initializer_list<T> values) {
    // The three values become the pixels at x = -1, 0 and 1 of row 0, so their offsets in kTarget
    // are -1, 0 and 1 in that order.
    const T* data = values.begin();
    return QelImage<T>(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 1, data);
}

// Flattens an array into (offset, value) pairs in storage order, so whole contents, order
// included, compare in one EXPECT_EQ.
template <class T>
std::vector<std::pair<std::int64_t, T>> Entries(const QelDisplacementValueArray<T>& a) {
    std::vector<std::pair<std::int64_t, T>> e;
    for (const auto* p = a.GetStart(); p != a.GetEnd(); ++p) e.emplace_back(p->offset, p->value);
    return e;
}

using ByteEntries = std::vector<std::pair<std::int64_t, QelByte>>;

TEST(QelDisplacementValueArray, ByteElementBuilders) {
    const QelImage<QelByte> e = Row<QelByte>({5, 0, 7});
    QelDisplacementValueArray<QelByte> v;
    // With 5, 0, 7 the plain builder keeps all three, the non-zero one drops x = 0, >= 5 keeps 5
    // and 7, > 5 keeps only 7, and >= 0 takes all three again.
    v.FromPixels(kTarget, e);
    EXPECT_EQ(Entries(v), (ByteEntries{{-1, 5}, {0, 0}, {1, 7}}));
    v.FromNonZeroPixels(kTarget, e);
    EXPECT_EQ(Entries(v), (ByteEntries{{-1, 5}, {1, 7}}));
    v.FromGreaterEqPixels(kTarget, e, 5);
    EXPECT_EQ(Entries(v), (ByteEntries{{-1, 5}, {1, 7}}));
    v.FromGreaterPixels(kTarget, e, 5);
    EXPECT_EQ(Entries(v), (ByteEntries{{1, 7}}));
    v.FromGreaterEqPixels(kTarget, e, 0);
    EXPECT_EQ(v.GetLength(), 3u);
    // Symmetric builders negate each offset but keep the scan order, so the pixel at x = -1 still
    // comes first, now as offset 1.
    v.SymmetricFromPixels(kTarget, e);
    EXPECT_EQ(Entries(v), (ByteEntries{{1, 5}, {0, 0}, {-1, 7}}));
    v.SymmetricFromNonZeroPixels(kTarget, e);
    EXPECT_EQ(Entries(v), (ByteEntries{{1, 5}, {-1, 7}}));

    v.FromPixels(kTarget, e);
    // Both filters are strict: offsets above 0 leave only 1, and offsets below 1 leave -1 and 0.
    v.GreaterDisplacements(0);
    EXPECT_EQ(Entries(v), (ByteEntries{{1, 7}}));
    v.FromPixels(kTarget, e);
    v.LessDisplacements(1);
    EXPECT_EQ(Entries(v), (ByteEntries{{-1, 5}, {0, 0}}));
    v.FromPixels(kTarget, e);
    // Three entries come out as the first, third and second, which moves offset 1 to index 1.
    v.Disarrange();
    EXPECT_EQ(Entries(v), (ByteEntries{{-1, 5}, {1, 7}, {0, 0}}));
}

TEST(QelDisplacementValueArray, SignedAndRealSelections) {
    QelDisplacementValueArray<QelShort> s;
    // Comparisons are made in the pixel type and are strict: -3 is not above -1, so the entries
    // are 0 and 2.
    s.FromGreaterPixels(kTarget, Row<QelShort>({-3, 0, 2}), -1);
    EXPECT_EQ(s.GetLength(), 2u);
    EXPECT_EQ(s[0].value, 0);
    EXPECT_EQ(s[1].value, 2);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const QelImage<QelSReal> f = Row<QelSReal>({nan, 0.0f, 1.5f});
    QelDisplacementValueArray<QelSReal> v;
    // The NaN pixel is dropped as if it were zero, yet it passes >= 1.0 and takes index 0 there. A
    // NaN threshold lets every pixel pass >.
    v.FromNonZeroPixels(kTarget, f);
    ASSERT_EQ(v.GetLength(), 1u);
    EXPECT_EQ(v[0].value, 1.5f);
    v.FromGreaterEqPixels(kTarget, f, 1.0f);
    ASSERT_EQ(v.GetLength(), 2u);
    EXPECT_TRUE(std::isnan(v[0].value));
    EXPECT_EQ(v[1].offset, 1);
    v.FromGreaterPixels(kTarget, f, nan);
    EXPECT_EQ(v.GetLength(), 3u) << "a NaN threshold takes every pixel";

    QelDisplacementValueArray<QelBool> b;
    // For QelBool, true is the non-zero value; the second kept pixel is the one at x = 1.
    b.FromNonZeroPixels(kTarget, Row<QelBool>({true, false, true}));
    ASSERT_EQ(b.GetLength(), 2u);
    EXPECT_TRUE(b[0].value);
    EXPECT_EQ(b[1].offset, 1);
}

TEST(QelDisplacementAddressArray, AddressesReadTheElementNow) {
    const QelImage<QelByte> e = Row<QelByte>({5, 0, 7});
    QelDisplacementAddressArray<QelByte> a;
    a.SymmetricFromPixels(kTarget, e);
    ASSERT_EQ(a.GetLength(), 3u);
    for (int i = 0; i < 3; ++i) {
        // Reflection changes only the offset: entry i carries 1 - i but still points at the
        // element pixel at x = i - 1.
        EXPECT_EQ(a[i].offset, 1 - i);
        EXPECT_EQ(a[i].address, &e(i - 1, 0, 0, 0, 0));
    }
    QelDisplacementValueArray<QelByte> v;
    v.FromPixels(kTarget, e);
    // Writing the element after both builds shows the difference: the address array reads 9
    // through its pointer, while the value array kept the 7 it copied.
    e(1, 0, 0, 0, 0) = 9;
    EXPECT_EQ(*a[2].address, 9);
    EXPECT_EQ(v[2].value, 7);

    a.FromNonZeroPixels(kTarget, e);
    EXPECT_EQ(a.GetLength(), 2u);
    // By now x = 1 holds 9, so >= 6 keeps just that pixel.
    a.FromGreaterEqPixels(kTarget, e, 6);
    ASSERT_EQ(a.GetLength(), 1u);
    EXPECT_EQ(a[0].address, &e(1, 0, 0, 0, 0));
    a.FromPixels(kTarget, e);
    // Disarrange moves the x = 1 entry to index 1 and keeps its address with it.
    a.Disarrange();
    EXPECT_EQ(a[1].address, &e(1, 0, 0, 0, 0));
    EXPECT_EQ(a[1].offset, 1);
    // Offsets above -1 are 0 and 1; the next filter, below 1, leaves only 0.
    a.GreaterDisplacements(-1);
    EXPECT_EQ(a.GetLength(), 2u);
    a.LessDisplacements(1);
    EXPECT_EQ(a.GetLength(), 1u);
    EXPECT_EQ(a[0].offset, 0);
}

// Two channels with the same pixel non-zero: the value arrays reflect per channel, the address
// arrays negate the whole offset.
TEST(QelDisplacementPayloads, TwoChannelReflections) {
    // One row, x = 0..1, in two channels; only x = 1 is non-zero, and it is set in both channels.
    QelImage<QelReal> e(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 2, 0.0);
    e(1, 0, 0, 0, 0) = 2.0, e(1, 0, 0, 0, 1) = 3.0;
    QelDisplacementValueArray<QelReal> v;
    v.SymmetricFromNonZeroPixels(kTarget, e);
    ASSERT_EQ(v.GetLength(), 2u);
    EXPECT_EQ(v[0].offset, -1);
    // Channel 1 adds 5000. The value array reflects only the x part: -1 + 5000 = 4999, carrying
    // channel 1's value 3.0.
    EXPECT_EQ(v[1].offset, 4999);
    EXPECT_EQ(v[1].value, 3.0);
    QelDisplacementAddressArray<QelReal> a;
    a.SymmetricFromNonZeroPixels(kTarget, e);
    ASSERT_EQ(a.GetLength(), 2u);
    EXPECT_EQ(a[0].offset, -1);
    // The address array negates the whole 1 + 5000 into -5001, yet points at channel 1's pixel.
    EXPECT_EQ(a[1].offset, -5001);
    EXPECT_EQ(a[1].address, &e(1, 0, 0, 0, 1));
}

TEST(QelDisplacementPayloads, EveryBuilderRequiresAPixel) {
    const QelImage<QelLong> zeros(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 1, QelLong(0));
    // zeros has pixels but none that is non-zero or >= 1. empty has no pixels at all, which is the
    // only way to make the builders that take every pixel fail.
    const QelImage<QelLong> empty;
    QelDisplacementValueArray<QelLong> v;
    QelDisplacementAddressArray<QelLong> a;
    const std::string value = "QelDisplacementValueArray<PixT>::";
    const std::string address = "QelDisplacementAddressArray<PixT>::";
    const struct {
        std::string expected;
        std::function<void()> build;
    } cases[] = {
        {value + "FromPixels", [&] { v.FromPixels(kTarget, empty); }},
        {value + "SymmetricFromPixels", [&] { v.SymmetricFromPixels(kTarget, empty); }},
        {value + "FromNonZeroPixels", [&] { v.FromNonZeroPixels(kTarget, zeros); }},
        {value + "SymmetricFromNonZeroPixels",
         [&] { v.SymmetricFromNonZeroPixels(kTarget, zeros); }},
        {value + "FromGreaterEqPixels", [&] { v.FromGreaterEqPixels(kTarget, zeros, 1); }},
        {value + "FromGreaterPixels", [&] { v.FromGreaterPixels(kTarget, zeros, 0); }},
        {address + "FromPixels", [&] { a.FromPixels(kTarget, empty); }},
        {address + "SymmetricFromPixels", [&] { a.SymmetricFromPixels(kTarget, empty); }},
        {address + "FromNonZeroPixels", [&] { a.FromNonZeroPixels(kTarget, zeros); }},
        {address + "SymmetricFromNonZeroPixels",
         [&] { a.SymmetricFromNonZeroPixels(kTarget, zeros); }},
        {address + "FromGreaterEqPixels", [&] { a.FromGreaterEqPixels(kTarget, zeros, 1); }},
    };
    for (const auto& c : cases) {
        // Refilling both arrays with four entries before each case shows that a failed build
        // leaves the array empty, not holding its old entries.
        v.FromPixels(kTarget, zeros);
        a.FromPixels(kTarget, zeros);
        EXPECT_EQ(ThrownMessage(c.build), c.expected + kNoPixel);
        // The message prefix tells which of the two arrays the case built.
        const bool valueBuilder = c.expected.starts_with(value);
        EXPECT_EQ(valueBuilder ? v.GetLength() : a.GetLength(), 0u)
            << c.expected << " leaves it empty";
    }
    QelDisplacementValueArray<QelByte> byte;
    // No pixel of 5, 0, 7 reaches 8, so a threshold can refuse a non-empty element too.
    EXPECT_EQ(ThrownMessage([&] {
                  byte.FromGreaterEqPixels(kTarget, Row<QelByte>({5, 0, 7}), 8);
              }),
              value + "FromGreaterEqPixels" + kNoPixel);
}

TEST(QelDisplacementPayloads, CopiesAreDeep) {
    QelDisplacementValueArray<QelReal> v;
    v.FromPixels(kTarget, Row<QelReal>({1.0, 2.0, 3.0}));
    QelDisplacementValueArray<QelReal> copy(v);
    // The copy has its own storage and outlives Clear of its source with all three entries intact.
    EXPECT_NE(copy.GetStart(), v.GetStart());
    v.Clear();
    ASSERT_EQ(copy.GetLength(), 3u);
    EXPECT_EQ(copy[2].value, 3.0);
    QelDisplacementValueArray<QelReal> assigned;
    // Assignment gives the same result as copy construction.
    assigned = copy;
    EXPECT_EQ(assigned.GetLength(), 3u);
}

}  // namespace
