// Image thresholds: bool images of the pixels at or above one threshold (`QelThr`) or within a
// closed interval (`QelDblThr`), on the input's region with its channel count. Comparisons are
// those of the pixel type (unsigned for unsigned char, signed for short and long); a NaN pixel
// compares false, so it is false in both; low above high gives an all-false image. Both run in
// the task pattern.
//
// Thresholds of images, each the first value of the upper class (so `QelThr` with it keeps the
// object):
//  - `QelOtsu`, `QelValleyOtsu`, `QelTrimodalOtsu`: the image binned by
//    `QelHistogram(image, nbins, min, max)` (its errors pass through; an image of more than one
//    channel is refused first, "QelOtsu does not allow multichannel images" and so on) and the
//    histogram criterion of the same name (histogram_thresholds.h) applied to it. With nbins 0
//    the chosen bin is the value itself; otherwise bin t maps back to its lower edge,
//    min + ((max - min)·t) / (nbins - 1) truncated to the type for the integer types (formed in
//    64 bits), ((max - min)·t) / (nbins - 1) + min for double (t·(max - min)·(1 / (nbins - 1))
//    + min for `QelTrimodalOtsu`), and min for one bin. Bytes and shorts given min > max with
//    nbins > 0 bin and map over the image's own extremes (`QelMinMax`; `QelMin` then `QelMax`
//    for `QelTrimodalOtsu`, whose empty-image errors pass through). A search without a split
//    gives bin 0, so min (or {min, min}).
//  - `QelPixelOtsu`: the Otsu criterion over the sorted pixel values of a one-channel image,
//    every split between two sorted positions a candidate (also inside a run of equal values),
//    the sums in double; the value just above the best split, 0 when no split has two non-empty
//    classes or when a pixel is not a number. More channels: "QelPixelOtsu does not allow
//    multichannel images".
// Exported for unsigned char, short, 32-bit long and double.
#pragma once

#include "imaging/core/array.h"
#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_THRESHOLD_PIXELS QelByte, QelShort, QelLong, QelReal
using QelThresholdPixels = QelPixelList<QEL_THRESHOLD_PIXELS>;

template <QelPixelOf<QelThresholdPixels> T>
QelImage<QelBool> QelThr(const QelImage<T>& image, T threshold);

template <QelPixelOf<QelThresholdPixels> T>
QelImage<QelBool> QelDblThr(const QelImage<T>& image, T low, T high);

template <QelPixelOf<QelThresholdPixels> T>
T QelOtsu(const QelImage<T>& image, unsigned int nbins, T min, T max);

template <QelPixelOf<QelThresholdPixels> T>
T QelValleyOtsu(const QelImage<T>& image, unsigned int nbins, T min, T max);

template <QelPixelOf<QelThresholdPixels> T>
QelArray<T> QelTrimodalOtsu(const QelImage<T>& image, unsigned int nbins, T min, T max);

template <QelPixelOf<QelThresholdPixels> T>
T QelPixelOtsu(const QelImage<T>& image);
