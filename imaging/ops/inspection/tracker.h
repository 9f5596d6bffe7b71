// The column tracker: it follows a pattern of two parallel stripes across an image and, on one
// row, finds the column at which the pattern is centred. Everything runs on the calling thread
// (the convolution, running sums and extrema it calls use the task pool).
//
// Stripe pattern of a row: four columns a < b < c < d of the row's edge response r (a one-row
// convolution of the image's channel 0, `QelConv<long,unsigned char>`) with peaks at a and c
// and valleys at b and d. m = (largest r of the row) / 8, truncated toward zero; a peak is a
// regional maximum of the row with r >= m, a valley a regional minimum with r <= m. The search
// runs b over a + 2 .. a + 30, c over b + h .. b + 3h with h = (b - a) / 2, d over
// c + g .. c + 3g with g = (c - b) / 2 (integer halves, all bounded by the row's last column),
// and keeps the first quadruple whose score r(a)·r(b)·r(c)·r(d), in double, is strictly above
// every earlier one and above 0; without one the row's first four response columns stand.
//
//  - `BreltTrackerCalibrationPositions`: a bool image on the image's region, true at the four
//    columns of every row's pattern (kernel 1, 1, 1, 0, -1, -1, -1 at x = -3 .. 3).
//  - `BreltTrackerCalibration`: per row (kernel 1, 0, -1 at x = -1 .. 1) the sample {centre
//    (a + d)/2, outer half-width (d - a)/2, inner half-width (c - b)/2, contrast: the mean of
//    the bands [a, b] and [c, d] minus the mean of the gap [b, c]}; cubic least-squares fits of
//    the three against the centre (`KvMatrix`, constant term first) give, for every response
//    column x, row 0 = max(outer, 2), row 1 = min(max(inner, 1), row 0 - 1) and row 2 = the
//    contrast, each truncated toward zero (not-a-number and values beyond 32 bits give
//    -2147483648). The result is a view of the columns whose outer band stays inside the image.
//    Fewer than four distinct centres leave the fit singular: the matrix inverse only traces
//    it and the rows hold whatever the coefficients give.
//  - `BreltTracker`: on image row 0 (z = t = 0) with its running sums, for every calibration
//    column x (o, i, row 2 of the calibration there; threshold = row 2 / 2 truncated):
//    v = truncation of (mean of the side bands [x - o, x - i] and [x + i, x + o]) - (mean of
//    [x - i, x + i]); the first column with v above both the threshold and every earlier v
//    (from -30000) is the result, else -1. A column whose bands leave row 0 is skipped.
//
// Refusals: "BreltTrackerCalibrationPositions only allows rectangular images"; a non-empty image
// whose rows are too narrow for the kernel gives `QelMax`'s "QelMax:Valor indefinido por imagen
// vacia", and one of 3 or 4 columns "BreltTrackerCalibration: the image is narrower than 5
// columns" (the first four response columns would reach past it); "BreltTracker: the image has
// no row 0"; "BreltTracker: the calibration has no rows 0 to 2" for a non-empty calibration
// whose region lacks them at z = t = 0. The running sums refuse non-rectangular images
// ("QelXAccumImage only allows rectangular images").
#pragma once

#include <vector>

#include "imaging/core/image.h"

QelImage<QelBool> BreltTrackerCalibrationPositions(const QelImage<QelByte>& image);
QelImage<QelLong> BreltTrackerCalibration(const QelImage<QelByte>& image);
int BreltTracker(const QelImage<QelByte>& image, const QelImage<QelLong>& calibration);

namespace detail {

// Columns of a stripe pattern, in response columns.
struct StripeQuad {
    int a, b, c, d;
    friend bool operator==(const StripeQuad&, const StripeQuad&) = default;
};

// The pattern of one response row of n values starting at column first; peak and valley flag
// the row's regional maxima and minima (bool pixels read as their bytes: any non-zero byte).
StripeQuad FindStripePattern(const QelLong* r, const unsigned char* peak,
                             const unsigned char* valley, int n, int first);

// The pattern of every row of the image (rows in sweep order) under the kernel of half width 3
// (the positions') or 1 (the calibration's), in image columns.
std::vector<StripeQuad> StripePatterns(const QelImage<QelByte>& image, int half);

}  // namespace detail
