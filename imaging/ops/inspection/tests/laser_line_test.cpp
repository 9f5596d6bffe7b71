/*
 * Tests two column-wise operations. QelMaxYPosition gives, for each column, the middle row of its
 * last plateau of maximum values. QelCoGYPosition grows a run of rows around each column's maximum
 * and gives the run's centre of gravity, but only if the maximum reaches a threshold, the width is
 * within limits and no row outside the run is a second peak; other forms also mark a mask or map
 * the centre through a two-channel calibration image. Hand-traced columns pin each branch of these
 * rules, and error cases pin the messages and which check fires first. Reference and
 * ReferenceWorld restate the rule as a plain walk down each column, and random Stripes images are
 * compared against them at one and eight threads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/inspection/laser_line.h"
#include "imaging/testing/image_test_util.h"

namespace {
namespace laser_line_test {

using qel_test::Bits;
using qel_test::Bounds;
using qel_test::NaN;
using qel_test::PoolSize;
using qel_test::Read;
using qel_test::ThrownMessage;

// Value expected for a column whose run is refused; ReferenceWorld passes it through calibration
// unchanged.
constexpr double Rejected = -1e99;
// Value expected when a calibrated lookup fails, and also written into calibration images to make
// holes; like Rejected it lies below the -1e80 bound ReferenceWorld uses to spot missing
// calibration.
constexpr double Missing = -1e90;

// One column of values over rows y0 on, at x = 0.
template <class T>
QelImage<T> Column(const std::vector<double>& values, int y0 = 0) {
    // Each value is cast to the stored pixel type, so integer types drop any fraction.
    qel_test::Pixels<T> pixels;
    for (double v : values) pixels.push_back(static_cast<QelStoredPixel<T>>(v));
    return qel_test::Image<T>(1, static_cast<int>(values.size()), 1, pixels, 0, y0);
}

// A box whose dynamic type is not the box itself.
struct DerivedBox : QelRoDRect {
    using QelRoDRect::QelRoDRect;
};

// The same cases run for each of QelByte, QelShort, QelLong and QelReal.
template <class T>
class MaxYPosition : public ::testing::Test {};
using MaxYTypes = ::testing::Types<QelByte, QelShort, QelLong, QelReal>;
TYPED_TEST_SUITE(MaxYPosition, MaxYTypes);

TYPED_TEST(MaxYPosition, MiddleOfTheLastPlateau) {
    using T = TypeParam;
    const struct {
        const char* name;
        int y0;
        std::vector<double> values;
        QelLong row;
    } cases[] = {
        {"plateau on rows 4 to 6", 0, {1, 2, 3, 2, 9, 9, 9, 3, 1}, 5},
        {"plateau on rows 4 and 5", 0, {1, 2, 3, 2, 9, 9, 3, 1}, 4},
        {"plateau on rows -5 and -4", -8, {1, 2, 3, 9, 9, 2, 1}, -5},
        {"constant column from row 3 to 8", 3, {4, 4, 4, 4, 4, 4}, 5},
        {"constant column from row -7 to -4", -7, {4, 4, 4, 4}, -6},
        {"maxima at rows 3 and 7", 0, {0, 1, 2, 9, 2, 1, 0, 9, 0, 1}, 7},
    };
    // Traces: rows -5 and -4 give (-5 + -4) >> 1 = -5, and rows -7 to -4 give -11 >> 1 = -6, so
    // the middle rounds toward lower rows even below zero; rows 3 to 8 give 11 >> 1 = 5.
    for (const auto& k : cases) {
        const QelImage<QelLong> row = QelMaxYPosition(Column<T>(k.values, k.y0));
        // The result keeps the input's x, plane and frame ranges but collapses the rows to the
        // single row y = 0.
        EXPECT_EQ(Bounds(row.GetRoD()), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0})) << k.name;
        EXPECT_EQ(Read(row), (std::vector<QelLong>{k.row})) << k.name;
    }
}

TEST(MaxYPositionTypes, BoolNaNAndChecks) {
    // Bool: the middle of the last run of true values, or of the whole column.
    const QelImage<QelBool> bools = qel_test::Image<QelBool>(3, 8, 1,
                                                             {
                                                                 1, 0, 1,  // row 0
                                                                 1, 0, 1,  //
                                                                 0, 0, 0,  //
                                                                 0, 0, 0,  //
                                                                 1, 0, 1,  //
                                                                 1, 0, 1,  //
                                                                 1, 0, 1,  //
                                                                 0, 0, 1,  // row 7
                                                             });
    // Columns: x0 true on rows 0..1 and 4..6 -> 5; x1 all false -> 3; x2 true on 0..1, 4..7 ->
    // the last run, rows 4 to 7 -> 5.
    EXPECT_EQ(Read(QelMaxYPosition(bools)), (std::vector<QelLong>{5, 3, 5}));
    // Doubles: NaN rows are passed over and end plateaus; a column without a number gets its
    // middle.
    const QelImage<QelReal> reals = qel_test::Image<QelReal>(
        2, 7, 1, {NaN, NaN, NaN, 3, 1, NaN, NaN, 3, 3, NaN, NaN, NaN, NaN, NaN}, 0, 10);
    // Read row by row, column 0 holds 1 on row 12 and 3 on row 14; column 1 holds 3 on rows 11 and
    // 13 split by NaN, so its last plateau is row 13 alone.
    EXPECT_EQ(Read(QelMaxYPosition(reals)), (std::vector<QelLong>{14, 13}));
    // An all-NaN column acts like a constant one: rows -3 to -1 give (-3 + -1) >> 1 = -2.
    EXPECT_EQ(Read(QelMaxYPosition(Column<QelReal>({NaN, NaN, NaN}, -3))),
              (std::vector<QelLong>{-2}));
    // Several channels and planes, each column on its own.
    QelImage<QelShort> planes(QelRect{5, -2, 0, 1, 6, 1, 1, 1}, 2, QelShort{0});
    // Channel 1, plane 1, x 5 gets a 7 on row 0; channel 0, plane 0, x 6 gets -1 on row -2.
    planes(5, 0, 1, 1, 1) = 7;
    planes(6, -2, 0, 1, 0) = -1;
    const QelImage<QelLong> rows = QelMaxYPosition(planes);
    EXPECT_EQ(Bounds(rows.GetRoD()), (std::vector<int>{5, 0, 0, 1, 6, 0, 1, 1}));
    // Values come out by channel, then plane, then x. An all-zero column over rows -2 to 1 gives
    // (-2 + 1) >> 1 = -1; the column with -1 on row -2 keeps zeros on rows -1 to 1, giving 0; the
    // column with the 7 gives 0.
    EXPECT_EQ(Read(rows), (std::vector<QelLong>{-1, 0, -1, -1, -1, -1, 0, -1}));

    // The bounds are rectangular, so the refusal rests on the box's dynamic type alone.
    const QelImage<QelByte> odd(QelRoDRef(new DerivedBox(0, 0, 0, 0, 1, 1, 0, 0)), 1, QelByte{0});
    EXPECT_EQ(ThrownMessage([&] { QelMaxYPosition(odd); }),
              "QelMaxYPosition: it only allows rectangular images");
    // An x range of 0 to -1 leaves the box empty; the expected message is the one shown, which
    // names QelMin.
    const QelImage<QelLong> empty(QelRect{0, 0, 0, 0, -1, 3, 0, 0}, 1, QelLong{0});
    EXPECT_EQ(ThrownMessage([&] { QelMaxYPosition(empty); }),
              "QelMin:Valor indefinido por imagen vacia");
}

template <class T>
class CoGYPosition : public ::testing::Test {};
using CoGTypes = ::testing::Types<QelByte, QelShort, QelLong, QelReal>;
TYPED_TEST_SUITE(CoGYPosition, CoGTypes);

// Arguments of QelCoGYPosition in call order: the value the column maximum must reach, the ratio
// of the maximum that sets the run's level, the inclusive run widths, and the ratio setting
// level2, above which a row outside the run is a second peak.
struct Rule {
    double threshold, ratio;
    int minWidth, maxWidth;
    double secondPeakRatio;
};

// The plain and mask forms' value of one column, checked to agree.
template <class T>
double Centre(const QelImage<T>& image, const Rule& r) {
    // The threshold is converted to the pixel type before the call, so integer types see it
    // truncated.
    const T threshold = static_cast<T>(r.threshold);
    const std::vector<double> plain =
        Read(QelCoGYPosition(image, threshold, r.ratio, r.minWidth, r.maxWidth, r.secondPeakRatio));
    QelImage<QelBool> mask;
    const std::vector<double> masked = Read(QelCoGYPosition(image, threshold, r.ratio, r.minWidth,
                                                            r.maxWidth, r.secondPeakRatio, mask));
    EXPECT_EQ(Bits(plain), Bits(masked));
    return plain.at(0);
}

TYPED_TEST(CoGYPosition, ColumnRule) {
    using T = TypeParam;
    const std::vector<double> run{0, 0, 5, 10, 8, 4, 0, 0};  // level 5 at ratio 0.5
    // Maximum 10 on row 3 gives level 10 × 0.5 = 5; row 2 (5) and row 4 (8) join, rows 1 and 5
    // stop the run, so the centre is (2×5 + 3×10 + 4×8)/23.
    const double centre = 72.0 / 23;                         // rows 2 to 4
    const double m = 9;
    // With ratio 0.9, level2 is 9, above every row outside the run. At 0.4 it is 4, equal to rows
    // 0 and 7, which pass because only values above it count. At 0.3 it is 3, so a 4 on row 0
    // rejects. Row 5 (4), just past the run, is skipped, but a 4 on row 6 is examined.
    const struct {
        const char* name;
        std::vector<double> column;
        Rule rule;
        double integer, real;  // expected for the integer types and for double
    } cases[] = {
        {"a value equal to the level joins the run", run, {1, 0.5, 1, 8, 0.9}, centre, centre},
        {"a run of exactly minWidth rows", run, {1, 0.5, 3, 8, 0.9}, centre, centre},
        {"a run of exactly maxWidth rows", run, {1, 0.5, 1, 3, 0.9}, centre, centre},
        {"a run narrower than minWidth", run, {1, 0.5, 4, 8, 0.9}, Rejected, Rejected},
        {"a run wider than maxWidth", run, {1, 0.5, 1, 2, 0.9}, Rejected, Rejected},
        {"a maximum equal to the threshold", run, {10, 0.5, 1, 8, 0.9}, centre, centre},
        {"a maximum below the threshold", run, {11, 0.5, 1, 8, 0.9}, Rejected, Rejected},
        {"values equal to level2 above and below the run",
         {4, 0, 5, 10, 8, 0, 0, 4, 0},
         {1, 0.5, 1, 8, 0.4},
         centre,
         centre},
        {"a value above level2 above the run",
         {4, 0, 5, 10, 8, 0, 0, 0, 0},
         {1, 0.5, 1, 8, 0.3},
         Rejected,
         Rejected},
        {"row e between the levels is not examined", run, {1, 0.5, 1, 8, 0.3}, centre, centre},
        {"the row after row e is examined",
         {0, 0, 5, 10, 8, 0, 4, 0},
         {1, 0.5, 1, 8, 0.3},
         Rejected,
         Rejected},
        {"the truncated level takes another row",
         {0, 4, m, 0, 0},
         {1, 0.5, 1, 8, 0.9},
         22.0 / 13,
         2.0},
        {"maxima at rows 3 and 7: the run is row 3 alone",
         {0, 0, 1, 9, 1, 0, 0, 9, 0, 0},
         {1, 0.5, 1, 8, 1.0},
         3.0,
         3.0},
        {"the second maximum is a second peak",
         {0, 0, 1, 9, 1, 0, 0, 9, 0, 0},
         {1, 0.5, 1, 8, 0.5},
         Rejected,
         Rejected},
        {"a level above every value: the maximum's row alone",
         {1, 2, 200, 3},
         {1, 1.5, 1, 4, 1.5},
         2.0,
         2.0},
        {"a level below every value: the whole column, nothing examined",
         {1, 2, 200, 3},
         {1, -1, 1, 4, -1},
         411.0 / 206,
         411.0 / 206},
        {"a NaN level: the maximum's row alone, no second peak",
         {1, 2, 200, 3},
         {1, NaN, 1, 4, NaN},
         2.0,
         2.0},
    };
    // For {0, 4, 9, 0, 0} the level 4.5 truncates to 4 for integer types, so row 1 joins, giving
    // (4 + 18)/13, while double keeps row 2 alone. Ratio 1.5 puts the level at 300, leaving the
    // maximum's row alone. Ratio -1 puts it at -200, so all four rows join, (2 + 400 + 9)/206, and
    // no row lies outside.
    for (const auto& k : cases) {
        const double expected = std::is_floating_point_v<T> ? k.real : k.integer;
        // Equal maxima on rows 3 and 7: the run grows from row 3, and row 7 (9) is a second peak
        // only when level2 drops below 9.
        EXPECT_EQ(Centre(Column<T>(k.column), k.rule), expected) << k.name;
    }
}

// Rows in the sums are absolute. The constant column reaches threshold 5 and level 5 on rows 100
// to 106, so its centre is their mean, 103.
TYPED_TEST(CoGYPosition, RowsAndSums) {
    using T = TypeParam;
    // Absolute rows: a box that starts at row 100.
    EXPECT_EQ(Centre(Column<T>({0, 0, 5, 10, 8, 0, 0}, 100), {1, 0.5, 1, 8, 0.9}),
              (102 * 5 + 103 * 10 + 104 * 8) / 23.0);
    // A constant column: its mean row; of zeros at threshold 0, 0/0.
    EXPECT_EQ(Centre(Column<T>({5, 5, 5, 5, 5, 5, 5}, 100), {5, 1, 1, 7, 1}), 103.0);
    // Zeros meet threshold 0 and every row joins at level 0; both sums are then zero.
    EXPECT_TRUE(std::isnan(Centre(Column<T>({0, 0, 0}, 100), {0, 1, 1, 3, 1})));
    // A level below the pixel type's range makes every row above or below the run a second
    // peak (level2 = -3 x 200 is below every unsigned char too).
    EXPECT_EQ(Centre(Column<T>({0, 3, 200, 3, 0, 0}), {1, 0.01, 1, 8, -3}), Rejected);
}

// Two values of 2e9 at level 1e9: s0 = 4e9 and s1 = 0 × 2e9 + 1 × 2e9, so the centre is 0.5.
TEST(CoGYPositionTypes, SumsBeyond32And64Bits) {
    // Values whose sum wraps in 32 bits.
    EXPECT_EQ(Centre(Column<QelLong>({2000000000, 2000000000}), {1, 0.5, 1, 2, 1}), 0.5);
    // Rows near the top of int whose row x value sums pass 2^63.
    const int y0 = 2147483000;
    // Five values of 2^30 on rows y0 to y0 + 4 give a row-weighted sum near 1.15e19, above 2^63 ≈
    // 9.2e18, yet the mean row is expected exactly.
    EXPECT_EQ(
        Centre(Column<QelLong>({1 << 30, 1 << 30, 1 << 30, 1 << 30, 1 << 30}, y0), {1, 1, 1, 5, 1}),
        y0 + 2.0);
    // Levels beyond the range of long: none of the values, or all of them, reach them.
    EXPECT_EQ(Centre(Column<QelLong>({1, 2e9, 3}), {1, 1.5, 1, 3, 1.5}), 1.0);
    // Level -3e9 admits all three rows, (1×2e9 + 2×3)/(1 + 2e9 + 3). Below, {3, -2, -2} at level
    // -3 has s1 = -6 over s0 = -1, which is row 6, outside rows 0 to 2.
    EXPECT_EQ(Centre(Column<QelLong>({1, 2e9, 3}), {1, -1.5, 1, 3, -1.5}), (2e9 + 6) / (2e9 + 4));
    // Negative values: a run whose sums change sign.
    EXPECT_EQ(Centre(Column<QelShort>({3, -2, -2}), {0, -1, 1, 3, 1}), 6.0);
}

TYPED_TEST(CoGYPosition, Mask) {
    using T = TypeParam;
    // Columns, threshold 5, level 5 (ratio 0.5), widths 1 to 2, level2 5:
    //  0: run rows 2 to 4, too wide;  1: below the threshold;
    //  2: run rows 3 and 4, second peaks on rows 0, 6 and 7 (row 5 is row e);  3: accepted.
    const std::vector<double> values{
        0,  0, 6,  0,   // row 0
        0,  1, 0,  0,   //
        5,  2, 0,  0,   //
        10, 3, 10, 10,  //
        8,  2, 8,  6,   //
        0,  1, 0,  0,   //
        0,  0, 7,  0,   //
        0,  0, 6,  0,   // row 7
    };
    qel_test::Pixels<T> pixels;
    for (double v : values) pixels.push_back(static_cast<QelStoredPixel<T>>(v));
    const QelImage<T> image = qel_test::Image<T>(4, 8, 1, pixels, 3, 20);
    // A view of another image, which must stay as it was.
    const QelImage<QelBool> other(QelRect{0, 0, 0, 0, 9, 9, 0, 0}, 1, true);
    // The mask starts as a 2 × 2 view into other, with a box unlike the input's.
    QelImage<QelBool> mask = other.Cut(QelRect{1, 1, 0, 0, 2, 2, 0, 0});
    // Column 0's run, rows 2 to 4, is marked before the width check refuses it. Column 1 marks
    // nothing, since 3 is under the threshold. Column 2's run, rows 3 and 4, ends at row 5; rows
    // 0, 6 and 7 exceed level2 5 and are marked.
    const QelImage<QelReal> result = QelCoGYPosition(image, T(5), 0.5, 1, 2, 0.5, mask);
    // Only column 3 is accepted; with the box's top at row 20 its run is rows 23 and 24.
    EXPECT_EQ(Bits(Read(result)), Bits({Rejected, Rejected, Rejected, (23 * 10 + 24 * 6) / 16.0}));
    // The mask takes the input's box whatever box it had before.
    EXPECT_EQ(Bounds(mask.GetRoD()), Bounds(image.GetRoD()));
    EXPECT_EQ(Read(mask), (qel_test::Pixels<QelBool>{
                              0, 0, 1, 0,  //
                              0, 0, 0, 0,  //
                              1, 0, 0, 0,  //
                              1, 0, 1, 1,  //
                              1, 0, 1, 1,  //
                              0, 0, 0, 0,  //
                              0, 0, 1, 0,  //
                              0, 0, 1, 0,  //
                          }));
    // All 10 × 10 pixels of other stay true.
    EXPECT_EQ(Read(other), qel_test::Pixels<QelBool>(100, 1));
}

// A calibration on (0, 0)-(1, 13): world X 10 + 4 (y - 10) at row y, world Y -4 + 4 (y - 10).
QelImage<QelReal> Calibration() {
    // The values are linear in y, so an interpolated lookup has an exact answer: yc 10.25 gives 10
    // + 4 × 0.25 = 11 and -4 + 1 = -3.
    QelImage<QelReal> c(QelRect{0, 0, 0, 0, 1, 13, 0, 0}, 2, 0.0);
    for (int y = 0; y <= 13; ++y)
        for (int x = 0; x <= 1; ++x)
            c(x, y, 0, 0, 0) = 10 + 4 * (y - 10), c(x, y, 0, 0, 1) = -4 + 4 * (y - 10);
    return c;
}

// Rows 0 to 13 of column x = 0, zero but for the values given.
template <class T>
QelImage<T> Rows14(std::initializer_list<std::pair<int, double>> values) {
    std::vector<double> column(14, 0.0);
    for (const auto& [y, v] : values) column[y] = v;
    return Column<T>(column);
}

TYPED_TEST(CoGYPosition, Calibrated) {
    using T = TypeParam;
    // Level 0.3 of the maximum is 1.8 here, truncated to 1 for integer types. Widths 1 to 14 allow
    // any run. A level2 equal to the maximum finds no peak in these columns.
    const Rule rule{1, 0.3, 1, 14, 1};
    const auto world = [&](const QelImage<T>& image, const QelImage<QelReal>& calibration) {
        const QelImage<QelReal> r =
            QelCoGYPosition(image, T(1), rule.ratio, rule.minWidth, rule.maxWidth,
                            rule.secondPeakRatio, calibration);
        // A calibrated result is one row with two channels: world X, then world Y.
        EXPECT_EQ(Bounds(r.GetRoD()), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(r.GetCSz(), 2);
        return Read(r);
    };
    QelImage<QelReal> calibration = Calibration();
    // yc = 10.25: 0.75 of row 10 and 0.25 of row 11.
    const QelImage<T> quarter = Rows14<T>({{10, 6}, {11, 2}});
    // Rows 10 (6) and 11 (2): (60 + 22)/8 = 10.25.
    EXPECT_EQ(Centre(quarter, rule), 10.25);
    EXPECT_EQ(world(quarter, calibration), (std::vector<double>{11, -3}));
    // On the last row: that row's values as they stand.
    const QelImage<T> last = Rows14<T>({{13, 6}});
    // Row 13 alone gives centre 13; with no row after it, the lookup takes row 13's own values, 22
    // and 8.
    EXPECT_EQ(world(last, calibration), (std::vector<double>{22, 8}));
    // Rejected columns.
    EXPECT_EQ(world(Rows14<T>({}), calibration), (std::vector<double>{Rejected, Rejected}));
    // Channel 1 is not tested.
    calibration(0, 11, 0, 0, 1) = Missing;
    // X is still 11 although a row used holds Missing in channel 1.
    EXPECT_EQ(world(quarter, calibration)[0], 11);
    // A missing channel 0 on either row used, or on the last row.
    for (const int y : {10, 11}) {
        QelImage<QelReal> holed = Calibration();
        // Missing or NaN in channel 0 of either row 10 or row 11 turns both outputs Missing.
        holed(0, y, 0, 0, 0) = y == 10 ? Missing : NaN;
        EXPECT_EQ(world(quarter, holed), (std::vector<double>{Missing, Missing})) << y;
    }
    // The last row's lookup uses no next row, so a hole on row 13 alone is enough.
    calibration(0, 13, 0, 0, 0) = Missing;
    EXPECT_EQ(world(last, calibration), (std::vector<double>{Missing, Missing}));
    // A centre that is no row of the input: 0/0 of a column of zeros at threshold 0.
    const QelImage<QelReal> zeros =
        QelCoGYPosition(Rows14<T>({}), T(0), 1.0, 1, 14, 1.0, Calibration());
    // A NaN centre gives Missing rather than Rejected: the run passed the rule, but no row matches
    // the centre.
    EXPECT_EQ(Read(zeros), (std::vector<double>{Missing, Missing}));
}

TEST(CoGYPositionTypes, CalibratedLookup) {
    const QelImage<QelReal> c = Calibration();
    // The calibration always spans rows 0 to 13; beginY and endY give the input's rows.
    const auto at = [&](double yc, int beginY = 0, int endY = 13) {
        const QelBasePoint2D<double> p = detail::LaserCalibratedPoint(c, 1, yc, beginY, endY);
        return std::vector<double>{p.x, p.y};
    };
    EXPECT_EQ(at(10.25), (std::vector<double>{11, -3}));
    // yc 0 uses row 0 with fraction 0: 10 - 40 and -4 - 40.
    EXPECT_EQ(at(0), (std::vector<double>{-30, -44}));
    // With the last row set to 12, 12.5 takes row 12's values as they stand instead of moving
    // halfway toward row 13's 22 and 8.
    EXPECT_EQ(at(12.5, 0, 12), (std::vector<double>{18, 4}));  // the input's last row
    // Centres whose floor lies below row 0 or above row 12 give Missing even though the
    // calibration has row 13; NaN and infinities match no row.
    for (const double yc : {-0.5, 13.5, 14.0, NaN, qel_test::Inf, -qel_test::Inf})
        EXPECT_EQ(at(yc, 0, 12), (std::vector<double>{Missing, Missing})) << yc;
    // A centre of sums that changed sign, beyond the input's rows.
    const QelImage<QelReal> r =
        QelCoGYPosition(Column<QelShort>({3, -2, -2}), QelShort(0), -1.0, 1, 3, 1.0, Calibration());
    // {3, -2, -2} has centre 6, past the column's rows 0 to 2.
    EXPECT_EQ(Read(r), (std::vector<double>{Missing, Missing}));
}

TEST(CoGYPositionTypes, ChecksInOrder) {
    const QelImage<QelReal> calibration = Calibration();
    const QelImage<QelByte> odd(QelRoDRef(new DerivedBox(0, 0, 0, 0, 1, 1, 0, 0)), 2, QelByte{0});
    const QelImage<QelByte> two(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 2, QelByte{0});
    const QelImage<QelByte> one(QelRect{0, 0, 0, 0, 1, 13, 0, 0}, 1, QelByte{0});
    QelImage<QelBool> mask(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, true);
    const std::string rectangular = "QelCoGYPosition: it only allows rectangular images";
    // odd also has two channels, so the shape check fires before the channel check.
    EXPECT_EQ(ThrownMessage([&] { QelCoGYPosition(odd, QelByte(1), 0.5, 1, 9, 0.5); }),
              rectangular);
    EXPECT_EQ(ThrownMessage([&] { QelCoGYPosition(odd, QelByte(1), 0.5, 1, 9, 0.5, mask); }),
              rectangular);
    // The refused call leaves the mask's single true pixel as it was.
    EXPECT_EQ(Read(mask), qel_test::Pixels<QelBool>{1});
    EXPECT_EQ(ThrownMessage([&] {
                  // A one-channel calibration does not change the message either.
                  QelCoGYPosition(odd, QelByte(1), 0.5, 1, 9, 0.5, calibration.Channel(0));
              }),
              rectangular);
    // two is rectangular, so the channel count is what fails.
    EXPECT_EQ(ThrownMessage([&] { QelCoGYPosition(two, QelByte(1), 0.5, 1, 9, 0.5, calibration); }),
              "QelCoGYPosition: it don't allow multichannel images");
    const auto calibrated = [&](const QelImage<QelByte>& image, const QelImage<QelReal>& c) {
        return ThrownMessage([&] { QelCoGYPosition(image, QelByte(1), 0.5, 1, 9, 0.5, c); });
    };
    const std::string channels = "QelCoGYPosition: the calibration image needs two channels";
    const std::string cover = "QelCoGYPosition: the calibration image does not cover the image";
    // This one-pixel, one-channel calibration lacks both channels and coverage; the channel
    // message wins.
    EXPECT_EQ(
        calibrated(two.Channel(0), calibration.Channel(1).Cut(QelRect{0, 0, 0, 0, 0, 0, 0, 0})),
        channels);
    // Same box as the calibration: no exception.
    EXPECT_EQ(calibrated(one, calibration), "(nothing thrown)");
    const QelRect boxes[] = {
        {0, 1, 0, 0, 1, 13, 0, 0},  // a row short at the top
        {0, 0, 0, 0, 1, 12, 0, 0},  // at the bottom
        {1, 0, 0, 0, 1, 13, 0, 0},  // a column short
    };
    // Coverage is judged on the input's x and y range, so any missing row or column is refused.
    for (const QelRect& box : boxes) EXPECT_EQ(calibrated(one, calibration.Cut(box)), cover);
    const QelImage<QelByte> shifted = one.Cut(QelRect{1, 0, 0, 0, 1, 13, 0, 0});
    // Input and calibration both cut to column 1: coverage compares absolute coordinates.
    EXPECT_EQ(calibrated(shifted, calibration.Cut(QelRect{1, 0, 0, 0, 1, 13, 0, 0})),
              "(nothing thrown)");
    // The calibration is read on plane 0 and frame 0 whatever the input's.
    EXPECT_EQ(calibrated(one, QelImage<QelReal>(QelRect{0, 0, 1, 0, 1, 13, 1, 0}, 2, 0.0)), cover);
    // Neither a calibration on plane 1 only nor one on frames 1 to 2 only holds plane 0 and frame
    // 0.
    EXPECT_EQ(calibrated(one, QelImage<QelReal>(QelRect{0, 0, 0, 1, 1, 13, 0, 2}, 2, 0.0)), cover);
    // An input on planes and frames 3 to 4 is accepted against the plane 0, frame 0 calibration.
    EXPECT_EQ(
        calibrated(QelImage<QelByte>(QelRect{0, 0, 3, 3, 1, 13, 4, 4}, 1, QelByte{0}), calibration),
        "(nothing thrown)");
}

TYPED_TEST(CoGYPosition, EmptyInput) {
    using T = TypeParam;
    const QelImage<T> empty(QelRect{0, 0, 0, 0, -1, 3, 0, 0}, 2, T{0});
    QelImage<QelBool> mask(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 1, true);
    // An x range of 0 to -1 gives an empty result rather than the error QelMaxYPosition raises.
    EXPECT_TRUE(QelCoGYPosition(empty, T(1), 0.5, 1, 9, 0.5).GetRoD().EmptyP());
    EXPECT_TRUE(QelCoGYPosition(empty, T(1), 0.5, 1, 9, 0.5, mask).GetRoD().EmptyP());
    // The mask is replaced by an empty image carrying the input's two channels.
    EXPECT_TRUE(mask.GetRoD().EmptyP());
    EXPECT_EQ(mask.GetCSz(), 2);
    // The calibrated form refuses two channels, so a one-channel empty input is used; its empty
    // result still has the two world channels.
    const QelImage<T> single(QelRect{0, 0, 0, 0, -1, 3, 0, 0}, 1, T{0});
    const QelImage<QelReal> calibrated =
        QelCoGYPosition(single, T(1), 0.5, 1, 9, 0.5, Calibration());
    EXPECT_TRUE(calibrated.GetRoD().EmptyP());
    EXPECT_EQ(calibrated.GetCSz(), 2);
}

// ---- The forms against a walk down each column, on random images.

// The column rule as written, column by column through the pixel accessor: levels compared as
// doubles (which holds every value and every level exactly, truncated for the integer types),
// sums in 64 bits. With a mask, marks it.
template <class T>
std::vector<double> Reference(const QelImage<T>& image, const Rule& r, QelImage<QelBool>* mask) {
    const QelRoDRef& rod = image.GetRoD();
    const int b = rod.BeginY(), e = rod.EndY();
    const T threshold = static_cast<T>(r.threshold);
    // Integer types truncate toward zero, so 4.5 becomes 4 and -2.5 becomes -2; a NaN ratio gives
    // a NaN level that no comparison meets.
    const auto levelOf = [](T m, double ratio) {
        const double level = static_cast<double>(m) * ratio;
        return std::is_floating_point_v<T> ? level : std::trunc(level);
    };
    std::vector<double> out;
    for (int c = 0; c < image.GetCSz(); ++c)
        for (int t = rod.BeginT(); t <= rod.EndT(); ++t)
            for (int z = rod.BeginZ(); z <= rod.EndZ(); ++z)
                for (int x = rod.BeginX(); x <= rod.EndX(); ++x) {
                    const auto v = [&](int y) { return static_cast<double>(image(x, y, z, t, c)); };
                    const auto mark = [&](int y) {
                        if (mask) (*mask)(x, y, z, t, c) = true;
                    };
                    // m is the first maximum: strict > keeps the earliest of equal maxima, and a
                    // later NaN pixel never replaces it because its comparisons fail.
                    T m = image(x, b, z, t, c);
                    int ym = b;
                    for (int y = b + 1; y <= e; ++y)
                        if (image(x, y, z, t, c) > m) m = image(x, y, z, t, c), ym = y;
                    // Rejected is pushed first and only an accepted run overwrites it, so every
                    // continue leaves Rejected.
                    out.push_back(Rejected);
                    // A maximum equal to the threshold passes.
                    if (m < threshold) continue;
                    const double level = levelOf(m, r.ratio);
                    // s climbs to the run's first row; the maximum's row always belongs, even when
                    // the level is above it.
                    int s = ym;
                    while (s - 1 >= b && v(s - 1) >= level) --s;
                    using Sum =
                        std::conditional_t<std::is_floating_point_v<T>, double, std::int64_t>;
                    // Integer sums run in std::int64_t, with each row widened by Sum before the
                    // product.
                    Sum s0 = image(x, s, z, t, c), s1 = Sum(s) * image(x, s, z, t, c);
                    // end stops one past the run: at the first row below the level, or at e + 1.
                    int end = s + 1;
                    for (; end <= e && v(end) >= level; ++end)
                        s0 += image(x, end, z, t, c), s1 += Sum(end) * image(x, end, z, t, c);
                    // Run rows are marked before the width check, so a run refused for width still
                    // shows in the mask.
                    for (int y = s; y < end; ++y) mark(y);
                    if (end - s < r.minWidth || end - s > r.maxWidth) continue;
                    const double level2 = levelOf(m, r.secondPeakRatio);
                    bool peak = false;
                    for (int y = b; y <= e; ++y)
                        if ((y < s || y > end) && v(y) > level2) peak = true, mark(y);
                    // Centre = Σ row × value / Σ value, in absolute rows.
                    if (!peak) out.back() = static_cast<double>(s1) / static_cast<double>(s0);
                }
    return out;
}

// The reference's calibrated values: the lookup of each accepted centre.
std::vector<double> ReferenceWorld(const std::vector<double>& centres, const QelRoDRef& rod,
                                   const QelImage<QelReal>& calibration) {
    std::vector<double> x, y;
    for (std::size_t k = 0; k < centres.size(); ++k) {
        // Centres arrive in Reference's order with x innermost, so k modulo the width gives the
        // column for every plane and frame of one channel.
        const int column = rod.BeginX() + static_cast<int>(k) % (rod.EndX() - rod.BeginX() + 1);
        const double yc = centres[k];
        double wx = Rejected, wy = Rejected;
        // Rejected passes to both outputs unchanged.
        if (yc != Rejected) {
            // After floor, NaN, infinite and out-of-range centres fail the row test and become
            // Missing.
            const double y0 = std::floor(yc);
            wx = wy = Missing;
            if (y0 >= rod.BeginY() && y0 <= rod.EndY()) {
                const int row = static_cast<int>(y0);
                // On the input's last row both ends are the same row, and its values are taken as
                // they stand.
                const int next = row == rod.EndY() ? row : row + 1;
                const double a0 = calibration(column, row, 0, 0, 0);
                const double b0 = calibration(column, next, 0, 0, 0);
                // Only channel 0 is checked: Missing, NaN and anything else below -1e80 fail;
                // channel 1 is used unchecked.
                if (a0 >= -1e80 && b0 >= -1e80) {
                    const double a1 = calibration(column, row, 0, 0, 1);
                    const double b1 = calibration(column, next, 0, 0, 1);
                    const double f = yc - y0;
                    // Linear interpolation by the centre's fraction, e.g. (14 - 10) × 0.25 + 10 =
                    // 11.
                    wx = row == next ? a0 : (b0 - a0) * f + a0;
                    wy = row == next ? a1 : (b1 - a1) * f + a1;
                }
            }
        }
        x.push_back(wx), y.push_back(wy);
    }
    // All X values, then all Y values: the channel order Read gives for the two-channel result.
    x.insert(x.end(), y.begin(), y.end());
    return x;
}

// A bright stripe around a random row of each column, its height and width random, over noise
// and an occasional second peak; some columns plain noise. Doubles also hold NaN pixels.
template <class T>
void Stripes(QelImage<T>& image, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    const QelRoDRef& rod = image.GetRoD();
    const int b = rod.BeginY(), e = rod.EndY();
    const bool wide = std::is_same_v<T, QelLong> || std::is_floating_point_v<T>;
    const double top = wide ? 1e6 : 250;
    for (int c = 0; c < image.GetCSz(); ++c)
        for (int t = rod.BeginT(); t <= rod.EndT(); ++t)
            for (int z = rod.BeginZ(); z <= rod.EndZ(); ++z)
                for (int x = rod.BeginX(); x <= rod.EndX(); ++x) {
                    // Each column's stripe centre lies anywhere from row b to row e, with sigma
                    // from 0.5 to 3.5 rows.
                    const double centre = b + unit(gen) * (e - b);
                    const double sigma = 0.5 + 3 * unit(gen);
                    const double height = top * (0.2 + 0.8 * unit(gen));
                    // One column in five gets a bump of 0.6 × height on rows within 1 of a random
                    // row; 1e9 is beyond every row, so other columns get none.
                    const double second = unit(gen) < 0.2 ? b + unit(gen) * (e - b) : 1e9;
                    // One column in ten has no stripe, only noise up to 5% of top.
                    const bool noise = unit(gen) < 0.1;
                    for (int y = b; y <= e; ++y) {
                        const double d = (y - centre) / sigma;
                        double v = top * 0.05 * unit(gen);
                        if (!noise) v += height * std::exp(-0.5 * d * d);
                        if (std::abs(y - second) < 1) v += height * 0.6;
                        // Signed and floating types flip the sign of about 2% of pixels.
                        if constexpr (std::is_signed_v<T> || std::is_floating_point_v<T>)
                            if (unit(gen) < 0.02) v = -v;
                        // Capped at top + 5, which is 255 for the narrow types.
                        v = std::min(v, top + 5);
                        if constexpr (std::is_floating_point_v<T>) {
                            // About 1% of double pixels are NaN; any comparison with NaN is false,
                            // so a NaN row ends a run and is never a second peak.
                            image(x, y, z, t, c) = unit(gen) < 0.01 ? NaN : v;
                        } else {
                            image(x, y, z, t, c) = static_cast<T>(v);
                        }
                    }
                }
}

TYPED_TEST(CoGYPosition, FormsAgreeWithAWalkDownEachColumn) {
    using T = TypeParam;
    const bool wide = std::is_same_v<T, QelLong> || std::is_floating_point_v<T>;
    const double top = wide ? 1e6 : 250;
    // The rules cover a zero threshold, a threshold of top that few columns reach, a level above
    // the maximum (1.5), negative level and level2 ratios, and a level2 above the maximum (2).
    const Rule rules[] = {
        {0.3 * top, 0.5, 2, 12, 0.7}, {0.3 * top, 0.5, 1, 40, 0.3}, {0, 0.33, 1, 40, 0.9},
        {0.1 * top, 1.5, 1, 3, 0.5},  {0.1 * top, -0.5, 1, 40, 2},  {0.3 * top, 0.7, 1, 40, -1},
        {top, 0.5, 1, 40, 0.5},
    };
    // Wider than a block of columns; two channels, planes and frames; a cut out of a larger
    // image, so rows are further apart than the box is wide.
    QelImage<T> big(QelRect{-3, 7, 0, 0, 300, 40, 1, 2}, 2, T{0});
    Stripes(big, 11);
    const QelImage<T> image = big.Cut(QelRect{0, 9, 0, 1, 299, 38, 1, 2});
    const QelImage<T> single = image.Channel(1);
    // The calibration covers the single channel's x and rows with margin, but only on plane 0 and
    // frame 0, which are read for every plane and frame.
    QelImage<QelReal> calibration(QelRect{-1, 8, 0, 0, 300, 38, 0, 0}, 2, 0.0);
    Stripes(calibration, 12);
    // 400 holes at column k mod 300, row 9 + k mod 30, channel k mod 2; since 300 is even, even
    // columns lose channel 0 and odd columns lose channel 1.
    for (int k = 0; k < 400; ++k) calibration(k % 300, 9 + k % 30, 0, 0, k % 2) = Missing;
    for (const Rule& r : rules) {
        const T threshold = static_cast<T>(r.threshold);
        QelImage<QelBool> expectedMask(image.GetRoD(), image.GetCSz(), false);
        const std::vector<double> expected = Reference(image, r, &expectedMask);
        const std::vector<double> world =
            ReferenceWorld(Reference(single, r, nullptr), single.GetRoD(), calibration);
        QelImage<QelBool> mask;
        const QelImage<QelReal> masked = QelCoGYPosition(image, threshold, r.ratio, r.minWidth,
                                                         r.maxWidth, r.secondPeakRatio, mask);
        EXPECT_EQ(Bits(Read(masked)), Bits(expected)) << r.ratio;
        EXPECT_EQ(Read(mask), Read(expectedMask)) << r.ratio;
        // Rows collapse to y = 0; x, planes and frames keep the cut's ranges.
        EXPECT_EQ(Bounds(masked.GetRoD()), (std::vector<int>{0, 0, 0, 1, 299, 0, 1, 2}));
        // Plain and calibrated forms must give the reference's bits at both thread counts.
        for (const int threads : {1, 8}) {
            const PoolSize pool(threads);
            EXPECT_EQ(Bits(Read(QelCoGYPosition(image, threshold, r.ratio, r.minWidth, r.maxWidth,
                                                r.secondPeakRatio))),
                      Bits(expected))
                << r.ratio << " at " << threads;
            EXPECT_EQ(Bits(Read(QelCoGYPosition(single, threshold, r.ratio, r.minWidth, r.maxWidth,
                                                r.secondPeakRatio, calibration))),
                      Bits(world))
                << r.ratio << " at " << threads;
        }
    }
}

// QelMaxYPosition against the rule as written, on random images.
template <class T>
void CheckMaxYPosition(unsigned seed) {
    QelImage<T> big(QelRect{0, -5, 0, 0, 270, 20, 1, 1}, 2, T{});
    // One value for each of 271 x, 26 rows, 2 planes, 2 frames and 2 channels of big.
    auto pixels = qel_test::Random<T>(271 * 26 * 2 * 2 * 2, seed);
    // Few values, so maxima repeat and form plateaus.
    for (auto& p : pixels) {
        if constexpr (std::is_same_v<T, QelBool>)
            p = p != 0;
        else if constexpr (std::is_floating_point_v<T>)
            p = std::round(p / 250);
        else
            p = static_cast<QelStoredPixel<T>>(p % 5);
    }
    big.SetPixels(reinterpret_cast<const T*>(pixels.data()));
    // A cut one pixel inside big on x and rows, so each row of the view is shorter than big's.
    const QelImage<T> image = big.Cut(QelRect{1, -4, 0, 0, 269, 19, 1, 1});
    const QelRoDRef& rod = image.GetRoD();
    std::vector<QelLong> expected;
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t <= 1; ++t)
            for (int z = 0; z <= 1; ++z)
                for (int x = rod.BeginX(); x <= rod.EndX(); ++x) {
                    using S = QelStoredPixel<T>;
                    const auto v = [&](int y) { return static_cast<S>(image(x, y, z, t, c)); };
                    // yl ends on the last row holding the maximum, since >= lets later equal
                    // values take over.
                    int yl = rod.BeginY();
                    for (int y = rod.BeginY(); y <= rod.EndY(); ++y)
                        if (v(y) >= v(yl)) yl = y;
                    int yf = yl;
                    while (yf > rod.BeginY() && v(yf - 1) == v(yl)) --yf;
                    expected.push_back((yf + yl) >> 1);
                }
    // The expected values follow channel, frame, plane and x order, the order Read gives.
    EXPECT_EQ(Read(QelMaxYPosition(image)), expected);
}

TEST(MaxYPositionTypes, AgreesWithTheRuleOnRandomImages) {
    // Each pixel type gets its own seed, so each random image differs.
    CheckMaxYPosition<QelBool>(1);
    CheckMaxYPosition<QelByte>(2);
    CheckMaxYPosition<QelShort>(3);
    CheckMaxYPosition<QelLong>(4);
    CheckMaxYPosition<QelReal>(5);
}

}  // namespace laser_line_test
}  // namespace
