/*
 * Checks QelInterlacedField, which extracts one field of a single-plane frame, against a scalar
 * model. Expected maps each output pixel back to a source row, and for fields 2 and 3 to a pair of
 * columns merged by Pair, so the typed test can compare every pixel of every field. The other
 * tests pin down the pairing per type, the early return on an empty frame and the order of
 * refusals.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "imaging/ops/geometry/fields.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Pixels;
using qel_test::ThrownMessage;

// The pair rule written out per type, on pixels as the accessor reads them.
template <class T>
T Pair(T a, T b) {
    // Bool pairs are true only when both are. QelLong sums in unsigned 32 bits, so the sum wraps
    // before the signed halving. Other integers truncate toward zero, and floating types take the
    // midpoint.
    if constexpr (std::is_same_v<T, QelBool>)
        return a && b;
    else if constexpr (std::is_same_v<T, QelLong>)
        return static_cast<std::int32_t>(std::uint32_t(a) + std::uint32_t(b)) / 2;
    else if constexpr (std::is_integral_v<T>)
        return static_cast<T>((a + b) / 2);
    else
        return (a + b) * 0.5;
}

// Expected pixel (x, y) of a field, scalar, from the frame's bounds.
template <class T>
T Expected(const QelImage<T>& in, int field, int x, int y, int c) {
    const QelRect b = in.GetRoD().Rect();
    const int h = b.EndY - b.BeginY + 1, w = b.EndX - b.BeginX + 1;
    const int k = y - b.BeginY, first = field % 2;
    // Fields 0 to 3 take every second row starting at first. Fields 4 and 5 repeat each row of
    // that parity, so with first = 1 the offsets 0, 1, 2, 3 read rows 1, 1, 3, 3.
    int line = field < 4 ? 2 * k + first : k / 2 * 2 + first;
    if (line >= h) line -= 2;
    const int row = b.BeginY + line;
    if (field != 2 && field != 3) return in(x, row, b.BeginZ, b.BeginT, c);
    const int i = x - b.BeginX;
    // An odd width leaves the last column unpaired, and it is read alone: with w = 7 and i = 3, 2i
    // + 1 = 7 reaches the width.
    if (2 * i + 1 >= w) return in(b.EndX, row, b.BeginZ, b.BeginT, c);
    return Pair<T>(in(b.BeginX + 2 * i, row, b.BeginZ, b.BeginT, c),
                   in(b.BeginX + 2 * i + 1, row, b.BeginZ, b.BeginT, c));
}

template <class T>
class Fields : public testing::Test {};
using FieldTypes = testing::Types<QelBool, QelByte, QelShort, QelLong, QelReal>;
TYPED_TEST_SUITE(Fields, FieldTypes);

// Odd and even sizes off the origin, one plane at t = 3, two channels: every field's region and
// every pixel against the scalar rule.
TYPED_TEST(Fields, EveryFieldOfRandomFrames) {
    using T = TypeParam;
    for (const auto& [w, h] : {std::pair{8, 6}, {7, 5}, {1, 2}, {9, 1}, {2, 3}}) {
        // The box sits off the origin in x and y at z = 2, t = 3, so coordinates must be taken
        // relative to the box.
        const QelRect box{-3, 10, 2, 3, -3 + w - 1, 10 + h - 1, 2, 3};
        const QelImage<T> in = qel_test::Image<T>(box, 2, qel_test::Random<T>(w * h * 2, w * h));
        for (int field = 0; field < 6; ++field) {
            // A one-row frame has no second field, so these refusals are left to the Refusals
            // test.
            if (h == 1 && field % 2 == 1) continue;
            SCOPED_TRACE(testing::Message() << w << 'x' << h << " field " << field);
            const QelImage<T> out = QelInterlacedField(in, field);
            QelRect r = box;
            // The first field keeps (h + 1) / 2 rows and the second h / 2, so h = 5 gives 3 and 2.
            if (field < 4) r.EndY = box.BeginY + (field % 2 ? h / 2 : (h + 1) / 2) - 1;
            // Halving the width rounds up, so w = 7 gives 4.
            if (field == 2 || field == 3) r.EndX = box.BeginX + (w + 1) / 2 - 1;
            ASSERT_EQ(out.GetRoD().Rect(), r);
            ASSERT_EQ(out.GetCSz(), 2);
            EXPECT_NE(out.GetData(), in.GetData());
            for (int c = 0; c < 2; ++c)
                for (int y = r.BeginY; y <= r.EndY; ++y)
                    for (int x = r.BeginX; x <= r.EndX; ++x)
                        ASSERT_EQ(out(x, y, 2, 3, c), Expected(in, field, x, y, c))
                            << x << ',' << y << ',' << c;
        }
    }
}

TEST(QelInterlacedField, PairsByType) {
    EXPECT_EQ(QelInterlacedField(qel_test::Image<QelByte>(2, 2, 1, {3, 4, 0, 0}), 2)(0, 0, 0, 0, 0),
              3);
    // The sum -5 halves to -2, truncating toward zero.
    EXPECT_EQ(
        QelInterlacedField(qel_test::Image<QelShort>(2, 2, 1, {-3, -2, 0, 0}), 2)(0, 0, 0, 0, 0),
        -2);
    EXPECT_EQ(QelInterlacedField(qel_test::Image<QelReal>(2, 2, 1, {3, 4, 0, 0}), 2)(0, 0, 0, 0, 0),
              3.5);
    EXPECT_FALSE(
        QelInterlacedField(qel_test::Image<QelBool>(2, 2, 1, {1, 0, 1, 1}), 2)(0, 0, 0, 0, 0));
    // The long sum wraps before the division.
    const QelLong big = 0x7fffffff;
    // 0x7fffffff + 1 wraps to -0x80000000.
    EXPECT_EQ(
        QelInterlacedField(qel_test::Image<QelLong>(2, 2, 1, {big, 1, 0, 0}), 2)(0, 0, 0, 0, 0),
        -0x40000000);
    const QelImage<QelByte> f =
        QelInterlacedField(qel_test::Image<QelByte>(8, 6, 1, qel_test::Random<QelByte>(48, 1)), 2);
    EXPECT_EQ(f.GetRoD().Rect(), (QelRect{0, 0, 0, 0, 3, 2, 0, 0}));
}

// Emptiness is tested first, so the input's raster and region come back even for fields 6 and -1.
TEST(QelInterlacedField, EmptyFrameReturnedBeforeAnyTest) {
    const QelImage<QelByte> empty(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 2,
                                  QelUndefinedPixels<QelByte>());
    for (int field : {0, 6, -1}) {
        const QelImage<QelByte> out = QelInterlacedField(empty, field);
        EXPECT_EQ(out.GetRaster().GetSimpleRaster(), empty.GetRaster().GetSimpleRaster());
        EXPECT_EQ(&out.GetRoD().RoD(), &empty.GetRoD().RoD());
    }
}

// Depth and time are checked before the field number, as field 9 on deep shows.
TEST(QelInterlacedField, Refusals) {
    const QelImage<QelByte> deep(QelRect{0, 0, 0, 0, 3, 3, 1, 0}, 1, QelByte(0));
    const QelImage<QelByte> frame(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 1, QelByte(0));
    const QelImage<QelByte> row(QelRect{0, 0, 0, 0, 3, 0, 0, 0}, 1, QelByte(0));
    const QelImage<QelByte> timed(QelRect{0, 0, 0, 3, 3, 3, 0, 4}, 1, QelByte(0));
    const char* twoD = "QelInterlacedField only allows 2D images";
    const char* fields = "QelInterlacedField: Fields allowed are 0 (odd lines), 1 (even lines)";
    const char* oneRow = "QelInterlacedField: a frame of one row has no second field";
    const struct {
        const QelImage<QelByte>* image;
        int field;
        const char* message;
    } cases[] = {{&deep, 0, twoD},     {&deep, 9, twoD},  {&timed, 1, twoD}, {&frame, 6, fields},
                 {&frame, -1, fields}, {&row, 1, oneRow}, {&row, 3, oneRow}, {&row, 5, oneRow}};
    for (const auto& k : cases)
        EXPECT_EQ(ThrownMessage([&] { QelInterlacedField(*k.image, k.field); }), k.message)
            << k.field;
    // A single t plane away from zero still counts as 2D.
    const QelImage<QelByte> at3(QelRect{0, 0, 0, 3, 3, 3, 0, 3}, 1, QelByte(0));
    EXPECT_EQ(QelInterlacedField(at3, 4).GetRoD().Rect(), at3.GetRoD().Rect());
}

}  // namespace
