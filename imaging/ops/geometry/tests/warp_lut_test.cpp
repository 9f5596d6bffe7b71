/*
 * Tests QelWarpXLut, which builds an image over the table's x range in which each pixel copies the
 * input pixel whose column the table holds for that x, at the same y, z, t and channel. The table
 * is a one-row, one-channel long image. The tests check every pixel over random inputs and tables
 * at 1 and 8 threads, simple mirroring and doubling tables, the result's region, NaN bits, empty
 * tables and inputs, and the messages thrown for tables of the wrong shape and for out-of-range
 * values.
 */
#include <gtest/gtest.h>

#include <limits>

#include "imaging/ops/geometry/warp_lut.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::ThrownMessage;

// A table of n values starting at x0 covers x0..x0 + n - 1 in row y = 0.
QelImage<QelLong> Table(const qel_test::Pixels<QelLong>& values, int x0 = 0) {
    return qel_test::Image<QelLong>(static_cast<int>(values.size()), 1, 1, values, x0, 0);
}

template <class T>
class WarpXLut : public testing::Test {};
using WarpedTypes = testing::Types<QelBool, QelByte, QelShort, QelLong, QelReal, QelComplex>;
TYPED_TEST_SUITE(WarpXLut, WarpedTypes);

// A random table over an input with negative bounds, planes and channels, at 1 and 8 threads.
TYPED_TEST(WarpXLut, EveryPixelFromItsTableColumn) {
    using T = TypeParam;
    // Input x runs -6..8, so it has 15 columns.
    const QelRect box{-6, -2, 0, 1, 8, 5, 1, 2};
    const QelImage<T> in =
        qel_test::Image<T>(box, 3, qel_test::Random<T>(QelRoDRef(box).NPixels() * 3, 9));
    qel_test::Pixels<QelLong> values = qel_test::Random<QelLong>(41, 4);
    // Each of the 41 values is taken mod 15 and added to -6, which keeps every value inside the
    // input's columns -6..8.
    for (auto& v : values) v = box.BeginX + int(std::uint32_t(v) % 15);
    // Starting the table at -20 gives it x -20..20, wider than the input and on negative x, so
    // result positions and input columns differ.
    const QelImage<QelLong> lut = Table(values, -20);
    for (int threads : {1, 8}) {
        qel_test::PoolSize pool(threads);
        const QelImage<T> out = QelWarpXLut(in, lut);
        // The result takes its x range from the table and its y, z and t ranges from the input.
        const QelRect r{-20, -2, 0, 1, 20, 5, 1, 2};
        ASSERT_EQ(out.GetRoD().Rect(), r);
        ASSERT_EQ(out.GetCSz(), 3);
        for (int c = 0; c < 3; ++c)
            for (int t = 1; t <= 2; ++t)
                for (int z = 0; z <= 1; ++z)
                    for (int y = r.BeginY; y <= r.EndY; ++y)
                        for (int x = r.BeginX; x <= r.EndX; ++x)
                            ASSERT_EQ(qel_test::StoredBytes(out(x, y, z, t, c)),
                                      qel_test::StoredBytes(in(lut(x, 0, 0, 0, 0), y, z, t, c)))
                                << x << ',' << y << ',' << z << ',' << t << ',' << c;
    }
}

TEST(QelWarpXLut, TablesMirrorAndDouble) {
    const QelImage<QelByte> in = qel_test::Image<QelByte>(4, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    // A 4 by 2 input with rows 1..4 and 5..8: the table 3, 2, 1, 0 reverses each row.
    EXPECT_EQ(qel_test::Read(QelWarpXLut(in, Table({3, 2, 1, 0}))),
              (qel_test::Pixels<QelByte>{4, 3, 2, 1, 8, 7, 6, 5}));
    EXPECT_EQ(qel_test::Read(QelWarpXLut(in, Table({0, 0, 1, 1}))),
              (qel_test::Pixels<QelByte>{1, 1, 2, 2, 5, 5, 6, 6}));
    // A three-entry table at x 10 gives x 10..12, with the input's two rows.
    const QelImage<QelByte> moved = QelWarpXLut(in, Table({1, 2, 3}, 10));
    EXPECT_EQ(moved.GetRoD().Rect(), (QelRect{10, 0, 0, 0, 12, 1, 0, 0}));
    const QelImage<QelReal> nan =
        qel_test::Image<QelReal>(1, 1, 1, {-std::numeric_limits<double>::quiet_NaN()});
    // The table entry at x = 1 reads column 0, and the stored bytes are compared, so the negative
    // NaN's sign and bits must come through unchanged.
    EXPECT_EQ(qel_test::StoredBytes(QelWarpXLut(nan, Table({0, 0}))(1, 0, 0, 0, 0)),
              qel_test::StoredBytes(nan(0, 0, 0, 0, 0)));
}

TEST(QelWarpXLut, EmptyTableGivesEmptyResult) {
    // An end x of -1 below a begin of 0 makes an empty table.
    const QelImage<QelLong> none(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 1,
                                 QelUndefinedPixels<QelLong>());
    const QelImage<QelShort> empty(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 2,
                                   QelUndefinedPixels<QelShort>());
    EXPECT_TRUE(QelWarpXLut(empty, none).GetRoD().EmptyP());
    const QelImage<QelShort> in(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 1, QelShort(0));
    EXPECT_TRUE(QelWarpXLut(in, none).GetRoD().EmptyP());
}

TEST(QelWarpXLut, Refusals) {
    const QelImage<QelByte> in(QelRect{-2, 0, 0, 0, 3, 1, 0, 0}, 1, QelByte(0));
    const char* shape = "QelWarpXLut: Dimensions of LUTX are not accepted";
    // The four boxes have two rows, a plane at z = 1, t running 0..2, and a single row at y = 1.
    // Each is refused, so only a single row at y, z and t of 0 passes.
    for (const QelRect& box : {QelRect{0, 0, 0, 0, 3, 1, 0, 0}, QelRect{0, 0, 1, 0, 3, 0, 1, 0},
                               QelRect{0, 0, 0, 0, 3, 0, 0, 2}, QelRect{0, 1, 0, 0, 3, 1, 0, 0}})
        EXPECT_EQ(ThrownMessage([&] { QelWarpXLut(in, QelImage<QelLong>(box, 1, QelLong(0))); }),
                  shape);
    EXPECT_EQ(
        ThrownMessage([&] {
            // A correctly placed table with two channels is refused as well.
            QelWarpXLut(in, QelImage<QelLong>(QelRect{0, 0, 0, 0, 3, 0, 0, 0}, 2, QelLong(0)));
        }),
        shape);
    // Values outside the input's columns are refused before anything is read.
    EXPECT_EQ(ThrownMessage([&] {
                  // The table at 5 maps x 5, 6, 7 to 0, 3, 4, and only 4 lies past the input's
                  // last column 3.
                  QelWarpXLut(in, Table({0, 3, 4}, 5));
              }),
              "QelWarpXLut: LUTX value 4 at x = 7 lies outside the input's x range [-2, 3]");
    EXPECT_EQ(ThrownMessage([&] { QelWarpXLut(in, Table({-3})); }),
              "QelWarpXLut: LUTX value -3 at x = 0 lies outside the input's x range [-2, 3]");
    const QelImage<QelByte> empty(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 1,
                                  QelUndefinedPixels<QelByte>());
    // An empty input reports the range [0, -1], so every table value is refused.
    EXPECT_EQ(ThrownMessage([&] { QelWarpXLut(empty, Table({0})); }),
              "QelWarpXLut: LUTX value 0 at x = 0 lies outside the input's x range [0, -1]");
}

}  // namespace
