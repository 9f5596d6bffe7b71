#include <gtest/gtest.h>

#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/inspection/tracker.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Read;
using qel_test::ThrownMessage;

// A row of width pixels, 0 but for two bright bands of `band` pixels from column left, `gap`
// pixels apart.
std::vector<QelByte> Stripes(int width, int left, int band = 5, int gap = 5) {
    std::vector<QelByte> row(width, 0);
    for (int k = 0; k < band; ++k) row[left + k] = row[left + band + gap + k] = 100;
    return row;
}

QelImage<QelByte> Rows(const std::vector<std::vector<QelByte>>& rows, int y0 = 0) {
    qel_test::Pixels<QelByte> pixels;
    for (const auto& r : rows) pixels.insert(pixels.end(), r.begin(), r.end());
    return qel_test::Image<QelByte>(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()),
                                    1, pixels, 0, y0);
}

// The marked columns of each row.
std::vector<std::vector<int>> Marked(const QelImage<QelBool>& positions) {
    const QelRect box = positions.GetRoD().Rect();
    std::vector<std::vector<int>> out;
    for (int y = box.BeginY; y <= box.EndY; ++y) {
        out.emplace_back();
        for (int x = box.BeginX; x <= box.EndX; ++x)
            if (positions(x, y, 0, 0, 0)) out.back().push_back(x);
    }
    return out;
}

TEST(StripePattern, BothKernelsFindTheBandEdges) {
    // 100 on 10..14 and 20..24: with either kernel the response rises on the plateau 9..10 and
    // falls on 14..15, and so on; the left end of each plateau is kept.
    const QelImage<QelByte> image = Rows({Stripes(40, 10)});
    const detail::StripeQuad expected{9, 14, 19, 24};
    for (const int half : {1, 3}) EXPECT_EQ(detail::StripePatterns(image, half)[0], expected);
    const QelImage<QelBool> positions = BreltTrackerCalibrationPositions(image);
    EXPECT_EQ(positions.GetRoD().Rect(), image.GetRoD().Rect());
    EXPECT_EQ(Marked(positions), (std::vector<std::vector<int>>{{9, 14, 19, 24}}));
}

TEST(StripePattern, FlatRowsAndTies) {
    // A flat row keeps the first four response columns: 3..6 with the long kernel, 1..4 with
    // the short one. Three equal stripes score two equal quadruples: the first stays.
    std::vector<QelByte> three = Stripes(50, 10);
    for (int x = 30; x < 35; ++x) three[x] = 100;
    const QelImage<QelByte> image = Rows({std::vector<QelByte>(40, 77), Stripes(40, 10),
                                          std::vector<QelByte>(three.begin(), three.begin() + 40)});
    EXPECT_EQ(Marked(BreltTrackerCalibrationPositions(image)),
              (std::vector<std::vector<int>>{{3, 4, 5, 6}, {9, 14, 19, 24}, {9, 14, 19, 24}}));
    EXPECT_EQ(detail::StripePatterns(image, 1)[0], (detail::StripeQuad{1, 2, 3, 4}));

    // The search on literal responses: the peaks at 1 and 5 lie below the bar (800 / 8), so
    // only the strong pattern counts; columns are reported from the row's first, 100.
    const QelLong r[] = {0, 90, 0, -50, 0, 50, 0, -50, 0, 800, 0, -800, 0, 800, 0, -800, 0};
    const unsigned char peak[] = {0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    const unsigned char valley[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    EXPECT_EQ(detail::FindStripePattern(r, peak, valley, 17, 100),
              (detail::StripeQuad{109, 111, 113, 115}));
}

TEST(TrackerCalibration, ConstantOverTrimmedColumns) {
    // Fifty rows with the pattern (bands 5, gap 5) at left columns 10, 13, ...: every sample
    // has outer 7.5, inner 2.5 and contrast 1000/12 - 100/6, so the fit is constant.
    std::vector<std::vector<QelByte>> rows;
    for (int y = 0; y < 50; ++y) rows.push_back(Stripes(200, 10 + 3 * y));
    const QelImage<QelLong> calibration = BreltTrackerCalibration(Rows(rows));
    // Response columns 1..198; outer 7 keeps 8..191.
    EXPECT_EQ(calibration.GetRoD().Rect(), (QelRect{8, 0, 0, 0, 191, 2, 0, 0}));
    for (int x = 8; x <= 191; ++x) {
        ASSERT_EQ(calibration(x, 0, 0, 0, 0), 7) << x;
        ASSERT_EQ(calibration(x, 1, 0, 0, 0), 2) << x;
        ASSERT_EQ(calibration(x, 2, 0, 0, 0), 66) << x;
    }

    // The tracker on a new image: the pattern at 80 is centred at 87 (sides 1000·0.5/6,
    // centre 0); other rows, whatever they hold, are not read.
    std::vector<QelByte> noise(200);
    for (int x = 0; x < 200; ++x) noise[x] = static_cast<QelByte>(x * 37);
    EXPECT_EQ(BreltTracker(Rows({Stripes(200, 80), noise, Stripes(200, 30)}), calibration), 87);
    EXPECT_EQ(BreltTracker(Rows({std::vector<QelByte>(200, 50)}), calibration), -1);
    // Row 0 below another row.
    const QelImage<QelByte> low = Rows({noise, Stripes(200, 120)}, -1);
    EXPECT_EQ(BreltTracker(low, calibration), 127);
}

TEST(TrackerCalibration, FittedWidthsKeepTheirBounds) {
    // Bands narrowing from 10 to 3 pixels (gap equal to the band) as the pattern moves right
    // from column 10 to 128: right of about 150 the fits run below both lower bounds.
    std::vector<std::vector<QelByte>> rows;
    for (int y = 0; y < 60; ++y) {
        const int band = 10 - y / 8;
        rows.push_back(Stripes(260, 10 + 2 * y, band, band));
    }
    const QelImage<QelLong> calibration = BreltTrackerCalibration(Rows(rows));
    const QelRect box = calibration.GetRoD().Rect();
    ASSERT_LE(box.BeginX, box.EndX);
    bool outerBound = false, innerBound = false;
    for (int x = box.BeginX; x <= box.EndX; ++x) {
        const QelLong o = calibration(x, 0, 0, 0, 0), i = calibration(x, 1, 0, 0, 0);
        EXPECT_GE(o, 2) << x;
        EXPECT_GE(i, 1) << x;
        EXPECT_LE(i, o - 1) << x;
        outerBound |= o == 2;
        innerBound |= i == o - 1 || i == 1;
    }
    EXPECT_TRUE(outerBound);
    EXPECT_TRUE(innerBound);
}

TEST(TrackerCalibration, Refusals) {
    // Rows too narrow for the kernel: no largest response; 3 or 4 columns: the first four
    // response columns would pass the image's end.
    EXPECT_EQ(ThrownMessage([] {
                  BreltTrackerCalibration(Rows({std::vector<QelByte>{1, 2}}));
              }),
              "QelMax:Valor indefinido por imagen vacia");
    EXPECT_EQ(ThrownMessage([] {
                  BreltTrackerCalibration(Rows({std::vector<QelByte>{1, 2, 3, 4}}));
              }),
              "BreltTrackerCalibration: the image is narrower than 5 columns");
    EXPECT_EQ(
        ThrownMessage([] { BreltTrackerCalibrationPositions(Rows({std::vector<QelByte>(6, 1)})); }),
        "QelMax:Valor indefinido por imagen vacia");
    EXPECT_TRUE(BreltTrackerCalibrationPositions(QelImage<QelByte>()).GetRoD().EmptyP());
    // Seven columns: the first four response columns are the image's last four.
    EXPECT_EQ(Marked(BreltTrackerCalibrationPositions(Rows({std::vector<QelByte>(7, 1)}))),
              (std::vector<std::vector<int>>{{3, 4, 5, 6}}));
}

TEST(TrackerCalibration, SingularFit) {
    // One centre only: the normal matrix is singular, which the inverse only traces; the
    // calibration is then meaningless but every conversion is defined and the tracker reads
    // only inside its row.
    const QelImage<QelLong> calibration =
        BreltTrackerCalibration(Rows({Stripes(60, 20), Stripes(60, 20), Stripes(60, 20)}));
    const QelRect box = calibration.GetRoD().Rect();
    const int column = BreltTracker(Rows({Stripes(60, 20)}), calibration);
    EXPECT_TRUE(column == -1 || (column >= box.BeginX && column <= box.EndX)) << column;
}

TEST(Tracker, RowZeroAndBandsInsideIt) {
    std::vector<std::vector<QelByte>> rows;
    for (int y = 0; y < 50; ++y) rows.push_back(Stripes(200, 10 + 3 * y));
    const QelImage<QelLong> calibration = BreltTrackerCalibration(Rows(rows));
    const QelImage<QelByte> row = Rows({Stripes(200, 80)});

    EXPECT_EQ(ThrownMessage([&] { BreltTracker(Rows({Stripes(200, 80)}, 1), calibration); }),
              "BreltTracker: the image has no row 0");
    EXPECT_EQ(ThrownMessage([&] { BreltTracker(QelImage<QelByte>(), calibration); }),
              "BreltTracker: the image has no row 0");
    EXPECT_EQ(ThrownMessage([&] {
                  BreltTracker(row, calibration.Cut(QelRect{8, 0, 0, 0, 191, 1, 0, 0}));
              }),
              "BreltTracker: the calibration has no rows 0 to 2");
    EXPECT_EQ(BreltTracker(row, QelImage<QelLong>()), -1);

    // A row that ends at 91: column 87 would read up to 94 and is skipped; 77, whose right band
    // holds the left stripe (500·0.5/6 over a dark centre), is the best left.
    EXPECT_EQ(BreltTracker(row.Cut(QelRect{0, 0, 0, 0, 91, 0, 0, 0}), calibration), 77);
    EXPECT_EQ(BreltTracker(row.Cut(QelRect{0, 0, 0, 0, 94, 0, 0, 0}), calibration), 87);
    // A calibration of any widths, even negative or beyond the row: nothing is read outside
    // it (the threshold, 2147483647 / 2, lets no column win).
    QelImage<QelLong> odd(QelRect{0, 0, 0, 0, 199, 2, 0, 0}, 1, QelLong(2147483647));
    for (int x = 0; x < 200; ++x) {
        odd(x, 0, 0, 0, 0) = x % 3 == 0 ? -5 : x % 3 == 1 ? 2147483647 : 7;
        odd(x, 1, 0, 0, 0) = x % 2 == 0 ? 2 : -2147483647;
    }
    EXPECT_EQ(BreltTracker(row, odd), -1);
}

}  // namespace
