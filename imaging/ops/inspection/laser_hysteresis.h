// A laser line with hysteresis: the row at which a bright line crosses each column of a
// two-dimensional image, judged with the columns around it rather than alone. A column whose
// maximum reaches `high` starts a chain, the chain grows into neighbouring columns whose
// maximum reaches `low` and whose run of bright rows overlaps, and chains shorter than
// `minLength` columns are removed. Both forms run on the calling thread; both give one value
// per column on (BeginX, 0, 0, 0)-(EndX, 0, 0, 0), -1e99 where no kept chain passes.
//
// Input: one channel on a box with BeginZ = EndZ = BeginT = EndT = 0; rows are the input's own
// Y coordinates.
//
// Column records, one per column:
//  - the maximum m: the first row ym of the largest value (a strictly greater value replaces
//    it); m < low gives the record (first 0, last -1, maximum 0), an empty run;
//  - level = 0.6 m truncated toward zero to a 32-bit integer (saturating beyond its range),
//    compared with the values as numbers;
//  - the run: from ym upwards while the row is >= level, but not above max(BeginY + 1,
//    ym - halfWidth) (row BeginY belongs only to a run whose maximum lies on it), and from ym
//    downwards while the row is >= level, down to min(ym + halfWidth, EndY) at most. So with
//    halfWidth 0 or below the run is row ym alone.
// Chains, x from BeginX on: a column whose maximum is not below `high` and whose run is not
// empty seeds one; the walk left takes columns >= low whose run shares a row with the seed's
// run; the walk right takes the seed, any column that could seed, and columns >= low whose run
// shares a row with the column before. A chain of fewer than minLength columns goes back to
// -1e99 (all of it, also columns an earlier kept chain had given values to and the walk left
// took again), and the search goes on after the column that stopped the walk right.
// A column's value: sum of y x v / sum of v over its run, every row counted (exact integer sums
// for the integer types; 0/0 gives NaN).
//
//  - the mask form: the centre rows; also rebinds mask to a new bool image on the input's
//    region, true on the run of every column whose maximum reaches low, in a chain or not. A
//    failed call leaves the caller's mask as it was.
//  - the calibrated form: two channels, the world X and Y of each centre
//    (`detail::LaserCalibratedPoint`, -1e90 in both where the calibration is missing).
//
// Failures, before anything is built, in this order: "QelHysteresisCoGYPosition: it only allows
// rectangular images", "QelHysteresisCoGYPosition: it doesn't allow multichanel images",
// "QelHysteresisCoGYPosition: it only allows 2D images"; the calibrated form then checks its
// calibration (`detail::CheckLaserCalibration`). Any later failure of the calibrated form first
// shows the box "Unknow error in QelHysteresisCoGYPosition" and then passes on unchanged.
//
// Exported for unsigned char, short, long and double (laser_hysteresis_inst.cpp).
#pragma once

#include "imaging/core/image.h"
#include "imaging/ops/inspection/laser_line.h"

template <QelPixelOf<QelCoGYPixels> T>
QelImage<QelReal> QelHysteresisCoGYPosition(const QelImage<T>& image, T low, T high, int halfWidth,
                                            int minLength, QelImage<QelBool>& mask);
template <QelPixelOf<QelCoGYPixels> T>
QelImage<QelReal> QelHysteresisCoGYPosition(const QelImage<T>& image, T low, T high, int halfWidth,
                                            int minLength, const QelImage<QelReal>& calibration);

namespace detail {
// The checks of both forms' input, in their order.
void CheckHysteresisInput(const QelGenericImage& image);
}  // namespace detail
