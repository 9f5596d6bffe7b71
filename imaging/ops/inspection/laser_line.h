// Laser-line position per column: in every column of an image (one x, z, t and channel, its
// values over the rows BeginY..EndY), the row at which a bright line, such as the stripe of a
// laser-triangulation set-up, crosses it. Every result keeps the input's X, Z and T ranges on the
// single row 0, (BeginX, 0, BeginZ, BeginT)-(EndX, 0, EndZ, EndT): one value per column. Rows
// are the input's absolute Y coordinates.
//
// `QelMaxYPosition<T>` (bool, unsigned char, short, long, double; calling thread): the middle of
// the last plateau of the column's maximum, floor((first + last) / 2), a long image with the
// input's channels. The running maximum starts at `QelMin<T>` of the whole input, so an empty
// input fails there. A double column holding no number gets the middle of the column, as a
// column of equal values does. "QelMaxYPosition: it only allows rectangular images".
//
// `QelCoGYPosition<T>` (unsigned char, short, long, double): the centre of gravity of the run of
// bright rows around the column's first maximum m, or -1e99 for a rejected column. The column
// rule:
//  1. m and its row ym: the first row of the largest value (a strictly greater value replaces
//     it; for doubles a NaN first value stays the maximum, a later NaN is passed over);
//  2. m < threshold rejects;
//  3. level = m x ratio: for the integer types truncated toward zero; for double the product;
//  4. the run starts at ym and grows upwards over rows whose value is >= level (row ym is taken
//     untested), then downwards from its start over rows >= level, summing S0 = sum of values
//     and S1 = sum of row x value; its width is the number of rows taken;
//  5. a width below minWidth or above maxWidth rejects (both limits inclusive);
//  6. level2 = m x secondPeakRatio, as level; a value > level2 on a row above the run, or
//     below the run's first following row (that row is never looked at), rejects;
//  7. the centre is S1 / S0, a double division (0/0 gives NaN).
// The integer types sum exactly, in 64 bits and more (so results differ from 32-bit sums only
// where those would have wrapped). A level beyond the pixel type's range lies above or below
// every value, and a NaN level is reached by no value.
//  - the plain form: a double image with the input's channels; parallel.
//  - the mask form: also rebinds mask to a new bool image on the input's region and channels,
//    all false but for the run of every column that passes step 2 (also when its width then
//    rejects it) and every examined row whose value exceeds level2 in step 6; calling thread. A
//    view the caller held is left as it was.
//  - the calibrated form: two channels, the world X and Y of the centre read from the
//    calibration image (`detail::LaserCalibratedPoint`); -1e99 in both for a rejected column.
//    One-channel inputs only. Parallel.
// Failures, in this order: "QelCoGYPosition: it only allows rectangular images"; in the
// calibrated form then "QelCoGYPosition: it don't allow multichannel images", and the
// calibration checks of `detail::CheckLaserCalibration`.
//
// Exported for the types above (laser_line_inst.cpp).
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"
#include "imaging/core/task_pattern.h"

#define QEL_MAXY_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelMaxYPixels = QelPixelList<QEL_MAXY_PIXELS>;
#define QEL_COGY_PIXELS QelByte, QelShort, QelLong, QelReal
using QelCoGYPixels = QelPixelList<QEL_COGY_PIXELS>;

template <QelPixelOf<QelMaxYPixels> T>
QelImage<QelLong> QelMaxYPosition(const QelImage<T>& image);

template <QelPixelOf<QelCoGYPixels> T>
QelImage<QelReal> QelCoGYPosition(const QelImage<T>& image, T threshold, double ratio, int minWidth,
                                  int maxWidth, double secondPeakRatio);
template <QelPixelOf<QelCoGYPixels> T>
QelImage<QelReal> QelCoGYPosition(const QelImage<T>& image, T threshold, double ratio, int minWidth,
                                  int maxWidth, double secondPeakRatio, QelImage<QelBool>& mask);
template <QelPixelOf<QelCoGYPixels> T>
QelImage<QelReal> QelCoGYPosition(const QelImage<T>& image, T threshold, double ratio, int minWidth,
                                  int maxWidth, double secondPeakRatio,
                                  const QelImage<QelReal>& calibration);

namespace detail {
// What both tasks of the parallel forms carry after their part, in this order.
template <class T>
class CoGYPositionTask : public QelTask {
public:
    const QelImage<T>* image = nullptr;
    QelImage<QelReal>* result = nullptr;
    T threshold{};
    double ratio = 0;
    int minWidth = 0;
    int maxWidth = 0;
    double secondPeakRatio = 0;

    void SetArguments(const QelImage<T>& in, QelImage<QelReal>& out, T t, double r, int minW,
                      int maxW, double second) {
        image = &in, result = &out, threshold = t, ratio = r, minWidth = minW, maxWidth = maxW,
        secondPeakRatio = second;
    }
};
}  // namespace detail

// The tasks of the parallel forms: each runs the column rule over every channel of the input
// and every column (x, z, t) of its part of the result, reading whole columns.
template <QelPixelOf<QelCoGYPixels> T>
class CTaskCoGYPosition : public detail::CoGYPositionTask<T> {
public:
    void Execute() override;
};

template <QelPixelOf<QelCoGYPixels> T>
class CTaskCoGYPositionCal : public detail::CoGYPositionTask<T> {
public:
    const QelImage<QelReal>* calibration = nullptr;
    void Execute() override;
};

namespace detail {

// The value of a rejected column, and of a calibrated column whose calibration is missing.
inline constexpr double LaserRejected = -1e99;
inline constexpr double LaserUncalibrated = -1e90;

// Calibration images: two channels (world X, world Y) over the camera's pixels, read at
// (x, y, 0, 0) for every plane of the measured image. A channel-0 value below -1e80, or NaN,
// marks a pixel the calibration did not reach.

// Refuses a calibration that the lookups of an input over region `input` could not read:
// "<function>: the calibration image needs two channels" for fewer channels, then
// "<function>: the calibration image does not cover the image" unless its region's box holds
// every (x, y) of the input's X and Y ranges at z = t = 0 (an empty input needs none).
void CheckLaserCalibration(const char* function, const QelImage<QelReal>& calibration,
                           const QelRoDRef& input);

// The world point (channel 0, channel 1) of row yc of column x, for an input whose rows are
// beginY..endY and a calibration that passed the check: y0 = floor(yc), f = yc - y0; on the
// last row the calibration at (x, y0) as it stands, else the linear value between rows y0 and
// y0 + 1. LaserUncalibrated in both when channel 0 of a row used is below -1e80 or NaN
// (channel 1 is not tested), and when y0 is not one of the input's rows (a NaN centre, or
// one of sums that changed sign).
QelBasePoint2D<double> LaserCalibratedPoint(const QelImage<QelReal>& calibration, int x, double yc,
                                            int beginY, int endY);

}  // namespace detail
