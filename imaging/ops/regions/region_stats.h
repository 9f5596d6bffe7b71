// Statistics of the values of an image over a region: the mean, sum, sum of squares, minimum,
// maximum, median, rank order (percentile), standard deviation and variance.
//
// Each name has two forms, told apart by the first argument:
//  - a bool mask: one number for the values of the true mask pixels;
//  - a label image: an image indexed by label, the statistic of label L at x = L over the box
//    x = lo..hi, y = z = t = 0 (one channel), lo and hi the smallest and largest positive label of
//    the whole label image (`QelLabelInterval`). A label image without a positive label gives an
//    empty image, and the values are not read. Labels 0 and below belong to no region.
// The watershed and the reflection segmentation read the per-label means, sums, sums of squares
// and extremes.
//
// The two images are read over the intersection of their regions, mask or label channel c with
// value channel c, every channel pooled into the one result; their channel counts must be equal,
// else "<name>: Images with different number of channels are not allowed" (the masked
// `QelRegionSqrSum` reports it as "QelRegionSum"). A mask pixel selects when its byte is not 0;
// bool values count as 0 and 1. Everything runs on the calling thread.
//
// What each statistic keeps and gives, with N values v taken:
//  - mean: the double sum over N; 0.0 without a value.
//  - sum, sum of squares: in R, 32-bit long for the integer types (two's complement, wrapping;
//    each square a 32-bit product that wraps), double for double; 0 without a value.
//  - minimum, maximum: a value replaces the running extreme only when strictly beyond it.
//    Without a value the mask form gives the start value (largest or smallest value of T:
//    true/false, 255/0, 32767/-32768, 2147483647/-2147483648, +/-1.7976931348623157e308); a label
//    without pixels gets the value image's maximum (for the minimum, `QelMax`) or minimum
//    (`QelMin`), and an empty value image then throws their message.
//  - standard deviation: sqrt(N S2 - S1^2) (1 / N), S1 the sum and S2 the sum of squares in
//    double, each square of an integer a 32-bit product; the difference is taken as 0 where
//    rounding leaves it below 0. Without a value: NaN for the mask form, 0.0 for a label.
//  - variance: S2 - S1^2 / N, the sum of squared deviations, not divided by N again (values 1 and
//    3: variance 2.0, deviation 1.0). Without a value: NaN for the mask form, 0.0 for a label.
//  - median: the value at position (N - 1) / 2 of the ascending order (the lower middle one for
//    an even N), by quickselect.
//  - rank order p: the value at position trunc(N p 0.01 - 0.5), by Hoare's FIND: p = 0 the
//    minimum, 100 the maximum. p below 0, above 100 or NaN throws "QelRegionRankOrder: Percentile
//    out of range [0..100]" before anything else is looked at.
//    Median and rank order without a value: 0 of T.
#pragma once

#include <type_traits>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

// Means, deviations, variances, sums and sums of squares.
#define QEL_REGION_MOMENT_PIXELS QelByte, QelShort, QelLong, QelReal
using QelRegionMomentPixels = QelPixelList<QEL_REGION_MOMENT_PIXELS>;
// Extremes, medians and rank orders.
#define QEL_REGION_ORDER_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelRegionOrderPixels = QelPixelList<QEL_REGION_ORDER_PIXELS>;
// T is summed into R: long for the integer types, double for double.
template <class T, class R>
concept QelRegionSumPixel =
    QelPixelOf<T, QelRegionMomentPixels> && std::is_same_v<R, QelSumResult<T>>;

// The masked form: one number.

template <QelPixelOf<QelRegionMomentPixels> T>
double QelRegionMean(const QelImage<QelBool>& mask, const QelImage<T>& values);
template <class R, QelRegionSumPixel<R> T>
R QelRegionSum(const QelImage<QelBool>& mask, const QelImage<T>& values);
template <class R, QelRegionSumPixel<R> T>
R QelRegionSqrSum(const QelImage<QelBool>& mask, const QelImage<T>& values);
template <QelPixelOf<QelRegionOrderPixels> T>
T QelRegionMin(const QelImage<QelBool>& mask, const QelImage<T>& values);
template <QelPixelOf<QelRegionOrderPixels> T>
T QelRegionMax(const QelImage<QelBool>& mask, const QelImage<T>& values);
template <QelPixelOf<QelRegionOrderPixels> T>
T QelRegionMedian(const QelImage<QelBool>& mask, const QelImage<T>& values);
template <QelPixelOf<QelRegionOrderPixels> T>
T QelRegionRankOrder(const QelImage<QelBool>& mask, const QelImage<T>& values, double percentile);
template <QelPixelOf<QelRegionMomentPixels> T>
double QelRegionStdDeviation(const QelImage<QelBool>& mask, const QelImage<T>& values);
template <QelPixelOf<QelRegionMomentPixels> T>
double QelRegionVariance(const QelImage<QelBool>& mask, const QelImage<T>& values);

// The per-label form: an image indexed by label. One sweep over the intersection after the
// label range; the state of each label sits in a table addressed by label.

template <QelPixelOf<QelRegionMomentPixels> T>
QelImage<QelReal> QelRegionMean(const QelImage<QelLong>& labels, const QelImage<T>& values);
template <class R, QelRegionSumPixel<R> T>
QelImage<R> QelRegionSum(const QelImage<QelLong>& labels, const QelImage<T>& values);
template <class R, QelRegionSumPixel<R> T>
QelImage<R> QelRegionSqrSum(const QelImage<QelLong>& labels, const QelImage<T>& values);
template <QelPixelOf<QelRegionOrderPixels> T>
QelImage<T> QelRegionMin(const QelImage<QelLong>& labels, const QelImage<T>& values);
template <QelPixelOf<QelRegionOrderPixels> T>
QelImage<T> QelRegionMax(const QelImage<QelLong>& labels, const QelImage<T>& values);
template <QelPixelOf<QelRegionMomentPixels> T>
QelImage<QelReal> QelRegionStdDeviation(const QelImage<QelLong>& labels, const QelImage<T>& values);
template <QelPixelOf<QelRegionMomentPixels> T>
QelImage<QelReal> QelRegionVariance(const QelImage<QelLong>& labels, const QelImage<T>& values);

// Per-label medians and rank orders: the values gathered into one buffer, each label's
// contiguous (a counting pass, then a scatter pass), and each label's selected in place. A label
// without a value gets 0.
template <QelPixelOf<QelRegionOrderPixels> T>
QelImage<T> QelRegionMedian(const QelImage<QelLong>& labels, const QelImage<T>& values);
template <QelPixelOf<QelRegionOrderPixels> T>
QelImage<T> QelRegionRankOrder(const QelImage<QelLong>& labels, const QelImage<T>& values,
                               double percentile);
