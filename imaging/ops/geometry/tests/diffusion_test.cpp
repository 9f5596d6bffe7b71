/*
 * Checks QelExtendDiffuse, which replaces the pixels a boolean mask flags with values diffused
 * from the unflagged ones. It comes in a plain form and in a form weighted per neighbour by an
 * anisotropy image, whose sweeps print a progress line each. The tests pin exact results on
 * five-pixel rows for each integer type, bool and double, and the discrete Laplace property on a
 * plane. They also cover ending when sweeps do not settle, the order in which bad arguments are
 * refused, and the double-to-pixel conversion detail::ExtendedPixel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/geometry/diffusion.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Image;
using qel_test::Pixels;
using qel_test::Read;
using qel_test::Row;

// Five-pixel fill mask: the ends are known and the three middle pixels are filled.
const Pixels<QelBool> kMiddle = {0, 1, 1, 1, 0};

// The weighted form with every weight 1, its progress lines captured.
template <class T>
QelImage<T> Weighted(const QelImage<T>& image, const QelImage<QelBool>& fill, double tolerance,
                     std::string& lines, int channels = 2, double weight = 1) {
    // The anisotropy shares the image's region. Its default of two channels is the neighbour count
    // of a single row, per the counts in RefusalsInOrder.
    const QelImage<QelReal> a(image.GetRoD(), channels, weight);
    // The weighted form prints a line per sweep; capturing keeps those lines out of the test
    // output and returns them for checking.
    testing::internal::CaptureStdout();
    const QelImage<T> out = QelExtendDiffuse(image, fill, tolerance, a);
    lines = testing::internal::GetCapturedStdout();
    return out;
}

template <class T>
class Diffuse : public testing::Test {};
using IntegerTypes = testing::Types<QelByte, QelShort, QelLong>;
TYPED_TEST_SUITE(Diffuse, IntegerTypes);

// The wave gives 0, 5, 10 to the middle, one Jacobi pass 2.5, 5, 7.5, the next changes nothing;
// integers truncate toward zero.
TYPED_TEST(Diffuse, RowOfTheFacts) {
    using T = TypeParam;
    const QelImage<T> image = Row<T>({0, 99, 99, 99, 10});
    const QelImage<QelBool> fill = Row<QelBool>(kMiddle);
    // The plain form ends at 2.5, 5 and 7.5, truncated toward zero to 2, 5 and 7.
    EXPECT_EQ(Read(QelExtendDiffuse(image, fill, 0.0)), (Pixels<T>{0, 2, 5, 7, 10}));
    std::string lines;
    EXPECT_EQ(Read(Weighted(image, fill, 0.5, lines)), (Pixels<T>{0, 2, 5, 7, 10}));
    // Each line is a sweep number and a change value. The run ends after sweep 5, whose 0.3125 is
    // the first value under the tolerance 0.5.
    EXPECT_EQ(lines, "1:1.5\n2:1.5\n3:2.5\n4:0.625\n5:0.3125\n");
}

TEST(Diffuse, DoubleKeepsTheWorkingValues) {
    const QelImage<QelReal> image = Row<QelReal>({0, -7, -7, -7, 10});
    const QelImage<QelBool> fill = Row<QelBool>(kMiddle);
    // A double keeps 2.5 and 7.5 untruncated; the starting -7s in the middle leave no trace.
    EXPECT_EQ(Read(QelExtendDiffuse(image, fill, 0.5)), (Pixels<QelReal>{0, 2.5, 5, 7.5, 10}));
    std::string lines;
    // Stopping at tolerance 0.5 leaves the weighted result short of the straight line, by 0.3125,
    // 0.3125 and 0.15625.
    EXPECT_EQ(Read(Weighted(image, fill, 0.5, lines)),
              (Pixels<QelReal>{0, 2.8125, 5.3125, 7.65625, 10}));
}

// Bool works on 0 and 1 and is true wherever the value is not exactly 0.
TEST(Diffuse, Bool) {
    const QelImage<QelBool> fill = Row<QelBool>(kMiddle);
    // Only the left end is 1. Every filled pixel gets a value between 1 and 0 that is not exactly
    // 0, so each becomes true.
    EXPECT_EQ(Read(QelExtendDiffuse(Row<QelBool>({1, 0, 0, 0, 0}), fill, 0.0)),
              (Pixels<QelBool>{1, 1, 1, 1, 0}));
    // Both known ends are 0, so the middle's starting 1s give way to false.
    EXPECT_EQ(Read(QelExtendDiffuse(Row<QelBool>({0, 1, 1, 1, 0}), fill, 0.0)),
              (Pixels<QelBool>{0, 0, 0, 0, 0}));
    std::string lines;
    EXPECT_EQ(Read(Weighted(Row<QelBool>({1, 0, 0, 0, 0}), fill, 0.5, lines)),
              (Pixels<QelBool>{1, 1, 1, 1, 0}));
}

// Nothing to fill, everything to fill (no known pixel to start from), and a fill mask larger
// than the image: the image comes back on R.
TEST(Diffuse, NothingReachedKeepsTheImage) {
    const QelImage<QelShort> image = Row<QelShort>({4, -9, 6});
    std::string lines;
    for (const Pixels<QelBool>& m : {Pixels<QelBool>{0, 0, 0}, Pixels<QelBool>{1, 1, 1}}) {
        EXPECT_EQ(Read(QelExtendDiffuse(image, Row<QelBool>(m), 0.0)),
                  (Pixels<QelShort>{4, -9, 6}));
        EXPECT_EQ(Read(Weighted(image, Row<QelBool>(m), 0.0, lines)), (Pixels<QelShort>{4, -9, 6}));
        EXPECT_EQ(lines, "1:0\n");
    }
    // The mask begins at x = -1, so on the image's x = 0..2 it is all true. Its false ends lie
    // outside the image and count as no known pixel.
    const QelImage<QelBool> larger = Image<QelBool>(5, 1, 1, {0, 1, 1, 1, 0}, -1);
    const QelImage<QelShort> out = QelExtendDiffuse(image, larger, 0.0);
    EXPECT_EQ(out.GetRoD().Rect(), image.GetRoD().Rect());
    EXPECT_EQ(Read(out), (Pixels<QelShort>{4, -9, 6})) << "mask outside R is no known pixel";
}

// In a plane every filled pixel ends as the mean of its eight neighbours (the discrete Laplace
// equation); known pixels keep their values.
TEST(Diffuse, PlaneSolvesTheLaplaceEquation) {
    const int w = 9, h = 7;
    Pixels<QelReal> in = qel_test::Random<QelReal>(w * h, 5);
    Pixels<QelBool> mask(w * h, 0);
    // The filled block, x = 2..7 and y = 1..5, is framed by known pixels on every side, so each
    // filled pixel has all eight neighbours inside the image.
    for (int y = 1; y < 6; ++y)
        for (int x = 2; x < 8; ++x) mask[y * w + x] = 1;
    mask[3 * w + 4] = 0;  // a known island
    const QelImage<QelReal> image = Image<QelReal>(w, h, 1, in, 3, -2);
    const QelImage<QelBool> fill = Image<QelBool>(w, h, 1, mask, 3, -2);
    std::string lines;
    for (const QelImage<QelReal>& out :
         {QelExtendDiffuse(image, fill, 1e-12), Weighted(image, fill, 1e-12, lines, 8)}) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double v = out(x + 3, y - 2, 0, 0, 0);
                if (!mask[y * w + x]) {
                    EXPECT_EQ(v, in[y * w + x]);
                    continue;
                }
                double sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (dx || dy) sum += out(x + 3 + dx, y - 2 + dy, 0, 0, 0);
                // The tolerance of 1e-12 drives the sweeps close enough that each filled pixel
                // matches its neighbours' mean within 1e-9.
                EXPECT_NEAR(v, sum / 8, 1e-9) << x << ',' << y;
            }
    }
}

// Zero weights toward the right: pixels take only their left neighbour; with the left weights
// 0 as well nothing is reached and the image stays.
TEST(Diffuse, ZeroWeightsStopTheDiffusion) {
    const QelImage<QelLong> image = Row<QelLong>({0, 50, 50, 50, 10});
    const QelImage<QelBool> fill = Row<QelBool>(kMiddle);
    QelImage<QelReal> a(image.GetRoD(), 2, 1.0);
    // Only channel 1 is zeroed. Each filled pixel then takes its left neighbour, so the 0 at x = 0
    // spreads to x = 3.
    a.Channel(1).SetPixels(0.0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Read(QelExtendDiffuse(image, fill, 0.0, a)), (Pixels<QelLong>{0, 0, 0, 0, 10}));
    a.Channel(0).SetPixels(0.0);
    // With both channels zero no filled pixel is reached, and the image comes back as it was.
    EXPECT_EQ(Read(QelExtendDiffuse(image, fill, 0.0, a)), (Pixels<QelLong>{0, 50, 50, 50, 10}));
    // The captured progress lines are only discarded here.
    testing::internal::GetCapturedStdout();
}

// A tolerance under the rounding floor, and weights under which the sweeps never settle, end.
TEST(Diffuse, UnsettledIterationsEnd) {
    const int w = 40, h = 30;
    const Pixels<QelReal> in = qel_test::Random<QelReal>(w * h, 9);
    Pixels<QelBool> mask(w * h, 0);
    for (int y = 3; y < 27; ++y)
        for (int x = 5; x < 35; ++x) mask[y * w + x] = 1;
    const QelImage<QelReal> image = Image<QelReal>(w, h, 1, in);
    const QelImage<QelBool> fill = Image<QelBool>(w, h, 1, mask);
    std::string lines;
    // A tolerance of 1e-300 lies below what double rounding can reach; the call must still return
    // a finite value.
    EXPECT_TRUE(std::isfinite(QelExtendDiffuse(image, fill, 1e-300)(20, 15, 0, 0, 0)));
    Weighted(image, fill, 1e-300, lines, 8);
    EXPECT_GT(lines.size(), 0u);
    // Weights under which x = 1 takes minus x = 2 and x = 2 takes 20 minus x = 1: both grow by
    // 20 a sweep, for ever, with the same largest change.
    const QelImage<QelReal> row = Row<QelReal>({0, 0, 0, 10});
    QelImage<QelReal> a(row.GetRoD(), 2, 1.0);
    a(1, 0, 0, 0, 0) = 2, a(1, 0, 0, 0, 1) = -1;
    a(2, 0, 0, 0, 0) = -1, a(2, 0, 0, 0, 1) = 2;
    testing::internal::CaptureStdout();
    // Each sweep grows both filled pixels by 20, so the largest change never shrinks below the
    // tolerance.
    QelExtendDiffuse(row, Row<QelBool>({0, 1, 1, 0}), 0.5, a);
    lines = testing::internal::GetCapturedStdout();
    const auto n = std::count(lines.begin(), lines.end(), '\n');
    // There are 1002 lines: sweep 1 is the last to reach a new pixel, sweep 2 sets the smallest
    // change, and 1000 more sweeps follow before the run ends.
    EXPECT_EQ(n, 2 + 1000) << "the last first reach in sweep 1, the minimum in sweep 2";
    EXPECT_EQ(lines.substr(0, 16), "1:1.5\n2:20\n3:20\n");
}

TEST(Diffuse, RefusalsInOrder) {
    // Every call passes tolerance -1, so the first failing check decides which message is thrown.
    // Plain form: image channels, then mask channels, then a non-empty neighbour set, then
    // tolerance.
    const QelImage<QelByte> two = Row<QelByte>({1, 2, 3, 4}, 2);
    const QelImage<QelByte> row = Row<QelByte>({1, 2});
    const QelImage<QelBool> fill = Row<QelBool>({0, 1});
    const QelImage<QelBool> fill2 = Row<QelBool>({0, 1, 0, 1}, 2);
    const QelImage<QelReal> a2(row.GetRoD(), 2, 1.0);
    const QelImage<QelReal> shifted(QelRect{1, 0, 0, 0, 2, 0, 0, 0}, 2, 1.0);
    const QelImage<QelByte> pixel = Row<QelByte>({1});
    const std::string one = "QelExtendDiffuse: It only accepts images with one channel (2)";
    const std::string channels = "QelExtendDiffuse: Diferent number of channels 1!=2";
    const std::string negative = "QelExtendDiffuse: Tolerance negative not allowed";
    using qel_test::ThrownMessage;
    EXPECT_EQ(ThrownMessage([&] { QelExtendDiffuse(two, fill2, -1.0); }), one);
    EXPECT_EQ(ThrownMessage([&] { QelExtendDiffuse(row, fill2, -1.0); }), channels);
    EXPECT_EQ(ThrownMessage([&] { QelExtendDiffuse(pixel, Row<QelBool>({1}), -1.0); }),
              "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener como "
              "mínimo un pixel");
    EXPECT_EQ(ThrownMessage([&] { QelExtendDiffuse(row, fill, -1.0); }), negative);
    // Weighted form: image channels, mask channels, anisotropy region, then tolerance.
    EXPECT_EQ(ThrownMessage([&] { QelExtendDiffuse(two, fill2, -1.0, shifted); }), one);
    EXPECT_EQ(ThrownMessage([&] { QelExtendDiffuse(row, fill2, -1.0, shifted); }), channels);
    EXPECT_EQ(ThrownMessage([&] { QelExtendDiffuse(row, fill, -1.0, shifted); }),
              "QelExtendDiffuse: Anisotropy and image regions differ");
    EXPECT_EQ(ThrownMessage([&] { QelExtendDiffuse(row, fill, -1.0, a2); }), negative);
    // The neighbour count the anisotropy must match: 0 for one pixel, then 2, 8, 26 and 80.
    const QelRect boxes[] = {{0, 0, 0, 0, 0, 0, 0, 0},
                             {0, 5, 0, 0, 3, 5, 0, 0},
                             {0, 0, 0, 0, 1, 1, 0, 0},
                             {0, 0, 0, 0, 1, 1, 1, 0},
                             {0, 0, 0, 0, 1, 1, 1, 1}};
    // The required count is 3 to the power of the axes longer than one pixel, minus 1: a row gives
    // 2, a 2 x 2 plane 8, three axes 26, four axes 80. A single pixel gives 0. Three channels
    // match none of these.
    const int counts[] = {0, 2, 8, 26, 80};
    for (int i = 0; i < 5; ++i) {
        const QelImage<QelByte> image(boxes[i], 1, QelByte(0));
        const QelImage<QelBool> mask(boxes[i], 1, false);
        const QelImage<QelReal> a(boxes[i], 3, 1.0);
        EXPECT_EQ(
            ThrownMessage([&] { QelExtendDiffuse(image, mask, -1.0, a); }),
            "QelExtendDiffuse: Anisotropy don't have " + std::to_string(counts[i]) + " channels");
    }
}

TEST(ExtendedPixel, ConversionsOfComputedValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double v;
        QelByte byte;
        QelShort shortValue;
        QelLong longValue;
        bool boolValue;
    } cases[] = {
        {7.5, 7, 7, 7, true},       {-1.2, 255, -1, -1, true}, {257.9, 1, 257, 257, true},
        {nan, 0, 0, 0, false},      {0.0, 0, 0, 0, false},     {4294967297.5, 1, 1, 1, true},
        {1e300, 255, -1, -1, true}, {-1e300, 0, 0, 0, true},   {-65537.9, 255, -1, -65537, true},
    };
    // The table follows a truncation toward zero into 64 bits that saturates at the ends, with NaN
    // giving 0, and then keeps the low bits. For example, 4294967297.5 truncates to 2^32 + 1,
    // whose low bits give 1 in each type. 1e300 saturates to all ones below the top bit, giving
    // 255 and -1. -1e300 gives 0 yet true.
    for (const Case& c : cases) {
        EXPECT_EQ(detail::ExtendedPixel<QelByte>(c.v), c.byte) << c.v;
        EXPECT_EQ(detail::ExtendedPixel<QelShort>(c.v), c.shortValue) << c.v;
        EXPECT_EQ(detail::ExtendedPixel<QelLong>(c.v), c.longValue) << c.v;
        EXPECT_EQ(detail::ExtendedPixel<QelBool>(c.v), c.boolValue) << c.v;
    }
}

}  // namespace
